/*
 * Checks how the manager's bans, rates and pitch become the volume and pitch of a single source,
 * and when the manager or the background slot reads as absent. Tests build a manager and a player
 * and call updateVolume directly, so the values they see come from that call and not from a play.
 * Players find the manager through the static SoundManager::Instance, which gives the one
 * initialized last. Adding the component is therefore not enough: initialize has to run first, and
 * the bans it sets must be lifted before a rate shows.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "engine/Audio.h"
#include "engine/GameObject.h"
#include "engine/Transform.h"
#include "presentation/sound/SoundManager.h"
#include "presentation/sound/SoundPlayer.h"
#include "tests/engine/EngineFixture.h"

namespace {

using engine::AudioSource;
using engine::GameObject;
using engine::Ref;

class SoundTest : public enginetest::EngineTest {
protected:
    // Both channels come out banned, so a test lifts the ban of the channel it wants to hear.
    SoundManager& makeManager() {
        mgrObject = GameObject::create("soundmgr");
        auto& m = mgrObject->addComponent<SoundManager>();
        m.initialize({});
        return m;
    }
    // A player with its own source on one object; the source starts at volume and pitch
    // values no rule produces, so an untouched source is easy to tell.
    SoundPlayer& makePlayer(SoundType tp, float volumeRate) {
        // A second call replaces playerObject, so the fixture keeps hold of the latest player
        // only.
        playerObject = GameObject::create("player");
        auto& src = playerObject->addComponent<AudioSource>();
        src.playOnAwake = false;
        src.setVolume(0.123f);
        src.setPitch(2.5f);
        auto& p = playerObject->addComponent<SoundPlayer>();
        p.source = Ref<AudioSource>(&src);
        p.soundTp = tp;
        p.volumeRate = volumeRate;
        return p;
    }
    Ref<GameObject> mgrObject;
    Ref<GameObject> playerObject;
};

TEST_F(SoundTest, InstanceIsAbsentUntilInitialized) {
    // Another test's manager may still be installed, but its engine is gone: it must read absent.
    EXPECT_EQ(SoundManager::Instance(), nullptr);
    auto obj = GameObject::create("soundmgr");
    auto& m = obj->addComponent<SoundManager>();
    EXPECT_EQ(SoundManager::Instance(), nullptr);
    m.initialize({});
    EXPECT_EQ(SoundManager::Instance(), &m);
}

TEST_F(SoundTest, InitializeSetsRatesBansAndPitch) {
    auto obj = GameObject::create("soundmgr");
    auto& m = obj->addComponent<SoundManager>();
    // Moves each setting away from the value initialize gives it, so one that initialize left
    // alone would fail the checks below.
    m.setIsBanAudio(false);
    m.setIsBanBg(false);
    m.setAudioVolumeRate(0.3f);
    m.setBgVolumeRate(0.4f);
    m.setAudioPitch(1.7f);
    // The arguments are of unrelated types and change none of the results.
    m.initialize({std::string("ignored"), 42});
    EXPECT_TRUE(m.IsBanAudio());
    EXPECT_TRUE(m.IsBanBg());
    EXPECT_EQ(m.AudioPitch(), 1.0f);
    // Muted channels read 0; lifting the bans shows the rates initialize set.
    EXPECT_EQ(m.AudioVolumeRate(), 0.0f);
    EXPECT_EQ(m.BgVolumeRate(), 0.0f);
    m.setIsBanAudio(false);
    m.setIsBanBg(false);
    EXPECT_EQ(m.AudioVolumeRate(), 1.0f);
    EXPECT_EQ(m.BgVolumeRate(), 1.0f);
}

TEST_F(SoundTest, LaterInitializeReplacesInstance) {
    auto& first = makeManager();
    auto other = GameObject::create("soundmgr2");
    auto& second = other->addComponent<SoundManager>();
    // The last initialize wins even though the first manager still exists.
    second.initialize({});
    EXPECT_EQ(SoundManager::Instance(), &second);
    EXPECT_NE(SoundManager::Instance(), &first);
}

TEST_F(SoundTest, DestroyedManagerReadsAbsent) {
    makeManager();
    eng.destroy(mgrObject);
    // The step lets the destruction take effect; afterwards Instance gives null and not a dangling
    // pointer.
    eng.step(0.02);
    EXPECT_EQ(SoundManager::Instance(), nullptr);
}

TEST_F(SoundTest, BansMaskRatesPerChannel) {
    auto& m = makeManager();
    m.setAudioVolumeRate(0.25f);
    m.setBgVolumeRate(0.75f);
    m.setIsBanAudio(false);
    // Each ban masks its own channel: effects read their 0.25 while the background, with 0.75
    // stored, still reads 0.
    EXPECT_EQ(m.AudioVolumeRate(), 0.25f);
    EXPECT_EQ(m.BgVolumeRate(), 0.0f);  // background still muted
    m.setIsBanBg(false);
    m.setIsBanAudio(true);
    EXPECT_EQ(m.AudioVolumeRate(), 0.0f);
    EXPECT_EQ(m.BgVolumeRate(), 0.75f);
    // The stored rate survives a ban and its lifting.
    m.setIsBanAudio(false);
    EXPECT_EQ(m.AudioVolumeRate(), 0.25f);
}

// One row of the table: manager settings and the player's own share go in, the volume and pitch
// expected on the source come out. The name becomes part of the test's name, so it must be unique
// and made of letters, digits or underscores.
struct VolumeCase {
    const char* name;
    SoundType tp;
    bool banAudio, banBg;
    float audioRate, bgRate, pitch, volumeRate;
    float wantVolume, wantPitch;
};

// Deriving from the plain fixture gives the table tests the same makeManager and makePlayer.
class UpdateVolumeTest : public SoundTest, public ::testing::WithParamInterface<VolumeCase> {};

TEST_P(UpdateVolumeTest, AppliesChannelRateShareAndPitch) {
    const VolumeCase& c = GetParam();
    auto& m = makeManager();
    m.setIsBanAudio(c.banAudio);
    m.setIsBanBg(c.banBg);
    m.setAudioVolumeRate(c.audioRate);
    m.setBgVolumeRate(c.bgRate);
    m.setAudioPitch(c.pitch);
    auto& p = makePlayer(c.tp, c.volumeRate);
    // The source still holds 0.123 and 2.5, which no row expects, so a call that did nothing would
    // fail every row.
    p.updateVolume();
    EXPECT_FLOAT_EQ(p.source->volume(), c.wantVolume);
    EXPECT_FLOAT_EQ(p.source->pitch(), c.wantPitch);
}

// The volume is the channel rate, limited to 1, times the player's share, limited again. A rate of
// 4 with share 0.5 gives 1 * 0.5 = 0.5, where one limit at the end would give 1; 0.8 with share 2
// gives 1.6 and ends at 1. Effects take the manager's pitch, while background keeps 1 even when
// the manager has 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateVolumeTest,
    ::testing::Values(
        VolumeCase{"EffectMutedAfterStart", SoundType::ST_EFFECT, true, true, 1, 1, 1, 1, 0, 1},
        VolumeCase{"EffectRateTimesShare", SoundType::ST_EFFECT, false, true, 0.5f, 0.9f, 1.5f, 0.5f, 0.25f, 1.5f},
        VolumeCase{"EffectIgnoresBgBan", SoundType::ST_EFFECT, false, false, 0.8f, 0.1f, 0.5f, 1, 0.8f, 0.5f},
        VolumeCase{"BgMuted", SoundType::ST_BACKGROUND, false, true, 1, 1, 2, 1, 0, 1},
        VolumeCase{"BgRateTimesShareAndPitchOne", SoundType::ST_BACKGROUND, true, false, 0.2f, 0.6f, 2, 0.5f, 0.3f, 1},
        // The channel rate is clamped by the source before the share applies.
        VolumeCase{"RateAboveOneCountsAsOne", SoundType::ST_EFFECT, false, false, 4, 1, 1, 0.5f, 0.5f, 1},
        VolumeCase{"ShareAboveOneClamped", SoundType::ST_BACKGROUND, false, false, 1, 0.8f, 1, 2, 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SoundTest, UpdateVolumeReachesOnlyAnUsableSource) {
    auto& m = makeManager();
    m.setIsBanAudio(false);
    m.setAudioVolumeRate(0.5f);

    auto& p = makePlayer(SoundType::ST_EFFECT, 1);
    AudioSource& src = *p.source;

    src.setEnabled(false);  // disabled source
    p.updateVolume();
    EXPECT_FLOAT_EQ(src.volume(), 0.123f);
    EXPECT_FLOAT_EQ(src.pitch(), 2.5f);

    src.setEnabled(true);
    // Player and source sit on this same object, so both are inactive here.
    playerObject->setActive(false);  // source's object inactive
    p.updateVolume();
    EXPECT_FLOAT_EQ(src.volume(), 0.123f);

    playerObject->setActive(true);
    // Nothing but the source's state has changed, so the skipped writes above were due to that
    // state. Now the volume is 0.5 * 1 and the pitch the manager's 1.
    p.updateVolume();
    EXPECT_FLOAT_EQ(src.volume(), 0.5f);
    EXPECT_FLOAT_EQ(src.pitch(), 1.0f);
}

TEST_F(SoundTest, UpdateVolumeLooksAtTheSourcesOwnObjectFlag) {
    auto& m = makeManager();
    m.setIsBanBg(false);
    m.setBgVolumeRate(0.4f);
    // Source on a child whose parent is inactive: its own flag is still on, so it applies.
    auto parent = GameObject::create("parent");
    auto child = GameObject::create("child");
    child->transform().setParent(&parent->transform());
    auto& src = child->addComponent<AudioSource>();
    src.playOnAwake = false;
    // volumeRate is left at its default, and the 0.4 expected below shows that this default is a
    // share of 1.
    auto& p = child->addComponent<SoundPlayer>();
    p.source = Ref<AudioSource>(&src);
    p.soundTp = SoundType::ST_BACKGROUND;
    parent->setActive(false);
    p.updateVolume();
    EXPECT_FLOAT_EQ(src.volume(), 0.4f);
}

TEST_F(SoundTest, UpdateVolumeWithoutSourceOrManagerDoesNothing) {
    auto& p = makePlayer(SoundType::ST_EFFECT, 1);
    p.updateVolume();  // no manager installed in this engine
    EXPECT_FLOAT_EQ(p.source->volume(), 0.123f);
    EXPECT_FLOAT_EQ(p.source->pitch(), 2.5f);

    makeManager();
    // This player belongs to no object and its source was never set.
    SoundPlayer orphan;
    EXPECT_NO_THROW(orphan.updateVolume());
    AudioSource& src = *p.source;
    // Only the source component goes. The player lives on with a Ref that now tests false, and
    // updateVolume has to check it before use.
    eng.destroy(src);
    eng.step(0.02);
    EXPECT_FALSE(p.source);
    EXPECT_NO_THROW(p.updateVolume());
}

TEST_F(SoundTest, UpdateVolumeKeepsAPlayingSoundPlaying) {
    auto& m = makeManager();
    m.setIsBanBg(false);
    m.setBgVolumeRate(0.5f);
    auto& p = makePlayer(SoundType::ST_BACKGROUND, 1);
    p.source->clip = std::make_shared<engine::AudioClip>("music", 10.0);
    p.source->play();
    // One second into a ten-second clip the time is no longer 0, so an updateVolume that restarted
    // the sound would be caught by the time comparison.
    eng.step(1.0);
    const double before = p.source->time();
    ASSERT_TRUE(p.source->isPlaying());
    p.updateVolume();
    EXPECT_TRUE(p.source->isPlaying());
    EXPECT_DOUBLE_EQ(p.source->time(), before);
    EXPECT_FLOAT_EQ(p.source->volume(), 0.5f);
}

TEST_F(SoundTest, BackgroundSlotReadsAbsentOnceThePlayerIsDestroyed) {
    auto& p = makePlayer(SoundType::ST_BACKGROUND, 1);
    // Fills the slot by hand, without a play. The slot is static and outlives the player, so it
    // has to notice the destruction itself.
    SoundPlayer::bg = Ref<SoundPlayer>(&p);
    EXPECT_EQ(SoundPlayer::bg.get(), &p);
    eng.destroy(playerObject);
    eng.step(0.02);
    EXPECT_FALSE(SoundPlayer::bg);
}

}  // namespace
