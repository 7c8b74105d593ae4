// Run-time description of a host type as the script binding sees it.
//
// Every C++ type that crosses to scripts has one `TypeInfo` (`TypeOf<T>()`), process-wide and
// never freed. The registry table gives it its script name and kind; a type's binding adds its
// bases when the type is first loaded. A `HostRef` is a typed, possibly owning reference to a
// host object; `CastTo` walks the declared bases, so a derived object reaches parameters of its
// base types. All of it is used on the script thread only, except `TypeOf` itself.
#pragma once

#include <memory>
#include <string>
#include <typeindex>
#include <vector>

namespace script {

enum class Kind {
    Class,   // reference type: scripts hold the host object itself
    ByValue, // copied byte for byte in and out; null reads as the zero value
    Boxed,   // other value types: scripts hold their own boxed copy
    Enum,    // named integer constants
    Static,  // members only, never constructed
};

struct TypeInfo {
    explicit TypeInfo(std::type_index cpp) : cpp(cpp) {}

    struct Base {
        const TypeInfo* type;
        void* (*up)(void*); // this type's pointer to the base's pointer
    };

    std::type_index cpp;
    std::string fullName; // script name with namespaces, "GCore.FVector3"; empty if unregistered
    Kind kind = Kind::Class;
    bool registered = false;
    std::vector<Base> bases;
    // Set by a binding whose objects can be destroyed while scripts still hold them (engine
    // objects); such an object then reaches parameters as absent.
    bool (*destroyed)(const void*) = nullptr;
    // The type's own text form (its `ToString`), when it has one.
    std::string (*toText)(const void*) = nullptr;
};

template <class T> TypeInfo& TypeOf() {
    static TypeInfo info{std::type_index(typeid(T))};
    return info;
}

// The registered description of a dynamic type, or null. Filled by the registry.
const TypeInfo* FindTypeInfo(std::type_index cpp);
void RememberTypeInfo(TypeInfo& info);

// `ptr` of type `from` seen as `to`, or null when `from` is not `to` or derived from it.
void* CastToBase(void* ptr, const TypeInfo* from, const TypeInfo* to);
bool IsAssignableToBase(const TypeInfo* from, const TypeInfo* to);
inline void* CastTo(void* ptr, const TypeInfo* from, const TypeInfo* to) {
    if (ptr && from == to) return ptr;
    return CastToBase(ptr, from, to);
}
inline bool IsAssignable(const TypeInfo* from, const TypeInfo* to) {
    if (from && from == to) return true;
    return IsAssignableToBase(from, to);
}

struct HostRef {
    std::shared_ptr<void> owner; // keeps the object alive; empty for borrowed objects
    void* ptr = nullptr;         // the object as `type`
    const TypeInfo* type = nullptr;

    explicit operator bool() const { return ptr != nullptr; }
    // True when the object's binding reports it destroyed.
    bool Destroyed() const {
        if (type && !type->destroyed && type->bases.empty()) return false;
        return DestroyedThroughBases();
    }
    bool DestroyedThroughBases() const;
    template <class T> T* As() const { return static_cast<T*>(CastTo(ptr, type, &TypeOf<T>())); }
};

} // namespace script
