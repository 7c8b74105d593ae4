// Process and thread start-up of the JavaScript engine.
//
// The engine is initialised once per process (`Init`, idempotent and thread-safe). A context
// belongs to the thread that made it and a second live context on one thread aborts, so every
// script environment of a thread shares that thread's one context (`ThreadContext`). The
// context lives until `ShutDownThread` (or the thread's exit); `ShutDown` also ends the
// process-wide engine and may be called only once, after every environment is disposed
// (test programs call it from a global test environment).
#pragma once

#include <chrono>
#include <functional>

struct JSContext;

namespace script {

class Engine {
public:
    static void Init();
    // The calling thread's context, made on first use. Throws std::runtime_error when the
    // engine cannot make one (out of memory).
    static JSContext* ThreadContext();
    // Destroys the calling thread's context. Every environment of the thread must be disposed.
    static void ShutDownThread();
    // ShutDownThread, then the process-wide engine shut-down. Nothing may use the engine after.
    static void ShutDown();
    // Host objects whose script wrappers were collected wait here until the next `Tick` of any
    // environment of the thread (or its disposal) releases them.
    static void ReleaseCollected();
    static void DeferRelease(void (*release)(void*), void* box);
    // Runs `body` on the calling thread's context; a script still running after `limit` is
    // stopped there (uncatchable, as a terminated script) through the engine's interrupt
    // callback, requested from a watchdog thread. True when the limit stopped it.
    static bool RunWithTimeLimit(std::chrono::milliseconds limit, const std::function<void()>& body);
};

} // namespace script
