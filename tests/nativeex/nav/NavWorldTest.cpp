// World navigation, obstacles and crowds through the C ABI.
#include "nativeex/NativeEx.h"
#include "tests/nativeex/nav/NavTestMesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

int64_t raw(double v) { return static_cast<int64_t>(v * 4294967296.0); }
double real(int64_t r) { return static_cast<double>(r) / 4294967296.0; }
NxFVector3 at(double x, double y, double z) { return {raw(x), raw(y), raw(z)}; }
// Search reach of 4 m sideways and 1 m up or down.
const NxFVector3 kExt = {0x400000000, 0x100000000, 0x400000000};

// Makes the blob with the stand-alone entry points, the way a host would prepare it before giving
// it to a world. The bytes are a full copy, so the mesh can be disposed before they are used.
std::vector<uint8_t> floorBlob() {
    const auto m = navtest::floorWithHole();
    std::vector<int64_t> verts;
    for (float v : m.verts) verts.push_back(raw(v));
    // Filled by position: cell size, cell height, then the agent radius in fourth place and the
    // tile size last.
    const NxNavBuildSetting s{raw(0.25), raw(0.2), 0x200000000, raw(0.5), 0xE6666600, 0x2D00000000, 0x800000000,
                              0x1400000000, 0xC00000000, 0x14CCCCC00, 0x600000000, 0x600000000, 0x100000000, raw(8)};
    void* mesh = build(verts.data(), m.nverts(), m.tris.data(), m.ntris(), &s);
    // ASSERT_NE returns without a value, so it cannot be used in a function that returns a vector.
    EXPECT_NE(mesh, nullptr) << nx_last_error();
    std::vector<uint8_t> blob(static_cast<size_t>(dump(mesh, nullptr, 0)));
    dump(mesh, blob.data(), static_cast<int32_t>(blob.size()));
    dispose(mesh);
    return blob;
}

// Gives each test its own world of depth 1 with the floor loaded, so obstacles and agents never
// carry over from one test to another.
class NavWorld : public ::testing::Test {
protected:
    void SetUp() override {
        // The world gets the address of step, not its value. As a member it outlives the world,
        // which TearDown destroys before the fixture goes away.
        world = entt_create_world(1, nullptr, &step, &step, nullptr, nullptr);
        ASSERT_NE(world, nullptr);
        blob = floorBlob();
        ASSERT_EQ(entt_build_nav(world, blob.data(), static_cast<int32_t>(blob.size())), 1) << nx_last_error();
    }
    void TearDown() override { nx_world_destroy(world); }
    void run(int n) {
        // A fatal failure here leaves only run(), not the test that called it.
        for (int i = 0; i < n; ++i) ASSERT_EQ(entt_update(world), 1) << nx_last_error();
    }
    NxFVector3 pos(uint32_t e) {
        // Starting from zero means that a lookup which writes nothing reads as the origin.
        NxFVector3 p{};
        entt_get_pos(world, e, &p);
        return p;
    }
    uint32_t unitAt(double x, double z) {
        const uint32_t e = entt_create_unit(world, 0);
        const NxFVector3 p = at(x, 0, z);
        entt_set_pos(world, e, &p);
        return e;
    }

    int64_t step = 0x0CCCCCCC;
    void* world = nullptr;
    std::vector<uint8_t> blob;
};

bool insideHole(const NxFVector3& p, double margin) { return navtest::inHole(real(p.X), real(p.Z), margin); }

} // namespace

