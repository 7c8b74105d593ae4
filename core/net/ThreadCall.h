#pragma once
// Owner-thread dispatcher. Any thread may queue an action with CallInMainThread; the owner runs
// the queued actions and then steps its stepwise tasks each time it calls Tick. CallInThread
// hands an action to a pool thread and returns at once.
//
// The action queue is locked; the task list and Tick belong to the owner thread. An action or a
// task step that throws ends that Tick with the exception: actions still queued stay queued for
// the next Tick, and the tasks are not stepped in that Tick.

#include <deque>
#include <functional>
#include <mutex>
#include <vector>

class ThreadCall {
public:
    using Action = std::function<void()>;
    /// One step of a stepwise task; returns true while the task has more steps.
    using Step = std::function<bool()>;

    ThreadCall() = default;
    ThreadCall(const ThreadCall&) = delete;
    ThreadCall& operator=(const ThreadCall&) = delete;

    /// Queues act for the owner's next Tick. Any thread. An empty act is ignored.
    void CallInMainThread(Action act);
    /// Adds a stepwise task, first stepped by the next Tick. Owner thread. Empty ie is ignored.
    void RunCoroutine(Step ie);
    /// Owner thread: runs every queued action (those queued meanwhile included), then steps each
    /// task once in list order, dropping the finished ones (tasks added meanwhile are stepped too).
    void Tick();
    /// Runs act once on a pool thread [opt: an empty act does nothing]. An exception that act
    /// lets out is logged, never propagated.
    static void CallInThread(Action act);

    size_t PendingActions() const;
    size_t TaskCount() const { return mSyncCalls.size(); }

private:
    mutable std::mutex mLock;
    std::deque<Action> mAllThreadCall;
    std::vector<Step> mSyncCalls;
};
