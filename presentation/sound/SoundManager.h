// SoundManager: the global sound settings that every sound player reads when it starts.
//
// One manager per game ("soundmgr"), created by the launcher, which calls initialize once:
// both channels (effects and background music) then have volume rate 1 and are muted, and
// the effect pitch is 1, so nothing is heard until the scripts lift the bans. A channel's
// volume rate reads 0 while that channel is muted. Setters only store values; they never
// touch sources that are already playing (the launcher re-applies the background player's
// volume itself). Main thread only.
#pragma once

#include <cstdint>

#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/Object.h"
#include "launcher/IManager.h"

namespace engine {
class Transform;
}

class SoundManager final : public engine::ComponentOf<SoundManager>, public IManager {
public:
    // The manager installed by the last initialize, or null before that or once its
    // component has been destroyed.
    static SoundManager* Instance();

    void initialize(const ManagerParas& paras) override;
    void reboot(const ManagerParas& paras) override;
    void shutDown(const ManagerParas& paras) override;

    bool IsBanAudio() const { return mIsBanAudio; }
    void setIsBanAudio(bool ban) { mIsBanAudio = ban; }
    bool IsBanBg() const { return mIsBanBg; }
    void setIsBanBg(bool ban) { mIsBanBg = ban; }

    // 0 while effects are muted, else the stored rate.
    float AudioVolumeRate() const { return mIsBanAudio ? 0.0f : mAudioVolumeRate; }
    void setAudioVolumeRate(float rate) { mAudioVolumeRate = rate; }
    // 0 while background music is muted, else the stored rate.
    float BgVolumeRate() const { return mIsBanBg ? 0.0f : mBgVolumeRate; }
    void setBgVolumeRate(float rate) { mBgVolumeRate = rate; }

    // The stored rates, whatever the bans.
    float RawAudioVolumeRate() const { return mAudioVolumeRate; }
    float RawBgVolumeRate() const { return mBgVolumeRate; }

    // Pitch of effects (background music always plays at pitch 1).
    float AudioPitch() const { return mAudioPitch; }
    void setAudioPitch(float pitch) { mAudioPitch = pitch; }

    // Sounds are played by SoundPlayer components; this returns at once and plays nothing.
    void playAudio(int32_t, engine::Vector3, engine::Transform*) {}

private:
    // Held weakly: a destroyed manager reads as absent instead of dangling.
    static engine::Ref<SoundManager> sInstance;

    float mAudioVolumeRate = 1;
    float mBgVolumeRate = 1;
    bool mIsBanBg = true;
    bool mIsBanAudio = true;
    float mAudioPitch = 1;
};
