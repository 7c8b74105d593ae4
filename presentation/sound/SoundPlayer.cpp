#include "presentation/sound/SoundPlayer.h"

#include "engine/GameObject.h"
#include "presentation/sound/SoundManager.h"

engine::Ref<SoundPlayer> SoundPlayer::bg;

void SoundPlayer::updateVolume() {
    engine::AudioSource* src = source.get();
    if (!src || !src->gameObject().activeSelf() || !src->enabled()) return;
    // The rates live on the manager; without one there is nothing to apply.
    SoundManager* mgr = SoundManager::Instance();
    if (!mgr) return;
    const bool background = soundTp == SoundType::ST_BACKGROUND;
    // Two steps on purpose: the source clamps the channel rate first, so a rate above 1
    // counts as 1 before this player's share is applied.
    src->setVolume(background ? mgr->BgVolumeRate() : mgr->AudioVolumeRate());
    src->setVolume(src->volume() * volumeRate);
    src->setPitch(soundTp == SoundType::ST_EFFECT ? mgr->AudioPitch() : 1.0f);
}
