/*
 * Exposes navigation meshes to C callers, who see raw Q32.32 numbers and opaque handles. Both
 * build calls turn their settings into floats and pass through buildFromRaw, and load takes a blob
 * made by dump; each then publishes the mesh in gMeshes, the shared table that owns it until
 * dispose. Queries look the handle up, convert the inputs to floats, ask the mesh and convert the
 * answer back. Everything runs inside a guard, so exceptions from the mesh code become failure
 * results.
 */
#include "nativeex/nav/NavEntryPoints.h"

#include "nativeex/Boundary.h"
#include "nativeex/nav/NavConvert.h"
#include "nativeex/sql/HandleTable.h"

#include <algorithm>
#include <cstring>
#include <vector>

using nex::nav::BuildSettings;
using nex::nav::NavMesh;

namespace nx::nav {

namespace {

// Holds raw pointers and does not free them on removal: publish puts a mesh in, and dispose takes
// it out and deletes it.
sql::HandleTable<NavMesh> gMeshes(0x4E);

// Turns a handle into a mesh or throws, so the entry points below need no null check. meshOf is
// the variant that returns null instead.
NavMesh& live(const void* handle) {
    NavMesh* m = gMeshes.get(handle);
    if (!m) throw Failure("navigation mesh handle is not a live mesh");
    return *m;
}

void* publish(std::unique_ptr<NavMesh> mesh) {
    // The unique_ptr lets go only after the table has accepted the mesh. If add throws, the mesh
    // is still owned here and is freed.
    void* h = gMeshes.add(mesh.get());
    mesh.release();
    return h;
}

} // namespace

BuildSettings settingsFrom(const NxNavBuildSetting& s) {
    BuildSettings b;
    b.cellSize = toFloat(s.m_cellSize);
    b.cellHeight = toFloat(s.m_cellHeight);
    b.agentHeight = toFloat(s.m_agentHeight);
    b.agentRadius = toFloat(s.m_agentRadius);
    b.agentMaxClimb = toFloat(s.m_agentMaxClimb);
    b.agentMaxSlope = toFloat(s.m_agentMaxSlope);
    b.regionMinSize = toFloat(s.m_regionMinSize);
    b.regionMergeSize = toFloat(s.m_regionMergeSize);
    b.edgeMaxLen = toFloat(s.m_edgeMaxLen);
    b.edgeMaxError = toFloat(s.m_edgeMaxError);
    // Stays a float here; NavMesh::build truncates it to a whole number and clamps it to what
    // Detour accepts.
    b.vertsPerPoly = toFloat(s.m_vertsPerPoly);
    b.detailSampleDist = toFloat(s.m_detailSampleDist);
    b.detailSampleMaxError = toFloat(s.m_detailSampleMaxError);
    b.tileSize = toFloat(s.m_tileSize);
    return b;
}

std::unique_ptr<NavMesh> buildFromRaw(const int64_t* vertis, int32_t nvert, const int32_t* tris, int32_t ntri,
                                      const BuildSettings& settings) {
    if (!vertis || !tris) throw Failure("vertices or triangles are null");
    // The counts are bounded before anything is allocated. The largest accepted vertex count,
    // 4194304, needs 12582912 floats, or 48 MiB. Triangle indices are checked later, in
    // NavMesh::build.
    if (nvert < 3 || nvert > kMaxBuildVerts || ntri < 1 || ntri > kMaxBuildTris)
        throw Failure("vertex or triangle count is out of range");
    std::vector<float> verts(static_cast<size_t>(nvert) * 3);
    // Coordinates are Q32.32, three per vertex, so a raw 6442450944 becomes 1.5. Precision beyond
    // what a float holds is lost here.
    for (size_t i = 0; i < verts.size(); ++i) verts[i] = toFloat(vertis[i]);
    return NavMesh::build(verts.data(), nvert, tris, ntri, settings);
}

NavMesh* meshOf(const void* handle) { return gMeshes.get(handle); }

} // namespace nx::nav

using namespace nx::nav;

