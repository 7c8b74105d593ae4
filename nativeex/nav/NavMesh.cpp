/*
 * Builds, stores, reloads and queries walkable surfaces using Recast and Detour. Triangles are cut
 * into square tiles, each tile is voxelised and split into flat layers, and the layers go to a
 * Detour tile cache that produces the mesh polygons. The stored layers and two parameter sets are
 * the whole persistent state: dump writes them, load reads and checks them, and both load and
 * build finish in assemble. Obstacles change the live mesh tile by tile but not the stored layers.
 * Even const queries use the search memory of the one query object, so calls on a mesh must not
 * overlap.
 */
#include "nativeex/nav/NavMesh.h"

#include <DetourAlloc.h>
#include <DetourCommon.h>
#include <DetourNavMeshBuilder.h>
#include <DetourTileCacheBuilder.h>
#include <Recast.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

namespace nex::nav {

namespace {

// Most overlapping floors kept for one tile. It sizes the tile limits in build and bounds the
// layer index accepted by checkLayer, so raising it leaves fewer tiles within the same limit.
constexpr int kLayersPerTile = 4;
constexpr int kMaxObstacles = 1024;
// Size of the node pool of a path search. A search that uses it up ends with the best partial path
// found so far.
constexpr int kQueryNodes = 4096;
// Detour's filter accepts a polygon only if it shares a flag with the include mask, so a polygon
// with no flags would be invisible to every query.
constexpr uint16_t kWalkFlag = 0x01;

// Layers are stored as they come out of Recast: no compression library is needed and the
// decompressed size can be checked exactly against the layer header.
struct IdentityCompressor final : dtTileCacheCompressor {
    // Detour sizes its output buffer from this; a plain copy never grows, so the input size is
    // enough.
    int maxCompressedSize(const int bufferSize) override { return bufferSize; }
    dtStatus compress(const unsigned char* buffer, const int bufferSize, unsigned char* compressed,
                      const int maxCompressedSize, int* compressedSize) override {
        if (bufferSize < 0 || bufferSize > maxCompressedSize) return DT_FAILURE | DT_BUFFER_TOO_SMALL;
        std::memcpy(compressed, buffer, static_cast<size_t>(bufferSize));
        *compressedSize = bufferSize;
        return DT_SUCCESS;
    }
    dtStatus decompress(const unsigned char* compressed, const int compressedSize, unsigned char* buffer,
                        const int maxBufferSize, int* bufferSize) override {
        // A stored layer larger than Detour's working buffer is refused before the copy.
        if (compressedSize < 0 || compressedSize > maxBufferSize) return DT_FAILURE | DT_BUFFER_TOO_SMALL;
        std::memcpy(buffer, compressed, static_cast<size_t>(compressedSize));
        *bufferSize = compressedSize;
        return DT_SUCCESS;
    }
};

// Every walkable polygon gets the walk flag, so the default filter accepts it.
struct WalkFlagProcess final : dtTileCacheMeshProcess {
    // Detour calls this for each mesh tile it builds, including those rebuilt after an obstacle
    // change, so the flags are restored each time. The tile cache's own walkable marker is mapped
    // to area 0.
    void process(dtNavMeshCreateParams* params, unsigned char* polyAreas, unsigned short* polyFlags) override {
        for (int i = 0; i < params->polyCount; ++i) {
            if (polyAreas[i] == DT_TILECACHE_WALKABLE_AREA) polyAreas[i] = 0;
            polyFlags[i] = kWalkFlag;
        }
    }
};

// Detour pads the header to a multiple of four bytes before the grid data, so the size check has
// to use the padded length.
int layerHeaderSize() { return dtAlign4(static_cast<int>(sizeof(dtTileCacheLayerHeader))); }

// Smallest number of bits whose power of two reaches n: 60 gives 6, 64 gives 6 and 1 gives 0.
int bitsFor(int n) {
    int bits = 0;
    while ((1 << bits) < n) ++bits;
    return bits;
}

bool finitePositive(float v) { return std::isfinite(v) && v > 0.0f; }

// Little-endian blob writer/reader; the reader checks every read against the size.
class Writer {
public:
    // Writes the lowest byte first on any host, so 0x01020304 is stored as 04 03 02 01.
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) mBytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    // Stores the bit pattern and not a rounded text form, so a float comes back from Reader::f32
    // exactly as it was.
    void f32(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        u32(bits);
    }
    void bytes(const std::vector<uint8_t>& b) { mBytes.insert(mBytes.end(), b.begin(), b.end()); }
    // Moves the bytes out, so it must be the last call on a writer.
    std::vector<uint8_t> take() { return std::move(mBytes); }

private:
    std::vector<uint8_t> mBytes;
};

// Walks over bytes it does not own, which must outlive it. Values carry no type marks, so they
// must be read in the order they were written.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
    uint32_t u32() {
        need(4);
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(mData[mPos + i]) << (8 * i);
        mPos += 4;
        return v;
    }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    float f32() {
        uint32_t bits = u32();
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    }
    std::vector<uint8_t> bytes(size_t n) {
        // Checked before the vector is created, so a false length in the blob cannot trigger a
        // large allocation.
        need(n);
        std::vector<uint8_t> out(mData + mPos, mData + mPos + n);
        mPos += n;
        return out;
    }
    size_t remaining() const { return mSize - mPos; }

private:
    void need(size_t n) const {
        // mPos never passes mSize, so the subtraction cannot wrap, whereas mPos + n could for a
        // huge n.
        if (mSize - mPos < n) throw std::runtime_error("navigation blob is truncated");
    }
    const uint8_t* mData;
    size_t mSize;
    size_t mPos = 0;
};

