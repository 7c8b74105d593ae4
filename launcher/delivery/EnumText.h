#pragma once
// Shared text form of the launcher's small enumerations: a member name table, with decimal
// digits standing for a value that is no member (both ways).

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace Client::detail {

template <class E, std::size_t N>
std::string enumName(const std::array<std::pair<E, const char*>, N>& table, E value) {
    for (const auto& [v, name] : table)
        if (v == value) return name;
    return std::to_string(static_cast<int32_t>(value));
}

// Decimal form: an optional leading "-" and digits only, within the 32-bit range.
inline std::optional<int32_t> decimalValue(std::string_view text) {
    if (text.empty()) return std::nullopt;
    int32_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

template <class E, std::size_t N>
E parseEnum(const std::array<std::pair<E, const char*>, N>& table, std::string_view text, const char* typeName) {
    for (const auto& [v, name] : table)
        if (text == name) return v;
    if (auto n = decimalValue(text)) return static_cast<E>(*n);
    throw std::invalid_argument(std::string("\"") + std::string(text) + "\" is not a " + typeName + " member");
}

}  // namespace Client::detail
