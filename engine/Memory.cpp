/*
 * Reads native heap counters on demand and keeps a mutex-guarded registry of one managed-heap
 * provider and an ordered list of collectors. Registered callables are copied out under the lock
 * and called after it is released. The native counters don't touch the registry.
 */
#include "engine/Memory.h"

#include <malloc.h>

#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

namespace engine {

namespace {

struct State {
    std::mutex lock;
    std::function<Memory::ManagedHeap()> provider;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> collectors;
    std::uint64_t nextId = 1;
};

// Built on first use, so code running during another file's static initialisation can already
// register here.
State& state() {
    static State s;
    return s;
}

}  // namespace

// A sanitizer's run-time replaces malloc, and glibc's counters then stay at zero: its own
// allocator reports instead. Weak, so a normal build links without it and reads glibc.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));
extern "C" std::size_t __sanitizer_get_heap_size() __attribute__((weak));

std::int64_t Memory::totalAllocated() {
    if (__sanitizer_get_current_allocated_bytes != nullptr)
        return static_cast<std::int64_t>(__sanitizer_get_current_allocated_bytes());
    const struct mallinfo2 mi = mallinfo2();
    // Blocks that malloc maps directly are counted in hblkhd and not in uordblks, so the sum
    // covers both kinds. totalReserved() adds the same field to the arena size.
    return static_cast<std::int64_t>(mi.uordblks + mi.hblkhd);
}

std::int64_t Memory::totalReserved() {
    if (__sanitizer_get_heap_size != nullptr) return static_cast<std::int64_t>(__sanitizer_get_heap_size());
    const struct mallinfo2 mi = mallinfo2();
    return static_cast<std::int64_t>(mi.arena + mi.hblkhd);
}

Memory::ManagedHeap Memory::managedHeap() {
    std::function<ManagedHeap()> provider;
    {
        // The mutex is not recursive: a provider that called setManagedHeapProvider() while it was
        // held would deadlock.
        std::lock_guard<std::mutex> g(state().lock);
        provider = state().provider;
    }
    return provider ? provider() : ManagedHeap{};
}

void Memory::setManagedHeapProvider(std::function<ManagedHeap()> provider) {
    std::lock_guard<std::mutex> g(state().lock);
    state().provider = std::move(provider);
}

std::uint64_t Memory::addCollector(std::function<void()> collector) {
    std::lock_guard<std::mutex> g(state().lock);
    const std::uint64_t id = state().nextId++;
    state().collectors.emplace_back(id, std::move(collector));
    return id;
}

void Memory::removeCollector(std::uint64_t id) {
    std::lock_guard<std::mutex> g(state().lock);
    auto& c = state().collectors;
    for (auto it = c.begin(); it != c.end(); ++it) {
        // Ids are not reused, so the first match is the only one; an unknown id changes nothing.
        if (it->first == id) {
            c.erase(it);
            return;
        }
    }
}

int Memory::collect() {
    std::vector<std::function<void()>> run;
    {
        std::lock_guard<std::mutex> g(state().lock);
        // A collector removed by an earlier one in this pass still runs from its copy, and one
        // added during the pass waits for the next.
        for (auto& [id, fn] : state().collectors) run.push_back(fn);
    }
    // Outside the lock: a collector may add or remove collectors.
    for (auto& fn : run) fn();
    malloc_trim(0);
    return static_cast<int>(run.size());
}

}  // namespace engine
