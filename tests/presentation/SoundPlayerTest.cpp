/*
 * Tests how sound players start, wait, mute, stop and share the one background slot, on an engine
 * that is stepped by hand. A test first installs a manager where it needs one, then builds players
 * with clips of a chosen length and moves time in fixed frames. Control runs from play, or from
 * enabling the object, through the player to its AudioSource, and the checks read volume, pitch
 * and play state back from there. SoundPlayer::bg is static and shared by the background players,
 * so starting one of them displaces another.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/Audio.h"
#include "engine/Collider.h"
#include "engine/GameObject.h"
#include "engine/Transform.h"
#include "presentation/sound/SoundManager.h"
#include "presentation/sound/SoundPlayer.h"
#include "tests/engine/EngineFixture.h"

namespace {

using engine::AudioClip;
using engine::AudioSource;
using engine::GameObject;
using engine::Ref;

class SoundPlayerTest : public enginetest::EngineTest {
protected:
    // initialize leaves both channels banned, so with unmuted false a player starts at volume 0
    // until the test lifts the bans itself.
    SoundManager& manager(bool unmuted = true) {
        mgrObject = eng.createObject("soundmgr");
        auto& m = mgrObject->addComponent<SoundManager>();
        m.initialize({});
        if (unmuted) {
            m.setIsBanAudio(false);
            m.setIsBanBg(false);
        }
        return m;
    }
    // A player on its own object with a source holding a clip of `seconds`.
    SoundPlayer& player(const std::string& name, SoundType tp, double seconds = 1, bool active = true) {
        auto obj = eng.createObject(name);
        // Switching the object off before the player is added lets a test set delay and
        // playOnEnable first; the later setActive(true) then acts on finished settings.
        if (!active) obj->setActive(false);
        auto& src = obj->addComponent<AudioSource>();
        // With this off, a playing source can only have been started through the player.
        src.playOnAwake = false;
        src.clip = std::make_shared<AudioClip>(name, seconds);
        auto& p = obj->addComponent<SoundPlayer>();
        p.source = Ref<AudioSource>(&src);
        p.soundTp = tp;
        return p;
    }
    // At the default step ten frames make one second, so frames(20) covers 2 s.
    void frames(int n, double dt = 0.1) {
        for (int i = 0; i < n; ++i) eng.step(dt);
    }
    Ref<GameObject> mgrObject;
};

TEST_F(SoundPlayerTest, NothingPlaysWithoutAManager) {
    auto& p = player("fx", SoundType::ST_EFFECT);
    bool called = false;
    p.play([&](SoundPlayer*) { called = true; });
    EXPECT_FALSE(p.source->isPlaying());
    // Two seconds is twice the clip's length, enough for an end callback to show if play had kept
    // it.
    frames(20);
    EXPECT_FALSE(called);  // no callback was stored
    p.setSpeed(2);         // stored, pitch untouched
    EXPECT_EQ(p.Speed(), 2);
    EXPECT_EQ(p.source->pitch(), 1);
}

TEST_F(SoundPlayerTest, BansMuteAtStartAndEffectsHearLiftedBansOnlyAtTheirNextStart) {
    auto& m = manager(false);
    auto& fx = player("fx", SoundType::ST_EFFECT, 10);
    auto& music = player("music", SoundType::ST_BACKGROUND, 10);
    fx.play();
    music.play();
    EXPECT_EQ(fx.source->volume(), 0);
    EXPECT_EQ(music.source->volume(), 0);
    // Lifting a ban does not reach sources by itself. The music changes because updateVolume is
    // called on it, while the effect stays at 0 until play reads the rate again.
    m.setIsBanAudio(false);
    m.setIsBanBg(false);
    SoundPlayer::bg->updateVolume();  // what the launcher's background setters do
    EXPECT_EQ(music.source->volume(), 1);
    EXPECT_EQ(fx.source->volume(), 0);
    fx.play();
    EXPECT_EQ(fx.source->volume(), 1);
    EXPECT_TRUE(music.source->loop);  // background always loops
}

TEST_F(SoundPlayerTest, EndCallbackRunsOnceWhenTheSoundEnds) {
    manager();
    auto& fx = player("fx", SoundType::ST_EFFECT, 0.25);
    std::vector<SoundPlayer*> ends;
    fx.play([&](SoundPlayer* p) { ends.push_back(p); });
    // The 0.25 s clip is over in the third frame; the remaining seven would expose a second call.
    frames(10);
    EXPECT_EQ(ends, (std::vector<SoundPlayer*>{&fx}));
    // A looping effect never ends by itself.
    fx.loop = true;
    fx.play([&](SoundPlayer* p) { ends.push_back(p); });
    frames(10);
    EXPECT_EQ(ends.size(), 1u);
    // Stopping counts as an end too: the callback of the looping effect has run once the next
    // frame is done.
    fx.stop();
    frames(1);
    EXPECT_EQ(ends.size(), 2u);
}

TEST_F(SoundPlayerTest, DelayCountsFrameTimeScaledBySpeed) {
    // Each frame takes 0.1 s times the speed off the delay of 2 s. Speed 2 takes 0.2, so the sound
    // is due at frame 10; speed 0.5 takes 0.05, so at frame 40. The bounds lie one frame either
    // side to absorb float rounding.
    struct Row {
        float speed;
        int framesBefore;  // frames of 0.1 s in which it must not have started yet
        int framesBy;      // and by which it must have
    };
    manager();
    const Row rows[] = {{2, 9, 11}, {1, 19, 21}, {0.5f, 39, 41}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.speed);
        auto& p = player("delayed", SoundType::ST_EFFECT, 100, false);
        p.playOnEnable = true;
        p.delay = 2;
        p.gameObject().setActive(true);
        p.setSpeed(row.speed);
        // Speed changes how fast the countdown runs, not where it begins, so it reads 2 in each
        // row.
        EXPECT_EQ(p.Countdown(), 2);
        frames(row.framesBefore);
        EXPECT_FALSE(p.source->isPlaying());
        frames(row.framesBy - row.framesBefore);
        EXPECT_TRUE(p.source->isPlaying());
        p.gameObject().setActive(false);
    }
    // Speed 0 never starts.
    auto& never = player("never", SoundType::ST_EFFECT, 100, false);
    never.playOnEnable = true;
    never.delay = 1;
    never.gameObject().setActive(true);
    never.setSpeed(0);
    // Five seconds pass against a delay of 1 s, but at speed 0 nothing is taken off.
    frames(50);
    EXPECT_FALSE(never.source->isPlaying());
}

TEST_F(SoundPlayerTest, AutoDisableWithADelayEndsBeforeTheSoundStarts) {
    manager();
    auto& p = player("auto", SoundType::ST_EFFECT, 100, false);
    p.playOnEnable = true;
    p.autoDisable = true;
    p.delay = 0.5f;
    p.gameObject().setActive(true);
    // After this frame 0.4 s of the delay would still be left, yet the object is already off:
    // autoDisable does not wait for the countdown.
    frames(1);
    EXPECT_FALSE(p.gameObject().activeSelf());
    frames(10);
    EXPECT_FALSE(p.source->isPlaying());
}

TEST_F(SoundPlayerTest, DisabledCountdownKeepsItsRemainderOrRestartsOnEnable) {
    manager();
    auto& p = player("p", SoundType::ST_EFFECT, 100, false);
    p.delay = 2;
    p.playOnEnable = true;
    p.gameObject().setActive(true);
    // Five frames use 0.5 s of the 2 s, which leaves 1.5 within float error.
    frames(5);
    p.gameObject().setActive(false);
    EXPECT_NEAR(p.Countdown(), 1.5f, 1e-4);
    p.gameObject().setActive(true);
    EXPECT_EQ(p.Countdown(), 2);  // playOnEnable restarts it
    frames(5);
    // This must be cleared before the object is enabled again, or the countdown would go back to 2
    // as it did above.
    p.playOnEnable = false;
    p.gameObject().setActive(false);
    p.gameObject().setActive(true);
    EXPECT_NEAR(p.Countdown(), 1.5f, 1e-4);  // without it the remainder continues
}

TEST_F(SoundPlayerTest, OneBackgroundPlayerAtATime) {
    manager();
    auto& a = player("a", SoundType::ST_BACKGROUND, 100);
    auto& b = player("b", SoundType::ST_BACKGROUND, 100);
    a.play();
    EXPECT_EQ(SoundPlayer::bg.get(), &a);
    b.play();
    EXPECT_FALSE(a.source->isPlaying());
    EXPECT_TRUE(b.source->isPlaying());
    EXPECT_EQ(SoundPlayer::bg.get(), &b);
    // Moves b to about 0.3 s, so that a restart is visible as time 0.
    frames(3);
    b.play();  // the same player again restarts
    EXPECT_TRUE(b.source->isPlaying());
    EXPECT_NEAR(b.source->time(), 0, 1e-9);
    b.stop();
    EXPECT_EQ(SoundPlayer::bg.get(), nullptr);
    // A background player that cannot play still takes the slot.
    auto& silent = player("silent", SoundType::ST_BACKGROUND, 100);
    silent.source->setEnabled(false);
    silent.play();
    EXPECT_EQ(SoundPlayer::bg.get(), &silent);
}

TEST_F(SoundPlayerTest, SpeedScalesAnEffectsPitchUntilItsNextPlay) {
    auto& m = manager();
    // An effect's pitch is the manager's pitch times the speed given to setSpeed: 1.5 * 2 = 3. The
    // next play writes the plain 1.5 again although Speed still reads 2. Background music stays at
    // pitch 1 whatever the speed.
    m.setAudioPitch(1.5f);
    auto& fx = player("fx", SoundType::ST_EFFECT, 100);
    auto& music = player("music", SoundType::ST_BACKGROUND, 100);
    fx.play();
    EXPECT_EQ(fx.source->pitch(), 1.5f);
    fx.setSpeed(2);
    EXPECT_EQ(fx.source->pitch(), 3);
    fx.play();
    EXPECT_EQ(fx.source->pitch(), 1.5f);
    EXPECT_EQ(fx.Speed(), 2);
    music.setSpeed(2);
    EXPECT_EQ(music.source->pitch(), 1);
    // Disabling resets the speed, not the pitch.
    fx.setSpeed(1.5f);
    fx.gameObject().setActive(false);
    EXPECT_EQ(fx.Speed(), 1);
    EXPECT_EQ(fx.source->pitch(), 2.25f);
}

TEST_F(SoundPlayerTest, PlayAtAPositionUnderAParent) {
    manager();
    auto& fx = player("fx", SoundType::ST_EFFECT, 100);
    auto parent = eng.createObject("parent");
    parent->transform().setPosition({1, 0, 0});
    // The position is a world position: under a parent at x 1 the player still reads x 5, not 6.
    fx.play({5, 0, 0}, &parent->transform());
    EXPECT_EQ(fx.transform().position(), engine::Vector3(5, 0, 0));
    EXPECT_EQ(fx.transform().parent(), &parent->transform());
    EXPECT_TRUE(fx.source->isPlaying());
}

TEST_F(SoundPlayerTest, TriggerPlaysForTheMainPlayerOnly) {
    manager();
    auto& fx = player("fx", SoundType::ST_EFFECT, 100, false);
    auto zone = eng.createObject("zone");
    auto& box = zone->addComponent<engine::BoxCollider>();
    box.isTrigger = true;
    auto& trigger = zone->addComponent<SoundTrigger>();
    trigger._soundPlayer = Ref<SoundPlayer>(&fx);
    auto walker = eng.createObject("MainPlayer");  // differs in case only
    walker->addComponent<engine::BoxCollider>();
    walker->transform().setPosition({0.1f, 0, 0});
    frames(1);
    EXPECT_FALSE(fx.gameObject().activeSelf());
    // The name comparison is case sensitive, so the first overlap did nothing.
    walker->setName("mainPlayer");
    // Leaving the zone for a frame makes the return a new enter event; the rename alone would not
    // raise one.
    walker->transform().setPosition({50, 0, 0});
    frames(1);
    walker->transform().setPosition({0.1f, 0, 0});
    frames(1);
    EXPECT_TRUE(fx.gameObject().activeSelf());
    EXPECT_TRUE(fx.source->isPlaying());
    trigger.setEnabled(false);
    EXPECT_FALSE(fx.gameObject().activeSelf());
    EXPECT_FALSE(fx.source->isPlaying());
}

TEST_F(SoundPlayerTest, ManagerRawRatesAndSilentPlayAudio) {
    auto& m = manager(false);
    m.setAudioVolumeRate(0.4f);
    m.setBgVolumeRate(0.6f);
    // While banned, the plain getter reads 0 and the raw one still gives the stored rate.
    EXPECT_EQ(m.AudioVolumeRate(), 0);
    EXPECT_EQ(m.RawAudioVolumeRate(), 0.4f);
    EXPECT_EQ(m.RawBgVolumeRate(), 0.6f);
    EXPECT_NO_THROW(m.playAudio(1, {0, 0, 0}, nullptr));
}

}  // namespace