// Recast objects must go back through their own free functions. As a unique_ptr deleter this also
// covers the exceptions thrown halfway through a tile in build.
struct RecastFree {
    void operator()(rcHeightfield* p) const { rcFreeHeightField(p); }
    void operator()(rcCompactHeightfield* p) const { rcFreeCompactHeightfield(p); }
    void operator()(rcHeightfieldLayerSet* p) const { rcFreeHeightfieldLayerSet(p); }
};

// Checks one stored layer so that Detour never reads past it.
void checkLayer(const std::vector<uint8_t>& layer, const dtTileCacheParams& params) {
    const size_t headerSize = static_cast<size_t>(layerHeaderSize());
    // Must come first, because the copy below reads a full header from the bytes.
    if (layer.size() < headerSize) throw std::runtime_error("navigation blob holds a layer shorter than its header");
    dtTileCacheLayerHeader h;
    std::memcpy(&h, layer.data(), sizeof h);
    if (h.magic != DT_TILECACHE_MAGIC || h.version != DT_TILECACHE_VERSION)
        throw std::runtime_error("navigation blob holds a layer of an unknown format");
    // All layers share one grid size, fixed by the cache parameters, so a layer of any other size
    // does not belong to this blob.
    if (h.width == 0 || h.height == 0 || h.width != params.width || h.height != params.height)
        throw std::runtime_error("navigation blob holds a layer of the wrong size");
    // The bounds are inclusive cell indices, so the maximum has to stay below the size: a layer 48
    // cells wide allows at most 47.
    if (h.minx > h.maxx || h.maxx >= h.width || h.miny > h.maxy || h.maxy >= h.height || h.hmin > h.hmax)
        throw std::runtime_error("navigation blob holds a layer with bad bounds");
    if (h.tx < 0 || h.ty < 0 || h.tx >= (1 << 15) || h.ty >= (1 << 15) || h.tlayer < 0 || h.tlayer >= kLayersPerTile)
        throw std::runtime_error("navigation blob holds a layer at a bad position");
    const size_t grid = static_cast<size_t>(h.width) * h.height;
    // Three one-byte grids follow the header: heights, areas and connections. A layer of 48 by 48
    // cells has 2304 cells and so needs exactly 6912 bytes after the header.
    if (layer.size() != headerSize + grid * 3) throw std::runtime_error("navigation blob holds a layer whose size does not match its header");
}

} // namespace

// The tile cache keeps plain pointers to these three objects, so they live on the heap at a fixed
// address and must outlast mCache.
struct NavMesh::Impl {
    IdentityCompressor compressor;
    WalkFlagProcess process;
    dtTileCacheAlloc alloc;
};

