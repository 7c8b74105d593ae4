/*
 * Tests the navigation mesh class directly, in floats and without the C entry points. Nearly every
 * test builds the shared floor, whose hole and island make the expected routes, ray lengths and
 * bounds easy to work out by hand, then queries it. The blob tests dump such a mesh and load it
 * back whole, cut short or altered, where a refusal is an exception. Results are compared with a
 * slack of a cell or two, because the mesh is made from a grid of 0.25 m cells.
 */
#include "nativeex/nav/NavMesh.h"

#include <DetourTileCacheBuilder.h>
#include "tests/nativeex/nav/NavTestMesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

using nex::nav::BuildSettings;
using nex::nav::NavMesh;

namespace {

// A tile size of 0 asks for a single tile over the whole mesh. At the default of 8 m and 0.25 m
// cells, a tile is 32 cells wide.
BuildSettings testSettings(float tileSize = 8.0f) {
    BuildSettings s;
    s.cellSize = 0.25f;
    s.cellHeight = 0.2f;
    s.agentRadius = 0.5f;
    s.tileSize = tileSize;
    return s;
}

std::unique_ptr<NavMesh> buildFloor(float tileSize = 8.0f) {
    const auto m = navtest::floorWithHole();
    return NavMesh::build(m.verts.data(), m.nverts(), m.tris.data(), m.ntris(), testSettings(tileSize));
}

// Walks each segment of a path in small steps and fails when one enters the hole.
void expectAvoidsHole(const float* pts, int n) {
    // n points make n - 1 segments; writing the test as i + 1 < n also keeps an empty or one-point
    // path from being read.
    for (int i = 0; i + 1 < n; ++i) {
        const float* a = pts + i * 3;
        const float* b = pts + (i + 1) * 3;
        // 51 samples include both ends, so even a 16 m segment is checked about every 0.32 m.
        for (int k = 0; k <= 50; ++k) {
            const float t = k / 50.0f;
            const float x = a[0] + (b[0] - a[0]) * t, z = a[2] + (b[2] - a[2]) * t;
            // The margin shrinks the hole by 5 cm on each side, so a path that only touches the
            // rim passes.
            EXPECT_FALSE(navtest::inHole(x, z, 0.05f)) << "segment " << i << " enters the hole at " << x << "," << z;
        }
    }
}

float pathLength(const float* pts, int n) {
    float len = 0;
    // Offsets 3 and 5 against 0 and 2 are x and z; height is left out, so this is the length seen
    // from above.
    for (int i = 0; i + 1 < n; ++i) len += std::hypot(pts[i * 3 + 3] - pts[i * 3], pts[i * 3 + 5] - pts[i * 3 + 2]);
    return len;
}

} // namespace

TEST(NavMesh, PathGoesAroundTheHole) {
    auto mesh = buildFloor();
    const float from[3] = {2, 0, 10}, to[3] = {18, 0, 10};
    float pts[3 * 64];
    // Here the capacity counts points, so the buffer needs three floats for each of the 64.
    const auto r = mesh->straightPath(from, to, pts, 64);
    ASSERT_GE(r.points, 3);
    EXPECT_FALSE(r.partial);
    EXPECT_NEAR(pts[0], 2, 0.3);
    EXPECT_NEAR(pts[2], 10, 0.3);
    EXPECT_NEAR(pts[(r.points - 1) * 3], 18, 0.3);
    EXPECT_NEAR(pts[(r.points - 1) * 3 + 2], 10, 0.3);
    expectAvoidsHole(pts, r.points);
    // Around the 12 m long hole, never straight through: at least 2 * hypot(6, 6.5).
    EXPECT_GT(pathLength(pts, r.points), 17.0f);
}

TEST(NavMesh, PathWithOneTileOverTheWholeMesh) {
    auto mesh = buildFloor(0.0f);
    const float from[3] = {2, 0, 10}, to[3] = {18, 0, 10};
    float pts[3 * 64];
    const auto r = mesh->straightPath(from, to, pts, 64);
    ASSERT_GE(r.points, 3);
    expectAvoidsHole(pts, r.points);
}

