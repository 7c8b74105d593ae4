// The stand-alone navigation-mesh entry points, called as the host calls them.
#include "nativeex/NativeEx.h"
#include "tests/nativeex/nav/NavTestMesh.h"

#include <gtest/gtest.h>

#include <DetourStatus.h>

#include <string>
#include <vector>

namespace {

// Fixed-point values carry 32 fraction bits, so 0.5 becomes 0x80000000. The cast cuts toward zero:
// whole metres and quarters convert exactly, while 0.2 loses a sliver. That is why the bounds
// below can be compared with EXPECT_EQ.
int64_t raw(double v) { return static_cast<int64_t>(v * 4294967296.0); }
double real(int64_t r) { return static_cast<double>(r) / 4294967296.0; }

// The host's default build record: radius, cell size, cell height, tile size.
NxNavBuildSetting setting(double radius, double cell, double cellH, double tile) {
    // The record is filled by position, not in parameter order: cell size and cell height come
    // first, the radius fourth and the tile size last. Swapping two entries still compiles, since
    // they are all 64-bit integers.
    return NxNavBuildSetting{raw(cell), raw(cellH), 0x200000000, raw(radius), 0xE6666600, 0x2D00000000, 0x800000000,
                             0x1400000000, 0xC00000000, 0x14CCCCC00, 0x600000000, 0x600000000, 0x100000000, raw(tile)};
}

struct RawMesh {
    std::vector<int64_t> verts;
    std::vector<int32_t> tris;
    int32_t nvert() const { return static_cast<int32_t>(verts.size() / 3); }
    int32_t ntri() const { return static_cast<int32_t>(tris.size() / 3); }
};

RawMesh rawFloor() {
    const auto m = navtest::floorWithHole();
    RawMesh r;
    for (float v : m.verts) r.verts.push_back(raw(v));
    r.tris.assign(m.tris.begin(), m.tris.end());
    return r;
}

// The handle returned has to be given back with dispose. The triangle soup dies on return, so the
// tests rely on the mesh not pointing into it.
void* buildFloor() {
    const RawMesh m = rawFloor();
    const NxNavBuildSetting s = setting(0.5, 0.25, 0.2, 8);
    return build(m.verts.data(), m.nvert(), m.tris.data(), m.ntri(), &s);
}

NxFVector3 at(double x, double y, double z) { return {raw(x), raw(y), raw(z)}; }

} // namespace

TEST(NavEntry, BuildFindPathAndDispose) {
    void* mesh = buildFloor();
    ASSERT_NE(mesh, nullptr) << nx_last_error();
    const NxFVector3 from = at(2, 0, 10), to = at(18, 0, 10);
    int64_t path[1024] = {};
    // The capacity counts 64-bit values but the result counts points, so n points fill path[0] to
    // path[3n - 1]; 1024 values hold at most 341 points.
    const int32_t n = findStraightPath(mesh, &from, &to, path, 1024);
    // The straight line at z = 10 runs into the hole, so the route needs at least one corner
    // between its two ends.
    ASSERT_GE(n, 3);
    EXPECT_NEAR(real(path[0]), 2, 0.3);
    EXPECT_NEAR(real(path[(n - 1) * 3]), 18, 0.3);
    for (int i = n * 3; i < 1024; ++i) ASSERT_EQ(path[i], 0) << i;
    EXPECT_EQ(dispose(mesh), 1);
    // A second dispose must be reported as 0 with a message, and a query on the dead handle must
    // find no path.
    EXPECT_EQ(dispose(mesh), 0);
    EXPECT_NE(std::string(nx_last_error()).find("not a live mesh"), std::string::npos);
    EXPECT_EQ(findStraightPath(mesh, &from, &to, path, 1024), 0);
}

TEST(NavEntry, StraightPathHonoursTheCapacityInValues) {
    void* mesh = buildFloor();
    ASSERT_NE(mesh, nullptr);
    const NxFVector3 from = at(2, 0, 10), to = at(18, 0, 10);
    // The full route has at least three points, so the capacity is what limits each case: 0 and 2
    // give no point, 3 gives one, 7 and 8 give two. A point is written whole or not at all.
    for (int32_t capacity : {0, 2, 3, 7, 8}) {
        int64_t path[16];
        for (auto& v : path) v = -1;
        const int32_t n = findStraightPath(mesh, &from, &to, path, capacity);
        EXPECT_EQ(n, capacity / 3) << capacity;
        for (int i = n * 3; i < 16; ++i) EXPECT_EQ(path[i], -1) << "capacity " << capacity << " index " << i;
    }
    dispose(mesh);
}

TEST(NavEntry, RaycastReportsDistanceWithPlainSuccess) {
    void* mesh = buildFloor();
    ASSERT_NE(mesh, nullptr);
    const NxFVector3 a = at(2, 0, 2), b = at(6, 0, 2);
    int64_t d = 0;
    // Comparing with DT_SUCCESS itself, not through dtStatusSucceed, also demands that no detail
    // bits are set in the status.
    EXPECT_EQ(doRaycast(mesh, &a, &b, &d), DT_SUCCESS);
    EXPECT_NEAR(real(d), 4.0, 0.05);
    const NxFVector3 from = at(2, 0, 10), to = at(18, 0, 10);
    EXPECT_EQ(doRaycast(mesh, &from, &to, &d), DT_SUCCESS);
    // The hole starts at x = 8 and the mesh keeps 0.5 m clear of it, so the ray from x = 2 runs
    // 5.5 m; the slack covers the 0.25 m cells.
    EXPECT_NEAR(real(d), 5.5, 0.4);
    const NxFVector3 off = at(-40, 0, -40);
    // A marker value shows that a failed cast leaves the output alone.
    d = 12345;
    EXPECT_TRUE(dtStatusFailed(doRaycast(mesh, &off, &b, &d)));
    EXPECT_EQ(d, 12345);
    EXPECT_TRUE(dtStatusFailed(doRaycast(nullptr, &a, &b, &d)));
    dispose(mesh);
}