NavMesh::NavMesh() : mImpl(std::make_unique<Impl>()) {
    // Accepts any polygon with at least one flag, so what can be walked on is decided by the flags
    // WalkFlagProcess sets.
    mFilter.setIncludeFlags(0xffff);
    mFilter.setExcludeFlags(0);
}

NavMesh::~NavMesh() {
    // The query goes first because it points into the mesh. All three are freed before mImpl,
    // whose callbacks the cache refers to. Detour's free functions accept null, which matters when
    // build or load throws before assemble has finished.
    dtFreeNavMeshQuery(mQuery);
    dtFreeTileCache(mCache);
    dtFreeNavMesh(mNav);
}

// Checks the input, derives the cell and tile sizes, fills the Detour parameters, then turns each
// tile's triangles into layers and assembles the mesh. Any failure throws, and the half-made mesh
// is freed by its unique_ptr.
std::unique_ptr<NavMesh> NavMesh::build(const float* verts, int nverts, const int* tris, int ntris,
                                        const BuildSettings& s) {
    if (!verts || !tris || nverts < 3 || ntris < 1) throw std::invalid_argument("a navigation mesh needs at least three vertices and one triangle");
    // Has to precede the tile loop, which uses these indices to address the vertex array directly.
    for (int i = 0; i < ntris * 3; ++i)
        if (tris[i] < 0 || tris[i] >= nverts) throw std::invalid_argument("a triangle index is outside the vertex list");
    for (int i = 0; i < nverts * 3; ++i)
        if (!std::isfinite(verts[i])) throw std::invalid_argument("a vertex is not a finite number");
    if (!finitePositive(s.cellSize) || !finitePositive(s.cellHeight)) throw std::invalid_argument("cell size and cell height must be positive");
    if (!std::isfinite(s.agentHeight) || !std::isfinite(s.agentRadius) || !std::isfinite(s.agentMaxClimb) || !std::isfinite(s.tileSize) ||
        s.agentRadius < 0 || s.agentMaxClimb < 0)
        throw std::invalid_argument("agent settings must be finite and not negative");

    auto mesh = std::unique_ptr<NavMesh>(new NavMesh());
    rcCalcBounds(verts, nverts, mesh->mBMin, mesh->mBMax);
    const float* bmin = mesh->mBMin;
    const float* bmax = mesh->mBMax;

    rcConfig cfg{};
    cfg.cs = s.cellSize;
    cfg.ch = s.cellHeight;
    cfg.walkableSlopeAngle = s.agentMaxSlope;
    // Each size is rounded to the cautious side: headroom and radius up, climb down. With cells
    // 0.25 high, an agent 1.8 tall needs 8 cells and a climb of 0.9 becomes 3; with cells 0.3
    // wide, a radius of 0.5 becomes 2. Recast needs a height of at least 3 cells.
    cfg.walkableHeight = std::max(3, static_cast<int>(std::ceil(s.agentHeight / cfg.ch)));
    cfg.walkableClimb = std::max(0, static_cast<int>(std::floor(s.agentMaxClimb / cfg.ch)));
    cfg.walkableRadius = std::max(0, static_cast<int>(std::ceil(s.agentRadius / cfg.cs)));
    cfg.maxEdgeLen = std::max(0, static_cast<int>(s.edgeMaxLen / cfg.cs));
    cfg.maxSimplificationError = s.edgeMaxError;
    cfg.minRegionArea = static_cast<int>(s.regionMinSize * s.regionMinSize);
    cfg.mergeRegionArea = static_cast<int>(s.regionMergeSize * s.regionMergeSize);
    cfg.maxVertsPerPoly = std::clamp(static_cast<int>(s.vertsPerPoly), 3, DT_VERTS_PER_POLYGON);
    int gw = 0, gh = 0;
    rcCalcGridSize(bmin, bmax, cfg.cs, &gw, &gh);
    // Geometry narrower than half a cell rounds to a grid of 0, which would give no tiles at all.
    gw = std::max(gw, 1);
    gh = std::max(gh, 1);
    // Without a tile size the whole grid is requested as one tile. The request stays a double
    // until it has been clamped, so an extreme ratio never reaches the integer cast.
    const double wantTile = s.tileSize > 0 ? std::ceil(s.tileSize / cfg.cs) : static_cast<double>(std::max(gw, gh));
    // The upper bound of 255 exists because the layer header stores width and height in one byte
    // each. A tile size of 12 with cells of 0.25 gives 48; no tile size on a grid 600 cells wide
    // gives 255, and so 3 tiles across.
    const int ts = static_cast<int>(std::clamp(wantTile, 16.0, 255.0));
    cfg.tileSize = ts;
    // Erosion near a tile edge must see the ground beyond it, or each seam would be treated as a
    // wall. Every tile is therefore voxelised with this margin, which the layer step cuts off
    // again: radius 2 gives a border of 5 and a working width of 58 for a 48-cell tile.
    cfg.borderSize = cfg.walkableRadius + 3;
    cfg.width = ts + cfg.borderSize * 2;
    cfg.height = ts + cfg.borderSize * 2;
    const int tw = (gw + ts - 1) / ts;
    const int th = (gh + ts - 1) / ts;
    const int tileBits = bitsFor(tw * th * kLayersPerTile);
    if (static_cast<long long>(tw) * th > (1 << 12) || tileBits > 14)
        throw std::invalid_argument("the navigation mesh would need too many tiles; use a larger tile size");

    dtTileCacheParams& tc = mesh->mCacheParams;
    dtVcopy(tc.orig, bmin);
    tc.cs = cfg.cs;
    tc.ch = cfg.ch;
    tc.width = ts;
    tc.height = ts;
    // Detour takes the agent sizes in world units, unlike the Recast settings above, which count
    // cells.
    tc.walkableHeight = s.agentHeight;
    tc.walkableRadius = s.agentRadius;
    tc.walkableClimb = s.agentMaxClimb;
    tc.maxSimplificationError = s.edgeMaxError;
    tc.maxTiles = tw * th * kLayersPerTile;
    tc.maxObstacles = kMaxObstacles;

    dtNavMeshParams& np = mesh->mNavParams;
    dtVcopy(np.orig, bmin);
    np.tileWidth = ts * cfg.cs;
    np.tileHeight = ts * cfg.cs;
    np.maxTiles = 1 << tileBits;
    // Tile and polygon numbers share 22 bits, because Detour's 32-bit references need at least 10
    // more for the salt that exposes stale ones. A grid of 5 by 3 tiles has 60 layer slots, hence
    // 6 tile bits: 64 tiles with up to 65536 polygons each.
    np.maxPolys = 1 << (22 - tileBits);

    rcContext ctx(false);
    std::vector<unsigned char> areas(static_cast<size_t>(ntris), 0);
    // Slope is judged once for all triangles. Steep ones keep area 0 but are still rasterised, so
    // they block movement without being walkable.
    rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, verts, nverts, tris, ntris, areas.data());

    IdentityCompressor comp;
    std::vector<int> tileTris;
    std::vector<unsigned char> tileAreas;
    for (int y = 0; y < th; ++y) {
        for (int x = 0; x < tw; ++x) {
            rcConfig tcfg = cfg;
            // The padded box of the tile. With origin 0, 48 cells of 0.25 and a border of 5, tile
            // 1 spans 12 to 24 and its box runs from 10.75 to 25.25.
            tcfg.bmin[0] = bmin[0] + static_cast<float>(x * ts) * cfg.cs - static_cast<float>(cfg.borderSize) * cfg.cs;
            tcfg.bmin[1] = bmin[1];
            tcfg.bmin[2] = bmin[2] + static_cast<float>(y * ts) * cfg.cs - static_cast<float>(cfg.borderSize) * cfg.cs;
            tcfg.bmax[0] = bmin[0] + static_cast<float>((x + 1) * ts) * cfg.cs + static_cast<float>(cfg.borderSize) * cfg.cs;
            tcfg.bmax[1] = bmax[1];
            tcfg.bmax[2] = bmin[2] + static_cast<float>((y + 1) * ts) * cfg.cs + static_cast<float>(cfg.borderSize) * cfg.cs;

            tileTris.clear();
            tileAreas.clear();
            for (int t = 0; t < ntris; ++t) {
                const float* a = &verts[tris[t * 3] * 3];
                const float* b = &verts[tris[t * 3 + 1] * 3];
                const float* c = &verts[tris[t * 3 + 2] * 3];
                const float minx = std::min({a[0], b[0], c[0]}), maxx = std::max({a[0], b[0], c[0]});
                const float minz = std::min({a[2], b[2], c[2]}), maxz = std::max({a[2], b[2], c[2]});
                // A triangle that crosses a seam is handed to every tile whose padded box it
                // touches, so neighbouring tiles see the same surface. Height plays no part in the
                // test.
                if (maxx < tcfg.bmin[0] || minx > tcfg.bmax[0] || maxz < tcfg.bmin[2] || minz > tcfg.bmax[2]) continue;
                tileTris.insert(tileTris.end(), {tris[t * 3], tris[t * 3 + 1], tris[t * 3 + 2]});
                tileAreas.push_back(areas[static_cast<size_t>(t)]);
            }
            // A tile without triangles simply has no layers; assemble builds only the cells that
            // have some.
            if (tileAreas.empty()) continue;

            std::unique_ptr<rcHeightfield, RecastFree> solid(rcAllocHeightfield());
            if (!solid || !rcCreateHeightfield(&ctx, *solid, tcfg.width, tcfg.height, tcfg.bmin, tcfg.bmax, tcfg.cs, tcfg.ch))
                throw std::runtime_error("could not allocate the navigation heightfield");
            if (!rcRasterizeTriangles(&ctx, verts, nverts, tileTris.data(), tileAreas.data(), static_cast<int>(tileAreas.size()), *solid,
                                      tcfg.walkableClimb))
                throw std::runtime_error("could not rasterise the navigation triangles");
            // The filters change the marks in place, so their order matters. The first makes low
            // obstacles within climbing height walkable; the next two then remove ledges and spots
            // without headroom. Run last, the first could bring back what the others removed.
            rcFilterLowHangingWalkableObstacles(&ctx, tcfg.walkableClimb, *solid);
            rcFilterLedgeSpans(&ctx, tcfg.walkableHeight, tcfg.walkableClimb, *solid);
            rcFilterWalkableLowHeightSpans(&ctx, tcfg.walkableHeight, *solid);

            std::unique_ptr<rcCompactHeightfield, RecastFree> chf(rcAllocCompactHeightfield());
            if (!chf || !rcBuildCompactHeightfield(&ctx, tcfg.walkableHeight, tcfg.walkableClimb, *solid, *chf))
                throw std::runtime_error("could not build the compact navigation heightfield");
            // Walkable ground is shrunk by the agent's radius, so later queries can treat the
            // agent as a point.
            if (!rcErodeWalkableArea(&ctx, tcfg.walkableRadius, *chf)) throw std::runtime_error("could not erode the walkable area");
            std::unique_ptr<rcHeightfieldLayerSet, RecastFree> lset(rcAllocHeightfieldLayerSet());
            if (!lset || !rcBuildHeightfieldLayers(&ctx, *chf, tcfg.borderSize, tcfg.walkableHeight, *lset))
                throw std::runtime_error("could not build the navigation layers");

            // Floors beyond the fourth in one tile are left out, in the order Recast lists them.
            for (int i = 0; i < std::min(lset->nlayers, kLayersPerTile); ++i) {
                const rcHeightfieldLayer& layer = lset->layers[i];
                dtTileCacheLayerHeader header{};
                header.magic = DT_TILECACHE_MAGIC;
                header.version = DT_TILECACHE_VERSION;
                header.tx = x;
                header.ty = y;
                // Tile position and layer index together identify a layer; the cache refuses a
                // second one with the same three numbers.
                header.tlayer = i;
                dtVcopy(header.bmin, layer.bmin);
                dtVcopy(header.bmax, layer.bmax);
                header.width = static_cast<unsigned char>(layer.width);
                header.height = static_cast<unsigned char>(layer.height);
                header.minx = static_cast<unsigned char>(layer.minx);
                header.maxx = static_cast<unsigned char>(layer.maxx);
                header.miny = static_cast<unsigned char>(layer.miny);
                header.maxy = static_cast<unsigned char>(layer.maxy);
                header.hmin = static_cast<unsigned short>(layer.hmin);
                header.hmax = static_cast<unsigned short>(layer.hmax);
                unsigned char* data = nullptr;
                int dataSize = 0;
                if (dtStatusFailed(dtBuildTileCacheLayer(&comp, &header, layer.heights, layer.areas, layer.cons, &data, &dataSize)))
                    throw std::runtime_error("could not store a navigation layer");
                // Detour allocated the buffer, so it is copied into mLayers and then returned
                // through dtFree.
                mesh->mLayers.emplace_back(data, data + dataSize);
                dtFree(data);
            }
        }
    }
    // Reached when slope, headroom and erosion leave nothing to stand on in any tile.
    if (mesh->mLayers.empty()) throw std::invalid_argument("the triangles hold no walkable surface");
    mesh->assemble();
    return mesh;
}