TEST(NavMesh, UnreachableIslandGivesPartialPath) {
    auto mesh = buildFloor();
    // The island begins at x = 30, ten metres beyond the floor's edge, so the target lies on the
    // mesh but no route links it to the start.
    const float from[3] = {2, 0, 10}, to[3] = {32, 0, 10};
    float pts[3 * 64];
    const auto r = mesh->straightPath(from, to, pts, 64);
    ASSERT_GE(r.points, 1);
    EXPECT_TRUE(r.partial);
    EXPECT_LT(pts[(r.points - 1) * 3], 20.5f); // stops on the start's floor
}

TEST(NavMesh, TargetFarOffTheMeshGivesNoPath) {
    auto mesh = buildFloor();
    const float from[3] = {2, 0, 10}, to[3] = {100, 0, 100};
    float pts[3 * 8];
    EXPECT_EQ(mesh->straightPath(from, to, pts, 8).points, 0);
    // This start has a good x and z but is 30 m above the floor, so height must count in the
    // search too.
    const float offStart[3] = {2, 30, 10};
    EXPECT_EQ(mesh->straightPath(offStart, from, pts, 8).points, 0);
}

TEST(NavMesh, StraightPathNeverExceedsCapacity) {
    auto mesh = buildFloor();
    const float from[3] = {2, 0, 10}, to[3] = {18, 0, 10};
    // Two points take floats 0 to 5; floats 6 to 11 are a guard zone that must keep the marker.
    float pts[3 * 3 + 3];
    for (float& v : pts) v = -777.0f;
    const auto r = mesh->straightPath(from, to, pts, 2);
    EXPECT_EQ(r.points, 2);
    for (int i = 6; i < 12; ++i) EXPECT_EQ(pts[i], -777.0f) << "wrote past capacity at " << i;
    EXPECT_EQ(mesh->straightPath(from, to, pts, 0).points, 0);
}

TEST(NavMesh, NearestPointOffTheMesh) {
    auto mesh = buildFloor();
    const float ext[3] = {4, 1, 4};
    const float beside[3] = {-2, 0, 10};
    float out[3];
    ASSERT_TRUE(mesh->nearest(beside, ext, out));
    EXPECT_GE(out[0], 0.0f);
    // The walkable area begins about one agent radius, 0.5 m, inside the edge at x = 0, so the
    // nearest point lies a little above that.
    EXPECT_LT(out[0], 1.5f);
    EXPECT_NEAR(out[2], 10, 0.5);
    const float farAway[3] = {-20, 0, 10};
    EXPECT_FALSE(mesh->nearest(farAway, ext, out));
    const float above[3] = {5, 5, 5};
    EXPECT_FALSE(mesh->nearest(above, ext, out)); // the box reaches only 1 m down
}

TEST(NavMesh, RaycastStopsAtTheHoleAndCrossesOpenFloor) {
    auto mesh = buildFloor();
    const float from[3] = {2, 0, 10}, to[3] = {18, 0, 10};
    float d = -1;
    EXPECT_EQ(mesh->raycast(from, to, &d), DT_SUCCESS);
    // The wall is the hole's edge less the agent radius, 8 - 0.5 - 2 = 5.5 m away.
    EXPECT_NEAR(d, 5.5f, 0.4f);
    // At z = 2 the ray passes beside the hole, which starts at z = 4, so it covers the whole 4 m.
    const float a[3] = {2, 0, 2}, b[3] = {6, 0, 2};
    EXPECT_EQ(mesh->raycast(a, b, &d), DT_SUCCESS);
    EXPECT_NEAR(d, 4.0f, 0.05f);
    const float off[3] = {-50, 0, -50};
    d = -1;
    EXPECT_TRUE(dtStatusFailed(mesh->raycast(off, b, &d)));
    EXPECT_EQ(d, -1);
}

