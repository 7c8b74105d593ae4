#pragma once
// FVector4: four raw Q32.32 values X, Y, Z, W, in that order (32 bytes, no padding); rotations
// travel in this form. Same construction rules as FVector3. Text: "(x,y,z,w)" of the float
// values, no blanks.

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "core/world/F64.h"
#include "foundation/FixedPoint.h"

namespace GCore {

struct FVector4 {
  int64_t X = 0;  // [Q32.32 raw]
  int64_t Y = 0;  // [Q32.32 raw]
  int64_t Z = 0;  // [Q32.32 raw]
  int64_t W = 0;  // [Q32.32 raw]

  constexpr FVector4() = default;
  constexpr FVector4(F64 x, F64 y, F64 z, F64 w) : X(x.val), Y(y.val), Z(z.val), W(w.val) {}
  constexpr FVector4(long x, long y = 0, long z = 0, long w = 0) : X(x), Y(y), Z(z), W(w) {}
  constexpr FVector4(int x, int y = 0, int z = 0, int w = 0)
      : X(F64(x).val), Y(F64(y).val), Z(F64(z).val), W(F64(w).val) {}
  FVector4(float x, float y = 0, float z = 0, float w = 0)
      : X(CoreExtensions::ToFix(x)), Y(CoreExtensions::ToFix(y)), Z(CoreExtensions::ToFix(z)),
        W(CoreExtensions::ToFix(w)) {}

  std::string ToString() const;

  friend constexpr bool operator==(const FVector4&, const FVector4&) = default;
};

static_assert(sizeof(FVector4) == 32);
static_assert(std::is_standard_layout_v<FVector4>);
static_assert(std::is_trivially_copyable_v<FVector4>);
static_assert(offsetof(FVector4, X) == 0 && offsetof(FVector4, W) == 24);

}  // namespace GCore
