#pragma once
// Conversions between floats and raw Q32.32 values (raw r stands for r / 2^32), shared by
// the fixed-point value types and every caller that talks to the native simulation library.
// Peers in lockstep compare the raw results bit for bit, so the special cases are fixed:
//   ToFix: +infinity -> INT64_MIN, NaN -> 0, products >= 2^63 -> INT64_MAX,
//          products < -2^63 (-infinity included) -> INT64_MIN, otherwise truncation toward 0.
//   ToFloat: the raw value rounded to single precision, then scaled by 2^-32 in single precision.
// Every out-of-range case is handled before the cast, so no conversion is undefined.
// Pure, allocation-free, safe from any thread.

#include <cmath>
#include <cstdint>
#include <limits>

namespace CoreExtensions {

// [float] -> [Q32.32 raw]
inline int64_t ToFix(float v) {
  constexpr double kTwo63 = 9223372036854775808.0;  // 2^63, exact in double
  const double product = static_cast<double>(v) * 4294967296.0;  // exact: 24-bit mantissa
  if (product == std::numeric_limits<double>::infinity()) return std::numeric_limits<int64_t>::min();
  if (std::isnan(product)) return 0;
  if (product >= kTwo63) return std::numeric_limits<int64_t>::max();
  if (product < -kTwo63) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(product);  // in range: truncates toward zero
}

// [Q32.32 raw] -> [float]
inline float ToFloat(int64_t v) { return static_cast<float>(v) * 0x1p-32f; }

}  // namespace CoreExtensions
