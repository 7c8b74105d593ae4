/*
 * Delivers log messages to stderr and to registered hooks, all kept in one mutex-guarded table.
 * Writing takes a snapshot of the hooks under the lock, then prints and calls them with the lock
 * released. Exceptions are first turned into text and then take the same path.
 */
#include "engine/Log.h"

#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <mutex>
#include <typeinfo>
#include <utility>
#include <vector>

namespace engine {

namespace {

struct HookTable {
    std::mutex lock;
    std::vector<std::pair<std::uint64_t, Log::Hook>> hooks;
    // Ids count up and are not handed out again, so removing an id twice cannot hit a later hook.
    std::uint64_t nextId = 1;
    bool echo = true;
};

std::string demangle(const char* name) {
    int status = 0;
    char* out = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string r = (status == 0 && out) ? out : name;
    // __cxa_demangle allocates its result with malloc, so it is freed here; free accepts the null
    // left by a failure.
    std::free(out);
    return r;
}

HookTable& table() {
    // Built on first use, so code running during static initialisation can already log.
    static HookTable t;
    return t;
}

}  // namespace

const char* logTypeName(LogType t) {
    switch (t) {
    case LogType::Log: return "Log";
    case LogType::Warning: return "Warning";
    case LogType::Error: return "Error";
    case LogType::Exception: return "Exception";
    }
    return "Log";
}

std::uint64_t Log::addHook(Hook hook) {
    auto& t = table();
    std::lock_guard g(t.lock);
    std::uint64_t id = t.nextId++;
    t.hooks.emplace_back(id, std::move(hook));
    return id;
}

void Log::removeHook(std::uint64_t id) {
    auto& t = table();
    std::lock_guard g(t.lock);
    std::erase_if(t.hooks, [id](const auto& h) { return h.first == id; });
}

void Log::setConsoleEcho(bool on) {
    auto& t = table();
    std::lock_guard g(t.lock);
    t.echo = on;
}

void Log::write(LogType type, const std::string& condition, const std::string& stackTrace) {
    auto& t = table();
    std::vector<Hook> hooks;
    bool echo;
    {
        // The mutex is not recursive: calling hooks under it would deadlock one that logs or
        // removes itself. A hook removed after this snapshot can still receive the message.
        std::lock_guard g(t.lock);
        hooks.reserve(t.hooks.size());
        for (auto& h : t.hooks) hooks.push_back(h.second);
        echo = t.echo || hooks.empty();
    }
    if (echo) {
        std::fprintf(stderr, "[%s] %s\n", logTypeName(type), condition.c_str());
        if (!stackTrace.empty()) std::fprintf(stderr, "%s\n", stackTrace.c_str());
    }
    for (auto& h : hooks) {
        try {
            h(condition, stackTrace, type);
        } catch (...) {
            // A failing hook must not take the writer down with it.
        }
    }
}

void Log::exception(std::exception_ptr e, const std::string& where) {
    std::string condition;
    try {
        // Rethrowing a null exception_ptr is undefined, hence the test.
        if (e) std::rethrow_exception(e);
        condition = "Exception: (none)";
    } catch (const std::exception& ex) {
        condition = demangle(typeid(ex).name()) + ": " + ex.what();
    } catch (...) {
        condition = "Exception: unknown exception";
    }
    write(LogType::Exception, condition, where);
}

}  // namespace engine
