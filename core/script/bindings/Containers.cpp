#include "core/script/bindings/Containers.h"

#include "core/script/Bind.h"
#include "engine/GameObject.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace script {
namespace {

void CheckIndex(int32_t index, std::size_t size) {
    if (index < 0 || std::size_t(index) >= size)
        throw std::out_of_range("Index was out of range. Must be non-negative and less than the size of the collection.");
}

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
            CheckIndex(i, v.size());
            return v[std::size_t(i)];
        })
        .Method("set_Item", [](V& v, int32_t i, E e) {
            CheckIndex(i, v.size());
            v[std::size_t(i)] = std::move(e);
        })
        .Method("Add", [](V& v, E e) { v.push_back(std::move(e)); })
        .Method("Remove", [](V& v, E e) {
            auto it = std::find(v.begin(), v.end(), e);
            if (it == v.end()) return false;
            v.erase(it);
            return true;
        })
        .Method("RemoveAt", [](V& v, int32_t i) {
            CheckIndex(i, v.size());
            v.erase(v.begin() + i);
        })
        .Method("Contains", [](V& v, E e) { return std::find(v.begin(), v.end(), e) != v.end(); })
        .Method("IndexOf", [](V& v, E e) {
            auto it = std::find(v.begin(), v.end(), e);
            return it == v.end() ? int32_t(-1) : int32_t(it - v.begin());
        })
        .Method("Clear", [](V& v) { v.clear(); });
}

template <class M> void BindMap(Class<M>& c) {
    using K = typename M::key_type;
    using Val = typename M::mapped_type;
    c.template Ctor<>()
        .Property("Count", [](M& m) { return int32_t(std::min<std::size_t>(m.size(), INT32_MAX)); })
        .Method("get_Item", [](M& m, K k) -> Val {
            auto it = m.find(k);
            if (it == m.end()) throw std::out_of_range("The given key '" + KeyText(k) + "' was not present in the dictionary.");
            return it->second;
        })
        .Method("set_Item", [](M& m, K k, Val v) { m[std::move(k)] = std::move(v); })
        .Method("Add", [](M& m, K k, Val v) {
            if (m.count(k)) throw std::invalid_argument("An item with the same key has already been added. Key: " + KeyText(k));
            m.emplace(std::move(k), std::move(v));
        })
        .Method("Remove", [](M& m, K k) { return m.erase(k) > 0; })
        .Method("ContainsKey", [](M& m, K k) { return m.count(k) > 0; })
        .Property("Keys", [](M& m) {
            std::vector<K> keys;
            keys.reserve(m.size());
            for (const auto& kv : m) keys.push_back(kv.first);
            return keys;
        })
        .Method("Clear", [](M& m) { m.clear(); });
}

} // namespace

void BindListInt32(Class<std::vector<int32_t>>& c) { BindList(c); }
void BindListGameObject(Class<std::vector<engine::GameObject*>>& c) { BindList(c); }
void BindListInt64(Class<std::vector<int64_t>>& c) { BindList(c); }
void BindListUInt32(Class<std::vector<uint32_t>>& c) { BindList(c); }
void BindListString(Class<std::vector<std::string>>& c) { BindList(c); }
void BindListByte(Class<std::vector<uint8_t>>& c) { BindList(c); }
void BindListObject(Class<ObjectList>& c) { BindList(c); }
void BindMapStringListInt32(Class<std::map<std::string, std::vector<int32_t>>>& c) { BindMap(c); }
void BindMapInt32ListInt32(Class<std::map<int32_t, std::vector<int32_t>>>& c) { BindMap(c); }
void BindMapInt32ListString(Class<std::map<int32_t, std::vector<std::string>>>& c) { BindMap(c); }
void BindMapInt32ListGameObject(Class<std::map<int32_t, std::vector<engine::GameObject*>>>& c) { BindMap(c); }
void BindMapInt32Int64(Class<std::map<int32_t, int64_t>>& c) { BindMap(c); }
void BindMapStringInt32(Class<std::map<std::string, int32_t>>& c) { BindMap(c); }
void BindMapStringListByte(Class<std::map<std::string, std::vector<uint8_t>>>& c) { BindMap(c); }

} // namespace script
