// Checked handles of the database families.
//
// A handle handed to the host is not a pointer: it packs a kind tag, a slot index and the slot's
// generation. Lookup returns null for a handle of another kind, a slot out of range, a slot whose
// object was released, or a slot reused since (the generation moved on), so a stale or made-up
// handle from a script reads as absent and never reaches freed memory.
// Adding and removing lock the table; lookups take no lock. The objects it hands out are not
// locked (one thread uses a connection at a time).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace nx::sql {

template <typename T>
class HandleTable {
public:
    // kind [Limits: 1..255]: tags the handle so a reader handle never passes as a connection.
    explicit HandleTable(uint8_t kind) : mKind(kind) {}
    ~HandleTable() {
        for (auto& chunk : mChunks) delete[] chunk.load(std::memory_order_relaxed);
    }
    HandleTable(const HandleTable&) = delete;
    HandleTable& operator=(const HandleTable&) = delete;

    // Null when every slot is taken (kChunks * kChunkSlots live objects).
    void* add(T* object) {
        std::lock_guard lock(mMutex);
        uint32_t index;
        if (!mFree.empty()) {
            index = mFree.back();
            mFree.pop_back();
        } else {
            if (mUsed == kChunks * kChunkSlots) return nullptr;
            index = mUsed++;
            auto& chunk = mChunks[index / kChunkSlots];
            if (chunk.load(std::memory_order_relaxed) == nullptr) {
                chunk.store(new Slot[kChunkSlots], std::memory_order_release);
            }
        }
        Slot& slot = slotAt(index);
        slot.object.store(object, std::memory_order_release);
        return encode(index, slot.generation.load(std::memory_order_relaxed));
    }

    // The live object of `handle`, or null. Takes no lock: it runs on every row and column read.
    T* get(const void* handle) const {
        uint32_t index = 0;
        uint32_t generation = 0;
        if (!decode(handle, index, generation) || index / kChunkSlots >= kChunks) return nullptr;
        const Slot* chunk = mChunks[index / kChunkSlots].load(std::memory_order_acquire);
        if (chunk == nullptr) return nullptr;
        const Slot& slot = chunk[index % kChunkSlots];
        if (slot.generation.load(std::memory_order_acquire) != generation) return nullptr;
        return slot.object.load(std::memory_order_acquire);
    }

    // Forgets `handle`; returns the object it named (the caller frees it) or null.
    T* remove(const void* handle) {
        uint32_t index = 0;
        uint32_t generation = 0;
        if (!decode(handle, index, generation) || index / kChunkSlots >= kChunks) return nullptr;
        std::lock_guard lock(mMutex);
        if (index >= mUsed) return nullptr;
        Slot& slot = slotAt(index);
        T* object = slot.object.load(std::memory_order_relaxed);
        if (slot.generation.load(std::memory_order_relaxed) != generation || object == nullptr) return nullptr;
        uint32_t next = (generation + 1) & kGenerationMask;
        slot.generation.store(next == 0 ? 1 : next, std::memory_order_release);
        slot.object.store(nullptr, std::memory_order_release);
        mFree.push_back(index);
        return object;
    }

private:
    // Layout: kind in bits 56..63, generation in bits 32..55 (never 0), index + 1 in bits 0..31,
    // so no handle is ever null.
    static constexpr uint32_t kGenerationMask = 0xFFFFFFu;
    // Slots live in chunks that are made once and never move or go away, so a lookup can read
    // them while another thread adds a connection.
    static constexpr uint32_t kChunkSlots = 256;
    static constexpr uint32_t kChunks = 1024;

    struct Slot {
        std::atomic<T*> object{nullptr};
        std::atomic<uint32_t> generation{1};
    };

    Slot& slotAt(uint32_t index) {
        return mChunks[index / kChunkSlots].load(std::memory_order_relaxed)[index % kChunkSlots];
    }

    void* encode(uint32_t index, uint32_t generation) const {
        uint64_t value = (uint64_t{mKind} << 56) | (uint64_t{generation} << 32) | (uint64_t{index} + 1);
        return reinterpret_cast<void*>(static_cast<uintptr_t>(value));
    }

    bool decode(const void* handle, uint32_t& index, uint32_t& generation) const {
        uint64_t value = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle));
        if ((value >> 56) != mKind) return false;
        uint32_t low = static_cast<uint32_t>(value);
        if (low == 0) return false;
        index = low - 1;
        generation = static_cast<uint32_t>(value >> 32) & kGenerationMask;
        return generation != 0;
    }

    const uint8_t mKind;
    std::mutex mMutex;  // guards adding and removing
    std::array<std::atomic<Slot*>, kChunks> mChunks{};
    uint32_t mUsed = 0;
    std::vector<uint32_t> mFree;
};

}  // namespace nx::sql
