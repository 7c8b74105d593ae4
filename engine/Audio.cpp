/*
 * Checks clips on construction, drives the play state of sources from frame time, and also sizes
 * UIRect and reads its fields. Calls such as play, pause and stop just set flags and the position;
 * update later moves the position and wraps or ends it. Both readFields methods pass sensitive
 * values through locals to the setters, so template data meets the same clamps and checks as
 * values set in code.
 */
#include "engine/Audio.h"

#include <cmath>
#include <stdexcept>

#include "engine/Engine.h"
#include "engine/FieldReader.h"
#include "engine/Services.h"
#include "engine/Template.h"
#include "engine/UIRect.h"
#include "engine/Screen.h"

namespace engine {

AudioClip::AudioClip(std::string name, double lengthSeconds, int frequency, int channels)
    : mLength(lengthSeconds), mFrequency(frequency), mChannels(channels) {
    // The negated comparison also rejects NaN, which a plain "less than zero" test would let
    // through.
    if (!(lengthSeconds >= 0)) throw std::invalid_argument("clip length must be zero or positive");
    if (frequency < 1 || channels < 1) throw std::invalid_argument("clip frequency and channels must be positive");
    setName(std::move(name));
}

AudioClip::AudioClip(std::string name, std::vector<float> samples, int frequency, int channels)
    : mLength(0), mFrequency(frequency), mChannels(channels), mSamples(std::move(samples)) {
    if (frequency < 1 || channels < 1) throw std::invalid_argument("clip frequency and channels must be positive");
    if (mSamples.size() % static_cast<std::size_t>(channels) != 0)
        throw std::invalid_argument("clip samples must fill whole frames");
    // frames() divides by the channel count, so this must follow the checks above. For example,
    // 88200 samples in 2 channels are 44100 frames, which at 44100 per second last 1 second.
    mLength = static_cast<double>(frames()) / frequency;
    setName(std::move(name));
}

AudioListenerState& AudioListenerState::current() { return Engine::current().services().audio(); }

void AudioSource::setVolume(float v) { mVolume = Mathf::Clamp01(v); }
void AudioSource::setPitch(float p) { mPitch = Mathf::Clamp(p, -3.f, 3.f); }

void AudioSource::play() {
    if (!clip) return;
    mPlaying = true;
    mPaused = false;
    // Backward play has to begin at the end, because from 0 the first negative step would leave
    // the clip at once.
    mTime = mPitch < 0 ? clip->length() : 0;
}

void AudioSource::stop() {
    mPlaying = false;
    mPaused = false;
    mTime = 0;
}

void AudioSource::pause() {
    if (mPlaying) mPaused = true;
}

void AudioSource::unPause() { mPaused = false; }

void AudioSource::setTime(double t) {
    double len = clip ? clip->length() : 0;
    // Without a clip the length counts as 0, so 0 is the one position accepted; NaN fails the test
    // too.
    if (!(t >= 0 && t <= len)) throw std::out_of_range("play position outside the clip");
    mTime = t;
}

void AudioSource::playOneShot(std::shared_ptr<AudioClip> c, float volumeScale) {
    if (!c) return;
    mOneShots.push_back({std::move(c), volumeScale});
}

void AudioSource::onEnable() {
    if (playOnAwake && clip) play();
}

void AudioSource::onDisable() { stop(); }

void AudioSource::update() {
    if (!mPlaying || mPaused || !clip || AudioListenerState::current().paused) return;
    double len = clip->length();
    mTime += Engine::current().deltaTime() * mPitch;
    // Handled before the wrap below, since fmod by a zero length gives NaN. A looping source stays
    // playing here.
    if (len <= 0) {
        if (!loop) stop();
        return;
    }
    if (mTime >= len || mTime < 0) {
        if (loop) {
            // fmod keeps the sign of the position, so backward play needs the length added. With
            // length 2, a position of 2.5 becomes 0.5, and -0.5 stays -0.5 and then becomes 1.5.
            mTime = std::fmod(mTime, len);
            if (mTime < 0) mTime += len;
        } else {
            stop();
        }
    }
}

void AudioSource::readFields(const nlohmann::json& f, TemplateReader& r) {
    fields::requireObject(f, "AudioSource");
    if (f.contains("clip")) clip = r.assetAs<AudioClip>(f["clip"]);
    float v = mVolume, p = mPitch;
    fields::read(f, "volume", v);
    fields::read(f, "pitch", p);
    setVolume(v);
    setPitch(p);
    fields::read(f, "loop", loop);
    fields::read(f, "mute", mute);
    fields::read(f, "playOnAwake", playOnAwake);
}

void UIRect::setSize(float w, float h) {
    // Both values are tested before either is stored, so a refused size leaves the old one intact.
    if (w < 0 || h < 0) throw std::invalid_argument("size must not be negative");
    width = w;
    height = h;
}

void UIRect::makeFullScreen() {
    Screen& s = Screen::current();
    setXY(0, 0);
    setSize(static_cast<float>(s.width()), static_cast<float>(s.height()));
}

void UIRect::readFields(const nlohmann::json& f, TemplateReader&) {
    fields::requireObject(f, "UIRect");
    float w = width, h = height;
    fields::read(f, "x", x);
    fields::read(f, "y", y);
    fields::read(f, "width", w);
    fields::read(f, "height", h);
    setSize(w, h);
    fields::read(f, "sortingOrder", sortingOrder);
    fields::read(f, "visible", visible);
}

}  // namespace engine
