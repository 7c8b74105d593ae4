// Memory counters and collection, as the engine reports them to the game.
//
// Native figures come from the C library's allocator: allocated = bytes handed out and not
// freed, reserved = bytes the allocator holds from the system (both grow and shrink with the
// process). The managed heap is the script engine's; the script host installs a provider of
// its size and use, and without one both read 0. collect() runs every installed collector
// (the script host's full garbage collection) and then hands free allocator pages back to
// the system. Counter names are the texts the game's statistics print. Thread-safe.
#pragma once

#include <cstdint>
#include <functional>

namespace engine {

class Memory {
public:
    struct ManagedHeap {
        std::int64_t size = 0;
        std::int64_t used = 0;
    };

    static constexpr const char* kTotalAllocatedName = "totalAllocatedMemory";
    static constexpr const char* kTotalReservedName = "totalReservedMemory";
    static constexpr const char* kManagedHeapName = "managedHeapSize";
    static constexpr const char* kManagedUsedName = "managedUsedSize";

    static std::int64_t totalAllocated();
    static std::int64_t totalReserved();
    static ManagedHeap managedHeap();

    // null removes the provider.
    static void setManagedHeapProvider(std::function<ManagedHeap()> provider);
    // Returns an id for removeCollector.
    static std::uint64_t addCollector(std::function<void()> collector);
    static void removeCollector(std::uint64_t id);
    // Runs the collectors in the order added, then trims the allocator. Returns how many ran.
    static int collect();
};

}  // namespace engine
