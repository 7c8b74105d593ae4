// NavMesh: one navigation mesh made of tile-cache layers, with its Detour query.
//
// Contract:
// - build() rasterises a triangle mesh (world units, floats) with Recast into compressed
//   tile-cache layers and builds the Detour mesh from them; load() does the same from a blob
//   that dump() wrote. A blob carries a magic, a format version and every size it uses; a
//   malformed, truncated or foreign blob throws std::runtime_error and allocates nothing lasting.
// - Obstacles (cylinders) are kept by the tile cache and carved into the mesh on update();
//   dump() writes the layers without obstacles.
// - Queries never write more than the capacity they are given. Floats live only in here and
//   in Detour; callers convert fixed-point values at their boundary.
#pragma once

#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>
#include <DetourTileCache.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace nex::nav {

// Build parameters in world units (cell size, heights, radius, lengths) and counts.
struct BuildSettings {
    float cellSize = 0.3f;
    float cellHeight = 0.2f;
    float agentHeight = 2.0f;
    float agentRadius = 0.5f;
    float agentMaxClimb = 0.9f;
    float agentMaxSlope = 45.0f;
    float regionMinSize = 8.0f;
    float regionMergeSize = 20.0f;
    float edgeMaxLen = 12.0f;
    float edgeMaxError = 1.3f;
    float vertsPerPoly = 6.0f;
    float detailSampleDist = 6.0f;
    float detailSampleMaxError = 1.0f;
    float tileSize = 0.0f; // world units; 0 or less means one tile over the whole mesh when it fits
};

struct PathResult {
    int points = 0;       // points written
    bool partial = false; // the target could not be reached; the path ends as close as it gets
};

class NavMesh {
public:
    static constexpr uint32_t kBlobMagic = 0x4D4E584EU; // "NXNM" little-endian
    static constexpr uint32_t kBlobVersion = 1;
    static constexpr int kMaxPathPolys = 512;

    ~NavMesh();
    NavMesh(const NavMesh&) = delete;
    NavMesh& operator=(const NavMesh&) = delete;

    // verts: 3 floats per vertex; tris: 3 indices per triangle, each checked against nverts.
    static std::unique_ptr<NavMesh> build(const float* verts, int nverts, const int* tris, int ntris,
                                          const BuildSettings& settings);
    static std::unique_ptr<NavMesh> load(const uint8_t* data, size_t size);

    std::vector<uint8_t> dump() const;

    // Nearest point on the mesh inside the box centre +- halfExt; false when there is none.
    bool nearest(const float* centre, const float* halfExt, float* out, dtPolyRef* ref = nullptr) const;
    // Walks the mesh surface from `from` towards `to`. On plain success writes the distance
    // travelled before a wall (the whole length when nothing is hit). Returns Detour's status.
    dtStatus raycast(const float* from, const float* to, float* distance) const;
    // Straight path corners, 3 floats each, at most maxPoints of them.
    PathResult straightPath(const float* from, const float* to, float* out, int maxPoints) const;
    void bounds(float* bmin, float* bmax) const;

    // Obstacles: ids are the tile cache's references (never 0). updates = how many cache update
    // rounds to run at once (0 leaves it to the next update()).
    uint32_t addObstacle(const float* pos, float radius, float height, int updates);
    bool removeObstacle(uint32_t id, int updates);
    // One cache round (rebuilds at most one touched tile); true when nothing is left waiting.
    bool update(float dt);

    dtNavMesh* detour() const { return mNav; }
    dtNavMeshQuery* query() const { return mQuery; }
    const dtQueryFilter& filter() const { return mFilter; }
    const float* pathExtents() const { return mPathExt; }

private:
    NavMesh();
    void assemble(); // builds the cache, mesh and query from mLayers and the params
    void settle(int rounds);

    struct Impl;
    std::unique_ptr<Impl> mImpl;
    dtTileCacheParams mCacheParams{};
    dtNavMeshParams mNavParams{};
    std::vector<std::vector<uint8_t>> mLayers;
    dtTileCache* mCache = nullptr;
    dtNavMesh* mNav = nullptr;
    dtNavMeshQuery* mQuery = nullptr;
    dtQueryFilter mFilter;
    float mBMin[3]{};
    float mBMax[3]{};
    float mPathExt[3]{2.0f, 4.0f, 2.0f};
};

} // namespace nex::nav
