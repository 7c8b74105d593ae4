// Action slots: timing, the animator driver's switching, materials and the camera slot.
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/Animator.h"
#include "engine/Audio.h"
#include "engine/Camera.h"
#include "engine/Material.h"
#include "engine/ParticleSystem.h"
#include "engine/RealtimeTimer.h"
#include "engine/Renderer.h"
#include "engine/Services.h"
#include "engine/Transform.h"
#include "foundation/Logger.h"
#include "presentation/camera/CameraController.h"
#include "presentation/slots/ActionChangeMat.h"
#include "presentation/slots/ActionRefCamSlot.h"
#include "presentation/slots/ActionRefPlayAni.h"
#include "presentation/slots/ActionRefSlot.h"
#include "presentation/slots/ActionRelMat.h"
#include "presentation/sound/SoundPlayer.h"
#include "presentation/unit/MecaniManager.h"
#include "tests/engine/EngineFixture.h"

namespace {

using engine::GameObject;
using engine::Ref;
using std::chrono::milliseconds;

// Frame time that sums exactly in binary floating point.
constexpr double kDt = 0.125;

// Counts how often its object became active.
class EnableCount : public engine::ComponentOf<EnableCount> {
public:
    // Components added to an inactive object are not enabled yet, so the count stays 0 until the
    // slot's first activation.
    int enables = 0;

protected:
    void onEnable() override { ++enables; }
};

// Drives slots by two independent clocks. A slot's delay runs on the real-time timer, moved by
// wait(), while its automatic closing counts frame time, moved by frames(). Keeping them apart
// lets a test show which clock a behaviour depends on. Slots hang below one unit, as children that
// stay inactive until played.
class SlotTest : public enginetest::EngineTest {
protected:
    SlotTest() {
        // The manual clock stands still until wait() advances it, so delays can be checked to the
        // millisecond.
        eng.services().timer().useManualClock();
        unit = eng.createObject("unit");
    }
    // A slot of type T on an inactive child of the unit.
    template <class T>
    T& slot(const std::string& name, int32_t action = 1) {
        auto obj = eng.createObject(name);
        obj->transform().setParent(&unit->transform(), false);
        // Deactivated before the component is added, so the slot is not enabled ahead of its first
        // play. The returned reference belongs to the engine's object and dangles once that is
        // destroyed.
        obj->setActive(false);
        auto& s = obj->addComponent<T>();
        s.action = action;
        return s;
    }
    // Eight frames make exactly one second; the real-time timer is not advanced here.
    void frames(int n) {
        for (int i = 0; i < n; ++i) eng.step(kDt);
    }
    // The step of zero length lets the engine act on waits that are now due without adding
    // anything to the slots' frame counters.
    void wait(int ms) {
        eng.services().timer().advance(milliseconds(ms));
        eng.step(0);
    }
    // Reads the object's own flag, which is unaffected by the unit being inactive.
    static bool active(const ActionRelfBase& s) { return s.gameObject().activeSelf(); }
    Ref<GameObject> unit;
};

TEST_F(SlotTest, DelayWaitsRealTimeScaledBySpeed) {
    struct Row {
        float delay, speed;
        int waitMs;
    };
    // The wait is the delay divided by the speed, cut down to whole milliseconds: 0.3339 s at
    // speed 1 gives 333, and 0.01 s at speed 3 gives 3.33, hence 3.
    const Row rows[] = {{0.5f, 1, 500}, {0.5f, 2, 250}, {0.5f, 0.5f, 1000}, {0.3339f, 1, 333}, {0.01f, 3, 3}};
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.delay) + " at " + std::to_string(r.speed));
        auto& s = slot<ActionRelfBase>("s");
        s.delay = r.delay;
        s.play(r.speed);
        // The slot counts as playing from the call on, although its object stays inactive until
        // the delay is over.
        EXPECT_TRUE(s.playing);
        EXPECT_FALSE(active(s));
        frames(40);  // frame time plays no part
        EXPECT_FALSE(active(s));
        // One millisecond short of the wait it must still be inactive; the next one completes it.
        wait(r.waitMs - 1);
        EXPECT_FALSE(active(s));
        wait(1);
        EXPECT_TRUE(active(s));
        eng.destroyImmediate(s.gameObject());
    }
}