// Turns parameters and stored layers into a live mesh. Both parameter sets and mLayers must be
// filled and checked beforehand, and it is meant to run once per object.
void NavMesh::assemble() {
    mCache = dtAllocTileCache();
    mNav = dtAllocNavMesh();
    mQuery = dtAllocNavMeshQuery();
    if (!mCache || !mNav || !mQuery) throw std::runtime_error("out of memory for the navigation mesh");
    if (dtStatusFailed(mCache->init(&mCacheParams, &mImpl->alloc, &mImpl->compressor, &mImpl->process)))
        throw std::runtime_error("could not set up the navigation tile cache");
    if (dtStatusFailed(mNav->init(&mNavParams))) throw std::runtime_error("could not set up the navigation mesh");
    std::set<std::pair<int, int>> cells;
    for (const auto& layer : mLayers) {
        // The cache gets its own copy, made with Detour's allocator because the flag below tells
        // the cache to free it. mLayers keeps the original for dump.
        auto* copy = static_cast<unsigned char*>(dtAlloc(layer.size(), DT_ALLOC_PERM));
        if (!copy) throw std::runtime_error("out of memory for the navigation mesh");
        std::memcpy(copy, layer.data(), layer.size());
        dtCompressedTileRef ref = 0;
        if (dtStatusFailed(mCache->addTile(copy, static_cast<int>(layer.size()), DT_COMPRESSEDTILE_FREE_DATA, &ref))) {
            // Ownership passes only on success, so a refused copy must be freed here.
            dtFree(copy);
            throw std::runtime_error("navigation layer could not be added (duplicate or too many layers)");
        }
        dtTileCacheLayerHeader h;
        std::memcpy(&h, layer.data(), sizeof h);
        // A set, because the build call handles all layers of a cell at once; a cell with 3 layers
        // would otherwise be built 3 times. It runs after every layer has been added.
        cells.emplace(h.tx, h.ty);
    }
    for (const auto& [tx, ty] : cells)
        if (dtStatusFailed(mCache->buildNavMeshTilesAt(tx, ty, mNav))) throw std::runtime_error("could not build a navigation tile");
    if (dtStatusFailed(mQuery->init(mNav, kQueryNodes))) throw std::runtime_error("could not set up the navigation query");
}

