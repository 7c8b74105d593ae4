/*
 * Wraps the retrying fetch in a routine that waits one frame at a time and then copies the outcome
 * into the caller's result. It also picks the component that the attempts run on, making a
 * temporary object for them when no usable one exists, and it turns local paths into file
 * addresses.
 */
#include "launcher/delivery/SmallFetch.h"

#include <filesystem>

#include "engine/Component.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "launcher/GameLaunch.h"
#include "launcher/delivery/SafeWWW.h"

namespace Client {

namespace {

// Hosts the attempts when no launcher runs (tools, the update driven on its own).
class FetchHost : public engine::ComponentOf<FetchHost> {};

}  // namespace

std::string FileUrl(const std::string& path) {
    const std::string abs = std::filesystem::absolute(path).lexically_normal().string();
    std::string out = "file://";
    // "%" would otherwise be read as the start of an escape: a file named 50%.txt becomes
    // 50%25.txt in the address.
    for (char c : abs) {
        if (c == '%') out += "%25";
        else out += c;
    }
    return out;
}

// The address is held by value, but `out` is a reference kept across frames, so the caller must
// keep the result alive until the routine ends.
engine::Routine FetchSmall(std::string url, FetchResult& out, engine::Component* host) {
    out = FetchResult{};
    // Declared before `fetch` and therefore destroyed after it, so an unfinished request is
    // aborted while the object hosting its routine still exists.
    struct OwnHost {
        engine::Ref<engine::GameObject> object;
        ~OwnHost() {
            // Also runs when the routine is stopped while the engine shuts down: never throws.
            auto* e = engine::Engine::tryCurrent();
            if (!object || !e) return;
            try {
                e->destroy(object);
            } catch (const std::exception&) {
            }
        }
    } own;
    // A launcher that is inactive or disabled is passed over, and the fetch then gets a host
    // object of its own.
    if (!host && GameLaunch::Inst && GameLaunch::Inst->isActiveAndEnabled()) host = GameLaunch::Inst;
    if (!host) {
        own.object = engine::Engine::current().createObject("fetch");
        host = &own.object->addComponent<FetchHost>();
    }
    SafeWWW fetch(url, static_cast<float>(kFetchStallSeconds), kFetchAttempts, host);
    while (!fetch.isDone()) co_await engine::NextFrame{};
    if (fetch.succeeded() && fetch.www()) {
        out.ok = true;
        out.bytes = fetch.www()->data();
    } else {
        out.error = fetch.Error().value_or("request failed");
    }
}

}  // namespace Client
