/*
 * Installs the sound manager and sets its starting state. Running initialize again resets every
 * setting, so stored rates are lost and both channels are muted, while reboot and shutDown change
 * nothing.
 */
#include "presentation/sound/SoundManager.h"

engine::Ref<SoundManager> SoundManager::sInstance;

SoundManager* SoundManager::Instance() { return sInstance.get(); }

void SoundManager::initialize(const ManagerParas&) {
    sInstance = engine::Ref<SoundManager>(this);
    mAudioVolumeRate = 1;
    mBgVolumeRate = 1;
    mIsBanBg = true;
    mIsBanAudio = true;
    mAudioPitch = 1;
}

void SoundManager::reboot(const ManagerParas&) {}

void SoundManager::shutDown(const ManagerParas&) {}
