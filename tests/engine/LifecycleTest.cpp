/*
 * Drives an engine frame by frame and checks which component handlers run, in what order and when.
 * Most tests build objects carrying a Recorder, act on them, call step and compare the shared
 * journal with the exact expected list; taking the journal also empties it, so each comparison
 * covers only what happened since the last one. Small local components cover messages, delayed
 * calls, destruction and quitting. The shutdown test creates its own engine outside the fixture,
 * because only one may exist at a time.
 */
#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "engine/Transform.h"

using namespace engine;
using enginetest::EngineTest;
using enginetest::Journal;
using enginetest::Recorder;

class Lifecycle : public EngineTest {
protected:
    std::shared_ptr<Journal> j = std::make_shared<Journal>();
    // The recorder is added last, after the parent and the active flag are set. Added earlier, it
    // would wake on the still active object and journal events that the inactive cases must not
    // show.
    Ref<GameObject> make(const std::string& name, GameObject* parent = nullptr, bool active = true) {
        auto o = eng.createObject(name);
        if (parent) o->transform().setParent(&parent->transform());
        o->setActive(active);
        o->addComponent<Recorder>(j);
        return o;
    }
    // Swaps in an empty list but keeps the same vector object, so the recorders that share it go
    // on writing to the right place.
    Journal take() { return std::exchange(*j, {}); }
};

TEST_F(Lifecycle, ActivatingAParentWakesOnlyChildrenWhoseOwnFlagIsOn) {
    auto p = make("P", nullptr, false);
    auto a = make("A", p.get());
    auto b = make("B", p.get(), false);
    EXPECT_TRUE(take().empty());  // nothing wakes under an inactive parent
    EXPECT_FALSE(a->activeInHierarchy());
    EXPECT_TRUE(a->activeSelf());

    p->setActive(true);
    // B stays silent because its own flag is off, although its parent is now active.
    EXPECT_EQ(take(), (Journal{"P.awake", "P.enable", "A.awake", "A.enable"}));
    eng.step(0.1);
    // Each phase runs over all objects before the next begins: both starts, then both updates,
    // then both late updates.
    EXPECT_EQ(take(), (Journal{"P.start", "A.start", "P.update", "A.update", "P.late", "A.late"}));

    p->setActive(false);
    EXPECT_EQ(take(), (Journal{"P.disable", "A.disable"}));
    p->setActive(true);  // no second wake
    EXPECT_EQ(take(), (Journal{"P.enable", "A.enable"}));
    eng.step(0.1);  // no second start
    EXPECT_EQ(take(), (Journal{"P.update", "A.update", "P.late", "A.late"}));
    b->setActive(true);
    EXPECT_EQ(take(), (Journal{"B.awake", "B.enable"}));
}

TEST_F(Lifecycle, ComponentDisabledBeforeItsObjectWakesStillWakesButNeverEnables) {
    auto o = eng.createObject("O");
    o->setActive(false);
    auto& r = o->addComponent<Recorder>(j);
    r.setEnabled(false);
    o->setActive(true);
    EXPECT_EQ(take(), (Journal{"O.awake"}));
    eng.step(0.1);
    EXPECT_TRUE(take().empty());  // start waits until the component is first live
    r.setEnabled(true);
    EXPECT_EQ(take(), (Journal{"O.enable"}));
    eng.step(0.1);
    EXPECT_EQ(take(), (Journal{"O.start", "O.update", "O.late"}));
}

TEST_F(Lifecycle, DestroyDuringAFrameTakesEffectAtItsEnd) {
    struct Killer : ComponentOf<Killer> {
        Ref<GameObject> victim;
        // Called in every frame, so it also runs while victim is still empty and again after the
        // victim is gone.
        void update() override { Engine::current().destroy(victim); }
    };
    // The killer is created before its victim, so V's update in the expected journal comes after
    // the destroy call of the same frame.
    auto k = eng.createObject("K");
    auto v = make("V");
    auto child = make("C", v.get());
    auto& killer = k->addComponent<Killer>();
    Ref<Recorder> handle(v->getComponent<Recorder>());
    // A first frame gets the start events out of the way, so the journal taken after the second
    // holds only update, late and the teardown.
    eng.step(0.1);
    take();
    killer.victim = v;
    eng.step(0.1);
    // Still updated in the frame of the destroy call; disable before destroy, children too.
    EXPECT_EQ(take(), (Journal{"V.update", "C.update", "V.late", "C.late", "V.disable", "C.disable", "V.destroy", "C.destroy"}));
    // References do not keep a destroyed object alive. Those to the object, its child and its
    // component all turn false, and access through one throws instead of touching freed memory.
    EXPECT_FALSE(v);
    EXPECT_FALSE(child);
    EXPECT_FALSE(handle);
    EXPECT_THROW(v->name(), std::runtime_error);
    EXPECT_EQ(eng.find("V"), nullptr);
    eng.step(0.1);
    EXPECT_TRUE(take().empty());
}

