// Checks on JSON that came from outside, done without recursion: the JSON library's own
// dump, comparison and copy recurse, so a tree nested deeper than the stack allows must be
// refused right after it is parsed, before anything walks it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/Limits.h"

namespace engine {

// Deepest nesting of arrays and objects (a scalar is 0, [] is 1, [[1]] is 2). Iterative.
template <class J>
std::size_t jsonDepth(const J& root) {
    std::size_t deepest = 0;
    std::vector<std::pair<const J*, std::size_t>> open;
    open.emplace_back(&root, 0);
    while (!open.empty()) {
        auto [node, depth] = open.back();
        open.pop_back();
        if (!node->is_structured()) continue;
        const std::size_t inner = depth + 1;
        if (inner > deepest) deepest = inner;
        for (const auto& child : *node)
            if (child.is_structured()) open.emplace_back(&child, inner);
    }
    return deepest;
}

// Throws std::runtime_error "<what>: JSON nesting exceeds the limit jsonDepth (N)" when
// `j` nests deeper than the limit in force. Stops walking as soon as the limit is passed.
template <class J>
void requireJsonDepth(const J& root, const std::string& what) {
    const std::uint64_t limit = limits().jsonDepth;
    std::vector<std::pair<const J*, std::uint64_t>> open;
    open.emplace_back(&root, 0);
    while (!open.empty()) {
        auto [node, depth] = open.back();
        open.pop_back();
        if (!node->is_structured()) continue;
        if (depth + 1 > limit) throw std::runtime_error(limitError(what + ": JSON nesting", "jsonDepth", limit));
        for (const auto& child : *node)
            if (child.is_structured()) open.emplace_back(&child, depth + 1);
    }
}

// Parses outside JSON and checks its depth; parse errors pass through unchanged.
template <class J = nlohmann::json, class Input>
J parseBoundedJson(Input&& input, const std::string& what) {
    J j = J::parse(std::forward<Input>(input));
    requireJsonDepth(j, what);
    return j;
}

// An integral JSON number in int's range, else nothing: 1.9 is no integer (not read as 1), and
// 1e300 or 2^40 never reach a narrowing conversion.
template <class J>
std::optional<int> integralInt(const J& v) {
    if (v.is_number_unsigned()) {
        const auto u = v.template get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return static_cast<int>(u);
    } else if (v.is_number_integer()) {
        const auto x = v.template get<std::int64_t>();
        if (x >= std::numeric_limits<int>::min() && x <= std::numeric_limits<int>::max()) return static_cast<int>(x);
    }
    return std::nullopt;
}

// A short, non-recursive description of an outside value for error texts: a scalar as its
// JSON text cut to 40 characters, an array or object by its kind and size.
template <class J>
std::string describeJson(const J& v) {
    if (v.is_object()) return "an object of " + std::to_string(v.size()) + " members";
    if (v.is_array()) return "an array of " + std::to_string(v.size()) + " elements";
    if (v.is_binary()) return "binary data";
    std::string text = v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (text.size() > 40) text = text.substr(0, 37) + "...";
    return text;
}

}  // namespace engine
