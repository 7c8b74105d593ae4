/*
 * Checks waits that run on real time and not on frame time. A wait that ends queues its action,
 * and the action runs in a later engine step on the main thread. Most of the control comes from a
 * manual clock that the tests advance themselves; one test uses the steady clock and keeps
 * stepping until the action has run.
 */
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/RealtimeTimer.h"
#include "engine/Services.h"
#include "tests/engine/EngineFixture.h"

namespace {

using std::chrono::milliseconds;

class RealtimeTimerTest : public enginetest::EngineTest {
protected:
    engine::RealtimeTimer& timer() { return eng.services().timer(); }
};

TEST_F(RealtimeTimerTest, ManualClockEndsWaitsInOrderOnTheNextFrame) {
    timer().useManualClock();
    std::vector<std::string> ran;
    timer().after(milliseconds(250), [&] { ran.push_back("b"); });
    timer().after(milliseconds(100), [&] { ran.push_back("a"); });
    timer().after(milliseconds(250), [&] { ran.push_back("c"); });
    timer().advance(milliseconds(99));
    eng.step(1);  // frame time plays no part
    EXPECT_TRUE(ran.empty());
    timer().advance(milliseconds(1));
    EXPECT_TRUE(ran.empty());  // queued for the main thread, not run inside advance
    eng.step(0);
    EXPECT_EQ(ran, std::vector<std::string>{"a"});
    // The clock now stands at 99 + 1 + 150 = 250 ms, so both later waits end together and run in
    // the order they were asked for. pending() is already 0 because it counts waits, not queued
    // actions.
    timer().advance(milliseconds(150));
    EXPECT_EQ(timer().pending(), 0u);
    eng.step(0);
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c"}));
    timer().after(milliseconds(0), [&] { ran.push_back("now"); });
    eng.step(0);
    EXPECT_EQ(ran.back(), "now");
}

TEST_F(RealtimeTimerTest, SteadyClockEndsAWaitOffTheMainThread) {
    bool ran = false;
    const auto asked = std::chrono::steady_clock::now();
    timer().after(milliseconds(20), [&] { ran = true; });
    // The clock cannot be switched or moved by hand once a wait runs on the steady one.
    EXPECT_THROW(timer().useManualClock(), std::logic_error);
    EXPECT_THROW(timer().advance(milliseconds(1)), std::logic_error);
    // The limit keeps a lost wait from hanging the test run.
    const auto deadline = asked + std::chrono::seconds(10);
    while (!ran && std::chrono::steady_clock::now() < deadline) eng.stepRealtime();
    ASSERT_TRUE(ran);
    EXPECT_GE(std::chrono::steady_clock::now() - asked, milliseconds(20));
}

TEST_F(RealtimeTimerTest, AFailingActionIsLoggedAndTheOthersRun) {
    timer().useManualClock();
    int ran = 0;
    timer().after(milliseconds(1), [] { throw std::runtime_error("boom"); });
    timer().after(milliseconds(1), [&] { ++ran; });
    timer().advance(milliseconds(1));
    eng.step(0);
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(log.contains(engine::LogType::Exception, "boom"));
}

}  // namespace