TEST(NavMesh, BoundsCoverTheInputMesh) {
    auto mesh = buildFloor();
    float lo[3], hi[3];
    mesh->bounds(lo, hi);
    EXPECT_FLOAT_EQ(lo[0], 0);
    EXPECT_FLOAT_EQ(lo[2], 0);
    EXPECT_FLOAT_EQ(hi[0], 34);
    EXPECT_FLOAT_EQ(hi[2], 20);
}

TEST(NavMesh, BlobRoundTrip) {
    auto mesh = buildFloor();
    const auto blob = mesh->dump();
    auto loaded = NavMesh::load(blob.data(), blob.size());
    // Dumping the loaded mesh must give the same bytes, so a load may neither lose nor reorder
    // anything that is saved.
    EXPECT_EQ(loaded->dump(), blob);
    const float from[3] = {2, 0, 10}, to[3] = {18, 0, 10};
    float a[3 * 64], b[3 * 64];
    const auto ra = mesh->straightPath(from, to, a, 64);
    const auto rb = loaded->straightPath(from, to, b, 64);
    ASSERT_EQ(ra.points, rb.points);
    // Paths from equal meshes must agree bit for bit; the point counts were asserted first so that
    // one length serves both buffers.
    EXPECT_EQ(0, std::memcmp(a, b, sizeof(float) * 3 * ra.points));
}

TEST(NavMesh, TruncatedBlobIsRefused) {
    auto mesh = buildFloor();
    const auto blob = mesh->dump();
    // The cuts fall inside the magic, after it, after the version, further along the fixed header,
    // just before the first layer's bytes at 120, and within the layers.
    for (size_t cut : {size_t(1), size_t(4), size_t(8), size_t(40), size_t(100), size_t(120), blob.size() / 2, blob.size() - 1}) {
        EXPECT_ANY_THROW(NavMesh::load(blob.data(), cut)) << "cut at " << cut;
    }
    // Null or empty input is the caller's mistake and has its own exception type, apart from the
    // runtime_error that bad contents raise below.
    EXPECT_THROW(NavMesh::load(blob.data(), 0), std::invalid_argument);
    EXPECT_THROW(NavMesh::load(nullptr, 10), std::invalid_argument);
}

TEST(NavMesh, MalformedBlobIsRefused) {
    auto mesh = buildFloor();
    const auto good = mesh->dump();
    struct Case {
        const char* what;
        size_t offset;
        uint32_t value;
    };
    // Offsets into the fixed header: magic 0, version 4, bounds 8..31, cache params from 32.
    const Case cases[] = {
        {"magic", 0, 0x12345678},
        {"version", 4, 2},
        {"cell size", 44, 0},
        {"layer width", 52, 300},
        {"max tiles", 76, 0x7fffffff},
        {"layer count", 112, 100000},
        {"first layer size", 116, 0xfffffff0},
        {"first layer size short", 116, 8},
    };
    // Each case changes one four-byte field of a fresh copy, so a refusal can come from that field
    // alone. The two layer sizes try both ends: 0xfffffff0 would wrap if added to an offset in 32
    // bits, and 8 is too short for a layer header.
    for (const auto& c : cases) {
        auto bad = good;
        std::memcpy(bad.data() + c.offset, &c.value, 4);
        EXPECT_THROW(NavMesh::load(bad.data(), bad.size()), std::runtime_error) << c.what;
    }
    // A layer whose header claims a bigger grid than its bytes hold.
    auto bad = good;
    // The first layer follows its own four-byte size at offset 116.
    const size_t layerStart = 120;
    dtTileCacheLayerHeader h;
    std::memcpy(&h, bad.data() + layerStart, sizeof h);
    h.maxx = 250;
    std::memcpy(bad.data() + layerStart, &h, sizeof h);
    EXPECT_THROW(NavMesh::load(bad.data(), bad.size()), std::runtime_error);
}