TEST_F(SlotTest, DelayAtSpeedZeroOrBelowNeverEnds) {
    // Dividing by 1e-30 gives 5e29 seconds, which is treated like a speed of zero: no wait is
    // scheduled at all, though the slot counts as playing.
    for (float spd : {0.0f, -1.0f, 1e-30f}) {
        auto& s = slot<ActionRelfBase>("s");
        s.delay = 0.5f;
        s.play(spd);
        EXPECT_EQ(eng.services().timer().pending(), 0u) << spd;
        wait(1000000);
        EXPECT_FALSE(active(s)) << spd;
        EXPECT_TRUE(s.playing);
        // Played again at a positive speed (not running: object inactive) it waits anew.
        s.play(1);
        wait(500);
        EXPECT_TRUE(active(s)) << spd;
        eng.destroyImmediate(s.gameObject());
    }
}

TEST_F(SlotTest, AutoDisableCountsFrameTimeTimesSpeed) {
    struct Row {
        float autoDisableT, speed;
        int closesAfter;  // frames; 0 = never
    };
    // The number of frames is autoDisableT / (0.125 x speed), so 2 s at speed 0.5 takes 32. A
    // limit of zero or less means no automatic closing, and at speed 0 the counter does not
    // advance.
    const Row rows[] = {{2, 1, 16}, {2, 2, 8}, {2, 0.5f, 32}, {0, 1, 0}, {-1, 1, 0}, {2, 0, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.autoDisableT) + " at " + std::to_string(r.speed));
        auto& s = slot<ActionRelfBase>("s");
        s.autoDisableT = r.autoDisableT;
        s.play(r.speed);
        EXPECT_TRUE(active(s));
        // Rows that do not close are watched for 100 frames, well past the 32 of the slowest
        // closing row.
        const int limit = r.closesAfter ? r.closesAfter : 100;
        frames(limit - 1);
        EXPECT_TRUE(active(s));
        frames(1);
        EXPECT_EQ(active(s), r.closesAfter == 0);
        EXPECT_EQ(s.playing, r.closesAfter == 0);
        if (r.closesAfter) {
            // Closing also clears the counter, so the next play starts from zero.
            EXPECT_EQ(s.counter, 0);
        }
        eng.destroyImmediate(s.gameObject());
    }
}

TEST_F(SlotTest, SpeedChangeMidRunScalesTheRest) {
    auto& s = slot<ActionRelfBase>("s");
    s.autoDisableT = 2;
    s.play(1);
    frames(4);  // 0.5 s counted
    s.setSpeed(3);  // 1.5 left at 0.375 a frame
    // Changing the speed keeps what was counted. Three frames bring 0.5 to 1.625, and the fourth
    // lands exactly on 2: reaching the limit is enough to close.
    frames(3);
    EXPECT_TRUE(active(s));
    frames(1);
    EXPECT_FALSE(active(s));
}

TEST_F(SlotTest, InterruptionHonoursCanBeInterrupted) {
    struct Row {
        bool canBeInterrupted, interrupt, closes;
    };
    // A slot survives tryStop in one case: the stop is an interruption and the slot forbids those.
    // A stop that is not an interruption closes it whatever the flag says.
    const Row rows[] = {{true, true, true}, {true, false, true}, {false, true, false}, {false, false, true}};
    for (const Row& r : rows) {
        auto& s = slot<ActionRelfBase>("s");
        s.canBeInterrupted = r.canBeInterrupted;
        s.play(1);
        s.tryStop(r.interrupt);
        EXPECT_EQ(active(s), !r.closes) << r.canBeInterrupted << r.interrupt;
        EXPECT_EQ(s.playing, !r.closes);
        eng.destroyImmediate(s.gameObject());
    }
}

TEST_F(SlotTest, ReplayWhileRunningOnlyResetsTheCounter) {
    auto& s = slot<ActionRelfBase>("s");
    auto& count = s.gameObject().addComponent<EnableCount>();
    s.autoDisableT = 2;
    s.play(1);
    frames(8);
    EXPECT_EQ(s.counter, 1);
    s.play(4);  // speed stays 1
    EXPECT_EQ(s.counter, 0);
    EXPECT_EQ(s.speed, 1);
    EXPECT_EQ(count.enables, 1);
    // Fifteen frames at speed 1 count 1.875, just under the limit. Had the replay's speed of 4
    // been taken, the slot would have closed after four frames.
    frames(15);
    EXPECT_TRUE(active(s));

    // The particle-and-sound slot goes through deactivation and activation instead.
    auto& fx = slot<ActionRefSlot>("fx");
    auto& fxCount = fx.gameObject().addComponent<EnableCount>();
    fx.autoDisableT = 2;
    fx.play(1);
    frames(8);
    fx.play(1);
    // One activation comes from the first play and one from the replay.
    EXPECT_EQ(fxCount.enables, 2);
    EXPECT_EQ(fx.counter, 0);
}