TEST_F(Lifecycle, DestroyOfAnObjectThatNeverWokeRunsNoHandler) {
    auto v = make("V", nullptr, false);
    eng.destroy(v);
    EXPECT_TRUE(v);  // present until the end of the frame
    eng.step(0.1);
    EXPECT_FALSE(v);
    // An object that never woke has nothing to undo, so neither disable nor destroy is journaled.
    EXPECT_TRUE(take().empty());
}

TEST_F(Lifecycle, DestroyingOneComponentLeavesItsObject) {
    auto o = make("O");
    auto& r = *o->getComponent<Recorder>();
    take();
    // Destroying a component is deferred like destroying an object: it still gets its start,
    // update and late update in this frame before it is torn down.
    eng.destroy(r);
    eng.step(0.1);
    EXPECT_EQ(take(), (Journal{"O.start", "O.update", "O.late", "O.disable", "O.destroy"}));
    EXPECT_TRUE(o);
    // Looked up again by type, because r refers to the component that has just been destroyed.
    EXPECT_EQ(o->getComponent<Recorder>(), nullptr);
    // A transform cannot be removed on its own; the request is refused at the call, not at the end
    // of the frame.
    EXPECT_THROW(eng.destroy(o->transform()), std::invalid_argument);
}

TEST_F(Lifecycle, ReparentingWhileInactiveRunsHandlersOnlyWhenHierarchyStateChanges) {
    auto q = make("Q", nullptr, false);
    auto r = make("R");
    // C's own flag is on, so only its parent Q keeps it inactive. Each move below changes that
    // parent and leaves C's flag alone.
    auto c = make("C", q.get());
    take();
    c->transform().setParent(&r->transform());  // under an active parent now
    EXPECT_EQ(take(), (Journal{"C.awake", "C.enable"}));
    c->transform().setParent(&q->transform());  // back under the inactive one
    EXPECT_EQ(take(), (Journal{"C.disable"}));
    q->transform().setParent(&r->transform());  // still inactive itself: nothing
    EXPECT_TRUE(take().empty());
}

TEST_F(Lifecycle, ExceptionInAHandlerReachesTheLogHookAndTheFrameGoesOn) {
    auto a = make("A");
    auto b = make("B");
    // A comes first in the order, so the entries of B after it show that the exception did not cut
    // the phase short. A itself still gets its late update.
    a->getComponent<Recorder>()->throwIn = "update";
    take();
    eng.step(0.1);
    EXPECT_EQ(take(), (Journal{"A.start", "B.start", "A.update", "B.update", "A.late", "B.late"}));
    ASSERT_EQ(log.count(LogType::Exception), 1);
    EXPECT_TRUE(log.contains(LogType::Exception, "boom in update"));
    // The entry also names the object whose handler failed, so the log shows which one it was.
    EXPECT_TRUE(log.contains(LogType::Exception, "A ("));
}

TEST_F(Lifecycle, FindComponentIncludesInactiveOnlyWhenAsked) {
    auto p = make("P");
    auto c = make("C", p.get(), false);
    // The search starts with the object itself: one hit is P alone, two are P and the inactive C.
    EXPECT_EQ(p->getComponentsInChildren<Recorder>().size(), 1u);
    EXPECT_EQ(p->getComponentsInChildren<Recorder>(true).size(), 2u);
    EXPECT_EQ(c->getComponent<Recorder>()->gameObject().name(), "C");  // own lookup ignores active state
    EXPECT_EQ(eng.findObjectsOfType<Recorder>().size(), 1u);
    EXPECT_EQ(eng.findObjectsOfType<Recorder>(true).size(), 2u);
}

