// Helpers for components reading their template fields: each reads one optional member and
// throws std::runtime_error naming the member when it has the wrong shape.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/JsonBounds.h"
#include "engine/Math.h"

namespace engine::fields {

// Does not return: the readers below go on to use the value right after their check, so the throw
// is what keeps a wrong shape from reaching them.
inline void fail(const char* m, const char* what) {
    throw std::runtime_error(std::string("field \"") + m + "\" must be " + what);
}

// A number that fits a float; 1e300 would be undefined behaviour when narrowed.
inline float toFloat(const nlohmann::json& v, const char* m, const char* what) {
    if (!v.is_number()) fail(m, what);
    const double d = v.get<double>();
    // The test is negated so that NaN, for which every comparison is false, fails along with
    // infinities and values such as 1e300.
    if (!(std::fabs(d) <= static_cast<double>(std::numeric_limits<float>::max()))) fail(m, what);
    return static_cast<float>(d);
}
// An absent member leaves out as the caller set it, so defaults go in beforehand. A member present
// as null is not absent and throws.
inline void read(const nlohmann::json& f, const char* m, float& out) {
    if (!f.contains(m)) return;
    out = toFloat(f[m], m, "a number");
}
inline void read(const nlohmann::json& f, const char* m, int& out) {
    if (!f.contains(m)) return;
    const auto& v = f[m];
    // Goes by the JSON type, not the value: 3 passes, while 3.0 is stored as floating point and
    // throws.
    if (!v.is_number_integer()) fail(m, "an integer");
    const std::optional<int> x = integralInt(v);
    if (!x) fail(m, "an integer in range");
    out = *x;
}
inline void read(const nlohmann::json& f, const char* m, bool& out) {
    if (!f.contains(m)) return;
    if (!f[m].is_boolean()) fail(m, "true or false");
    out = f[m].get<bool>();
}
inline void read(const nlohmann::json& f, const char* m, std::string& out) {
    if (!f.contains(m)) return;
    if (!f[m].is_string()) fail(m, "a text");
    out = f[m].get<std::string>();
}
// The member must exist, because the const operator[] does not handle a missing key; callers test
// contains first. A bad element throws with earlier ones already written, so callers pass a local
// array and their target stays unchanged.
inline void numbers(const nlohmann::json& f, const char* m, float* out, std::size_t n) {
    const auto& a = f[m];
    if (!a.is_array() || a.size() != n) fail(m, ("an array of " + std::to_string(n) + " numbers").c_str());
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = toFloat(a[i], m, ("an array of " + std::to_string(n) + " numbers").c_str());
    }
}
inline void read(const nlohmann::json& f, const char* m, Vector2& out) {
    if (!f.contains(m)) return;
    float v[2];
    numbers(f, m, v, 2);
    out = {v[0], v[1]};
}
inline void read(const nlohmann::json& f, const char* m, Vector3& out) {
    if (!f.contains(m)) return;
    float v[3];
    numbers(f, m, v, 3);
    out = {v[0], v[1], v[2]};
}
inline void read(const nlohmann::json& f, const char* m, Color& out) {
    if (!f.contains(m)) return;
    float v[4];
    numbers(f, m, v, 4);
    out = {v[0], v[1], v[2], v[3]};
}
// Call before the readers: contains returns false on a non-object, so every field would otherwise
// pass as absent.
inline void requireObject(const nlohmann::json& f, const char* type) {
    if (!f.is_object()) throw std::runtime_error(std::string(type) + " fields must be an object");
}

}  // namespace engine::fields
