#pragma once
// Visitors and converters of CoreExtensions over lists (anything with size() and operator[]:
// std::vector, message repeated fields), linked lists (std::list), arrays (std::span or a
// vector used as one), arrays of arrays and dictionaries (std::map, std::unordered_map or any
// map type; "in order" is the map's own iteration order).
//
// walk over a list re-reads the count before each step and hands the callback its own copy of
// the element (a message of a repeated field is passed by reference), so a callback may remove
// or append items: removing the current item skips the one after it, an appended item is
// visited. walk over a linked list reads each node's successor after the callback; the callback
// must not erase the current node.
// Lists of messages (repeated message fields) convert to lists of pointers to their items.
// A failed element conversion throws std::runtime_error and discards the list built so far.
// Not thread-safe: the caller owns the collections.

#include <google/protobuf/repeated_field.h>
#include <google/protobuf/repeated_ptr_field.h>

#include <any>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <list>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

namespace CoreExtensions {

namespace detail {

template <class L>
concept IndexableList = requires(const L& l, size_t i) {
  l.size();
  l[i];
} && !requires { typename L::mapped_type; };

template <class M>
concept Dictionary = requires { typename M::mapped_type; typename M::key_type; };

template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};

[[noreturn]] void throwConversion(const std::type_info& from, const std::type_info& to);

}  // namespace detail

// ---- walk ----

template <class L, class F>
  requires detail::IndexableList<L>
void walk(const L& lst, F&& callback) {
  using E = std::remove_cvref_t<decltype(lst[0])>;
  for (size_t i = 0; i < static_cast<size_t>(lst.size()); ++i) {
    if constexpr (std::is_copy_constructible_v<E> && !std::is_polymorphic_v<E>) {
      E item = lst[i];
      callback(item);
    } else {
      callback(lst[i]);
    }
  }
}

template <class E, class F> void walk(const std::list<E>& lst, F&& callback) {
  for (auto it = lst.begin(); it != lst.end(); ++it) callback(*it);
}

template <class E, class F> void walk(const std::vector<std::vector<E>>& lst, F&& callback) {
  for (size_t i = 0; i < lst.size(); ++i) callback(lst[i]);
}

template <class M, class F>
  requires detail::Dictionary<M>
void walk(const M& dic, F&& callback) {
  for (const auto& [key, value] : dic) callback(key, value);
}

// Every element in order; with nullbreak, stops before the first absent element.
template <class E, class F> void walk(std::span<E> lst, F&& callback, bool nullbreak) {
  for (auto& element : lst) {
    if (nullbreak && !element) return;
    callback(element);
  }
}
template <class E, class F> void walk(std::vector<E>& lst, F&& callback, bool nullbreak) {
  walk(std::span<E>(lst), std::forward<F>(callback), nullbreak);
}

// ---- select / any / selectElementAttr ----

template <class R, class P> auto select(const R& list, P&& compair) {
  std::vector<std::remove_cvref_t<decltype(*std::begin(list))>> out;
  for (const auto& item : list) {
    if (compair(item)) out.push_back(item);
  }
  return out;
}
template <class M, class P> std::vector<const M*> select(const google::protobuf::RepeatedPtrField<M>& list, P&& compair) {
  std::vector<const M*> out;
  for (const M& item : list) {
    if (compair(item)) out.push_back(&item);
  }
  return out;
}

template <class R, class P> bool any(const R& list, P&& compair) {
  for (const auto& item : list) {
    if (compair(item)) return true;
  }
  return false;
}

// The mapped results in order; absent results (empty optionals, null pointers) are skipped.
template <class R, class F> auto selectElementAttr(const R& list, F&& compari) {
  using Result = std::remove_cvref_t<decltype(compari(*std::begin(list)))>;
  if constexpr (detail::IsOptional<Result>::value) {
    std::vector<typename Result::value_type> out;
    for (const auto& item : list) {
      if (auto r = compari(item)) out.push_back(std::move(*r));
    }
    return out;
  } else if constexpr (std::is_constructible_v<bool, Result>) {
    std::vector<Result> out;
    for (const auto& item : list) {
      if (auto r = compari(item)) out.push_back(std::move(r));
    }
    return out;
  } else {
    std::vector<Result> out;
    for (const auto& item : list) out.push_back(compari(item));
    return out;
  }
}

// ---- converters ----

// The messages of a linked list of (key, message) pairs, each converted to T.
template <class T, class K, class B>
std::vector<std::shared_ptr<T>> toList(const std::list<std::pair<K, std::shared_ptr<B>>>& lst) {
  std::vector<std::shared_ptr<T>> out;
  for (const auto& [key, value] : lst) {
    (void)key;
    if (!value) {
      out.push_back(nullptr);
      continue;
    }
    auto converted = std::dynamic_pointer_cast<T>(value);
    if (!converted) detail::throwConversion(typeid(*value), typeid(T));
    out.push_back(std::move(converted));
  }
  return out;
}

// The elements of an array, each converted to T.
template <class T, class B> std::vector<std::shared_ptr<T>> toList(std::span<const std::shared_ptr<B>> arry) {
  std::vector<std::shared_ptr<T>> out;
  out.reserve(arry.size());
  for (const auto& value : arry) {
    if (!value) {
      out.push_back(nullptr);
      continue;
    }
    std::shared_ptr<T> converted;
    if constexpr (std::is_convertible_v<B*, T*>) {
      converted = value;
    } else {
      converted = std::dynamic_pointer_cast<T>(value);
      if (!converted) detail::throwConversion(typeid(*value), typeid(T));
    }
    out.push_back(std::move(converted));
  }
  return out;
}
template <class T, class B> std::vector<std::shared_ptr<T>> toList(const std::vector<std::shared_ptr<B>>& arry) {
  return toList<T, B>(std::span<const std::shared_ptr<B>>(arry));
}

// Loosely typed elements: an empty std::any is absent, anything but a T fails.
template <class T> std::vector<std::optional<T>> toList(std::span<const std::any> arry) {
  std::vector<std::optional<T>> out;
  out.reserve(arry.size());
  for (const auto& value : arry) {
    if (!value.has_value()) {
      out.emplace_back(std::nullopt);
      continue;
    }
    const T* converted = std::any_cast<T>(&value);
    if (!converted) detail::throwConversion(value.type(), typeid(T));
    out.emplace_back(*converted);
  }
  return out;
}

template <class E> std::vector<E> toArray(const google::protobuf::RepeatedField<E>& repeated) {
  return std::vector<E>(repeated.begin(), repeated.end());
}
template <class M> std::vector<const M*> toArray(const google::protobuf::RepeatedPtrField<M>& repeated) {
  std::vector<const M*> out;
  out.reserve(static_cast<size_t>(repeated.size()));
  for (const M& item : repeated) out.push_back(&item);
  return out;
}

template <class M>
  requires detail::Dictionary<M>
std::vector<typename M::key_type> dictKeyTolist(const M& dict) {
  std::vector<typename M::key_type> out;
  for (const auto& entry : dict) out.push_back(entry.first);
  return out;
}

template <class M>
  requires detail::Dictionary<M>
std::vector<typename M::mapped_type> dictValTolist(const M& dict) {
  std::vector<typename M::mapped_type> out;
  for (const auto& entry : dict) out.push_back(entry.second);
  return out;
}

template <class M>
  requires detail::Dictionary<M>
std::vector<typename M::mapped_type> dictValueTolist(const M& dict) {
  return dictValTolist(dict);
}

}  // namespace CoreExtensions