TEST_F(SlotTest, WaitsAreNeverCancelled) {
    // Closed during its wait: stays inactive when the wait ends.
    auto& a = slot<ActionRelfBase>("a");
    a.delay = 0.5f;
    a.play(1);
    wait(200);
    a.close();
    // The wait started by play() ends here, 500 ms after it began, and has to notice that the slot
    // was closed meanwhile.
    wait(300);
    EXPECT_FALSE(active(a));
    EXPECT_FALSE(a.playing);
    // Closed and played again: the first wait activates it.
    a.play(1);
    wait(200);
    a.close();
    a.play(1);
    // Now 500 ms have passed since the first play but 300 since the second. The old wait finds the
    // slot playing again and activates it, 200 ms before the second wait is due.
    wait(300);
    EXPECT_TRUE(active(a));
}

TEST_F(SlotTest, ASlotDestroyedDuringItsWaitIsNotActivated) {
    auto& s = slot<ActionRelfBase>("doomed");
    s.delay = 0.5f;
    s.play(1);
    // After the destruction s no longer refers to a live slot; the Ref can still be tested, and
    // turns false.
    Ref<GameObject> obj(&s.gameObject());
    eng.destroy(*obj);
    eng.step(0);  // destroyed at the end of the frame
    EXPECT_FALSE(obj);
    // The delay runs out with its slot already gone, and handling that must not log an exception.
    wait(500);
    EXPECT_EQ(log.count(engine::LogType::Exception), 0);
    // Destroyed with its unit, the same.
    auto& t = slot<ActionRelfBase>("doomed2");
    t.delay = 0.5f;
    t.play(1);
    // The slot goes as a child of the unit, at once and not at the end of the frame.
    eng.destroyImmediate(*unit);
    wait(500);
    EXPECT_EQ(log.count(engine::LogType::Exception), 0);
}

TEST_F(SlotTest, CutOffSlotsKeepOrRestartTheirCounter) {
    auto& s = slot<ActionRelfBase>("s");
    s.autoDisableT = 4;
    s.play(1);
    frames(8);
    // Switching the unit off and on must not lose the second counted so far; the check of the
    // counter below covers this as well.
    unit->setActive(false);
    unit->setActive(true);
    s.gameObject().setActive(false);  // cut off: playing, inactive, no wait
    EXPECT_TRUE(s.playing);
    s.play(1);
    EXPECT_TRUE(active(s));
    EXPECT_EQ(s.counter, 1);  // keeps counting from where it was
    auto& fx = slot<ActionRefSlot>("fx");
    fx.autoDisableT = 4;
    fx.play(1);
    frames(8);
    fx.gameObject().setActive(false);
    fx.play(1);
    // Unlike the plain slot above, which resumes at 1, this type starts counting afresh after
    // being cut off.
    EXPECT_EQ(fx.counter, 0);
}

