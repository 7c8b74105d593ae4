#include "foundation/ObjectHandle.h"

#include "foundation/TypeName.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <shared_mutex>

namespace CoreExtensions::detail {

namespace {

// Handles are never released, so the table only grows. A deque keeps the address of every
// entry stable while it grows, which lets findHandle return a reference after unlocking.
struct HandleTable {
  std::shared_mutex lock;
  std::deque<HandleEntry> entries;
};

HandleTable& table() {
  static HandleTable* const t = new HandleTable();  // lives as long as the handles it holds
  return *t;
}

// Handle value = index + 1, so 0 is never a handle.
uintptr_t indexOf(const void* handle) { return reinterpret_cast<uintptr_t>(handle) - 1; }

}  // namespace

void* addHandle(HandleEntry entry) {
  HandleTable& t = table();
  std::unique_lock<std::shared_mutex> guard(t.lock);
  t.entries.push_back(std::move(entry));
  return reinterpret_cast<void*>(static_cast<uintptr_t>(t.entries.size()));
}

const HandleEntry& findHandle(const void* handle) {
  HandleTable& t = table();
  std::shared_lock<std::shared_mutex> guard(t.lock);
  const uintptr_t index = indexOf(handle);
  if (handle == nullptr || index >= t.entries.size()) {
    throw std::invalid_argument("not an object handle: " +
                                std::to_string(reinterpret_cast<uintptr_t>(handle)));
  }
  return t.entries[index];
}

void throwWrongHandleType(const std::type_info& stored, const std::type_info& wanted) {
  throw std::runtime_error("object handle holds a " + readableTypeName(stored) +
                           ", which cannot be converted to " + readableTypeName(wanted));
}

}  // namespace CoreExtensions::detail
