#pragma once
// Small number helpers of CoreExtensions: clamps whose bounds may come in either order, an
// inclusive range test, a three-way limit, a digits-only parser and index searches over
// integer arrays. Pure, allocation-free (except parseNumber's argument), any thread.

#include <cmath>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

namespace CoreExtensions {

// min(max(from, to), v), then max(that, min(from, to)).
inline float fclamp(float v, float from, float to) {
  const float hi = from > to ? from : to;
  const float lo = from < to ? from : to;
  const float upper = hi < v ? hi : v;
  return lo > upper ? lo : upper;
}

inline float fclamp01(float v) { return fclamp(v, 0.0f, 1.0f); }

// min <= v <= max, both ends inclusive.
inline bool inRange(int32_t v, int32_t min, int32_t max) { return min <= v && v <= max; }

// min when v compares below min, else max when v compares above max, else v. A NaN compares
// below everything, as the platform's three-way float comparison orders it.
template <class T> T limit(T v, T min, T max) {
  if constexpr (std::is_floating_point_v<T>) {
    if (std::isnan(v)) return std::isnan(min) ? v : min;
  }
  if (v < min) return min;
  if (max < v) return max;
  return v;
}

// Keeps only the characters 0-9, in order, and reads them as a decimal 32-bit integer; 0 when
// no digit is left or the number does not fit. The sign is dropped with the other characters.
int32_t parseNumber(std::string_view str);

// First index whose element equals val, or -1.
template <class E, class V> int32_t indexOf(std::span<const E> array, V val) {
  static_assert(std::is_integral_v<E> && std::is_integral_v<V> && sizeof(V) <= sizeof(E),
                "indexOf compares integer arrays with values of at most their width");
  for (size_t i = 0; i < array.size(); ++i) {
    if (array[i] == static_cast<E>(val)) return static_cast<int32_t>(i);
  }
  return -1;
}
inline int32_t indexOf(std::span<const int32_t> array, int32_t val) { return indexOf<int32_t, int32_t>(array, val); }
inline int32_t indexOf(std::span<const int64_t> array, int64_t val) { return indexOf<int64_t, int64_t>(array, val); }
inline int32_t indexOf(std::span<const int64_t> array, int32_t val) { return indexOf<int64_t, int32_t>(array, val); }

inline bool contains(std::span<const int32_t> lst, int32_t o) { return indexOf(lst, o) >= 0; }

}  // namespace CoreExtensions
