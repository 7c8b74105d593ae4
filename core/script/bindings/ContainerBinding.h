// The member tables of the system library's lists and maps (see Containers.h), for any
// element type: a layer that needs a list or map of its own types binds it with these.
#pragma once

#include "core/script/Bind.h"

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace script {

// Valid indexes run from 0 to size - 1: with size 3, index 2 passes while 3 and -1 throw, and an
// empty list rejects every index. The sign is tested before the conversion to an unsigned type.
inline void CheckIndex(int32_t index, std::size_t size) {
    if (index < 0 || std::size_t(index) >= size)
        throw std::out_of_range("Index was out of range. Must be non-negative and less than the size of the collection.");
}

// Formats a key for the exception texts of BindMap, so a map's key type needs a stream output
// operator.
template <class K> std::string KeyText(const K& key) {
    std::ostringstream out;
    out << key;
    return out.str();
}

template <class V> void BindList(Class<V>& c) {
    using E = typename V::value_type;
    c.template Ctor<>()
        .Property("Count", [](V& v) { return int32_t(std::min<std::size_t>(v.size(), INT32_MAX)); })
        .Method("get_Item", [](V& v, int32_t i) -> E {
            // The vector's operator[] does no range check of its own, so the index must be tested
            // first.
            CheckIndex(i, v.size());
            return v[std::size_t(i)];
        })
        .Method("set_Item", [](V& v, int32_t i, E e) {
            CheckIndex(i, v.size());
            v[std::size_t(i)] = std::move(e);
        })
        .Method("Add", [](V& v, E e) { v.push_back(std::move(e)); })
        .Method("RemoveAt", [](V& v, int32_t i) {
            CheckIndex(i, v.size());
            v.erase(v.begin() + i);
        })
        .Method("Clear", [](V& v) { v.clear(); });
    // Elements without an equality (records of several fields) have no search members.
    if constexpr (std::equality_comparable<E>) {
        c.Method("Remove", [](V& v, E e) {
             auto it = std::find(v.begin(), v.end(), e);
             if (it == v.end()) return false;
             // Erases the first match only: removing 5 from 5, 7, 5 leaves 7, 5.
             v.erase(it);
             return true;
         })
            .Method("Contains", [](V& v, E e) { return std::find(v.begin(), v.end(), e) != v.end(); })
            .Method("IndexOf", [](V& v, E e) {
                auto it = std::find(v.begin(), v.end(), e);
                // No match gives -1; otherwise the distance from the start is the index of the
                // first match.
                return it == v.end() ? int32_t(-1) : int32_t(it - v.begin());
            });
    }
}

template <class M> void BindMap(Class<M>& c) {
    using K = typename M::key_type;
    using Val = typename M::mapped_type;
    c.template Ctor<>()
        .Property("Count", [](M& m) { return int32_t(std::min<std::size_t>(m.size(), INT32_MAX)); })
        .Method("get_Item", [](M& m, K k) -> Val {
            // Looks up with find because operator[] would insert a default value for a missing
            // key, and a read would then change the map.
            auto it = m.find(k);
            if (it == m.end()) throw std::out_of_range("The given key '" + KeyText(k) + "' was not present in the dictionary.");
            return it->second;
        })
        .Method("set_Item", [](M& m, K k, Val v) { m[std::move(k)] = std::move(v); })
        .Method("Add", [](M& m, K k, Val v) {
            // For an existing key emplace would keep the old value without an error, so the
            // duplicate is caught first. By contrast, set_Item overwrites.
            if (m.count(k)) throw std::invalid_argument("An item with the same key has already been added. Key: " + KeyText(k));
            m.emplace(std::move(k), std::move(v));
        })
        .Method("Remove", [](M& m, K k) { return m.erase(k) > 0; })
        .Method("ContainsKey", [](M& m, K k) { return m.count(k) > 0; })
        .Property("Keys", [](M& m) {
            // The keys are copied in the map's iteration order, ascending for a std::map with its
            // default ordering, so later changes to the map do not reach the returned list.
            std::vector<K> keys;
            keys.reserve(m.size());
            for (const auto& kv : m) keys.push_back(kv.first);
            return keys;
        })
        .Method("Clear", [](M& m) { m.clear(); });
}

} // namespace script
