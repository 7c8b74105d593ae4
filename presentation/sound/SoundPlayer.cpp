/*
 * Plays sounds through an audio source, with volume and pitch taken from the sound manager. Each
 * way of starting (a direct call, enabling, the end of a delay, a trigger) ends in the play
 * overload that takes a callback, which claims the background slot if needed, prepares the source
 * and starts it. The frame step then polls the source to report the end, deactivate the object and
 * run the delay down. The static bg ties the players together: starting one background player
 * stops the current one.
 */
#include "presentation/sound/SoundPlayer.h"

#include <nlohmann/json.hpp>

#include "engine/Collider.h"
#include "engine/Engine.h"
#include "engine/FieldReader.h"
#include "engine/GameObject.h"
#include "engine/Template.h"
#include "engine/Transform.h"
#include "presentation/sound/SoundManager.h"

engine::Ref<SoundPlayer> SoundPlayer::bg;

void SoundPlayer::applyVolume(engine::AudioSource& src) const {
    SoundManager* mgr = SoundManager::Instance();
    if (!mgr) return;
    const bool background = soundTp == SoundType::ST_BACKGROUND;
    // Two steps on purpose: the source clamps the channel rate first, so a rate above 1
    // counts as 1 before this player's share is applied.
    src.setVolume(background ? mgr->BgVolumeRate() : mgr->AudioVolumeRate());
    // With a channel rate of 1.5 and a volumeRate of 0.5 the source holds 1, then 0.5; multiplying
    // first would give 0.75.
    src.setVolume(src.volume() * volumeRate);
    src.setPitch(soundTp == SoundType::ST_EFFECT ? mgr->AudioPitch() : 1.0f);
}

void SoundPlayer::play(EndCallback calback) {
    if (!SoundManager::Instance()) return;
    if (soundTp == SoundType::ST_BACKGROUND) {
        // Before the source checks: a background player that cannot play still takes the slot.
        if (SoundPlayer* current = bg.get()) current->stop();
        // Set after the old player is stopped: assigning first would make bg point here, and the
        // old music would play on.
        bg = engine::Ref<SoundPlayer>(this);
    }
    engine::AudioSource* src = source.get();
    // A play refused here leaves an earlier end callback in place, since the new one is stored
    // only below.
    if (!src || !src->gameObject().activeSelf() || !src->enabled()) return;
    endCallBack = std::move(calback);
    // Background music loops whatever the loop field says, so its end callback waits until
    // something stops the source.
    src->loop = loop || soundTp == SoundType::ST_BACKGROUND;
    if (src->isPlaying()) src->stop();
    applyVolume(*src);
    src->play();
}

void SoundPlayer::play(engine::Vector3 pos, engine::Transform* parent) {
    transform().setPosition(pos);
    if (parent && !parent->isDestroyed()) transform().setParent(parent, true);
    play(EndCallback());
}

void SoundPlayer::stop() {
    engine::AudioSource* src = source.get();
    // A background player that took the slot without sounding returns here and so stays in bg.
    if (!src || !src->isPlaying()) return;
    if (bg.get() == this) bg = nullptr;
    src->stop();
}

void SoundPlayer::setSpeed(float spd) {
    if (spd == mSpeed) return;
    // Stored before the manager check, because the delay countdown uses the speed even when no
    // pitch can be applied.
    mSpeed = spd;
    SoundManager* mgr = SoundManager::Instance();
    if (!mgr) return;
    source->setPitch(soundTp == SoundType::ST_EFFECT ? mgr->AudioPitch() * mSpeed : 1.0f);
}

void SoundPlayer::updateVolume() {
    engine::AudioSource* src = source.get();
    if (!src || !src->gameObject().activeSelf() || !src->enabled()) return;
    // The rates live on the manager; without one there is nothing to apply.
    if (!SoundManager::Instance()) return;
    applyVolume(*src);
}

void SoundPlayer::onEnable() {
    if (!playOnEnable) return;
    // A positive delay only arms the countdown; update calls play when it runs out.
    if (delay > 0)
        mCount = delay;
    else
        play(EndCallback());
}

void SoundPlayer::onDisable() {
    engine::AudioSource* src = source.get();
    if (src && src->isPlaying()) src->stop();
    mSpeed = 1;
}

void SoundPlayer::update() {
    engine::AudioSource* src = source.get();
    if (!src) return;
    // The end is found by polling, so a source silenced by stop counts as ended too, and the
    // callback runs in a later frame step, not inside stop.
    if (endCallBack && !src->isPlaying()) {
        endCallBack(this);
        endCallBack = nullptr;
    }
    if (autoDisable && !src->isPlaying()) gameObject().setActive(false);
    if (mCount > 0) {
        // At speed 2 a frame of 0.02 s takes off 0.04, so a delay of 1 lasts about 0.5 s; at speed
        // 0 the countdown stands still.
        mCount -= static_cast<float>(engine::Engine::current().deltaTime()) * mSpeed;
        if (mCount <= 0) play(EndCallback());
    }
}

void SoundPlayer::readFields(const nlohmann::json& f, engine::TemplateReader& r) {
    engine::fields::requireObject(f, "SoundPlayer");
    if (f.contains("source")) source = r.componentAs<engine::AudioSource>(f["source"]);
    engine::fields::read(f, "autoDisable", autoDisable);
    engine::fields::read(f, "playOnEnable", playOnEnable);
    engine::fields::read(f, "loop", loop);
    engine::fields::read(f, "delay", delay);
    engine::fields::read(f, "volumeRate", volumeRate);
    if (f.contains("soundTp")) {
        int tp = 0;
        engine::fields::read(f, "soundTp", tp);
        // Checked before the cast, since a 3 would become a SoundType equal to neither enumerator,
        // and applyVolume would give it the effect rate with pitch 1.
        if (tp != 1 && tp != 2) engine::fields::fail("soundTp", "1 (effect) or 2 (background)");
        soundTp = static_cast<SoundType>(tp);
    }
}

void SoundPlayer::remapReferences(const engine::ReferenceMap& map) { map.remap(source); }

void SoundTrigger::play() {
    SoundPlayer& p = *_soundPlayer;
    // Activation comes first because play refuses a source whose own object is inactive.
    p.gameObject().setActive(true);
    p.play(SoundPlayer::EndCallback());
}

void SoundTrigger::onTriggerEnter(engine::Collider& other) {
    if (other.gameObject().name() == "mainPlayer") play();
}

void SoundTrigger::onDisable() {
    // Deactivating the object also silences it, through the player's onDisable.
    if (SoundPlayer* p = _soundPlayer.get()) p->gameObject().setActive(false);
}

void SoundTrigger::remapReferences(const engine::ReferenceMap& map) { map.remap(_soundPlayer); }

void SoundTrigger::readFields(const nlohmann::json& f, engine::TemplateReader& r) {
    engine::fields::requireObject(f, "SoundTrigger");
    if (f.contains("_soundPlayer")) _soundPlayer = r.componentAs<SoundPlayer>(f["_soundPlayer"]);
}