TEST_F(SlotTest, ParticleAndSoundSlotPassesItsSpeedAndLogsEmptyEntries) {
    std::vector<std::string> errors;
    // The error sink is shared by the whole process, so the current one is saved before it is
    // replaced.
    const Logger::Sink before = Logger::clntLogError();
    Logger::clntLogError([&](const std::string& m) { errors.push_back(m); });
    // Puts the old sink back on every way out of the test. It is declared after errors and
    // therefore destroyed first, so the sink that refers to errors is gone before the vector is.
    struct Restore {
        Logger::Sink sink;
        ~Restore() { Logger::clntLogError(sink); }
    } restore{before};
    auto& fx = slot<ActionRefSlot>("fx");
    auto& ps = fx.gameObject().addComponent<engine::ParticleSystem>();
    auto& src = fx.gameObject().addComponent<engine::AudioSource>();
    auto& sp = fx.gameObject().addComponent<SoundPlayer>();
    sp.source = Ref<engine::AudioSource>(&src);
    // An empty entry follows a filled one in both lists; it is to be logged and passed over while
    // the filled one still plays.
    fx.particles = {Ref<engine::ParticleSystem>(&ps), nullptr};
    fx.sounds = {Ref<SoundPlayer>(&sp), nullptr};
    fx.play(2);
    EXPECT_EQ(ps.simulationSpeed, 2);
    EXPECT_EQ(sp.Speed(), 2);
    EXPECT_EQ(fx.speed, 2);
    EXPECT_TRUE(ps.isPlaying());
    EXPECT_EQ(errors, (std::vector<std::string>{"particle node is null    fx    ", "sound node is null    "}));
    // A later speed change has to reach the particle system too, not just the slot.
    fx.setSpeed(0.5f);
    EXPECT_EQ(ps.simulationSpeed, 0.5f);
}

// Adds an animator and the driver to the unit. Tests fill allSlots themselves, since which slots
// belong to the driver is part of each case.
class DriverTest : public SlotTest {
protected:
    DriverTest() {
        auto& a = unit->addComponent<engine::Animator>();
        // The driver writes the number of the played action to ID, so the parameters are declared
        // before any play.
        a.declareParameter("ID", engine::AnimatorParameterType::Int);
        a.declareParameter("SPD", engine::AnimatorParameterType::Float);
        mecani = &unit->addComponent<MecaniManager>();
        mecani->animator = Ref<engine::Animator>(&a);
    }
    // Points at a component owned by the unit, so it is valid as long as the unit exists.
    MecaniManager* mecani = nullptr;
};

TEST_F(DriverTest, PlayStopsThePreviousActionsSlotsAndPlaysTheNewOnes) {
    auto& s7 = slot<ActionRelfBase>("s7", 7);
    auto& s7keep = slot<ActionRelfBase>("s7keep", 7);
    s7keep.canBeInterrupted = false;
    auto& s9 = slot<ActionRelfBase>("s9", 9);
    auto& s0 = slot<ActionRelfBase>("s0", 0);
    // The empty entry in the middle checks that the driver passes over it and still reaches the
    // slots behind.
    mecani->allSlots = {Ref<ActionRelfBase>(&s7), nullptr, Ref<ActionRelfBase>(&s7keep), Ref<ActionRelfBase>(&s9),
                        Ref<ActionRelfBase>(&s0)};
    mecani->play(7, 1);
    EXPECT_TRUE(active(s7) && active(s7keep));
    EXPECT_FALSE(active(s9) || active(s0));
    // Switching actions stops the old slots as an interruption: s7 closes, while s7keep refuses
    // and runs on beside the new action.
    mecani->play(9, 2);
    EXPECT_FALSE(active(s7));
    EXPECT_TRUE(active(s7keep));
    EXPECT_TRUE(active(s9));
    EXPECT_EQ(s9.speed, 2);
    EXPECT_EQ(mecani->animator->getInteger("ID"), 9);
    EXPECT_EQ(mecani->LastAni(), 9);
    EXPECT_EQ(mecani->wantPlayAni, 0);

    // Rate: animator speed = base x rate, handed to playing slots and to action 0's slots.
    mecani->SetAnimSpeeddRate(0.5f);
    // The base speed is the 2 given to play, so a rate of 0.5 makes 2 x 0.5 = 1.
    EXPECT_EQ(mecani->animator->speed, 1);
    EXPECT_EQ(s9.speed, 1);
    EXPECT_EQ(s7keep.speed, 1);
    EXPECT_EQ(s0.speed, 1);
    EXPECT_EQ(s7.speed, 1);  // closed earlier at speed 1
    EXPECT_FALSE(active(s0));  // re-speeded, not played

    // Action 0, after stopping action 9's slots, restarts every slot still playing and plays
    // action 0's slots.
    s7keep.counter = 0.5f;
    // The 0.5 put into the counter makes the restart visible: no frame has run, so just a replay
    // can bring it back to 0.
    mecani->play(0, 3);
    EXPECT_FALSE(active(s9));
    EXPECT_EQ(s7keep.counter, 0);
    EXPECT_TRUE(active(s7keep));
    EXPECT_TRUE(active(s0));
    // The speed is the 3 passed to play, not 1.5: the earlier rate is not applied to this call.
    EXPECT_EQ(s0.speed, 3);

    // Disabling the driver deactivates every slot's object and leaves `playing` alone.
    unit->setActive(false);
    unit->setActive(true);
    // The unit is active again at this point, so these flags show that the slots' own objects were
    // switched off and that re-enabling the driver does not bring them back.
    EXPECT_FALSE(active(s9) || active(s0) || active(s7keep));
    EXPECT_TRUE(s7keep.playing);
    EXPECT_TRUE(s0.playing);
    EXPECT_EQ(mecani->LastAni(), 0);
}