TEST_F(Lifecycle, MessagesReachLiveComponentsByName) {
    struct Receiver : ComponentOf<Receiver> {
        int hits = 0;
        std::string last;
        // The return value says whether the message was handled, and sendMessage adds these up
        // into the count it returns.
        bool onMessage(const std::string& m, const MessageArg& a) override {
            if (m != "Hit") return false;
            ++hits;
            // The pointer form of any_cast gives null on a different payload type instead of
            // throwing. The match is exact, so the test passes a std::string and not a bare
            // literal.
            if (auto* s = std::any_cast<std::string>(&a)) last = *s;
            return true;
        }
    };
    auto o = eng.createObject("target");
    auto& r = o->addComponent<Receiver>();
    EXPECT_EQ(eng.find("target")->sendMessage("Hit", std::string("sword")), 1);
    EXPECT_EQ(r.hits, 1);
    EXPECT_EQ(r.last, "sword");
    EXPECT_EQ(o->sendMessage("Miss"), 0);
    EXPECT_TRUE(log.contains(LogType::Error, "SendMessage Miss has no receiver"));
    // The last argument turns off the complaint about a missing receiver, so the error count below
    // stays at the one from the previous call.
    EXPECT_EQ(o->sendMessage("Miss", {}, false), 0);
    EXPECT_EQ(log.count(LogType::Error), 1);
}

TEST_F(Lifecycle, DelayedCallsFireAfterTheirFrameTimeAndCanBeCancelled) {
    struct Timer : ComponentOf<Timer> {
        int fired = 0;
        bool onMessage(const std::string& m, const MessageArg&) override {
            if (m != "Tick") return false;
            ++fired;
            return true;
        }
    };
    auto o = eng.createObject("t");
    auto& t = o->addComponent<Timer>();
    // Due at 0.25: after two steps the time is 0.2 and nothing has fired, and the third step to
    // 0.3 passes the mark.
    t.invoke("Tick", 0.25);
    eng.step(0.1);
    eng.step(0.1);
    EXPECT_EQ(t.fired, 0);
    EXPECT_TRUE(t.isInvoking("Tick"));
    eng.step(0.1);
    EXPECT_EQ(t.fired, 1);
    EXPECT_FALSE(t.isInvoking("Tick"));
    t.invoke("Tick", 0.1);
    t.cancelInvoke("Tick");
    // The step is longer than the 0.1 delay, so the call would have fired here had it not been
    // cancelled.
    eng.step(0.5);
    EXPECT_EQ(t.fired, 1);
    // No component answers to this name. That shows only when the call comes due, and it ends up
    // as a log entry instead of an exception.
    t.invoke("Nope", 0);
    eng.step(0.1);
    EXPECT_TRUE(log.contains(LogType::Error, "no method \"Nope\""));
}

TEST_F(Lifecycle, ObjectsMarkedToSurviveOutliveTheirScene) {
    auto keep = make("keep");
    auto child = make("child", keep.get());
    auto lose = make("lose");
    Scene& first = eng.activeScene();
    Scene& next = eng.createScene("next");
    eng.dontDestroyOnLoad(*child);  // moves the whole tree
    EXPECT_EQ(keep->scene(), &eng.persistentScene());
    // Another scene is made active before the first is unloaded, and first is not used after that.
    eng.setActiveScene(next);
    take();
    eng.unloadScene(first);
    // Unloading runs the handlers at once, with no step in between, unlike destroy.
    EXPECT_EQ(take(), (Journal{"lose.disable", "lose.destroy"}));
    EXPECT_TRUE(keep);
    EXPECT_TRUE(child);
    EXPECT_FALSE(lose);
    EXPECT_EQ(&eng.activeScene(), &next);
}

TEST_F(Lifecycle, QuitRunsQuitHandlersAtTheEndOfTheFrame) {
    struct Quitter : ComponentOf<Quitter> {
        int quits = 0;
        void onApplicationQuit() override { ++quits; }
    };
    auto o = eng.createObject("q");
    auto& q = o->addComponent<Quitter>();
    // Only files a request. The flag and the quit handlers follow at the end of the next step.
    eng.quit();
    EXPECT_FALSE(eng.quitRequested());
    eng.step(0.1);
    EXPECT_TRUE(eng.quitRequested());
    EXPECT_EQ(q.quits, 1);
    eng.run();  // returns at once: the quit already happened
    EXPECT_EQ(q.quits, 1);
}

