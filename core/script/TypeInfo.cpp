/*
 * Maps C++ types to their descriptions and walks declared bases to adjust pointers or test type
 * relations. RememberTypeInfo fills the table that FindTypeInfo reads, both under one mutex; the
 * table stores plain pointers, so a remembered description must outlive its entry. The base walks
 * take no lock.
 */
#include "core/script/TypeInfo.h"

#include <mutex>
#include <unordered_map>

namespace script {
namespace {
std::mutex gTypesMutex;
std::unordered_map<std::type_index, TypeInfo*>& Types() {
    static std::unordered_map<std::type_index, TypeInfo*> types;
    return types;
}
} // namespace

const TypeInfo* FindTypeInfo(std::type_index cpp) {
    std::lock_guard lock(gTypesMutex);
    auto it = Types().find(cpp);
    return it == Types().end() ? nullptr : it->second;
}

void RememberTypeInfo(TypeInfo& info) {
    std::lock_guard lock(gTypesMutex);
    Types()[info.cpp] = &info;
}

void* CastToBase(void* ptr, const TypeInfo* from, const TypeInfo* to) {
    if (!ptr || !from) return nullptr;
    if (from == to) return ptr;
    for (const auto& base : from->bases) {
        // Bases are tried depth-first in declared order and the pointer is adjusted at each step,
        // so the first path that reaches the target decides the address.
        if (void* p = CastToBase(base.up(ptr), base.type, to)) return p;
    }
    return nullptr;
}

bool IsAssignableToBase(const TypeInfo* from, const TypeInfo* to) {
    if (!from) return false;
    if (from == to) return true;
    for (const auto& base : from->bases) {
        if (IsAssignableToBase(base.type, to)) return true;
    }
    return false;
}

bool HostRef::DestroyedThroughBases() const {
    // The most derived hook wins; bases are searched breadth-first from the object's type.
    const TypeInfo* t = type;
    void* p = ptr;
    while (t) {
        if (t->destroyed) return t->destroyed(p);
        if (t->bases.empty()) break;
        // The pointer must move before the type does, because the conversion belongs to the
        // current type.
        p = t->bases.front().up(p);
        t = t->bases.front().type;
    }
    return false;
}

} // namespace script
