// Q32.32 <-> float at the navigation boundary: Detour works in floats, callers in raw Q32.32.
#pragma once

#include "nativeex/NativeEx.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace nx::nav {

inline float toFloat(int64_t raw) { return static_cast<float>(static_cast<double>(raw) / 4294967296.0); }

// Truncates toward zero and saturates; +infinity maps to the most negative raw value and NaN
// to 0, as the host's own float conversion does.
inline int64_t toRaw(float f) {
    const double d = static_cast<double>(f) * 4294967296.0;
    if (std::isnan(d)) return 0;
    if (d == std::numeric_limits<double>::infinity()) return std::numeric_limits<int64_t>::min();
    if (d >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    if (d < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(d);
}

inline void toFloat3(const NxFVector3& v, float* out) {
    out[0] = toFloat(v.X);
    out[1] = toFloat(v.Y);
    out[2] = toFloat(v.Z);
}

inline NxFVector3 toRaw3(const float* v) { return NxFVector3{toRaw(v[0]), toRaw(v[1]), toRaw(v[2])}; }

} // namespace nx::nav
