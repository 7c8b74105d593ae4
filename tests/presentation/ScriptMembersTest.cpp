// Members of the pools, memory relief, units, camera rig and sound, called from a script of a
// live environment, with their effects checked on the host side.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/script/JSManager.h"
#include "engine/Audio.h"
#include "engine/Camera.h"
#include "engine/Transform.h"
#include "presentation/PresentationTypes.h"
#include "presentation/camera/CameraController.h"
#include "presentation/pool/AutoCollect.h"
#include "presentation/pool/LowMemoryManager.h"
#include "presentation/sound/SoundManager.h"
#include "presentation/sound/SoundPlayer.h"
#include "presentation/unit/VUnit.h"
#include "tests/presentation/PresentationFixture.h"

namespace {

using engine::Vector3;

// Runs short script bodies against live presentation components and compares both the text they
// return and the state left on the host. A test makes named objects on the host, the script finds
// them by name or through a static Instance, and run() turns its answer into one string.
// Components, pools and script globals last for the whole test, so later steps build on earlier
// ones.
class ScriptMembersTest : public presentationtest::PresentationTest {
protected:
    void SetUp() override {
        PresentationTest::SetUp();
        // Types and components are registered before the script environment is made, and the base
        // set-up runs ahead of both.
        Client::RegisterPresentationTypes();
        Client::registerPresentationComponents();
        mJs = std::make_unique<GCore::JSManager>(nullptr, GCore::JSManager::Options{0});
    }
    void TearDown() override {
        // Take-down runs in the reverse order of SetUp: the script environment is disposed and
        // released while the engine of the base fixture still exists.
        mJs->Dispose();
        mJs.reset();
        PresentationTest::TearDown();
    }
    // Runs a function body; its result joined by ",".
    std::string run(const std::string& body) {
        // The body must return an array, since map is called on it. The inner function keeps its
        // constants local, so bodies can reuse names, and the outer one wraps the joined text in a
        // one-element array. For example [false, 0, 0] comes back as "false,0,0", and an empty
        // array as an empty string rather than "no answer".
        auto r = mJs->DoString("(function () { const r = (function () { " + body + " })(); return [r.map(String).join(',')]; })");
        return r.empty() ? std::string("no answer") : r[0].ToString();
    }
    std::unique_ptr<GCore::JSManager> mJs;
};

// Compares axis by axis with a tolerance of 1e-4, because rotations and easing leave small
// rounding errors.
void expectNear(Vector3 a, Vector3 b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

TEST_F(ScriptMembersTest, PoolsAreBuiltFilledAndEmptiedFromAScript) {
    // Scripts reach this same manager as Client.PoolManager.Instance, which is why pools added by
    // the bodies can be checked through mgr.
    auto& mgr = makeManager();
    struct Case {
        const char* body;
        const char* expected;
    };
    // The order matters, because the bodies share one manager and no frame runs between them. The
    // fourth case creates pool 7; the fifth adds id 7 again with another path, expects an error
    // and finds the pool still at 'units/seed'. The last one offers a type that is not a pooled
    // component and must be refused.
    const Case cases[] = {
        // The constructors: a manager and an auto-collector of the scripts' own.
        {"const m = new Client.PoolManager(); return [m.hasPool(3), m.WaitNum, m.readyDisposed.Count];", "false,0,0"},
        {"const a = new Client.AutoCollect(); a.autoCollectTime = 2.5; return [a.autoCollectTime];", "2.5"},
        // A pool made directly from a seed object holds its first copy.
        {"const seed = new engine.GameObject('direct'); seed.addComponent('TestCell');"
         "const p = new Client.Pool('units/direct', seed, 'Client.CachedComponent', 1);"
         "return [p.Path, p.InUsing];",
         "units/direct,false"},
        // addPool under an id; a copy handed out is in use, and its return is queued.
        {"const m = Client.PoolManager.Instance; const seed = new engine.GameObject('seed'); seed.addComponent('TestCell');"
         "m.addPool(7, 'units/seed', seed, Client.CachedComponent);"
         "const c = m.getOneById(7); const using_ = c.IsUsing; m.disposeOne(c);"
         "return [m.hasPool(7), using_, m.readyDisposed.Count, m.readyDisposed.get_Item(0).Pool.Path];",
         "true,true,1,units/seed"},
        {"const m = Client.PoolManager.Instance; const seed = new engine.GameObject('again');"
         "try { m.addPool(7, 'units/again', seed, 'CachedComponent'); return ['no error']; }"
         " catch (e) { return [e.message.startsWith('c# exception:'), m.hasPool(7), m.getOneById(7).Pool.Path]; }",
         "true,true,units/seed"},
        {"try { Client.PoolManager.Instance.addPool(8, 'x', new engine.GameObject('x'), 'Client.SoundPlayer'); return ['no error']; }"
         " catch (e) { return [e.message.includes('not a pooled component type')]; }",
         "true"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.body), c.expected) << c.body;
    // The manager's next frame hands the queued copy back: the snapshot the script reads empties.
    ASSERT_TRUE(mgr.hasPool(7));
    // One entry waits: the fourth case returned its copy, while the copy taken by the fifth was
    // not given back.
    EXPECT_EQ(mgr.readyDisposed.size(), 1u);
    step();
    EXPECT_EQ(mgr.readyDisposed.size(), 0u);
    EXPECT_EQ(run("return [Client.PoolManager.Instance.readyDisposed.Count];"), "0");
    // The refused addPool must not leave an empty pool behind under its id.
    EXPECT_FALSE(mgr.hasPool(8));
}

TEST_F(ScriptMembersTest, MemoryReliefUnitsCameraRigAndSoundAnswerScripts) {
    // Memory relief: initialize from the script installs the instance and logs the device memory.
    auto lowmem = mEngine->createObject("lowmem");
    auto& relief = lowmem->addComponent<Client::LowMemoryManager>();
    // TotalUsage reaches the script as a bigint, hence the comparison with 0n. The second read
    // goes through Instance, which initialize has just set.
    EXPECT_EQ(run("const l = engine.GameObject.find('lowmem').getComponent('LowMemoryManager'); l.initialize([]);"
                  "const u = l.TotalUsage; return [typeof u, u > 0n, Client.LowMemoryManager.Instance.TotalUsage > 0n];"),
              "bigint,true,true");
    EXPECT_EQ(Client::LowMemoryManager::Instance(), &relief);
    EXPECT_TRUE(log.contains(engine::LogType::Log, "system info memory "));

    // A unit placed, eased and turned by the script.
    auto unit = mEngine->createObject("unit");
    unit->addComponent<Client::VUnit>();
    // Halfway from (1, 2, 3) to (3, 2, 1) is (2, 2, 2). Writing to a must not move the unit, so
    // the last read still gives x = 2.
    EXPECT_EQ(run("const u = engine.GameObject.find('unit').getComponent('VUnit');"
                  "u.SetPosition(new engine.Vector3(1, 2, 3)); const a = u.GetPosition();"
                  "u.LerpPosition(new engine.Vector3(3, 2, 1), 0.5); const b = u.GetPosition();"
                  "a.x = 100;"  // the script's copy only
                  "const c = u.GetPosition();"
                  "return [b.x, b.y, b.z, c.x];"),
              "2,2,2,2");
    expectNear(unit->transform().position(), {2, 2, 2}, "after LerpPosition");
    // Without a limit on the rate, 5 would carry the unit from 2 to 2 + 5 x 7 = 37 on each axis;
    // it has to stop at 9.
    run("const u = engine.GameObject.find('unit').getComponent('VUnit');"
        "u.LerpPosition(new engine.Vector3(9, 9, 9), 5); u.SetForward(new engine.Vector3(1, 0, 0)); return [];");
    expectNear(unit->transform().position(), {9, 9, 9}, "a rate above 1 goes the whole way");
    expectNear(unit->transform().forward(), {1, 0, 0}, "SetForward");
    run("const u = engine.GameObject.find('unit').getComponent('VUnit');"
        "u.LerpRotation(new engine.Vector3(0, 0, 1), 0); return [];");
    expectNear(unit->transform().forward(), {1, 0, 0}, "LerpRotation by 0 keeps the heading");
    run("const u = engine.GameObject.find('unit').getComponent('VUnit');"
        "u.LerpRotation(new engine.Vector3(0, 0, 1), 1); return [];");
    expectNear(unit->transform().forward(), {0, 0, 1}, "LerpRotation by 1 takes the heading");

    // The camera rig: a limit rectangle from the script clamps positions as the host does.
    auto rigObject = mEngine->createObject("rig");
    rigObject->setTag("MainCamera");
    rigObject->addComponent<engine::Camera>().orthographic = true;
    auto& rig = rigObject->addComponent<Client::CameraController>();
    auto target = mEngine->createObject("target");
    rig.mTarget = target;
    // One frame runs with the target in place, so the rig has started before the script asks for
    // its Instance.
    step();
    // The rectangle's x and width bound world x, its y and height bound world z, and the height of
    // 1 passes through unchanged. The point lies outside on both axes and must land strictly
    // inside, not on an edge. The result is kept in a global for the comparison with the host
    // below.
    EXPECT_EQ(run("const r = Client.CameraController.Instance; r.SetLimit(new engine.Rect(0, 0, 100, 50));"
                  "const l = r.mLimitRect; const p = r.ClampPos(new engine.Vector3(-100, 1, 500));"
                  "globalThis.clamped = p; r.SetTargetPos(new engine.Vector3(4, 0, 5), false);"
                  "return [l.x, l.y, l.width, l.height, p.y, p.x > 0 && p.x < 100, p.z > 0 && p.z < 50];"),
              "0,0,100,50,1,true,true");
    EXPECT_EQ(rig.mLimitRect, (engine::Rect{0, 0, 100, 50}));
    // The same point goes through the host's own call. Script numbers are doubles, so they are
    // narrowed to float before comparing.
    const Vector3 host = rig.ClampPos({-100, 1, 500});
    auto clamped = mJs->DoString("(function () { return [clamped.x, clamped.z]; })");
    ASSERT_EQ(clamped.size(), 2u);
    EXPECT_FLOAT_EQ(static_cast<float>(clamped[0].As<double>()), host.x);
    EXPECT_FLOAT_EQ(static_cast<float>(clamped[1].As<double>()), host.z);
    expectNear(target->transform().position(), {4, 0, 5}, "SetTargetPos");
    // With no target the call throws on the host; the script must be able to catch that as an
    // ordinary error carrying the "c# exception:" prefix.
    rig.mTarget = nullptr;
    EXPECT_NE(run("try { Client.CameraController.Instance.SetTargetPos(new engine.Vector3(), false); return ['no error']; }"
                  " catch (e) { return [e.message]; }").find("c# exception:"),
              std::string::npos);

    // Sound, in the global namespace: the manager set up and a player started by the script.
    auto soundmgr = mEngine->createObject("soundmgr");
    auto& sounds = soundmgr->addComponent<SoundManager>();
    auto speaker = mEngine->createObject("speaker");
    auto& source = speaker->addComponent<engine::AudioSource>();
    source.clip = std::make_shared<engine::AudioClip>("tone", 2.0f);
    auto& player = speaker->addComponent<SoundPlayer>();
    // The player's source is wired by hand, as play() is expected to act on this very AudioSource.
    player.source = engine::Ref<engine::AudioSource>(&source);
    // The player is started twice. As an effect it must leave SoundPlayer.bg null; as background
    // sound it becomes SoundPlayer.bg. The trailing 2 is the numeric value of ST_BACKGROUND as the
    // script reads it.
    EXPECT_EQ(run("const m = engine.GameObject.find('soundmgr').getComponent('SoundManager'); m.initialize([]);"
                  "m.AudioVolumeRate = 0.5;"
                  "const p = engine.GameObject.find('speaker').getComponent('SoundPlayer');"
                  "p.volumeRate = 0.5; p.loop = true; p.soundTp = SoundType.ST_EFFECT; p.play();"
                  "const before = SoundPlayer.bg; p.soundTp = SoundType.ST_BACKGROUND; p.play();"
                  "return [SoundManager.Instance !== null, before === null, SoundPlayer.bg !== null, p.soundTp];"),
              "true,true,true,2");
    EXPECT_EQ(SoundManager::Instance(), &sounds);
    EXPECT_TRUE(source.isPlaying());
    EXPECT_TRUE(source.loop);
    EXPECT_EQ(player.volumeRate, 0.5f);
    // The last play was as background sound, so the volume is the manager's background rate times
    // the player's own 0.5.
    EXPECT_FLOAT_EQ(source.volume(), sounds.BgVolumeRate() * 0.5f);
    EXPECT_EQ(SoundPlayer::bg.get(), &player);

    // These are scene components to scripts too: the engine's component members reach them,
    // and engine.Object.destroy takes them.
    EXPECT_EQ(run("const f = n => engine.GameObject.find(n);"
                  "const rig = Client.CameraController.Instance;"
                  "return [f('lowmem').getComponent('LowMemoryManager').gameObject.name, rig.gameObject.name,"
                  " SoundManager.Instance instanceof engine.Component, f('speaker').getComponent('SoundPlayer').enabled,"
                  " Client.PoolManager.Instance === null || Client.PoolManager.Instance instanceof engine.Component];"),
              "lowmem,rig,true,true,true");
    run("engine.Object.destroy(engine.GameObject.find('speaker').getComponent('SoundPlayer')); return [];");
    // Destruction requested by the script takes effect with the frame, so one must pass before the
    // component is gone.
    mEngine->step(1.0 / 30);
    EXPECT_EQ(speaker->getComponent<SoundPlayer>(), nullptr);
}

}  // namespace