TEST_F(NavWorld, FindPathGoesAroundTheHoleAndIsCutAtCapacity) {
    const NxFVector3 from = at(2, 0, 10), to = at(18, 0, 10);
    std::vector<int64_t> path(1024, 0);
    // Unlike findStraightPath, this returns the number of values, so n is a multiple of 3 and 9
    // means three points.
    const int32_t n = entt_find_path(world, 0, &from, &to, path.data(), 1024);
    ASSERT_GE(n, 9);
    EXPECT_EQ(n % 3, 0);
    for (int i = 0; i < n; i += 3) EXPECT_FALSE(navtest::inHole(real(path[i]), real(path[i + 2]), 0.05f));
    for (int i = n; i < 1024; ++i) ASSERT_EQ(path[i], 0);
    int64_t small[8];
    for (auto& v : small) v = -1;
    // Room for five values holds one whole point, so 3 comes back and the two spare places stay
    // untouched.
    EXPECT_EQ(entt_find_path(world, 0, &from, &to, small, 5), 3);
    for (int i = 3; i < 8; ++i) EXPECT_EQ(small[i], -1);
    EXPECT_EQ(entt_find_path(world, 1, &from, &to, small, 8), 0); // no such depth
}

TEST_F(NavWorld, UnreachableAndOffMeshTargets) {
    const NxFVector3 from = at(2, 0, 10), island = at(32, 0, 10), nowhere = at(200, 0, 200);
    int64_t path[96] = {};
    const int32_t n = entt_find_path(world, 0, &from, &island, path, 96);
    ASSERT_GE(n, 3);
    // The last point starts at n - 3, because n counts values.
    EXPECT_LT(real(path[n - 3]), 20.5); // stops at the edge of the start's floor
    EXPECT_EQ(entt_find_path(world, 0, &from, &nowhere, path, 96), 0);
}

TEST_F(NavWorld, NearestRaycastAndBounds) {
    const NxFVector3 beside = at(-2, 0, 5);
    NxFVector3 out{};
    EXPECT_EQ(entt_get_nearest_pos(world, 0, &beside, &out, &kExt), 1);
    EXPECT_GE(real(out.X), 0);
    // From x = -9 even the floor's edge is more than 4 m away.
    const NxFVector3 far = at(-9, 0, 5);
    EXPECT_EQ(entt_get_nearest_pos(world, 0, &far, &out, &kExt), 0);
    const NxFVector3 a = at(2, 0, 2), b = at(6, 0, 2);
    int64_t d = 0;
    // The world's version answers 1 for success, where the stand-alone doRaycast gives a Detour
    // status.
    EXPECT_EQ(entt_nav_raycast(world, 0, &a, &b, &d), 1);
    EXPECT_NEAR(real(d), 4, 0.05);
    NxFVector3 lo{}, hi{};
    EXPECT_EQ(entt_get_bounds(world, 0, &lo, &hi), 1);
    EXPECT_EQ(hi.X, raw(34));
}

TEST_F(NavWorld, ObstaclesBlockUntilRemoved) {
    const NxFVector3 a = at(2, 0, 2), b = at(7, 0, 2), o = at(5, 0, 2);
    const int64_t r = raw(1), h = raw(2);
    int64_t d = 0;
    // With 0 as the last argument the obstacle is only queued; its id is valid at once, but the
    // mesh changes in later updates.
    const uint32_t id = entt_add_obstacle(world, 0, &o, &r, &h, 0);
    ASSERT_NE(id, 0u) << nx_last_error();
    EXPECT_EQ(entt_nav_raycast(world, 0, &a, &b, &d), 1);
    EXPECT_NEAR(real(d), 5, 0.05); // not carved in yet
    run(8);                        // the world's updates carve it in
    EXPECT_EQ(entt_nav_raycast(world, 0, &a, &b, &d), 1);
    EXPECT_LT(real(d), 2.6);
    // With 16 the removal is carried out inside the call, so the next raycast sees open floor
    // without an update between them.
    EXPECT_EQ(entt_remove_obstacle(world, 0, id, 16), 1);
    EXPECT_EQ(entt_nav_raycast(world, 0, &a, &b, &d), 1);
    EXPECT_NEAR(real(d), 5, 0.05);
    EXPECT_EQ(entt_remove_obstacle(world, 0, id, 1), 0);
    const int64_t bad = 0;
    EXPECT_EQ(entt_add_obstacle(world, 0, &o, &bad, &h, 1), 0u);
}

