/*
 * Holds attribute values typed as text keys and answers for them by numeric id. Loaded pairs go in
 * through set, so a key listed twice keeps its first position and its last value. nameKeys later
 * rewrites bare decimal keys in the same list, and GetAttr tries both forms, so a lookup works
 * before and after that step. decimalId is the shared test of what counts as an id.
 */
#include "presentation/scene/AttrTag.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/FieldReader.h"

namespace Client {

namespace {

// A decimal id: digits only, fitting 32 bits.
std::optional<int32_t> decimalId(std::string_view s) {
    // The digit test also turns away "-5", which from_chars would accept, and all_of is true for
    // an empty string, hence the separate check.
    if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    int32_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // "2147483647" passes, while "2147483648" is out of range and gives none.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

}  // namespace

std::optional<int32_t> AttrTag::find(const std::string& key) const {
    for (const auto& [k, v] : Attrs)
        if (k == key) return v;
    return std::nullopt;
}

void AttrTag::set(const std::string& key, int32_t value) {
    for (auto& [k, v] : Attrs)
        if (k == key) {
            v = value;
            return;
        }
    Attrs.emplace_back(key, value);
}

void AttrTag::nameKeys() {
    // The keys are copied first because the loop below erases and appends entries, which would
    // invalidate iterators into Attrs.
    std::vector<std::string> bare;
    for (const auto& [k, v] : Attrs)
        if (!k.empty() && k.find('-') == std::string::npos) bare.push_back(k);
    for (const std::string& k : bare) {
        auto id = decimalId(k);
        if (!id) continue;
        auto it = std::find_if(Attrs.begin(), Attrs.end(), [&](const auto& e) { return e.first == k; });
        if (it == Attrs.end()) continue;
        // Read before the erase, which ends the entry's life.
        const int32_t value = it->second;
        Attrs.erase(it);
        // With the name "hp" for 3, ("3", 10) becomes ("3-hp", 10); with no name it becomes "3-",
        // whose dash keeps it from being picked again next frame.
        auto n = AttrNames.find(*id);
        set(fmt::format("{0}-{1}", k, n == AttrNames.end() ? std::string() : n->second), value);
    }
}

int32_t AttrTag::GetAttr(int32_t key) const {
    const std::string bare = std::to_string(key);
    // The bare key wins when both forms exist, matching nameKeys, where the bare value replaces
    // the named one.
    if (auto v = find(bare)) return *v;
    auto n = AttrNames.find(key);
    if (auto v = find(fmt::format("{0}-{1}", bare, n == AttrNames.end() ? std::string() : n->second))) return *v;
    return 0;
}

std::vector<int32_t> AttrTag::GetAttrs() const {
    std::vector<int32_t> out;
    for (const auto& [k, v] : Attrs) {
        if (k.empty()) continue;
        // Without a dash, find gives npos and substr takes the whole key. "12-3-x" yields 12, and
        // "-5" has an empty prefix and is left out.
        if (auto id = decimalId(std::string_view(k).substr(0, k.find('-')))) out.push_back(*id);
    }
    return out;
}

void AttrTag::readFields(const nlohmann::json& f, engine::TemplateReader&) {
    engine::fields::requireObject(f, "AttrTag");
    if (f.contains("Attrs")) {
        const auto& a = f["Attrs"];
        if (!a.is_array()) engine::fields::fail("Attrs", "an array of [key, value] pairs");
        Attrs.clear();
        for (const auto& e : a) {
            if (!e.is_array() || e.size() != 2 || !e[0].is_string() || !e[1].is_number_integer())
                engine::fields::fail("Attrs", "an array of [key, value] pairs");
            set(e[0].get<std::string>(), e[1].get<int32_t>());
        }
    }
    if (f.contains("AttrNames")) {
        const auto& n = f["AttrNames"];
        if (!n.is_object()) engine::fields::fail("AttrNames", "an object of id: name");
        AttrNames.clear();
        for (auto it = n.begin(); it != n.end(); ++it) {
            auto id = decimalId(it.key());
            if (!id || !it.value().is_string()) engine::fields::fail("AttrNames", "an object of id: name");
            AttrNames[*id] = it.value().get<std::string>();
        }
    }
}

}  // namespace Client
