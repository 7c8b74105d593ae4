/*
 * Suspends coroutines by recording, in a chain shared by all nested frames, which frame is
 * innermost and what it waits for; ready() then tests that record. Awaiting a nested routine
 * transfers control straight into it, and its end transfers back to the parent or, for the
 * outermost routine, marks the chain done.
 */
#include "engine/Routine.h"

#include "engine/Engine.h"

namespace engine {

namespace detail {

bool RoutineChain::ready() const {
    switch (kind) {
    case WaitKind::None: return true;
    case WaitKind::NextFrame: return engine->frameCount() > frame;
    // A 1.5 second wait begun at time 2.0 in frame 10 sets until to 3.5 and is ready in the first
    // later frame whose time has reached 3.5; zero seconds still waits for frame 11.
    case WaitKind::Seconds: return engine->frameCount() > frame && engine->time() >= until;
    case WaitKind::Until: return engine->frameCount() > frame && (!until_done || until_done());
    }
    return true;
}

}  // namespace detail

void Routine::WaitAwaiter::await_suspend(std::coroutine_handle<> h) {
    chain->leaf = h;
    chain->kind = kind;
    chain->frame = chain->engine->frameCount();
    chain->until = chain->engine->time() + seconds;
    chain->until_done = std::move(pred);
}

std::coroutine_handle<> RoutineChildAwaiter::await_suspend(Routine::Handle parent) noexcept {
    auto& cp = routine.mH.promise();
    cp.chain = parent.promise().chain;
    cp.parent = parent;
    cp.chain->leaf = routine.mH;
    return routine.mH;
}

void RoutineChildAwaiter::await_resume() {
    // The awaiter still owns the ended child's frame here, so its stored exception can be read.
    if (routine.mH && routine.mH.promise().error) std::rethrow_exception(routine.mH.promise().error);
}

std::coroutine_handle<> Routine::promise_type::FinalAwaiter::await_suspend(Handle h) noexcept {
    auto& p = h.promise();
    if (p.parent) {
        p.chain->leaf = p.parent;
        return p.parent;
    }
    p.chain->done = true;
    p.chain->error = p.error;
    // With no parent to resume, control returns to whoever resumed the chain, and the frame stays
    // suspended until its owner destroys it.
    return std::noop_coroutine();
}

Routine::WaitAwaiter Routine::promise_type::await_transform(NextFrame) {
    return {chain.get(), detail::WaitKind::NextFrame, 0, {}};
}

Routine::WaitAwaiter Routine::promise_type::await_transform(WaitSeconds w) {
    return {chain.get(), detail::WaitKind::Seconds, w.seconds, {}};
}

Routine::WaitAwaiter Routine::promise_type::await_transform(WaitUntil w) {
    return {chain.get(), detail::WaitKind::Until, 0, std::move(w.done)};
}

RoutineChildAwaiter Routine::promise_type::await_transform(Routine&& child) {
    return RoutineChildAwaiter{std::move(child)};
}

}  // namespace engine
