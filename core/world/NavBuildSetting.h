#pragma once
// NavBuildSetting: the parameters of a navigation-mesh build, fourteen F64 fields in this
// order (112 bytes, no padding), read by the native build through a pointer. Scripts make one
// and may change any field afterwards; the build reads whatever the fields hold.
// The constructor takes radius first, then cell size, cell height and tile size, and fills the
// other ten fields with fixed values. The two fractional ones are the single-precision 0.9 and
// 1.3 carried into Q32.32 (0xE6666600 and 0x14CCCCC00), not the exact decimals: meshes built
// elsewhere from the same settings must come out identical.

#include <cstddef>
#include <type_traits>

#include "core/world/F64.h"

namespace GCore {

struct NavBuildSetting {
  F64 m_cellSize;
  F64 m_cellHeight;
  F64 m_agentHeight;
  F64 m_agentRadius;
  F64 m_agentMaxClimb;
  F64 m_agentMaxSlope;
  F64 m_regionMinSize;
  F64 m_regionMergeSize;
  F64 m_edgeMaxLen;
  F64 m_edgeMaxError;
  F64 m_vertsPerPoly;
  F64 m_detailSampleDist;
  F64 m_detailSampleMaxError;
  F64 m_tileSize;

  constexpr NavBuildSetting() = default;  // every field 0, like any value record
  constexpr NavBuildSetting(F64 radius, F64 cellsize, F64 cellhel, F64 tilesize)
      : m_cellSize(cellsize),
        m_cellHeight(cellhel),
        m_agentHeight(0x200000000L),
        m_agentRadius(radius),
        m_agentMaxClimb(0xE6666600L),
        m_agentMaxSlope(0x2D00000000L),
        m_regionMinSize(0x800000000L),
        m_regionMergeSize(0x1400000000L),
        m_edgeMaxLen(0xC00000000L),
        m_edgeMaxError(0x14CCCCC00L),
        m_vertsPerPoly(0x600000000L),
        m_detailSampleDist(0x600000000L),
        m_detailSampleMaxError(0x100000000L),
        m_tileSize(tilesize) {}
};

static_assert(sizeof(NavBuildSetting) == 112);
static_assert(std::is_standard_layout_v<NavBuildSetting>);
static_assert(std::is_trivially_copyable_v<NavBuildSetting>);
static_assert(offsetof(NavBuildSetting, m_tileSize) == 104);

}  // namespace GCore
