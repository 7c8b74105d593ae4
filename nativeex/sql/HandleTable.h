// Checked handles of the database families.
//
// A handle handed to the host is not a pointer: it packs a kind tag, a slot index and the slot's
// generation. Lookup returns null for a handle of another kind, a slot out of range, a slot whose
// object was released, or a slot reused since (the generation moved on), so a stale or made-up
// handle from a script reads as absent and never reaches freed memory.
// The table locks itself; the objects it hands out are not locked (one thread uses a connection
// at a time).
#pragma once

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

    void* add(T* object) {
        std::lock_guard lock(mMutex);
        uint32_t index;
        if (!mFree.empty()) {
            index = mFree.back();
            mFree.pop_back();
        } else {
            index = static_cast<uint32_t>(mSlots.size());
            mSlots.push_back({});
        }
        Slot& slot = mSlots[index];
        slot.object = object;
        return encode(index, slot.generation);
    }

    // The live object of `handle`, or null.
    T* get(const void* handle) const {
        uint32_t index = 0;
        uint32_t generation = 0;
        if (!decode(handle, index, generation)) return nullptr;
        std::lock_guard lock(mMutex);
        if (index >= mSlots.size()) return nullptr;
        const Slot& slot = mSlots[index];
        return slot.generation == generation ? slot.object : nullptr;
    }

    // Forgets `handle`; returns the object it named (the caller frees it) or null.
    T* remove(const void* handle) {
        uint32_t index = 0;
        uint32_t generation = 0;
        if (!decode(handle, index, generation)) return nullptr;
        std::lock_guard lock(mMutex);
        if (index >= mSlots.size()) return nullptr;
        Slot& slot = mSlots[index];
        if (slot.generation != generation || slot.object == nullptr) return nullptr;
        T* object = slot.object;
        slot.object = nullptr;
        slot.generation = (slot.generation + 1) & kGenerationMask;
        if (slot.generation == 0) slot.generation = 1;
        mFree.push_back(index);
        return object;
    }

private:
    // Layout: kind in bits 56..63, generation in bits 32..55 (never 0), index + 1 in bits 0..31,
    // so no handle is ever null.
    static constexpr uint32_t kGenerationMask = 0xFFFFFFu;

    struct Slot {
        T* object = nullptr;
        uint32_t generation = 1;
    };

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
    mutable std::mutex mMutex;
    std::vector<Slot> mSlots;
    std::vector<uint32_t> mFree;
};

}  // namespace nx::sql
