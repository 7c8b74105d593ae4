/*
 * Describes the sound channel enum, the manager, the player and the trigger to the script layer.
 * Each function fills in one class description and keeps no state. Scripts act on the same objects
 * and statics as the C++ code, so a setting written on the manager takes effect when a player next
 * applies its volume, and the background slot is shared by both sides.
 */
#include "presentation/sound/SoundBindings.h"

#include "core/script/Bind.h"
#include "engine/Component.h"
#include "engine/Audio.h"
#include "engine/Transform.h"
#include "presentation/sound/SoundManager.h"
#include "presentation/sound/SoundPlayer.h"

namespace Client {

// The numbers behind these names, 1 and 2, are also what a template's soundTp field holds, so
// renumbering the enum would break stored templates.
void BindSoundType(script::Class<SoundType>& c) {
    c.Constant("ST_EFFECT", SoundType::ST_EFFECT).Constant("ST_BACKGROUND", SoundType::ST_BACKGROUND);
}

// The three lifecycle calls accept a script array but ignore it and pass empty parameters. While a
// channel is banned its volume rate reads 0 although writes are still stored, so a script that
// reads the rate and writes it back would lose the stored value; the read-only Raw properties give
// the real one.
void BindSoundManager(script::Class<SoundManager>& c) {
    c.Base<engine::Component>()
        .Destroyed([](const SoundManager& m) { return m.isDestroyed(); })
        .Property("Instance", &SoundManager::Instance)
        .Self("initialize", [](SoundManager& m, const script::ObjectArray&) { m.initialize({}); })
        .Self("reboot", [](SoundManager& m, const script::ObjectArray&) { m.reboot({}); })
        .Self("shutDown", [](SoundManager& m, const script::ObjectArray&) { m.shutDown({}); })
        .Property("IsBanAudio", &SoundManager::IsBanAudio, &SoundManager::setIsBanAudio)
        .Property("IsBanBg", &SoundManager::IsBanBg, &SoundManager::setIsBanBg)
        .Property("AudioVolumeRate", &SoundManager::AudioVolumeRate, &SoundManager::setAudioVolumeRate)
        .Property("BgVolumeRate", &SoundManager::BgVolumeRate, &SoundManager::setBgVolumeRate)
        .Property("RawAudioVolumeRate", &SoundManager::RawAudioVolumeRate)
        .Property("RawBgVolumeRate", &SoundManager::RawBgVolumeRate)
        .Property("AudioPitch", &SoundManager::AudioPitch, &SoundManager::setAudioPitch)
        .Method("playAudio", &SoundManager::playAudio);
}

void BindSoundPlayer(script::Class<SoundPlayer>& c) {
    // bg is static, so its accessors take no player; the unary plus turns the captureless lambdas
    // into plain function pointers. Writing bg only swaps the reference and does not stop the
    // former player, unlike play. OnEnable and OnDisable run the player's own handling without
    // changing whether the object is active.
    c.Base<engine::Component>()
        .Destroyed([](const SoundPlayer& p) { return p.isDestroyed(); })
        .Property("source", [](SoundPlayer& p) { return p.source.get(); },
                  [](SoundPlayer& p, engine::AudioSource* s) { p.source = engine::Ref<engine::AudioSource>(s); })
        .Field("autoDisable", &SoundPlayer::autoDisable)
        .Field("playOnEnable", &SoundPlayer::playOnEnable)
        .Field("loop", &SoundPlayer::loop)
        .Field("delay", &SoundPlayer::delay)
        .Field("endCallBack", &SoundPlayer::endCallBack)
        .Field("volumeRate", &SoundPlayer::volumeRate)
        .Field("soundTp", &SoundPlayer::soundTp)
        .Property("bg", +[]() { return SoundPlayer::bg.get(); },
                  +[](SoundPlayer* p) { SoundPlayer::bg = engine::Ref<SoundPlayer>(p); })
        .Method("play", script::Overload<SoundPlayer::EndCallback>(&SoundPlayer::play), script::Defaults(SoundPlayer::EndCallback()))
        .Method("play", script::Overload<engine::Vector3, engine::Transform*>(&SoundPlayer::play))
        .Method("stop", &SoundPlayer::stop)
        .Method("setSpeed", &SoundPlayer::setSpeed)
        .Method("updateVolume", &SoundPlayer::updateVolume)
        .Method("OnEnable", &SoundPlayer::onEnable)
        .Method("OnDisable", &SoundPlayer::onDisable);
}

void BindSoundTrigger(script::Class<SoundTrigger>& c) {
    // Calling play from a script skips the object name test that onTriggerEnter makes.
    c.Base<engine::Component>()
        .Destroyed([](const SoundTrigger& t) { return t.isDestroyed(); })
        .Property("_soundPlayer", [](SoundTrigger& t) { return t._soundPlayer.get(); },
                  [](SoundTrigger& t, SoundPlayer* p) { t._soundPlayer = engine::Ref<SoundPlayer>(p); })
        .Method("play", &SoundTrigger::play);
}

}  // namespace Client