TEST_F(Lifecycle, RunStepsRealFramesUntilAQuitIsAsked) {
    struct QuitAfter : ComponentOf<QuitAfter> {
        int frames = 0;
        void update() override {
            EXPECT_GE(Engine::current().deltaTime(), 0.0);
            // Quitting from inside update lets the current frame finish, so the third frame is
            // counted and no fourth begins.
            if (++frames == 3) Engine::current().quit();
        }
    };
    auto o = eng.createObject("q");
    auto& q = o->addComponent<QuitAfter>();
    eng.run();
    EXPECT_EQ(q.frames, 3);
    EXPECT_EQ(eng.frameCount(), 3);
    EXPECT_TRUE(eng.quitRequested());
}

TEST_F(Lifecycle, FrameCountTimeAndLowMemoryEvent) {
    int lows = 0;
    auto id = eng.addLowMemoryListener([&] { ++lows; });
    eng.addLowMemoryListener([] { throw std::runtime_error("listener failed"); });
    eng.step(0.25);
    eng.step(0.5);
    EXPECT_EQ(eng.frameCount(), 2);
    // 0.25 and 0.5 add up exactly in binary, so the sum carries no rounding error. deltaTime
    // reports the last step only.
    EXPECT_DOUBLE_EQ(eng.time(), 0.75);
    EXPECT_DOUBLE_EQ(eng.deltaTime(), 0.5);
    EXPECT_THROW(eng.step(-1), std::invalid_argument);
    // The second listener throws; the exception goes to the log and does not reach the caller.
    eng.raiseLowMemory();
    EXPECT_EQ(lows, 1);
    EXPECT_TRUE(log.contains(LogType::Exception, "listener failed"));
    eng.removeLowMemoryListener(id);
    eng.raiseLowMemory();
    EXPECT_EQ(lows, 1);
    eng.setTargetFrameRate(0);
    eng.setVSyncCount(0);
    eng.setRunInBackground(true);
    EXPECT_EQ(eng.targetFrameRate(), 0);
    EXPECT_EQ(eng.vSyncCount(), 0);
    EXPECT_TRUE(eng.runInBackground());
}

TEST_F(Lifecycle, OnlyOneEngineAtATime) {
    // The fixture's engine is already the current one, so the constructor throws, and the failed
    // attempt must leave current unchanged.
    EXPECT_THROW(Engine second, std::logic_error);
    EXPECT_EQ(&Engine::current(), &eng);
}

TEST_F(Lifecycle, LayersAreCheckedAndTagsFound) {
    auto o = eng.createObject("o");
    // Valid layers are 0 to 31, so 32 and -1 are the nearest values outside the range.
    EXPECT_THROW(o->setLayer(32), std::invalid_argument);
    EXPECT_THROW(o->setLayer(-1), std::invalid_argument);
    o->setLayer(5);
    o->setTag("POOL_CELL");
    o->setStatic(true);
    EXPECT_EQ(o->layer(), 5);
    EXPECT_TRUE(o->isStatic());
    EXPECT_EQ(eng.findWithTag("POOL_CELL"), o.get());
    o->setActive(false);
    // Lookup by tag skips inactive objects, even though the object and its tag still exist.
    EXPECT_EQ(eng.findWithTag("POOL_CELL"), nullptr);
}

TEST(EngineShutdown, RunsDisableAndDestroyHandlersOfEverythingStillLoaded) {
    Log::setConsoleEcho(false);
    auto j = std::make_shared<Journal>();
    // Declared outside the inner block so that it outlives the engine and can be checked after
    // shutdown.
    Ref<GameObject> kept;
    {
        Engine e;
        auto a = e.createObject("A");
        a->addComponent<Recorder>(j);
        auto b = e.createObject("B");
        b->addComponent<Recorder>(j);
        // Moves B to the persistent scene, so the expected list also shows that objects of
        // ordinary scenes are torn down before those that survive loading.
        e.dontDestroyOnLoad(*b);
        auto sleeping = e.createObject("S");
        sleeping->setActive(false);
        sleeping->addComponent<Recorder>(j);
        kept = a;
        j->clear();
    }
    // S is missing because it was inactive when its recorder was added and so never woke.
    EXPECT_EQ(*j, (Journal{"A.disable", "A.destroy", "B.disable", "B.destroy"}));
    EXPECT_FALSE(kept);
    Log::setConsoleEcho(true);
}
