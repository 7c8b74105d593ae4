#pragma once
// Object handles: opaque, never-zero, pointer-sized values that name one host object, so the
// native library can carry the object as user data and hand it back in callbacks.
//
//   toPtr(obj)   makes a NEW handle on every call (two calls give two handles). The handle
//                holds obj strongly and is never released: obj lives for the rest of the process.
//   toInst<T>(h) resolves a handle to the object as T: an absent object stays absent, an
//                object that is not a T raises std::runtime_error, and a value toPtr never
//                returned raises std::invalid_argument. A handle is never dereferenced: it is an
//                index into the handle table, so a forged or stale value cannot reach memory.
//
// Threads: making and resolving handles is safe from any thread (a reader-writer lock guards
// the table). Resolving as the exact type given to toPtr is the fast path; resolving as a base
// class works too but is slower.

#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>

namespace CoreExtensions {

namespace detail {

// One handle's object and the static type it was registered as.
struct HandleEntry {
  std::shared_ptr<void> object;
  const std::type_info* type = nullptr;
  void (*throwAsPointer)(void* object) = nullptr;  // throws the object as a T*, to cast at run time
};

void* addHandle(HandleEntry entry);
const HandleEntry& findHandle(const void* handle);  // throws std::invalid_argument
[[noreturn]] void throwWrongHandleType(const std::type_info& stored, const std::type_info& wanted);

template <class T> void throwAs(void* object) { throw static_cast<T*>(object); }

}  // namespace detail

template <class T> void* toPtr(std::shared_ptr<T> obj) {
  using U = std::remove_cv_t<T>;
  detail::HandleEntry entry;
  entry.type = &typeid(U);
  entry.throwAsPointer = &detail::throwAs<U>;
  entry.object = std::const_pointer_cast<U>(std::move(obj));
  return detail::addHandle(std::move(entry));
}

template <class T> std::shared_ptr<T> toInst(const void* ptr) {
  const detail::HandleEntry& entry = detail::findHandle(ptr);
  if (!entry.object) return nullptr;
  if (*entry.type == typeid(T)) return std::static_pointer_cast<T>(entry.object);
  // Not the registered type: let the language's own pointer conversion rules (the ones that
  // apply to a thrown pointer) decide whether the object is a T.
  try {
    entry.throwAsPointer(entry.object.get());
  } catch (T* asT) {
    return std::shared_ptr<T>(entry.object, asT);
  } catch (...) {
  }
  detail::throwWrongHandleType(*entry.type, typeid(T));
}

}  // namespace CoreExtensions
