// Audio without a device: clips with a length, and sources that keep play state and a play
// position advanced by frame time times pitch.
//
// A source plays its clip from play() until the clip's end (looping sources wrap) or stop();
// disabling the source stops it; enabling a source with playOnAwake plays it. Volume is
// clamped to 0..1, pitch to -3..3 (a negative pitch plays backwards from the end). One-shot
// plays are recorded (clip and volume scale) without changing the source's own state.
// The listener (AudioListenerState) holds the global volume and pause flag; a paused
// listener holds every source's position. Template fields: "clip" ({"asset": path}),
// "volume", "pitch", "loop", "mute", "playOnAwake". Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "engine/Asset.h"
#include "engine/Component.h"

namespace engine {

class AudioClip final : public Asset {
public:
    // Throws std::invalid_argument for a negative length, or frequency/channels below 1.
    AudioClip(std::string name, double lengthSeconds, int frequency = 44100, int channels = 2);
    // A clip of interleaved samples (-1..1); its length is the frames over the frequency.
    // Also throws std::invalid_argument when the samples do not fill whole frames.
    AudioClip(std::string name, std::vector<float> samples, int frequency, int channels);
    double length() const { return mLength; }
    const std::vector<float>& samples() const { return mSamples; }
    std::size_t frames() const { return mSamples.size() / static_cast<std::size_t>(mChannels); }
    void release() override {
        mSamples.clear();
        mSamples.shrink_to_fit();
        Asset::release();
    }
    int frequency() const { return mFrequency; }
    int channels() const { return mChannels; }

private:
    double mLength;
    int mFrequency;
    int mChannels;
    std::vector<float> mSamples;
};

struct AudioListenerState {
    float volume = 1;
    bool paused = false;
    static AudioListenerState& current();
};

class AudioSource final : public ComponentOf<AudioSource> {
public:
    std::shared_ptr<AudioClip> clip;
    bool loop = false;
    bool mute = false;
    bool playOnAwake = true;

    float volume() const { return mVolume; }
    void setVolume(float v);
    float pitch() const { return mPitch; }
    void setPitch(float p);

    void play();
    void stop();
    void pause();
    void unPause();
    bool isPlaying() const { return mPlaying && !mPaused; }
    double time() const { return mTime; }
    // Throws std::out_of_range outside 0..clip length.
    void setTime(double t);

    struct OneShot {
        std::shared_ptr<AudioClip> clip;
        float volumeScale;
    };
    void playOneShot(std::shared_ptr<AudioClip> c, float volumeScale = 1);
    const std::vector<OneShot>& oneShots() const { return mOneShots; }

    void readFields(const nlohmann::json& fields, TemplateReader& reader) override;

protected:
    void onEnable() override;
    void onDisable() override;
    void update() override;

private:
    float mVolume = 1;
    float mPitch = 1;
    bool mPlaying = false;
    bool mPaused = false;
    double mTime = 0;
    std::vector<OneShot> mOneShots;
};

}  // namespace engine
