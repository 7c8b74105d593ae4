/*
 * Checks how ThreadCall hands work between threads and onto the thread that calls Tick. Actions
 * and tasks only collect until Tick, which runs the queued actions first and then steps the tasks.
 * The tests therefore queue, tick, and compare what ran. The last two send work to another thread
 * with the static CallInThread and poll for its effect under a ten-second deadline, so a lost item
 * fails the test instead of hanging it.
 */
#include "core/net/ThreadCall.h"

#include "foundation/Logger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(ThreadCall, RunsActionsInQueueOrderOnlyAtTick) {
    ThreadCall tc;
    std::vector<int> ran;
    tc.CallInMainThread([&] { ran.push_back(1); });
    tc.CallInMainThread([&] { ran.push_back(2); });
    // An empty std::function would throw if it were called, so a null action has to be passed over
    // for the Tick below to finish.
    tc.CallInMainThread(nullptr);
    EXPECT_TRUE(ran.empty());
    tc.Tick();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    tc.Tick();
    EXPECT_EQ(ran.size(), 2u);
}

TEST(ThreadCall, ActionQueuedByAnActionRunsInTheSameTick) {
    ThreadCall tc;
    std::vector<int> ran;
    tc.CallInMainThread([&] {
        ran.push_back(1);
        // Queued while Tick is running this action, behind the 2 that already waits, which gives
        // 1, 2, 3.
        tc.CallInMainThread([&] { ran.push_back(3); });
    });
    tc.CallInMainThread([&] { ran.push_back(2); });
    tc.Tick();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST(ThreadCall, StepsEveryTaskAfterOneFinishes) {
    ThreadCall tc;
    std::string order;
    int firstSteps = 0;
    // ++firstSteps gives 1, and 1 < 1 is false, which ends the task. If its removal moved b into
    // the slot just passed, b would miss this tick and the order would read "ac".
    tc.RunCoroutine([&] { order += 'a'; return ++firstSteps < 1; });  // finishes at its first step
    tc.RunCoroutine([&] { order += 'b'; return true; });
    tc.RunCoroutine([&] { order += 'c'; return true; });
    tc.Tick();
    EXPECT_EQ(order, "abc");
    EXPECT_EQ(tc.TaskCount(), 2u);
    tc.Tick();
    EXPECT_EQ(order, "abcbc");
}

TEST(ThreadCall, TaskAddedDuringStepsIsSteppedInTheSameTick) {
    ThreadCall tc;
    std::string order;
    tc.RunCoroutine([&] {
        order += 'a';
        tc.RunCoroutine([&] { order += 'n'; return false; });
        return false;
    });
    tc.Tick();
    EXPECT_EQ(order, "an");
    EXPECT_EQ(tc.TaskCount(), 0u);
}

TEST(ThreadCall, ThrowingActionEndsTheTickAndKeepsTheRestQueued) {
    ThreadCall tc;
    std::vector<int> ran;
    int steps = 0;
    tc.RunCoroutine([&] { ++steps; return true; });
    tc.CallInMainThread([] { throw std::runtime_error("boom"); });
    tc.CallInMainThread([&] { ran.push_back(2); });
    // The throwing action has already left the queue when the exception gets out, so one action is
    // pending, not two. The task has not been stepped because actions come first.
    EXPECT_THROW(tc.Tick(), std::runtime_error);
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(steps, 0);
    EXPECT_EQ(tc.PendingActions(), 1u);
    tc.Tick();
    EXPECT_EQ(ran, std::vector<int>{2});
    EXPECT_EQ(steps, 1);
}

TEST(ThreadCall, ActionsFromManyThreadsAllArrive) {
    // Catches a queue that is not locked: concurrent pushes lose or corrupt entries.
    ThreadCall tc;
    std::atomic<int> done{0};
    int total = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) tc.CallInMainThread([&] { ++total; });
            ++done;
        });
    while (done.load() < 8) tc.Tick();
    for (auto& t : threads) t.join();
    // The loop can end right after the last pushes without another tick, so this one drains what
    // is left.
    tc.Tick();
    EXPECT_EQ(total, 8000);
}

TEST(ThreadCall, CallInThreadRunsOnAnotherThread) {
    ThreadCall tc;
    const auto self = std::this_thread::get_id();
    std::thread::id ranOn;
    ThreadCall::CallInThread([&] {
        const auto id = std::this_thread::get_id();
        // id is copied because the worker's lambda has returned by the time Tick runs this. ranOn
        // is written on the test thread and needs no lock.
        tc.CallInMainThread([&, id] { ranOn = id; });
    });
    ThreadCall::CallInThread(nullptr);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ranOn == std::thread::id() && std::chrono::steady_clock::now() < end) tc.Tick();
    EXPECT_NE(ranOn, std::thread::id());
    EXPECT_NE(ranOn, self);
}

TEST(ThreadCall, PoolItemThatThrowsIsLoggedNotPropagated) {
    auto lines = std::make_shared<std::vector<std::string>>();
    auto lock = std::make_shared<std::mutex>();
    Logger::clntLogError([lines, lock](const std::string& text) {
        std::lock_guard guard(*lock);
        lines->push_back(text);
    });
    ThreadCall::CallInThread([] { throw std::runtime_error("must not escape"); });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    size_t seen = 0;
    while (seen == 0 && std::chrono::steady_clock::now() < end) {
        // The guard lasts one turn of the loop, so the sink can take the mutex between two looks.
        std::lock_guard guard(*lock);
        seen = lines->size();
    }
    Logger::clntLogError(nullptr);
    std::lock_guard guard(*lock);
    ASSERT_EQ(lines->size(), 1u);
    EXPECT_NE((*lines)[0].find("must not escape"), std::string::npos);
}

} // namespace
