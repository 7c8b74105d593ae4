// Waits of real time that end on the main thread.
//
// after(wait, action) counts `wait` on the timer's clock off the main thread; once it has
// passed, `action` is queued for the main thread and runs at the start of the next frame
// (step 2, before the frame tasks), in the order the waits ended. Waits are never cancelled:
// an action that must not run late checks its own state. The clock is the steady clock with
// a worker thread by default; useManualClock() swaps in a clock that moves only by advance(),
// which ends the waits that fall due right inside the call (tests step frames, never sleep).
// The engine owns one timer (EngineServices::timer()); pending waits end with it.
// after, advance and useManualClock: main thread; the worker only queues.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace engine {

class RealtimeTimer {
public:
    RealtimeTimer();
    ~RealtimeTimer();
    RealtimeTimer(const RealtimeTimer&) = delete;
    RealtimeTimer& operator=(const RealtimeTimer&) = delete;

    static RealtimeTimer& current();

    void after(std::chrono::milliseconds wait, std::function<void()> action);
    // Waits still counting (not yet queued for the main thread).
    std::size_t pending() const;

    // Throws std::logic_error while waits of the steady clock are pending.
    void useManualClock();
    bool manual() const { return mManual; }
    // Manual clock only (std::logic_error otherwise).
    void advance(std::chrono::milliseconds by);

    // Runs the queued actions; the engine calls it once per frame.
    void runDue();

private:
    using Ms = std::chrono::milliseconds;
    void worker();
    void queueDueLocked(std::int64_t nowMs);
    std::int64_t nowMs() const;

    mutable std::mutex mMutex;
    std::condition_variable mWake;
    // Due time (ms on the timer's clock) -> actions, in the order asked.
    std::multimap<std::int64_t, std::function<void()>> mWaits;
    std::vector<std::function<void()>> mReady;
    std::thread mThread;
    bool mStop = false;
    bool mManual = false;
    std::int64_t mManualNow = 0;
    std::chrono::steady_clock::time_point mEpoch;
};

}  // namespace engine
