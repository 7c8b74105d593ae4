/*
 * Checks coroutines that a component runs across engine frames. startRoutine runs a routine up to
 * its first wait, and eng.step resumes it once that wait is over. The routines write to a journal
 * to show when they ran, and keep a Guard in their frame so that the live count shows whether
 * stopped frames were destroyed.
 */
#include <gtest/gtest.h>

#include "EngineFixture.h"

using namespace engine;
using enginetest::EngineTest;
using enginetest::Journal;

namespace {

// Counts live guards, so a test can see that stopped frames ran their destructors.
struct Guard {
    explicit Guard(int& live) : mLive(&live) { ++*mLive; }
    // The moved-from guard loses its pointer, so the count goes down once and not twice.
    Guard(Guard&& o) noexcept : mLive(std::exchange(o.mLive, nullptr)) {}
    ~Guard() {
        if (mLive) --*mLive;
    }
    int* mLive;
};

struct Host : ComponentOf<Host> {};

// Both references are kept in the suspended frame, so what they refer to must outlive the routine.
Routine inner(Journal& j, int& live) {
    Guard g(live);
    j.push_back("inner begin");
    co_await WaitSeconds{0.25};
    j.push_back("inner end");
}

Routine outer(Journal& j, int& live) {
    Guard g(live);
    j.push_back("outer begin");
    co_await NextFrame{};
    j.push_back("outer frame2");
    co_await inner(j, live);
    j.push_back("outer after inner");
}

Routine thrower(Journal& j) {
    j.push_back("thrower");
    co_await NextFrame{};
    throw std::runtime_error("routine failed");
}

Routine catcher(Journal& j) {
    try {
        // An exception from the awaited routine comes out of this co_await, frames after it was
        // started.
        co_await thrower(j);
    } catch (const std::runtime_error& e) {
        j.push_back(std::string("caught ") + e.what());
    }
}

Routine immediate(Journal& j) {
    j.push_back("immediate");
    co_return;
}

Routine caller(Journal& j) {
    co_await immediate(j);
    j.push_back("caller continues");
    co_await NextFrame{};
}

}  // namespace

class Routines : public EngineTest {
protected:
    Journal j;
    int live = 0;
    // Declared before host, because members are initialised in order and host is made from obj.
    Ref<GameObject> obj = eng.createObject("host");
    Host& host = obj->addComponent<Host>();
};

TEST_F(Routines, NestedWaitsResumeInTheirFrames) {
    host.startRoutine(outer(j, live));
    EXPECT_EQ(j, (Journal{"outer begin"}));  // first step runs at once
    eng.step(0.1);
    EXPECT_EQ(j, (Journal{"outer begin", "outer frame2", "inner begin"}));
    EXPECT_EQ(live, 2);
    eng.step(0.1);  // 0.1 of 0.25 s
    eng.step(0.1);  // 0.2
    EXPECT_EQ(j.size(), 3u);
    eng.step(0.1);  // 0.3: inner ends and outer resumes in the same frame
    EXPECT_EQ(j, (Journal{"outer begin", "outer frame2", "inner begin", "inner end", "outer after inner"}));
    EXPECT_EQ(live, 0);
    EXPECT_EQ(host.runningRoutineCount(), 0u);
}

TEST_F(Routines, ZeroSecondsStillWaitsOneFrame) {
    // The lambda takes parameters and captures nothing. Captures would live in the lambda object
    // and not in the coroutine frame, and could be gone when it resumes.
    auto r = [](Journal& jj) -> Routine {
        co_await WaitSeconds{0};
        jj.push_back("after");
    };
    host.startRoutine(r(j));
    EXPECT_TRUE(j.empty());
    eng.step(0);
    EXPECT_EQ(j, (Journal{"after"}));
}

TEST_F(Routines, StopAllReleasesGuardsOfEveryFrame) {
    host.startRoutine(outer(j, live));
    host.startRoutine(outer(j, live));
    eng.step(0.1);
    EXPECT_EQ(live, 4);  // two outer + two inner frames alive
    host.stopAllRoutines();
    EXPECT_EQ(live, 0);
    EXPECT_EQ(host.runningRoutineCount(), 0u);
    auto before = j.size();
    // One second is longer than the 0.25 that inner waits, so a routine that had survived would
    // write to the journal.
    eng.step(1);
    EXPECT_EQ(j.size(), before);
}

TEST_F(Routines, StopOneLeavesTheOthers) {
    auto a = host.startRoutine(outer(j, live));
    host.startRoutine(outer(j, live));
    host.stopRoutine(a);
    // Both routines are still in their first wait with one guard each, so stopping one leaves one.
    EXPECT_EQ(live, 1);
    EXPECT_EQ(host.runningRoutineCount(), 1u);
}

TEST_F(Routines, DeactivatingOrDestroyingTheHostStopsItsRoutines) {
    host.startRoutine(outer(j, live));
    obj->setActive(false);
    EXPECT_EQ(live, 0);
    EXPECT_THROW(host.startRoutine(outer(j, live)), std::runtime_error);
    EXPECT_EQ(live, 0);  // the refused routine's frame was destroyed unrun
    obj->setActive(true);
    host.startRoutine(outer(j, live));
    eng.destroy(obj);
    eng.step(0.1);
    EXPECT_EQ(live, 0);
}

TEST_F(Routines, ExceptionsReachTheCallerOrTheLogHook) {
    host.startRoutine(catcher(j));
    host.startRoutine(thrower(j));
    eng.step(0.1);
    // Both routines write "thrower" when started; the error follows in the step, where catcher
    // handles its own copy.
    EXPECT_EQ(j, (Journal{"thrower", "thrower", "caught routine failed"}));
    ASSERT_EQ(log.count(LogType::Exception), 1);  // only the uncaught one
    EXPECT_TRUE(log.contains(LogType::Exception, "routine failed"));
    EXPECT_TRUE(log.contains(LogType::Exception, "in routine"));
    EXPECT_EQ(host.runningRoutineCount(), 0u);
}

TEST_F(Routines, NestedRoutineThatEndsAtOnceDoesNotCostAFrame) {
    host.startRoutine(caller(j));
    // No step is needed: the inner routine ends without waiting, so the caller carries on inside
    // startRoutine.
    EXPECT_EQ(j, (Journal{"immediate", "caller continues"}));
}

TEST_F(Routines, WaitUntilPollsOncePerFrame) {
    bool flag = false;
    int polls = 0;
    auto r = [](Journal& jj, bool& f, int& p) -> Routine {
        co_await WaitUntil{[&] {
            ++p;
            return f;
        }};
        jj.push_back("done");
    };
    host.startRoutine(r(j, flag, polls));
    eng.step(0.1);
    eng.step(0.1);
    // Two polls for two steps: the condition is not tried when the routine starts.
    EXPECT_EQ(polls, 2);
    flag = true;
    eng.step(0.1);
    EXPECT_EQ(j, (Journal{"done"}));
}

TEST_F(Routines, ARoutineMayStopItsOwnHost) {
    auto r = [](Host& h, int& lv) -> Routine {
        Guard g(lv);
        co_await NextFrame{};
        h.stopAllRoutines();  // takes effect at the next wait
        co_await NextFrame{};
        ADD_FAILURE() << "resumed after being stopped";
    };
    host.startRoutine(r(host, live));
    eng.step(0.1);
    // The running frame is destroyed when it reaches its next wait, so the guard is gone within
    // this same step.
    EXPECT_EQ(live, 0);
    eng.step(0.1);
}
