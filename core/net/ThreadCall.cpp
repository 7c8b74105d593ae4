#include "core/net/ThreadCall.h"

#include "foundation/Logger.h"

#include <exception>
#include <thread>

void ThreadCall::CallInMainThread(Action act) {
    if (!act) return;
    std::lock_guard lock(mLock);
    mAllThreadCall.push_back(std::move(act));
}

void ThreadCall::RunCoroutine(Step ie) {
    if (ie) mSyncCalls.push_back(std::move(ie));
}

size_t ThreadCall::PendingActions() const {
    std::lock_guard lock(mLock);
    return mAllThreadCall.size();
}

void ThreadCall::Tick() {
    for (;;) {
        Action act;
        {
            std::lock_guard lock(mLock);
            if (mAllThreadCall.empty()) break;
            act = std::move(mAllThreadCall.front());
            mAllThreadCall.pop_front();
        }
        // Run outside the lock: the action may queue more actions, and other threads keep posting.
        act();
    }
    // Index loop over a list that may shrink (finished tasks) or grow (tasks added by a step).
    for (size_t i = 0; i < mSyncCalls.size();) {
        Step step = mSyncCalls[i];  // a copy: a step that adds a task may move the list
        if (step()) ++i;
        else mSyncCalls.erase(mSyncCalls.begin() + static_cast<long>(i));
    }
}

void ThreadCall::CallInThread(Action act) {
    if (!act) return;
    // Pool items of this host either finish quickly or live as long as their owner (the HTTP
    // worker), so a detached thread per item serves without a fixed-size pool that a long item
    // could starve.
    std::thread([act = std::move(act)] {
        // Nothing may escape a pool thread.
        try {
            act();
        } catch (const std::exception& e) {
            Logger::Error("thread pool item failed: ", e.what());
        } catch (...) {
            Logger::Error("thread pool item failed");
        }
    }).detach();
}
