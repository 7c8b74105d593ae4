// SoundPlayer: a scene component that drives one engine audio source as either a sound
// effect or background music, with its own share of the channel volume.
//
// The volume a player applies is its channel's rate from the SoundManager (0 while that
// channel is muted; the source keeps it within 0..1) times the player's volumeRate; the
// pitch is the manager's effect pitch for effects and 1 for background music (setSpeed
// scales an effect's pitch until its next play). At most one background player is current
// (`bg`); a destroyed player reads as absent there. Without a manager nothing plays.
//
// play stores the end callback, which the frame step calls once the source is found not
// playing. With playOnEnable, enabling the object plays at once or, with a delay, starts a
// countdown of `delay` seconds scaled by the speed; disabling stops the source and resets
// the speed to 1 (the countdown stays). autoDisable deactivates the object once the source
// is not playing. Template fields (all optional): "source" (a reference), "autoDisable",
// "playOnEnable", "loop", "delay", "volumeRate", "soundTp" (1 effect, 2 background).
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/Audio.h"
#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/Object.h"

namespace engine {
class Collider;
class Transform;
}  // namespace engine

enum class SoundType : std::int32_t { ST_EFFECT = 1, ST_BACKGROUND = 2 };

class SoundPlayer final : public engine::ComponentOf<SoundPlayer> {
public:
    using EndCallback = std::function<void(SoundPlayer*)>;

    // The audio source this player drives (set with the scene).
    engine::Ref<engine::AudioSource> source;
    bool autoDisable = false;
    bool playOnEnable = false;
    bool loop = false;
    // Seconds to wait before playing after enable, scaled by speed.
    float delay = 0;
    EndCallback endCallBack;
    // This player's share of its channel volume.
    float volumeRate = 1;
    SoundType soundTp = SoundType::ST_EFFECT;

    // The current background player.
    static engine::Ref<SoundPlayer> bg;

    // Starts the sound (see the file comment) and remembers calback as the end callback.
    void play(EndCallback calback = nullptr);
    // Moves the object to pos, under parent when it is live (keeping the world position),
    // then plays without a callback.
    void play(engine::Vector3 pos, engine::Transform* parent);
    // Stops a playing source (clearing bg when this is it); a silent player is left alone.
    void stop();
    // Playback speed: an effect's pitch becomes the effect pitch x spd (background stays 1).
    // The same speed again does nothing. std::runtime_error without a source.
    void setSpeed(float spd);
    float Speed() const { return mSpeed; }
    // Remaining delay countdown, seconds of speed-scaled frame time.
    float Countdown() const { return mCount; }
    // When the source exists, its own object is active and the source is enabled, and a
    // SoundManager is installed: re-applies volume and pitch without restarting the sound.
    // Otherwise does nothing.
    void updateVolume();

    void onEnable() override;
    void onDisable() override;

    void readFields(const nlohmann::json& fields, engine::TemplateReader& reader) override;
    void remapReferences(const engine::ReferenceMap& map) override;

protected:
    void update() override;

private:
    // Steps 6 and 7 of playing: volume and pitch from the manager.
    void applyVolume(engine::AudioSource& src) const;

    float mCount = 0;
    float mSpeed = 1;
};

// SoundTrigger: plays its player when the object named "mainPlayer" walks into its trigger
// volume; disabling the trigger deactivates the player's object. Template field "_soundPlayer"
// (a reference).
class SoundTrigger final : public engine::ComponentOf<SoundTrigger> {
public:
    engine::Ref<SoundPlayer> _soundPlayer;

    // Activates the player's object, then plays it without a callback.
    void play();

    void readFields(const nlohmann::json& fields, engine::TemplateReader& reader) override;
    void remapReferences(const engine::ReferenceMap& map) override;

protected:
    void onTriggerEnter(engine::Collider& other) override;
    void onDisable() override;
};
