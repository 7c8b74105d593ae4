// A particle system without drawing: it emits, ages and retires particles in frame time.
//
// While playing, the system's time advances by dt * simulationSpeed; it emits
// emissionRate particles per second (fractions carry over) up to maxParticles, each living
// startLifetime seconds. A non-looping system stops emitting once its time reaches
// duration and stops playing when its last particle is gone. stop() ends emission (the
// particles alive keep ageing unless clear is asked); pause() freezes everything.
// play/stop/pause/clear act on child systems too when withChildren is true. Template
// fields: "duration", "loop", "startLifetime", "emissionRate", "maxParticles",
// "simulationSpeed", "playOnAwake". Main thread only.
#pragma once

#include <vector>

#include "engine/Component.h"

namespace engine {

class ParticleSystem final : public ComponentOf<ParticleSystem> {
public:
    float duration = 5;
    bool loop = true;
    float startLifetime = 5;
    float emissionRate = 10;
    int maxParticles = 1000;
    float simulationSpeed = 1;
    bool playOnAwake = true;

    void play(bool withChildren = true);
    void stop(bool withChildren = true, bool clearParticles = false);
    void pause(bool withChildren = true);
    void clear(bool withChildren = true);
    // Advances by `seconds` at once, as if that much frame time had passed while playing.
    void simulate(double seconds);

    bool isPlaying() const { return mPlaying && !mPaused; }
    bool isPaused() const { return mPaused; }
    bool isEmitting() const { return mEmitting && !mPaused; }
    // Playing, or particles still alive.
    bool isAlive() const { return mPlaying || !mAges.empty(); }
    int particleCount() const { return static_cast<int>(mAges.size()); }
    double time() const { return mTime; }

    void readFields(const nlohmann::json& fields, TemplateReader& reader) override;

protected:
    void onEnable() override;
    void update() override;

private:
    template <class F>
    void forTree(bool withChildren, F&& f);
    void advance(double dt);

    bool mPlaying = false;
    bool mPaused = false;
    bool mEmitting = false;
    double mTime = 0;
    double mCarry = 0;
    std::vector<double> mAges;
};

}  // namespace engine