extern "C" {

NX_API void* build(const int64_t* vertis, int32_t nvert, const int32_t* tris, int32_t ntri, const NxNavBuildSetting* setting) {
    return nx::guard<void*>("build", nullptr, [&]() -> void* {
        const NxNavBuildSetting& s = nx::deref(setting, "setting");
        return publish(buildFromRaw(vertis, nvert, tris, ntri, settingsFrom(s)));
    });
}

NX_API void* buildSimple(const int64_t* vertis, int32_t nvert, const int32_t* tris, int32_t ntri, const int64_t* radius,
                         const int64_t* hel, const int64_t* tilesize, const int64_t* cellsize) {
    return nx::guard<void*>("buildSimple", nullptr, [&]() -> void* {
        // Fields not set below keep the defaults of BuildSettings.
        BuildSettings s;
        s.agentRadius = toFloat(nx::deref(radius, "radius"));
        s.agentHeight = toFloat(nx::deref(hel, "hel"));
        s.tileSize = toFloat(nx::deref(tilesize, "tilesize"));
        s.cellSize = toFloat(nx::deref(cellsize, "cellsize"));
        // Cells half as tall as they are wide keep steps and slopes as fine as the floor plan.
        s.cellHeight = s.cellSize / 2;
        return publish(buildFromRaw(vertis, nvert, tris, ntri, s));
    });
}

NX_API int32_t dump(void* mesh, uint8_t* buffer, int32_t capacity) {
    return nx::guard<int32_t>("dump", 0, [&]() -> int32_t {
        const std::vector<uint8_t> blob = live(mesh).dump();
        if (blob.size() > static_cast<size_t>(INT32_MAX)) throw nx::Failure("navigation blob is too large");
        // Copies only when the whole blob fits, and returns the full size either way. A caller can
        // pass a null buffer to learn the size, allocate, and call again.
        if (buffer && capacity >= static_cast<int32_t>(blob.size())) std::memcpy(buffer, blob.data(), blob.size());
        return static_cast<int32_t>(blob.size());
    });
}

NX_API void* load(const uint8_t* blob, int32_t len) {
    return nx::guard<void*>("load", nullptr, [&]() -> void* {
        if (!blob || len <= 0) throw nx::Failure("navigation blob is empty");
        return publish(NavMesh::load(blob, static_cast<size_t>(len)));
    });
}

NX_API int32_t dispose(void* mesh) {
    return nx::guardStatus("dispose", [&] {
        // Removing the handle first means it no longer resolves by the time the mesh is deleted,
        // so a second dispose fails instead of deleting twice.
        NavMesh* m = gMeshes.remove(mesh);
        if (!m) throw nx::Failure("navigation mesh handle is not a live mesh");
        delete m;
    });
}

NX_API int32_t getNearestPos(void* mesh, const NxFVector3* frompos, NxFVector3* out, const NxFVector3* ext) {
    return nx::guard<int32_t>("getNearestPos", 0, [&]() -> int32_t {
        NavMesh& m = live(mesh);
        float from[3], half[3], pt[3];
        toFloat3(nx::deref(frompos, "frompos"), from);
        toFloat3(nx::deref(ext, "ext"), half);
        NxFVector3& o = nx::deref(out, "out");
        // A result of 0 covers both no polygon within the box and a failed call. In either case
        // the output is left unwritten.
        if (!m.nearest(from, half, pt)) return 0;
        o = toRaw3(pt);
        return 1;
    });
}

NX_API uint32_t doRaycast(void* mesh, const NxFVector3* frompos, const NxFVector3* topos, int64_t* d) {
    return nx::guard<uint32_t>("doRaycast", DT_FAILURE | DT_INVALID_PARAM, [&]() -> uint32_t {
        NavMesh& m = live(mesh);
        float from[3], to[3];
        toFloat3(nx::deref(frompos, "frompos"), from);
        toFloat3(nx::deref(topos, "topos"), to);
        int64_t& out = nx::deref(d, "d");
        float dist = 0;
        const dtStatus status = m.raycast(from, to, &dist);
        // The distance is written only for a plain success. A status that carries extra detail
        // bits is returned as it is, with the caller's value unchanged, so callers should compare
        // with DT_SUCCESS before reading it.
        if (status == DT_SUCCESS) out = toRaw(dist);
        return status;
    });
}

NX_API int32_t getBounds(void* mesh, NxFVector3* bmin, NxFVector3* bmax) {
    return nx::guardStatus("getBounds", [&] {
        NavMesh& m = live(mesh);
        NxFVector3& lo = nx::deref(bmin, "bmin");
        NxFVector3& hi = nx::deref(bmax, "bmax");
        float a[3], b[3];
        m.bounds(a, b);
        lo = toRaw3(a);
        hi = toRaw3(b);
    });
}

NX_API int32_t findStraightPath(void* mesh, const NxFVector3* frompos, const NxFVector3* topos, int64_t* path, int32_t capacity) {
    return nx::guard<int32_t>("findStraightPath", 0, [&]() -> int32_t {
        NavMesh& m = live(mesh);
        float from[3], to[3];
        toFloat3(nx::deref(frompos, "frompos"), from);
        toFloat3(nx::deref(topos, "topos"), to);
        if (!path || capacity < 3) return 0;
        // The capacity counts numbers, not points: 10 leaves room for 3 points, so at most 9
        // values are written. The result is a count of points.
        const int maxPoints = std::min(capacity / 3, NavMesh::kMaxPathPolys);
        std::vector<float> pts(static_cast<size_t>(maxPoints) * 3);
        const int n = m.straightPath(from, to, pts.data(), maxPoints).points;
        for (int i = 0; i < n * 3; ++i) path[i] = toRaw(pts[static_cast<size_t>(i)]);
        return n;
    });
}

} // extern "C"
