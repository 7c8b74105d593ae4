/*
 * Counts waits on a steady or manual clock and hands ended ones to the main thread. after() files
 * an action under its due time in mWaits; the worker, or advance() on the manual clock, moves due
 * actions to mReady, and runDue() calls them. mMutex guards both lists, and the worker thread
 * starts with the first steady-clock wait.
 */
#include "engine/RealtimeTimer.h"

#include <stdexcept>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Services.h"

namespace engine {

RealtimeTimer::RealtimeTimer() : mEpoch(std::chrono::steady_clock::now()) {}

RealtimeTimer::~RealtimeTimer() {
    {
        // Set under the lock so the worker cannot miss the stop between testing mStop and going to
        // sleep.
        std::lock_guard lock(mMutex);
        mStop = true;
    }
    mWake.notify_all();
    if (mThread.joinable()) mThread.join();
}

RealtimeTimer& RealtimeTimer::current() { return Engine::current().services().timer(); }

std::int64_t RealtimeTimer::nowMs() const {
    if (mManual) return mManualNow;
    return std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - mEpoch).count();
}

void RealtimeTimer::after(Ms wait, std::function<void()> action) {
    if (!action) return;
    if (wait.count() < 0) wait = Ms(0);
    {
        std::lock_guard lock(mMutex);
        mWaits.emplace(nowMs() + wait.count(), std::move(action));
        if (mManual) queueDueLocked(mManualNow);
        else if (!mThread.joinable()) mThread = std::thread([this] { worker(); });
    }
    mWake.notify_all();
}

std::size_t RealtimeTimer::pending() const {
    std::lock_guard lock(mMutex);
    return mWaits.size();
}

void RealtimeTimer::useManualClock() {
    std::lock_guard lock(mMutex);
    if (mManual) return;
    if (!mWaits.empty()) throw std::logic_error("the timer's clock cannot change while waits are pending");
    mManual = true;
    mManualNow = 0;
}

void RealtimeTimer::advance(Ms by) {
    std::lock_guard lock(mMutex);
    if (!mManual) throw std::logic_error("advance needs the manual clock");
    if (by.count() > 0) mManualNow += by.count();
    queueDueLocked(mManualNow);
}

void RealtimeTimer::queueDueLocked(std::int64_t now) {
    // upper_bound takes in waits due exactly at now: with waits at 10, 20 and 20, now = 20 ends
    // all three, equal times in the order asked.
    auto end = mWaits.upper_bound(now);
    for (auto it = mWaits.begin(); it != end; ++it) mReady.push_back(std::move(it->second));
    mWaits.erase(mWaits.begin(), end);
}

void RealtimeTimer::worker() {
    std::unique_lock lock(mMutex);
    while (!mStop) {
        if (mManual) {
            mWake.wait(lock, [this] { return mStop; });
            break;
        }
        if (mWaits.empty()) {
            mWake.wait(lock);
            continue;
        }
        const auto due = mEpoch + Ms(mWaits.begin()->first);
        // A wake-up before due, as when an earlier wait is added, loops round to pick the new
        // first entry.
        if (mWake.wait_until(lock, due) == std::cv_status::timeout || std::chrono::steady_clock::now() >= due)
            queueDueLocked(nowMs());
    }
}

void RealtimeTimer::runDue() {
    std::vector<std::function<void()>> ready;
    {
        std::lock_guard lock(mMutex);
        // Swapped out so that actions run without the lock and can call after(); whatever that
        // queues is left for the next runDue().
        ready.swap(mReady);
    }
    for (auto& a : ready) {
        try {
            a();
        } catch (...) {
            Log::exception(std::current_exception(), "timer action");
        }
    }
}

}  // namespace engine