// Writes a fixed part of 116 bytes, then each layer with its length in front. load reads the same
// fields in the same order, so the two must change together, along with kBlobVersion. Obstacles
// are not part of the blob.
std::vector<uint8_t> NavMesh::dump() const {
    Writer w;
    w.u32(kBlobMagic);
    w.u32(kBlobVersion);
    for (float v : mBMin) w.f32(v);
    for (float v : mBMax) w.f32(v);
    const dtTileCacheParams& tc = mCacheParams;
    for (float v : tc.orig) w.f32(v);
    w.f32(tc.cs);
    w.f32(tc.ch);
    w.i32(tc.width);
    w.i32(tc.height);
    w.f32(tc.walkableHeight);
    w.f32(tc.walkableRadius);
    w.f32(tc.walkableClimb);
    w.f32(tc.maxSimplificationError);
    w.i32(tc.maxTiles);
    w.i32(tc.maxObstacles);
    for (float v : mNavParams.orig) w.f32(v);
    w.f32(mNavParams.tileWidth);
    w.f32(mNavParams.tileHeight);
    w.i32(mNavParams.maxTiles);
    w.i32(mNavParams.maxPolys);
    w.u32(static_cast<uint32_t>(mLayers.size()));
    for (const auto& layer : mLayers) {
        w.u32(static_cast<uint32_t>(layer.size()));
        w.bytes(layer);
    }
    return w.take();
}