TEST_F(NavWorld, PathGoesAroundATemporaryObstacle) {
    const NxFVector3 from = at(2, 0, 2), to = at(8, 0, 2), o = at(5, 0, 2);
    int64_t path[96] = {};
    // Six values are two points, the start and the end. This proves the way was clear before the
    // obstacle goes in.
    ASSERT_EQ(entt_find_path(world, 0, &from, &to, path, 96), 6); // open floor: straight
    const int64_t r = raw(1.2), h = raw(2);
    ASSERT_NE(entt_add_obstacle(world, 0, &o, &r, &h, 32), 0u);
    const int32_t n = entt_find_path(world, 0, &from, &to, path, 96);
    ASSERT_GE(n, 9);
    EXPECT_NEAR(real(path[n - 3]), 8, 0.3);
    // Corners alone could lie clear while the line between them cuts the obstacle, so 21 samples
    // of each segment are measured from its centre at (5, 2); 1.2 is its radius.
    for (int i = 0; i + 3 < n; i += 3)
        for (int k = 0; k <= 20; ++k) {
            const double t = k / 20.0;
            const double x = real(path[i]) + (real(path[i + 3]) - real(path[i])) * t;
            const double z = real(path[i + 2]) + (real(path[i + 5]) - real(path[i + 2])) * t;
            EXPECT_GT(std::hypot(x - 5, z - 2), 1.2) << "corner " << i / 3;
        }
}

TEST_F(NavWorld, NavigateToFollowsTheRoute) {
    const uint32_t e = unitAt(2, 10);
    const int64_t speed = raw(4);
    entt_set_speed(world, e, &speed);
    const NxFVector3 to = at(18, 0, 10);
    ASSERT_EQ(entt_navigate_to(world, e, &to), 1);
    // 200 steps of 0.05 s are ten seconds, enough for 40 m at speed 4, while the way round the
    // hole is about 22 m.
    for (int i = 0; i < 200; ++i) {
        run(1);
        // Checking after every step catches a corner cut on the way, which the final position
        // would not show.
        ASSERT_FALSE(insideHole(pos(e), 0.05)) << "step " << i;
    }
    EXPECT_NEAR(real(pos(e).X), 18, 0.3);
    EXPECT_NEAR(real(pos(e).Z), 10, 0.3);
}

TEST_F(NavWorld, CrowdAgentsReachTheirTargets) {
    std::vector<uint32_t> agents;
    const int64_t spd = raw(3), rad = raw(0.4), hel = raw(2), acc = raw(8);
    for (int i = 0; i < 8; ++i) {
        // The agents start one metre apart in z; with a radius of 0.4 that leaves 0.2 m between
        // neighbours.
        const uint32_t e = unitAt(2, 6 + i);
        ASSERT_EQ(entt_add_crowd(world, e, 0, &spd, &rad, &hel, &acc, 3), 1) << nx_last_error();
        agents.push_back(e);
    }
    for (size_t i = 0; i < agents.size(); ++i) {
        // Each target has the same z as its agent's start, from 6 to 13, all within the hole's
        // span of 4 to 16. The whole group therefore has to squeeze round the ends.
        const NxFVector3 to = at(18, 0, 6 + static_cast<double>(i));
        ASSERT_EQ(entt_navigate_to(world, agents[i], &to), 1);
    }
    // The agents are given one update before their state is read.
    run(1);
    EXPECT_EQ(entt_get_crowd_state(world, agents[0]), 1);
    for (int i = 0; i < 400; ++i) {
        run(1);
        for (uint32_t e : agents) ASSERT_FALSE(insideHole(pos(e), 0.2)) << "agent " << e << " step " << i;
    }
    for (size_t i = 0; i < agents.size(); ++i) {
        // A full metre of slack, since agents arriving side by side push each other off their
        // exact targets.
        EXPECT_NEAR(real(pos(agents[i]).X), 18, 1.0) << i;
        EXPECT_NEAR(real(pos(agents[i]).Z), 6 + static_cast<double>(i), 1.0) << i;
        // 2 matches Detour's value for a valid target, and 0, expected after the reset below, its
        // value for none.
        EXPECT_EQ(entt_get_crowd_target_state(world, agents[i]), 2) << i;
    }
    // Agents never overlap badly.
    for (size_t i = 0; i < agents.size(); ++i)
        for (size_t j = i + 1; j < agents.size(); ++j) {
            // Two radii make 0.8 m, so a limit of 0.5 allows some contact in the crowd but not one
            // agent standing inside another.
            const double dx = real(pos(agents[i]).X - pos(agents[j]).X), dz = real(pos(agents[i]).Z - pos(agents[j]).Z);
            EXPECT_GT(std::hypot(dx, dz), 0.5) << i << "," << j;
        }
    EXPECT_EQ(entt_reset_crowd(world, agents[0]), 1);
    EXPECT_EQ(entt_get_crowd_target_state(world, agents[0]), 0);
}