TEST_F(DriverTest, WantedActionPlaysAtTheNextFrameAtSpeedOne) {
    auto& s = slot<ActionRelfBase>("s", 4);
    mecani->allSlots = {Ref<ActionRelfBase>(&s)};
    mecani->wantPlayAni = 4;
    frames(1);
    EXPECT_TRUE(active(s));
    EXPECT_EQ(s.speed, 1);
    // The request is cleared once it has been carried out, as it also is after a direct play.
    EXPECT_EQ(mecani->wantPlayAni, 0);
}

// Provides a renderer with two shared materials and a third, glow, for the slots to add, swap in
// or copy. Shared pointers let a test compare materials by identity and ask about them after a
// slot has freed them.
class MaterialSlotTest : public SlotTest {
protected:
    MaterialSlotTest() {
        body = eng.createObject("body");
        renderer = &body->addComponent<engine::SkinnedMeshRenderer>();
        a = std::make_shared<engine::Material>("skin");
        b = std::make_shared<engine::Material>("cloth");
        renderer->setSharedMaterials({a, b});
        // The second argument names the shader, which the override test below expects to find on
        // its destination.
        glow = std::make_shared<engine::Material>("glow", "FX/Glow");
        glow->setFloat("_Power", 3);
    }
    Ref<GameObject> body;
    engine::SkinnedMeshRenderer* renderer = nullptr;
    std::shared_ptr<engine::Material> a, b, glow;
};

TEST_F(MaterialSlotTest, ExtraMaterialIsAddedOnceAndRemovedInOrder) {
    auto& s = slot<ActionRelMat>("add");
    s.beAddMat = glow;
    s.target = body;
    s.play(1);
    // Played twice on purpose: the list must grow from two to three, not to four.
    s.play(1);
    ASSERT_EQ(renderer->sharedMaterials().size(), 3u);
    auto added = renderer->sharedMaterials()[2];
    EXPECT_NE(added, glow);  // a copy
    EXPECT_EQ(added->name(), "glow");
    EXPECT_FLOAT_EQ(added->getFloat("_Power"), 3);
    // This slot does not stay marked as playing, and no frame counter closes it, which the 100
    // frames below confirm.
    EXPECT_FALSE(s.playing);
    frames(100);
    EXPECT_TRUE(active(s));  // only deactivation from outside ends it
    s.gameObject().setActive(false);
    EXPECT_EQ(renderer->sharedMaterials(), (std::vector<std::shared_ptr<engine::Material>>{a, b}));
    // The copy made once is used again by the next play.
    s.play(1);
    // Comparing pointers shows that replaying puts back the very same copy instead of making a new
    // one.
    EXPECT_EQ(renderer->sharedMaterials().back(), added);
    // setSpeed reaches the animator below the slot and leaves `speed` alone.
    auto child = eng.createObject("anim");
    child->transform().setParent(&s.transform(), false);
    auto& anim = child->addComponent<engine::Animator>();
    s.setSpeed(2.5f);
    EXPECT_EQ(anim.speed, 2.5f);
    EXPECT_EQ(s.speed, 1);
    // Destroying the slot frees the copy.
    eng.destroyImmediate(s.gameObject());
    // The slot is still active when destroyed, so its material must leave the renderer's list as
    // well as being freed.
    EXPECT_EQ(renderer->sharedMaterials(), (std::vector<std::shared_ptr<engine::Material>>{a, b}));
    // The test's own shared pointer keeps the material object readable after the engine has
    // destroyed it.
    EXPECT_TRUE(added->isDestroyed());
}

