// Stand-alone navigation meshes behind the C ABI: checked handles and the shared build path.
//
// A mesh handle packs a kind tag, a slot and a generation (see sql/HandleTable.h): a disposed,
// foreign or made-up handle is refused with an error text, never dereferenced.
#pragma once

#include "nativeex/NativeEx.h"
#include "nativeex/nav/NavMesh.h"

#include <memory>

namespace nx::nav {

// Most vertices and triangles one build accepts.
constexpr int32_t kMaxBuildVerts = 1 << 22;
constexpr int32_t kMaxBuildTris = 1 << 22;

nex::nav::BuildSettings settingsFrom(const NxNavBuildSetting& s);
// Checks the counted arrays and builds; throws on any bad input.
std::unique_ptr<nex::nav::NavMesh> buildFromRaw(const int64_t* vertis, int32_t nvert, const int32_t* tris, int32_t ntri,
                                                const nex::nav::BuildSettings& settings);
// The live mesh of a handle, or null.
nex::nav::NavMesh* meshOf(const void* handle);

} // namespace nx::nav