TEST(NavMesh, DamagedBlobsLoadOrFailButNeverBreak) {
    auto mesh = buildFloor();
    const auto good = mesh->dump();
    // A fixed seed gives the same damage on every run, so a failing round can be repeated.
    uint32_t seed = 7;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after a short cycle, so the lowest eight are
        // dropped.
        return seed >> 8;
    };
    int loaded = 0, refused = 0;
    // Rounds damage one to four bytes in turn. The assignment evaluates its right side first, so
    // each value is drawn before its position; changing that order changes the whole sequence.
    for (int round = 0; round < 150; ++round) {
        auto bad = good;
        // A few bytes anywhere: header, layer headers or the layer grids themselves.
        for (int k = 0; k < 1 + round % 4; ++k) bad[next() % bad.size()] = static_cast<uint8_t>(next());
        try {
            auto m = NavMesh::load(bad.data(), bad.size());
            const float from[3] = {2, 0, 10}, to[3] = {18, 0, 10};
            float pts[3 * 16];
            // A blob that loads in spite of the damage must also survive a query, not just the
            // parsing.
            EXPECT_LE(m->straightPath(from, to, pts, 16).points, 16);
            ++loaded;
        } catch (const std::exception&) {
            ++refused;
        }
    }
    EXPECT_EQ(loaded + refused, 150);
    EXPECT_GT(loaded, 0); // damage inside the grids still gives a (different) mesh
}

TEST(NavMesh, ObstacleBlocksAndIsRemoved) {
    auto mesh = buildFloor();
    const float a[3] = {2, 0, 2}, b[3] = {7, 0, 2};
    float d = 0;
    ASSERT_EQ(mesh->raycast(a, b, &d), DT_SUCCESS);
    EXPECT_NEAR(d, 5.0f, 0.05f);
    const float at[3] = {5, 0, 2};
    // The last argument lets the change be carved in before the call returns; the raycast right
    // after depends on it.
    const uint32_t id = mesh->addObstacle(at, 1.0f, 2.0f, 16);
    ASSERT_NE(id, 0u);
    ASSERT_EQ(mesh->raycast(a, b, &d), DT_SUCCESS);
    // The obstacle's near side is at x = 5 - 1 = 4, 2 m from the start; the rest is slack for the
    // cells.
    EXPECT_LT(d, 2.6f);
    EXPECT_TRUE(mesh->removeObstacle(id, 16));
    // An id is good for one removal.
    EXPECT_FALSE(mesh->removeObstacle(id, 16));
    ASSERT_EQ(mesh->raycast(a, b, &d), DT_SUCCESS);
    EXPECT_NEAR(d, 5.0f, 0.05f);
    EXPECT_EQ(mesh->addObstacle(at, -1.0f, 2.0f, 1), 0u);
}

TEST(NavMesh, BadBuildInputIsRefused) {
    auto m = navtest::floorWithHole();
    // Valid indices end at nverts() - 1, so this is the smallest one that must be refused.
    m.tris[5] = m.nverts();
    EXPECT_THROW(NavMesh::build(m.verts.data(), m.nverts(), m.tris.data(), m.ntris(), testSettings()), std::invalid_argument);
    auto ok = navtest::floorWithHole();
    BuildSettings s = testSettings();
    s.cellSize = 0;
    EXPECT_THROW(NavMesh::build(ok.verts.data(), ok.nverts(), ok.tris.data(), ok.ntris(), s), std::invalid_argument);
    EXPECT_THROW(NavMesh::build(ok.verts.data(), 0, ok.tris.data(), 0, testSettings()), std::invalid_argument);
    // A vertical wall only: nothing to walk on.
    const float wall[] = {0, 0, 0, 0, 5, 0, 5, 5, 0};
    // All three corners have z = 0, so the triangle stands upright. The input is well formed, yet
    // a mesh without walkable ground counts as bad input.
    const int tri[] = {0, 1, 2};
    EXPECT_THROW(NavMesh::build(wall, 3, tri, 1, testSettings()), std::invalid_argument);
}