TEST_F(MaterialSlotTest, ChangeSlotRestoresTheRecordedMaterialsExactly) {
    auto& s = slot<ActionChangeMat>("restore");
    s.beChangeMat = glow;
    s.target = body;
    s.gameObject().setActive(true);
    frames(1);  // initialised when its object first runs
    // The slot prepares its own copy of the material for the renderer, so glow itself stays
    // untouched.
    auto prepared = s.GetDestNewMat(renderer);
    ASSERT_NE(prepared, nullptr);
    EXPECT_NE(prepared, glow);
    EXPECT_EQ(prepared->name(), "glow");
    // Calling this for the renderer is expected to fail with an exception.
    EXPECT_THROW(s.SetDestNewMat(renderer), std::runtime_error);
    auto other = std::make_shared<engine::Material>("other");
    // A list unlike the recorded one is set first, so that putting back a and b can be told from
    // no change.
    renderer->setSharedMaterials({other});
    s.play(1);  // object active: deactivating it puts the recorded list back
    EXPECT_FALSE(active(s));
    EXPECT_EQ(renderer->sharedMaterials(), (std::vector<std::shared_ptr<engine::Material>>{a, b}));

    engine::Material dest("dest", "Standard");
    engine::Material from("from", "Other");
    from.setFloat("_Dissolve", 0.25f);
    // Property values come from the second material, but the shader comes from the slot's
    // beChangeMat: dest ends with FX/Glow, neither its own Standard nor Other.
    s.OverrideMatProperty(&dest, &from);
    EXPECT_FLOAT_EQ(dest.getFloat("_Dissolve"), 0.25f);
    EXPECT_EQ(dest.shaderName(), "FX/Glow");
    eng.destroyImmediate(s.gameObject());
    EXPECT_TRUE(prepared->isDestroyed());
}

TEST_F(MaterialSlotTest, MaterialAnimationFollowsItsCurveThroughAPropertyBlock) {
    struct Row {
        int32_t matIdx;
        std::vector<int> animated;
    };
    // An index of -1 animates every material of the renderer; any other row names the single one
    // to animate.
    const Row rows[] = {{-1, {0, 1}}, {1, {1}}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.matIdx);
        auto obj = eng.createObject("r");
        auto& rend = obj->addComponent<engine::SkinnedMeshRenderer>();
        rend.setSharedMaterials({a, b});
        auto& s = slot<ActionRefPlayAni>("ani");
        s.target = Ref<engine::Renderer>(&rend);
        s.matIdx = r.matIdx;
        s.autoDisableT = 1;
        // The value written is the curve at the slot's progress times the factor beside the
        // property name. With a run time of 1 s, two frames give progress 0.25, and 0.25 x 2 =
        // 0.5.
        s.aniInfos.push_back({{{"_Dissolve", 2}}, engine::AnimationCurve::Linear(0, 0, 1, 1)});
        s.aniInfos.push_back({{{"_Edge", 1}}, engine::AnimationCurve::Constant(0, 1, 5)});
        s.play(1);
        frames(2);  // progress 0.25
        for (int i : {0, 1}) {
            const bool on = std::find(r.animated.begin(), r.animated.end(), i) != r.animated.end();
            engine::MaterialPropertyBlock block;
            // The block is read for one material index, so an index that is not animated must show
            // no value at all.
            rend.getPropertyBlock(block, i);
            EXPECT_EQ(block.hasFloat("_Dissolve"), on) << i;
            if (on) {
                EXPECT_FLOAT_EQ(block.getFloat("_Dissolve"), 0.5f);
                EXPECT_FLOAT_EQ(block.getFloat("_Edge"), 5);
            }
        }
        EXPECT_FLOAT_EQ(a->getFloat("_Dissolve"), 0);  // shared materials untouched
        frames(6);  // closed by its counter: progress 1 is left
        EXPECT_FALSE(active(s));
        // Index 1 is animated in both rows. Eight frames complete the second, and the curve's end
        // of 1 times 2 stays on the renderer after closing.
        EXPECT_FLOAT_EQ(rend.effectiveFloat(1, "_Dissolve"), 2);
        eng.destroyImmediate(*obj);
        eng.destroyImmediate(s.gameObject());
    }
}

