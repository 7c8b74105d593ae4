// Frame-stepped routines: C++20 coroutines hosted by a component.
//
//   Routine countDown(Guard g) {
//       co_await NextFrame{};          // resume in the next frame
//       co_await WaitSeconds{1.5};     // resume once 1.5 s of frame time have passed
//       co_await otherRoutine();       // run a nested routine to its end
//   }
//   component.startRoutine(countDown(guard));
//
// A routine starts at once: its first step runs inside startRoutine up to its first wait.
// Waiting routines resume during the frame's routine pass (after the per-frame handlers,
// before the late ones, see Engine.h). WaitSeconds counts frame time (the sum of frame dt)
// and always waits at least one frame; WaitUntil tests its predicate once per frame from
// the next frame on. A nested routine starts at once and its caller resumes in the same
// frame the nested one ends; an exception escaping a nested routine is rethrown at the
// caller's co_await. An exception escaping the outermost routine ends it and is written to
// the log as an exception entry.
// Stopping a routine (stopRoutine, stopAllRoutines, its object deactivated or destroyed)
// destroys its coroutine frames, innermost last, so destructors of their locals run: a
// routine's guards release what they hold. A routine that stops its own host while running
// is stopped at its next wait. Routine objects are move-only; a Routine never started is
// simply destroyed with its frame unrun. Main thread only.
#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace engine {

class Engine;

struct NextFrame {};
struct WaitSeconds {
    double seconds = 0;
};
struct WaitUntil {
    std::function<bool()> done;
};

namespace detail {

enum class WaitKind { None, NextFrame, Seconds, Until };

// State shared by every frame of one outermost routine.
struct RoutineChain {
    Engine* engine = nullptr;
    std::coroutine_handle<> leaf;  // the innermost suspended frame
    WaitKind kind = WaitKind::None;
    std::int64_t frame = 0;        // frame count when it suspended
    double until = 0;              // frame time to reach for Seconds
    std::function<bool()> until_done;
    bool done = false;
    std::exception_ptr error;

    bool ready() const;
};

}  // namespace detail

class Routine;
struct RoutineChildAwaiter;

class Routine {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    struct WaitAwaiter {
        detail::RoutineChain* chain;
        detail::WaitKind kind;
        double seconds;
        std::function<bool()> pred;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h);
        void await_resume() const noexcept {}
    };


    struct promise_type {
        std::shared_ptr<detail::RoutineChain> chain;
        std::coroutine_handle<> parent;
        std::exception_ptr error;

        Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        struct FinalAwaiter {
            bool await_ready() const noexcept { return false; }
            std::coroutine_handle<> await_suspend(Handle h) noexcept;
            void await_resume() const noexcept {}
        };
        FinalAwaiter final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { error = std::current_exception(); }

        WaitAwaiter await_transform(NextFrame);
        WaitAwaiter await_transform(WaitSeconds w);
        WaitAwaiter await_transform(WaitUntil w);
        RoutineChildAwaiter await_transform(Routine&& child);
    };

    Routine() = default;
    Routine(Routine&& o) noexcept : mH(std::exchange(o.mH, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            reset();
            mH = std::exchange(o.mH, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() { reset(); }

    bool valid() const { return static_cast<bool>(mH); }
    bool done() const { return !mH || mH.done(); }
    Handle handle() const { return mH; }

private:
    friend struct RoutineChildAwaiter;
    explicit Routine(Handle h) : mH(h) {}
    void reset() {
        if (mH) {
            mH.destroy();
            mH = {};
        }
    }
    Handle mH;
};

// Keeps the nested routine alive in the caller's frame, so stopping the caller also
// destroys the nested frames.
struct RoutineChildAwaiter {
    Routine routine;
    bool await_ready() const noexcept { return !routine.mH; }
    std::coroutine_handle<> await_suspend(Routine::Handle parent) noexcept;
    void await_resume();
};

using RoutineId = std::uint64_t;

namespace detail {

// One outermost routine running on a component.
struct RoutineSlot {
    RoutineId id = 0;
    Routine routine;
    std::shared_ptr<RoutineChain> chain;
    bool running = false;
    bool stopRequested = false;
};

}  // namespace detail

}  // namespace engine