// Reads what dump wrote and checks the values before Detour gets them. The parameters are checked
// first because the layer checks rely on them.
std::unique_ptr<NavMesh> NavMesh::load(const uint8_t* data, size_t size) {
    if (!data || size == 0) throw std::invalid_argument("navigation blob is empty");
    Reader r(data, size);
    if (r.u32() != kBlobMagic) throw std::runtime_error("not a navigation blob");
    const uint32_t version = r.u32();
    if (version != kBlobVersion) throw std::runtime_error("unsupported navigation blob version " + std::to_string(version));
    auto mesh = std::unique_ptr<NavMesh>(new NavMesh());
    for (float& v : mesh->mBMin) v = r.f32();
    for (float& v : mesh->mBMax) v = r.f32();
    dtTileCacheParams& tc = mesh->mCacheParams;
    for (float& v : tc.orig) v = r.f32();
    tc.cs = r.f32();
    tc.ch = r.f32();
    tc.width = r.i32();
    tc.height = r.i32();
    tc.walkableHeight = r.f32();
    tc.walkableRadius = r.f32();
    tc.walkableClimb = r.f32();
    tc.maxSimplificationError = r.f32();
    tc.maxTiles = r.i32();
    tc.maxObstacles = r.i32();
    dtNavMeshParams& np = mesh->mNavParams;
    for (float& v : np.orig) v = r.f32();
    np.tileWidth = r.f32();
    np.tileHeight = r.f32();
    np.maxTiles = r.i32();
    np.maxPolys = r.i32();

    for (float v : {mesh->mBMin[0], mesh->mBMin[1], mesh->mBMin[2], mesh->mBMax[0], mesh->mBMax[1], mesh->mBMax[2], tc.orig[0],
                    tc.orig[1], tc.orig[2], tc.walkableHeight, tc.walkableRadius, tc.walkableClimb, tc.maxSimplificationError,
                    np.orig[0], np.orig[1], np.orig[2]})
        if (!std::isfinite(v)) throw std::runtime_error("navigation blob holds a value that is not a finite number");
    if (!finitePositive(tc.cs) || !finitePositive(tc.ch) || !finitePositive(np.tileWidth) || !finitePositive(np.tileHeight))
        throw std::runtime_error("navigation blob holds a bad cell or tile size");
    // The same ceiling as in build: a layer header has one byte for each dimension.
    if (tc.width < 1 || tc.width > 255 || tc.height < 1 || tc.height > 255)
        throw std::runtime_error("navigation blob holds a bad layer size");
    // The tile ceiling, 16384, is the most build can produce: 4096 grid tiles with 4 layers each.
    if (tc.maxTiles < 1 || tc.maxTiles > (1 << 14) || tc.maxObstacles < 1 || tc.maxObstacles > 65536)
        throw std::runtime_error("navigation blob holds bad limits");
    if (np.maxTiles < 1 || np.maxPolys < 1 || bitsFor(np.maxTiles) + bitsFor(np.maxPolys) > 22)
        throw std::runtime_error("navigation blob holds bad mesh limits");

    const uint32_t count = r.u32();
    // The cache has only maxTiles slots, so a larger count could not be added anyway.
    if (count == 0 || count > static_cast<uint32_t>(tc.maxTiles)) throw std::runtime_error("navigation blob holds a bad layer count");
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t n = r.u32();
        if (n > r.remaining()) throw std::runtime_error("navigation blob is truncated");
        mesh->mLayers.push_back(r.bytes(n));
        checkLayer(mesh->mLayers.back(), tc);
    }
    mesh->assemble();
    return mesh;
}