TEST_F(MaterialSlotTest, MaterialAnimationWithoutRunTimeHoldsItsStart) {
    auto& s = slot<ActionRefPlayAni>("ani");
    s.target = Ref<engine::Renderer>(renderer);
    // With no run time, progress cannot be the counter divided by it; the finite check below would
    // catch a division by zero.
    s.autoDisableT = 0;
    s.aniInfos.push_back({{{"_Dissolve", 2}}, engine::AnimationCurve::Linear(0, 1, 1, 3)});
    s.play(1);
    frames(3);
    EXPECT_TRUE(std::isfinite(renderer->effectiveFloat(0, "_Dissolve")));
    EXPECT_FLOAT_EQ(renderer->effectiveFloat(0, "_Dissolve"), 2);  // curve(0) x 2
    unit->setActive(false);  // cut off: progress 1
    // At progress 1 the curve gives 3, and 3 x 2 = 6.
    EXPECT_FLOAT_EQ(renderer->effectiveFloat(0, "_Dissolve"), 6);
}

// Sets up a camera rig with a known target, angle and distance, so that a test can tell the values
// a slot puts in from those it restores.
class CamSlotTest : public SlotTest {
protected:
    CamSlotTest() {
        auto rigObj = eng.createObject("rig");
        rigObj->setTag("MainCamera");
        rigObj->addComponent<engine::Camera>();
        rig = &rigObj->addComponent<Client::CameraController>();
        home = eng.createObject("home");
        // The target is set before the first frame, because the rig remembers the one it has when
        // it starts.
        rig->mTarget = home;
        frames(1);  // started: destinations at their defaults, home remembered
        // Set after the starting frame, which would otherwise replace these values by the
        // defaults.
        rig->DstAngle = {20, 170};
        rig->DstDist = 8;
    }
    Client::CameraController* rig = nullptr;
    Ref<GameObject> home;
};

TEST_F(CamSlotTest, PlayAimsTheRigAndCloseRestoresIt) {
    struct Row {
        float yawDeg;
        bool dirRefForward;
        float wantYaw;
    };
    // Slot facing world x, world -x (the same unsigned angle), world z, and with the
    // slot's facing ignored.
    const Row rows[] = {{90, true, 100}, {-90, true, 100}, {0, true, 10}, {90, false, 10}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.yawDeg);
        auto& s = slot<Client::ActionRefCamSlot>("cam");
        s.transform().setRotation(engine::Quaternion::Euler(0, r.yawDeg, 0));
        s.angle = {30, 10};
        s.dist = 12;
        s.dirRefForward = r.dirRefForward;
        s.play(1);
        EXPECT_FLOAT_EQ(rig->DstAngle.x, 30);
        // The yaw is the slot's own 10 plus the unsigned angle between its facing and world z: 10
        // + 90 = 100 for both sideways rows, and 10 when the facing is ignored.
        EXPECT_NEAR(rig->DstAngle.y, r.wantYaw, 1e-3f);
        EXPECT_FLOAT_EQ(rig->DstDist, 12);
        EXPECT_EQ(rig->mTarget.get(), &s.gameObject());
        s.play(1);  // a replay keeps the values saved first
        s.close();
        EXPECT_EQ(rig->DstAngle, (engine::Vector2{20, 170}));
        EXPECT_FLOAT_EQ(rig->DstDist, 8);
        EXPECT_EQ(rig->mTarget.get(), home.get());
        // Changed to 9 so that a second restore, which would bring back 8, could not go unnoticed.
        rig->DstDist = 9;
        s.close();  // nothing saved: the rig is left alone
        EXPECT_FLOAT_EQ(rig->DstDist, 9);
        // The next row again expects 8 after its close.
        rig->DstDist = 8;
        eng.destroyImmediate(s.gameObject());
    }
}

TEST_F(CamSlotTest, DisablingTheUnitLeavesTheSlotAsTarget) {
    auto& s = slot<Client::ActionRefCamSlot>("cam");
    s.play(1);
    // Disabling the unit is not the same as close(): the saved target is not put back.
    unit->setActive(false);
    EXPECT_EQ(rig->mTarget.get(), &s.gameObject());
    // Without a saved target the rig goes back to its default one.
    rig->mTarget = nullptr;
    auto& t = slot<Client::ActionRefCamSlot>("cam2");
    // Played while the rig has no target, so there is none to save, and close() falls back to the
    // home remembered at the start.
    t.play(1);
    t.close();
    EXPECT_EQ(rig->mTarget.get(), home.get());
}

}  // namespace
