/*
 * Fills one process-wide table of function pointers from the entry list and hands out references
 * to it. Callers pass an atomic flag first and take the mutex only while the table is unresolved;
 * installing a resolver clears the flag, so the next get binds again.
 */
#include "core/storage/SqlNative.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>

namespace GCore {
namespace {

std::mutex gMutex;
SqlNative::Resolver gResolver;
SqlNative gTable;
std::atomic<bool> gResolved{false};  // set, with release order, once gTable is whole

void* defaultResolve(const char* name) {
    // Opened once and not closed here, so bound addresses stay valid.
    static void* library = dlopen("libNativeEx.so", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = dlerror();
        throw std::runtime_error(std::string("cannot load libNativeEx.so: ") + (why != nullptr ? why : "unknown"));
    }
    return dlsym(library, name);
}

template <typename F>
void bind(F& slot, const char* name) {
    void* address = gResolver ? gResolver(name) : defaultResolve(name);
    if (address == nullptr) throw std::runtime_error(std::string("native entry point missing: ") + name);
    slot = reinterpret_cast<F>(address);
}

}  // namespace

const SqlNative& SqlNative::get() {
    if (gResolved.load(std::memory_order_acquire)) return gTable;
    std::lock_guard lock(gMutex);
    // Another thread may have filled the table while this one waited for the mutex.
    if (!gResolved.load(std::memory_order_relaxed)) {
        gTable = SqlNative{};
#define GH_SQL_ENTRY(name) bind(gTable.name, #name);
#include "core/storage/SqlEntryList.inc"
#undef GH_SQL_ENTRY
        // Reached only if no bind threw; otherwise the next get starts over.
        gResolved.store(true, std::memory_order_release);
    }
    return gTable;
}

void SqlNative::setResolver(Resolver resolver) {
    std::lock_guard lock(gMutex);
    gResolver = std::move(resolver);
    gResolved.store(false, std::memory_order_release);
}

}  // namespace GCore