TEST_F(NavWorld, TeleportedAgentWalksOnFromItsNewPlace) {
    const uint32_t e = unitAt(2, 2);
    const int64_t spd = raw(3), rad = raw(0.4), hel = raw(2), acc = raw(8);
    ASSERT_EQ(entt_add_crowd(world, e, 0, &spd, &rad, &hel, &acc, 1), 1);
    const NxFVector3 to = at(6, 0, 2);
    entt_navigate_to(world, e, &to);
    // A quarter of a second gets the agent moving, so the jump happens in the middle of a walk.
    run(5);
    const NxFVector3 jump = at(2, 0, 18);
    entt_set_pos(world, e, &jump);
    // One update shows whether the crowd took over the new place or pulled the unit back to the
    // old one.
    run(1);
    EXPECT_NEAR(real(pos(e).Z), 18, 0.5);
    // No new order is given: the target at (6, 2) must survive the jump. It is about 16.5 m away,
    // and ten seconds at speed 3 allow 30 m.
    run(200);
    EXPECT_NEAR(real(pos(e).X), 6, 1.0);
    EXPECT_NEAR(real(pos(e).Z), 2, 1.0);
}

TEST_F(NavWorld, BadCallsFailCleanly) {
    const uint32_t plain = unitAt(2, 2);
    EXPECT_EQ(entt_get_crowd_state(world, plain), 0);
    EXPECT_NE(std::string(nx_last_error()).find("not a crowd agent"), std::string::npos);
    const int64_t spd = raw(3), rad = raw(5), hel = raw(2), acc = raw(8);
    EXPECT_EQ(entt_add_crowd(world, plain, 0, &spd, &rad, &hel, &acc, 3), 0); // radius too large
    EXPECT_EQ(entt_add_crowd(world, 0, 0, &spd, &rad, &hel, &acc, 3), 0);
    const int64_t okRad = raw(0.4);
    // The same unit is accepted now, so the refused call before must have left nothing behind on
    // it.
    ASSERT_EQ(entt_add_crowd(world, plain, 0, &spd, &okRad, &hel, &acc, 3), 1);
    entt_destroy_unit(world, plain);
    EXPECT_EQ(entt_get_crowd_state(world, plain), 0);
    // The agent has to leave the crowd along with its unit; these updates must still succeed after
    // that.
    run(2);
    // A world without navigation refuses navigation calls.
    void* bare = entt_create_world(1, nullptr, &step, &step, nullptr, nullptr);
    const NxFVector3 a = at(1, 0, 1);
    int64_t path[6];
    EXPECT_EQ(entt_find_path(bare, 0, &a, &a, path, 6), 0);
    EXPECT_NE(std::string(nx_last_error()).find("no navigation"), std::string::npos);
    // Malformed and truncated blobs are refused.
    EXPECT_EQ(entt_build_nav(bare, blob.data(), 40), 0);
    std::vector<uint8_t> bad = blob;
    // Flips every bit of the first byte, which belongs to the magic.
    bad[0] ^= 0xFF;
    EXPECT_EQ(entt_build_nav(bare, bad.data(), static_cast<int32_t>(bad.size())), 0);
    EXPECT_EQ(entt_build_nav(bare, nullptr, 10), 0);
    // The fixture knows nothing of this second world, so it is destroyed here.
    nx_world_destroy(bare);
}