TEST(NavEntry, NearestPointAndBounds) {
    void* mesh = buildFloor();
    ASSERT_NE(mesh, nullptr);
    // The search reaches 4 m sideways and 1 m up or down. The point at x = -2 is within reach of
    // the floor's edge, the one at x = -30 is not.
    const NxFVector3 ext = {0x400000000, 0x100000000, 0x400000000};
    const NxFVector3 beside = at(-2, 0, 10);
    NxFVector3 out{};
    EXPECT_EQ(getNearestPos(mesh, &beside, &out, &ext), 1);
    EXPECT_GE(real(out.X), 0.0);
    EXPECT_NEAR(real(out.Z), 10.0, 0.5);
    const NxFVector3 far = at(-30, 0, 10);
    NxFVector3 none{};
    EXPECT_EQ(getNearestPos(mesh, &far, &none, &ext), 0);
    EXPECT_EQ(none.X, 0);
    NxFVector3 lo{}, hi{};
    EXPECT_EQ(getBounds(mesh, &lo, &hi), 1);
    EXPECT_EQ(lo.X, 0);
    // 34 is the island's far edge in the input triangles, so the bounds are not shrunk by the
    // agent radius.
    EXPECT_EQ(hi.X, raw(34));
    EXPECT_EQ(hi.Z, raw(20));
    EXPECT_EQ(getBounds(mesh, nullptr, &hi), 0);
    dispose(mesh);
}

TEST(NavEntry, DumpLoadRoundTripAndTruncatedBlobs) {
    void* mesh = buildFloor();
    ASSERT_NE(mesh, nullptr);
    // A null buffer of size 0 asks only for the size, which a caller needs before it can allocate.
    const int32_t size = dump(mesh, nullptr, 0);
    ASSERT_GT(size, 100);
    std::vector<uint8_t> small(10, 0xAB);
    EXPECT_EQ(dump(mesh, small.data(), 10), size);
    EXPECT_EQ(small, std::vector<uint8_t>(10, 0xAB)); // too small: nothing written
    std::vector<uint8_t> blob(static_cast<size_t>(size));
    ASSERT_EQ(dump(mesh, blob.data(), size), size);
    void* copy = load(blob.data(), size);
    ASSERT_NE(copy, nullptr) << nx_last_error();
    std::vector<uint8_t> again(static_cast<size_t>(size));
    EXPECT_EQ(dump(copy, again.data(), size), size);
    EXPECT_EQ(again, blob);
    for (int32_t cut : {1, 7, 64, size / 3, size - 1}) {
        EXPECT_EQ(load(blob.data(), cut), nullptr) << cut;
        EXPECT_NE(std::string(nx_last_error()), "");
    }
    EXPECT_EQ(load(blob.data(), 0), nullptr);
    EXPECT_EQ(load(nullptr, size), nullptr);
    // Bytes 0 to 3 hold the magic and the version follows, so this changes its low byte.
    blob[4] = 9; // version
    EXPECT_EQ(load(blob.data(), size), nullptr);
    EXPECT_NE(std::string(nx_last_error()).find("version"), std::string::npos);
    dispose(copy);
    dispose(mesh);
}

TEST(NavEntry, BuildRefusesBadInput) {
    RawMesh m = rawFloor();
    const NxNavBuildSetting s = setting(0.5, 0.25, 0.2, 8);
    EXPECT_EQ(build(m.verts.data(), m.nvert(), m.tris.data(), m.ntri(), nullptr), nullptr);
    EXPECT_EQ(build(nullptr, m.nvert(), m.tris.data(), m.ntri(), &s), nullptr);
    EXPECT_EQ(build(m.verts.data(), -3, m.tris.data(), m.ntri(), &s), nullptr);
    // This is the middle corner of the second triangle; it now names a vertex beyond the array.
    m.tris[4] = m.nvert() + 5;
    EXPECT_EQ(build(m.verts.data(), m.nvert(), m.tris.data(), m.ntri(), &s), nullptr);
    EXPECT_NE(std::string(nx_last_error()).find("index"), std::string::npos);
    const NxNavBuildSetting zero{};
    RawMesh ok = rawFloor();
    EXPECT_EQ(build(ok.verts.data(), ok.nvert(), ok.tris.data(), ok.ntri(), &zero), nullptr);
}

TEST(NavEntry, BuildSimpleMakesAUsableMesh) {
    const RawMesh m = rawFloor();
    const int64_t radius = raw(0.5), hel = raw(2), tile = raw(10), cell = raw(0.3);
    void* mesh = buildSimple(m.verts.data(), m.nvert(), m.tris.data(), m.ntri(), &radius, &hel, &tile, &cell);
    ASSERT_NE(mesh, nullptr) << nx_last_error();
    const NxFVector3 from = at(2, 0, 2), to = at(18, 0, 18);
    int64_t path[30] = {};
    // Thirty values leave room for ten points, and a start and an end need two.
    EXPECT_GE(findStraightPath(mesh, &from, &to, path, 30), 2);
    dispose(mesh);
}