bool NavMesh::nearest(const float* centre, const float* halfExt, float* out, dtPolyRef* refOut) const {
    dtPolyRef ref = 0;
    float pt[3];
    // Detour reports success with a reference of 0 when the box holds no polygon, so both have to
    // be tested. The outputs are written only after a hit.
    if (dtStatusFailed(mQuery->findNearestPoly(centre, halfExt, &mFilter, &ref, pt)) || ref == 0) return false;
    dtVcopy(out, pt);
    if (refOut) *refOut = ref;
    return true;
}

dtStatus NavMesh::raycast(const float* from, const float* to, float* distance) const {
    dtPolyRef ref = 0;
    float start[3];
    // The start is moved onto the mesh first, because the ray needs a polygon to begin in. Only
    // the start is moved; the target is used as given.
    if (!nearest(from, mPathExt, start, &ref)) return DT_FAILURE | DT_INVALID_PARAM;
    float t = 0, normal[3];
    dtPolyRef path[kMaxPathPolys];
    int npath = 0;
    const dtStatus status = mQuery->raycast(ref, start, to, &mFilter, &t, normal, path, &npath, kMaxPathPolys);
    if (status == DT_SUCCESS) {
        // Detour gives t as a fraction of the way and a huge value when nothing was hit. With 10
        // units between the points, t = 0.4 gives 4 and an open line gives 10. The length is
        // measured from the moved start, not from the caller's point.
        const float length = dtVdist(start, to);
        *distance = t >= 1.0f ? length : t * length;
    }
    return status;
}

