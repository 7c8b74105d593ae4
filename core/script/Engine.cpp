#include "core/script/Engine.h"

#include "core/script/ClassRecord.h"

#include "core/script/JsApi.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace script {
namespace {

// The self-hosted code is shared between contexts through the engine's in-process cache only
// when the process tells the engine its build id; without one, the second context's start-up
// crashes inside the engine.
bool BuildId(JS::BuildIdCharVector* buildId) {
    static const char kId[] = "gamehost-mozjs-102";
    return buildId->append(kId, sizeof(kId) - 1);
}

std::once_flag gInitOnce;
bool gInitialised = false;
bool gShutDown = false;

// Scripts in a game load many modules and tables; the engine's 32 MiB default is too small.
constexpr uint32_t kMaxHeapBytes = 1024u * 1024u * 1024u;

struct ThreadState {
    JSContext* cx = nullptr;
    std::vector<std::pair<void (*)(void*), void*>> pending;
    bool releasing = false;

    void Destroy() {
        if (!cx) return;
        Release();
        JS_DestroyContext(cx);
        cx = nullptr;
    }
    void Release() {
        if (releasing) return; // a release that ends in another collection keeps one loop
        releasing = true;
        while (!pending.empty()) {
            auto batch = std::move(pending);
            pending.clear();
            for (auto& [release, box] : batch) release(box);
        }
        releasing = false;
    }
    ~ThreadState() { Destroy(); }
};

thread_local ThreadState tState;
// Set by a watchdog while a time-limited run of this thread is past its limit.
thread_local std::atomic<bool>* tStop = nullptr;

bool OnInterrupt(JSContext*) {
    // False stops the running script without a catchable exception.
    return !(tStop && tStop->load(std::memory_order_acquire));
}

} // namespace

void Engine::Init() {
    std::call_once(gInitOnce, [] {
        JS::SetProcessBuildIdOp(BuildId);
        if (!JS_Init()) throw std::runtime_error("the JavaScript engine failed to initialise");
        gInitialised = true;
    });
    if (gShutDown) throw std::runtime_error("the JavaScript engine was shut down");
}

JSContext* Engine::ThreadContext() {
    if (tState.cx) return tState.cx;
    Init();
    JSContext* cx = JS_NewContext(kMaxHeapBytes);
    if (!cx) throw std::runtime_error("the JavaScript engine could not create a context");
    if (!js::UseInternalJobQueues(cx)) {
        JS_DestroyContext(cx);
        throw std::runtime_error("the JavaScript engine could not set up its job queue");
    }
    if (!JS::InitSelfHostedCode(cx)) {
        JS_DestroyContext(cx);
        throw std::runtime_error("the JavaScript engine could not load its self-hosted code");
    }
    JS_SetGCParameter(cx, JSGC_MAX_BYTES, kMaxHeapBytes);
    if (!JS_AddInterruptCallback(cx, &OnInterrupt)) {
        JS_DestroyContext(cx);
        throw std::runtime_error("the JavaScript engine could not set its interrupt callback");
    }
    UseJitAccessors(cx);
    tState.cx = cx;
    return cx;
}

void Engine::ShutDownThread() { tState.Destroy(); }

void Engine::ShutDown() {
    ShutDownThread();
    if (gInitialised && !gShutDown) {
        gShutDown = true;
        JS_ShutDown();
    }
}

bool Engine::RunWithTimeLimit(std::chrono::milliseconds limit, const std::function<void()>& body) {
    JSContext* cx = ThreadContext();
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::condition_variable wake;
    bool done = false;
    std::atomic<bool>* outer = tStop;
    tStop = &stop;
    std::thread watchdog([&] {
        std::unique_lock g(lock);
        if (!wake.wait_for(g, limit, [&] { return done; })) {
            stop.store(true, std::memory_order_release);
            JS_RequestInterruptCallback(cx);
        }
    });
    struct End {
        std::mutex& lock;
        std::condition_variable& wake;
        bool& done;
        std::thread& watchdog;
        std::atomic<bool>* outer;
        ~End() {
            {
                std::lock_guard g(lock);
                done = true;
            }
            wake.notify_all();
            watchdog.join();
            tStop = outer;
        }
    } end{lock, wake, done, watchdog, outer};
    body();
    return stop.load(std::memory_order_acquire);
}

void Engine::ReleaseCollected() { tState.Release(); }

void Engine::DeferRelease(void (*release)(void*), void* box) { tState.pending.emplace_back(release, box); }

} // namespace script
