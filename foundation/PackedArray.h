#pragma once
// Packed arrays of CoreExtensions: fixed-length arrays of object references (raw or smart
// pointers) whose occupied slots come first and whose empty (null) slots follow; the first
// empty slot ends the contents. No member changes the array's length. Elements are compared by
// identity (the same object), never by value.
//
// Failures (the array is left unchanged):
//   Add on a full array       -> std::runtime_error "no enough capacy on array length== <n>"
//   Insert, last slot in use  -> std::runtime_error "array is full"
//   Insert into a zero-length array or at a negative index, RemoveAt at an index at or beyond
//   the length                -> std::invalid_argument
// Not thread-safe: the caller owns the array.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace CoreExtensions {

// Puts val into the first empty slot and returns that slot's index.
template <class E> int32_t Add(std::span<E> ar, std::type_identity_t<E> val) {
  for (size_t i = 0; i < ar.size(); ++i) {
    if (!ar[i]) {
      ar[i] = std::move(val);
      return static_cast<int32_t>(i);
    }
  }
  throw std::runtime_error("no enough capacy on array length== " + std::to_string(ar.size()));
}

// Slots before the first empty one (the length when none is empty); 0 for an absent array.
template <class E> int32_t Count(std::span<const E> ar) {
  for (size_t i = 0; i < ar.size(); ++i) {
    if (!ar[i]) return static_cast<int32_t>(i);
  }
  return static_cast<int32_t>(ar.size());
}
template <class E> int32_t Count(std::span<E> ar) { return Count(std::span<const E>(ar)); }

// First index whose slot holds val itself, or -1; searches the whole array.
template <class E, class V> int32_t IndexOf(std::span<E> ar, const V& val) {
  for (size_t i = 0; i < ar.size(); ++i) {
    if (ar[i] == val) return static_cast<int32_t>(i);
  }
  return -1;
}

// Stores val at idx and carries each displaced element one slot on, stopping at the first
// displaced empty slot. An idx at or beyond the length changes nothing.
template <class E> void Insert(std::span<E> lst, int32_t idx, std::type_identity_t<E> val) {
  if (lst.empty()) throw std::invalid_argument("Insert: the array has no slot");
  if (lst.back()) throw std::runtime_error("array is full");
  if (idx < 0) throw std::invalid_argument("Insert: negative index " + std::to_string(idx));
  for (size_t i = static_cast<size_t>(idx); i < lst.size(); ++i) {
    std::swap(lst[i], val);  // val now holds the displaced element
    if (!val) break;
  }
}

// Moves every element after ridx one slot down, stopping after moving an empty slot, then
// clears the last slot. A negative index changes nothing.
template <class E> void RemoveAt(std::span<E> ar, int32_t ridx) {
  if (ridx < 0) return;
  if (static_cast<size_t>(ridx) >= ar.size()) {
    throw std::invalid_argument("RemoveAt: index " + std::to_string(ridx) +
                                " is not below the array length " + std::to_string(ar.size()));
  }
  for (size_t i = static_cast<size_t>(ridx) + 1; i < ar.size(); ++i) {
    const bool movedEmpty = !ar[i];
    ar[i - 1] = std::move(ar[i]);
    if (movedEmpty) break;
  }
  ar[ar.size() - 1] = E();
}

// Clears the first slot that holds val itself and closes the gap as RemoveAt does; nothing
// changes when val is not in the array.
template <class E, class V> void Remove(std::span<E> ar, const V& val) {
  const int32_t idx = IndexOf(ar, val);
  if (idx < 0) return;
  ar[static_cast<size_t>(idx)] = E();
  RemoveAt(ar, idx);
}

// The same members over a vector used as a fixed-length array (its length never changes).
template <class E> int32_t Add(std::vector<E>& ar, std::type_identity_t<E> val) {
  return Add(std::span<E>(ar), std::move(val));
}
template <class E> int32_t Count(const std::vector<E>* ar) {
  return ar ? Count(std::span<const E>(*ar)) : 0;
}
template <class E> int32_t Count(const std::vector<E>& ar) { return Count(std::span<const E>(ar)); }
template <class E, class V> int32_t IndexOf(std::vector<E>& ar, const V& val) {
  return IndexOf(std::span<E>(ar), val);
}
template <class E> void Insert(std::vector<E>& lst, int32_t idx, std::type_identity_t<E> val) {
  Insert(std::span<E>(lst), idx, std::move(val));
}
template <class E> void RemoveAt(std::vector<E>& ar, int32_t ridx) { RemoveAt(std::span<E>(ar), ridx); }
template <class E, class V> void Remove(std::vector<E>& ar, const V& val) {
  Remove(std::span<E>(ar), val);
}

}  // namespace CoreExtensions