// Finds a corridor of polygons between the two points, then pulls it tight into corner points. No
// polygon near either end, or no corridor, gives a result with no points.
PathResult NavMesh::straightPath(const float* from, const float* to, float* out, int maxPoints) const {
    PathResult result;
    if (maxPoints <= 0 || !out) return result;
    float start[3], end[3];
    dtPolyRef sref = 0, eref = 0;
    if (!nearest(from, mPathExt, start, &sref) || !nearest(to, mPathExt, end, &eref)) return result;
    dtPolyRef polys[kMaxPathPolys];
    int npolys = 0;
    const dtStatus status = mQuery->findPath(sref, eref, start, end, &mFilter, polys, &npolys, kMaxPathPolys);
    if (dtStatusFailed(status) || npolys == 0) return result;
    // The route is partial when Detour says so or when the corridor stops short of the target's
    // polygon.
    result.partial = dtStatusDetail(status, DT_PARTIAL_RESULT) || polys[npolys - 1] != eref;
    // The target lies outside a partial corridor, so the end is moved to the nearest point of the
    // last polygon reached.
    if (polys[npolys - 1] != eref) mQuery->closestPointOnPoly(polys[npolys - 1], end, end, nullptr);
    int n = 0;
    // A route with more corners than maxPoints still counts as success and is cut off, so the last
    // point need not be the end.
    if (dtStatusFailed(mQuery->findStraightPath(start, end, polys, npolys, out, nullptr, nullptr, &n, maxPoints))) return result;
    result.points = std::clamp(n, 0, maxPoints);
    return result;
}

void NavMesh::bounds(float* bmin, float* bmax) const {
    // The box of all input vertices, walkable or not, so it can be larger than the usable surface.
    dtVcopy(bmin, mBMin);
    dtVcopy(bmax, mBMax);
}

uint32_t NavMesh::addObstacle(const float* pos, float radius, float height, int updates) {
    if (!std::isfinite(radius) || !std::isfinite(height) || radius <= 0 || height <= 0) return 0;
    dtObstacleRef ref = 0;
    // Only queues the change; the mesh is altered by later cache updates. A result of 0 means bad
    // sizes or a refusal by the cache, for instance when its obstacle slots are used up.
    if (dtStatusFailed(mCache->addObstacle(pos, radius, height, &ref))) return 0;
    settle(updates);
    return ref;
}

bool NavMesh::removeObstacle(uint32_t id, int updates) {
    // A reference includes a salt, so the id of an obstacle removed earlier does not match a newer
    // one in the same slot.
    if (id == 0 || !mCache->getObstacleByRef(id)) return false;
    if (dtStatusFailed(mCache->removeObstacle(id))) return false;
    settle(updates);
    return true;
}

bool NavMesh::update(float dt) {
    bool done = false;
    // Sets done once no requests or tiles are waiting. Detour's tile cache ignores the time step,
    // which is why settle can pass 0.
    mCache->update(dt, mNav, &done);
    return done;
}

void NavMesh::settle(int rounds) {
    // Each cache round rebuilds at most one touched tile.
    for (int i = 0; i < rounds; ++i)
        if (update(0)) break;
}

} // namespace nex::nav
