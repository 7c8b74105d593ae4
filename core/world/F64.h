#pragma once
// F64: one signed Q32.32 fixed-point scalar (raw / 2^32), the number format of the native
// simulation world. Plain 8-byte value with the raw value as its only field; it crosses to the
// native library by pointer, so its layout is fixed (asserted below).
// Construction from a 32-bit integer scales it (F64(1) is 1.0), from a 64-bit integer takes it
// as the raw value (F64(int64_t{1}) is 2^-32), from a float follows CoreExtensions::ToFix.
// Arithmetic on these values is a native call, not an operation of this type.

#include <cstdint>
#include <string>
#include <type_traits>

#include "foundation/FixedPoint.h"

namespace GCore {

struct F64 {
  int64_t val = 0;  // [Q32.32 raw]

  constexpr F64() = default;
  // Implicit on purpose: the three conversions are part of the type's contract.
  constexpr F64(int v) : val(static_cast<int64_t>(static_cast<uint64_t>(static_cast<int64_t>(v)) << 32)) {}
  constexpr F64(long v) : val(static_cast<int64_t>(v)) {}
  constexpr F64(long long v) : val(static_cast<int64_t>(v)) {}
  F64(float v) : val(CoreExtensions::ToFix(v)) {}

  float ToFloat() const { return CoreExtensions::ToFloat(val); }
  std::string ToString() const;

  friend constexpr bool operator==(const F64&, const F64&) = default;
};

static_assert(sizeof(F64) == 8);
static_assert(std::is_standard_layout_v<F64>);
static_assert(std::is_trivially_copyable_v<F64>);

}  // namespace GCore
