#pragma once
// PhyHitInfo: one physics hit (ray casts and contact tests), filled by the native library
// through a pointer and never built by the host: entity id, hit point, hit normal. 56 bytes,
// fields in this order, no padding.

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "core/world/FVector3.h"

namespace GCore {

struct PhyHitInfo {
  int64_t enttId = 0;  // unsigned 32-bit entity id held in 64 bits; 0 means none
  FVector3 hitPoint;
  FVector3 hitNormal;
};

static_assert(sizeof(PhyHitInfo) == 56);
static_assert(std::is_standard_layout_v<PhyHitInfo>);
static_assert(std::is_trivially_copyable_v<PhyHitInfo>);
static_assert(offsetof(PhyHitInfo, hitPoint) == 8 && offsetof(PhyHitInfo, hitNormal) == 32);

}  // namespace GCore
