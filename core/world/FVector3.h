#pragma once
// FVector3: three raw Q32.32 values X, Y, Z, in that order (24 bytes, no padding). Copied by
// value between host, scripts and the native library, which reads it by pointer.
// Constructors follow F64: 32-bit integers are scaled, 64-bit integers are raw values, floats
// follow CoreExtensions::ToFix. Text: "(x,y,z)" of the float values, no blanks.

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "core/world/F64.h"
#include "foundation/FixedPoint.h"

namespace GCore {

struct FVector3 {
  int64_t X = 0;  // [Q32.32 raw]
  int64_t Y = 0;  // [Q32.32 raw]
  int64_t Z = 0;  // [Q32.32 raw]

  constexpr FVector3() = default;
  constexpr FVector3(F64 x, F64 y, F64 z) : X(x.val), Y(y.val), Z(z.val) {}
  constexpr FVector3(long x, long y = 0, long z = 0) : X(x), Y(y), Z(z) {}
  constexpr FVector3(int x, int y = 0, int z = 0) : X(F64(x).val), Y(F64(y).val), Z(F64(z).val) {}
  FVector3(float x, float y = 0, float z = 0)
      : X(CoreExtensions::ToFix(x)), Y(CoreExtensions::ToFix(y)), Z(CoreExtensions::ToFix(z)) {}

  std::string ToString() const;

  friend constexpr bool operator==(const FVector3&, const FVector3&) = default;
};

static_assert(sizeof(FVector3) == 24);
static_assert(std::is_standard_layout_v<FVector3>);
static_assert(std::is_trivially_copyable_v<FVector3>);
static_assert(offsetof(FVector3, X) == 0 && offsetof(FVector3, Y) == 8 && offsetof(FVector3, Z) == 16);

}  // namespace GCore
