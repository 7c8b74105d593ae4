// The physics family through the C ABI, on a world as the game instance drives it.
#include "nativeex/NativeEx.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Values cross the boundary in 32.32 fixed point, so 0.5 becomes 0x80000000. The cast drops the
// remainder toward zero, which is why results are compared with EXPECT_NEAR after going back
// through real().
int64_t raw(double v) { return static_cast<int64_t>(v * 4294967296.0); }
double real(int64_t r) { return static_cast<double>(r) / 4294967296.0; }
NxFVector3 at(double x, double y, double z) { return {raw(x), raw(y), raw(z)}; }

// The C boundary takes a plain function pointer, so onCollide is static and finds its log through
// ud, the address handed over when the world is created.
struct Events {
    std::vector<std::tuple<int32_t, uint32_t, uint32_t>> all;
    static void onCollide(void* ud, int32_t type, uint32_t self, uint32_t other) {
        static_cast<Events*>(ud)->all.emplace_back(type, self, other);
    }
};

class PhysicsEntry : public ::testing::Test {
protected:
    void SetUp() override {
        // The world is given the addresses of events and step. Both are members of the fixture,
        // and TearDown destroys the world before they go away.
        world = entt_create_world(1, &events, &step, &step, &Events::onCollide, nullptr);
        ASSERT_NE(world, nullptr);
        ASSERT_EQ(entt_create_phyworlds(world), 1);
        ground = entt_create_unit(world, 0);
        // 10 x 10 m floor of two triangles, normals up.
        const int64_t verts[] = {raw(-5), 0, raw(-5), raw(-5), 0, raw(5), raw(5), 0, raw(5), raw(5), 0, raw(-5)};
        // The index order decides which side is up: for 0, 1, 2 the edges (0,0,10) and (10,0,10)
        // cross to (0,100,0), which is +Y.
        const int32_t tris[] = {0, 1, 2, 0, 2, 3};
        const int64_t zero = 0;
        ASSERT_NE(entt_add_meshphy(world, ground, verts, 4, tris, 2, 0, &zero, 0, 1, &zero, 0), nullptr) << nx_last_error();
    }
    void TearDown() override { nx_world_destroy(world); }

    // Places the entity before giving it a body of mass 1. It uses EXPECT because ASSERT can't be
    // used in a function that returns a value, so a failed add still returns the id.
    uint32_t sphere(double x, double y, double z, double r = 0.5) {
        const uint32_t e = entt_create_unit(world, 0);
        const NxFVector3 p = at(x, y, z);
        entt_set_pos(world, e, &p);
        const int64_t radius = raw(r), mass = raw(1), off = 0;
        EXPECT_EQ(entt_add_spherephy(world, e, &radius, 1, 0, &mass, 0, &off, 0), 1) << nx_last_error();
        return e;
    }
    NxFVector3 pos(uint32_t e) {
        NxFVector3 p{};
        entt_get_pos(world, e, &p);
        return p;
    }
    // A failing ASSERT here leaves run() alone; the calling test carries on with its own checks,
    // already marked as failed.
    void run(int n) {
        for (int i = 0; i < n; ++i) ASSERT_EQ(entt_update(world), 1) << nx_last_error();
    }

    // 0.05 s in 32.32 fixed point, rounded down (0.05 * 2^32 = 214748364.8), so 20 updates make
    // one second.
    int64_t step = 0x0CCCCCCC;
    Events events;
    void* world = nullptr;
    uint32_t ground = 0;
};

} // namespace

TEST_F(PhysicsEntry, SphereFallsToTheFloorAndReportsOneEnter) {
    const uint32_t e = sphere(1, 3, 1);
    // The sphere has 2.5 m to fall, about 0.7 s or 15 steps. The rest of the 80 steps let it
    // settle, so one enter per side also means that a lasting contact isn't reported again.
    run(80);
    EXPECT_NEAR(real(pos(e).Y), 0.5, 0.02);
    NxFVector3 v{};
    entt_get_velocity(world, e, &v);
    EXPECT_LT(std::abs(real(v.Y)), 0.05);
    // One contact gives two events, one from each side. The ASSERT guards the indexing below, and
    // the first event is expected from the smaller id.
    ASSERT_EQ(events.all.size(), 2u);
    EXPECT_EQ(events.all[0], std::make_tuple(1, e < ground ? e : ground, e < ground ? ground : e));
    EXPECT_EQ(std::get<0>(events.all[1]), 1);
}

TEST_F(PhysicsEntry, ScriptMovesWinOverTheSimulation) {
    const uint32_t e = sphere(0, 0.5, 0);
    run(10);
    const NxFVector3 p = at(3, 4, -2);
    entt_set_pos(world, e, &p);
    // One step leaves X exactly where the script put it, while Y may already have fallen by about
    // 9.8 * 0.05 * 0.05 = 0.025 m, hence the wider tolerance on Y.
    run(1);
    EXPECT_NEAR(real(pos(e).X), 3, 1e-6);
    EXPECT_NEAR(real(pos(e).Y), 4, 0.1);
    // A velocity set by the script is taken up and then carried by the body.
    const NxFVector3 v = at(2, 0, 0);
    entt_set_velocity(world, e, &v);
    // The sphere is still high above the floor during these steps, so no friction slows it and X
    // goes from 3 to 4.
    run(10);
    EXPECT_NEAR(real(pos(e).X), 4, 0.1); // 2 m/s for 0.5 s
}

TEST_F(PhysicsEntry, BodyTurnsToFaceItsMoveWhenAsked) {
    const uint32_t e = entt_create_unit(world, 0);
    const NxFVector3 p = at(0, 0, 0);
    entt_set_pos(world, e, &p);
    // The offset of 1 is half the capsule's height of 2. It lifts the shape's centre 1 m above the
    // entity, so a standing body has its entity at Y = 0.
    const int64_t r = raw(0.4), h = raw(2), m = raw(1), off = raw(1);
    ASSERT_EQ(entt_add_capsulephy(world, e, &r, &h, 1, 0, &m, 1, &off, 0), 1);
    // With all three axes frozen, contacts can't tip or spin the capsule, so the turn checked
    // below has to come from entt_rot_bymove.
    entt_freeze_bodyrot(world, e, 1, 1, 1);
    entt_rot_bymove(world, e);
    run(5);
    const NxFVector3 v = at(2, 0, 0);
    entt_set_velocity(world, e, &v);
    // At 0.5 * 9.8 = 4.9 m/s^2 the slide takes about 0.41 s, so ten steps (0.5 s) cover the whole
    // of it.
    run(10);
    NxFVector3 fwd{};
    entt_get_forward(world, e, &fwd);
    EXPECT_NEAR(real(fwd.X), 1, 1e-3);
    EXPECT_NEAR(real(fwd.Z), 0, 1e-3);
    // Friction (0.5 against 0.5) stops a 2 m/s slide after v^2 / (2 mu g) = 0.41 m.
    EXPECT_NEAR(real(pos(e).X), 0.41, 0.08);
    EXPECT_NEAR(real(pos(e).Y), 0, 0.03); // feet on the floor
}

TEST_F(PhysicsEntry, ImpulseForceAndFlagsThroughTheBoundary) {
    const uint32_t e = sphere(0, 0.5, 0);
    run(5);
    EXPECT_EQ(entt_enable_gravity(world, e, 0), 1);
    const NxFVector3 j = at(0, 2, 0);
    // The impulse shows in the velocity at once, with no update in between: 2 over a mass of 1
    // gives 2 m/s. Gravity goes off first so that nothing eats into the rise.
    EXPECT_EQ(entt_add_impulse(world, e, &j), 1);
    NxFVector3 v{};
    entt_get_velocity(world, e, &v);
    EXPECT_NEAR(real(v.Y), 2, 1e-6);
    run(10);
    EXPECT_NEAR(real(pos(e).Y), 1.5, 0.05); // no gravity: straight up at 2 m/s
    // Freezing Y has to stop both the 2 m/s the body still carries, worth 0.5 m over five steps,
    // and the force of 50 added next. Hence the tolerance of 1e-9.
    EXPECT_EQ(entt_freeze_bodypos(world, e, 0, 1, 0), 1);
    const NxFVector3 f = at(0, 50, 0);
    EXPECT_EQ(entt_add_force(world, e, &f), 1);
    const double y = real(pos(e).Y);
    run(5);
    EXPECT_NEAR(real(pos(e).Y), y, 1e-9);
    const int64_t fric = raw(0.2);
    // This call answers with a pointer, so success is non-null where its neighbours return 1.
    EXPECT_NE(entt_set_phy_friction(world, e, &fric), nullptr);
    EXPECT_EQ(entt_set_coltype(world, e, 7), 0);
    EXPECT_NE(std::string(nx_last_error()).find("collision type"), std::string::npos);
    EXPECT_EQ(entt_set_coltype(world, e, 0), 1);
}

TEST_F(PhysicsEntry, RaycastsAndOverlapHonourCapacity) {
    const uint32_t a = sphere(0, 3, 0), b = sphere(0, 5, 0);
    NxPhyHitInfo hit{};
    const NxFVector3 from = at(0, 10, 0), down = at(0, -1, 0);
    const int64_t far = raw(100);
    // No update has run since the spheres were added, so queries must see new bodies straight
    // away. The nearest hit is the top of b at 5 + 0.5 = 5.5.
    ASSERT_EQ(entt_phy_raycast(world, 0, &from, &down, &hit, &far), 1);
    EXPECT_EQ(hit.enttId, b);
    EXPECT_NEAR(real(hit.hitPoint.Y), 5.5, 1e-4);
    EXPECT_NEAR(real(hit.hitNormal.Y), 1, 1e-6);
    NxPhyHitInfo hits[4] = {};
    // Hits come nearest first: b at height 5.5, a at 3.5, the ground at 0. The fourth slot is not
    // written and keeps its zero.
    EXPECT_EQ(entt_phy_raycastall(world, 0, &from, &down, hits, 4, &far), 3);
    EXPECT_EQ(hits[1].enttId, a);
    EXPECT_EQ(hits[2].enttId, ground);
    EXPECT_EQ(hits[3].enttId, 0);
    // One slot more than the capacity passed below, so a write past the limit would show in
    // two[2].
    NxPhyHitInfo two[3] = {};
    EXPECT_EQ(entt_phy_raycastall(world, 0, &from, &down, two, 2, &far), 2);
    EXPECT_EQ(two[2].enttId, 0);
    EXPECT_EQ(entt_phy_raycast(world, 3, &from, &down, &hit, &far), 0); // no such depth
    // Overlap: a ghost probe around a.
    const uint32_t probe = entt_create_unit(world, 0);
    // The probe's centre is 0.5 from a and 1.5 from b. The radii add up to 0.3 + 0.5 = 0.8, so it
    // touches a alone.
    const NxFVector3 pp = at(0, 3.5, 0);
    entt_set_pos(world, probe, &pp);
    const int64_t r = raw(0.3), m = raw(1), off = 0;
    ASSERT_EQ(entt_add_spherephy(world, probe, &r, 0, 0, &m, 0, &off, 1), 1);
    NxPhyHitInfo touch[2] = {};
    EXPECT_EQ(entt_do_phytest(world, probe, touch, 2), 1);
    EXPECT_EQ(touch[0].enttId, a);
}

TEST_F(PhysicsEntry, DestroyedEntitiesAndBadIdsAreRefused) {
    const uint32_t e = sphere(0, 3, 0);
    EXPECT_EQ(entt_destroy_unit(world, e), 1);
    const NxFVector3 j = at(0, 1, 0);
    EXPECT_EQ(entt_add_impulse(world, e, &j), 0);
    EXPECT_NE(std::string(nx_last_error()), "");
    NxPhyHitInfo hit{};
    const NxFVector3 from = at(0, 10, 0), down = at(0, -1, 0);
    const int64_t far = raw(100);
    // The ray goes straight through the place where the sphere was and meets the ground, so
    // destroying the entity took its body out without waiting for an update.
    ASSERT_EQ(entt_phy_raycast(world, 0, &from, &down, &hit, &far), 1);
    EXPECT_EQ(hit.enttId, ground);
    const uint32_t plain = entt_create_unit(world, 0);
    EXPECT_EQ(entt_add_impulse(world, plain, &j), 0);
    EXPECT_NE(std::string(nx_last_error()).find("no physics body"), std::string::npos);
    // A null world is answered with 0 like any other refusal.
    EXPECT_EQ(entt_add_impulse(nullptr, plain, &j), 0);
    const int64_t bad = 0, m = raw(1), off = 0;
    EXPECT_EQ(entt_add_spherephy(world, plain, &bad, 1, 0, &m, 0, &off, 0), 0);
    const int64_t r = raw(1);
    // The radius is fine this time; the 9 stands where the offset type goes and is what gets
    // refused. The mesh below fails on index 5 with just three vertices.
    EXPECT_EQ(entt_add_spherephy(world, plain, &r, 1, 0, &m, 9, &off, 0), 0);
    const int32_t tris[] = {0, 1, 5};
    const int64_t verts[9] = {};
    EXPECT_EQ(entt_add_meshphy(world, plain, verts, 3, tris, 1, 0, &off, 0, 1, &m, 0), nullptr);
}

TEST_F(PhysicsEntry, SameCallsGiveTheSameWorldHash) {
    auto scene = [](void* w, int64_t* stepAddr) {
        (void)stepAddr;
        for (int i = 0; i < 20; ++i) {
            const uint32_t e = entt_create_unit(w, 0);
            // Integer division stacks the spheres in rows of five: i = 7 gives x = 0, y = 2, z =
            // 0.7.
            const NxFVector3 p = {raw(-2 + (i % 5)), raw(1 + i / 5), raw(0.1 * i)};
            entt_set_pos(w, e, &p);
            const int64_t r = raw(0.4), m = raw(1), off = 0;
            entt_add_spherephy(w, e, &r, 1, 0, &m, 0, &off, 0);
        }
        for (int i = 0; i < 100; ++i) entt_update(w);
        return nx_world_hash(w);
    };
    const uint64_t first = scene(world, &step);
    void* other = entt_create_world(1, &events, &step, &step, &Events::onCollide, nullptr);
    entt_create_phyworlds(other);
    // The ground entity comes first here as it does in SetUp, so both worlds receive the same
    // calls in the same order.
    const uint32_t g = entt_create_unit(other, 0);
    const int64_t verts[] = {raw(-5), 0, raw(-5), raw(-5), 0, raw(5), raw(5), 0, raw(5), raw(5), 0, raw(-5)};
    const int32_t tris[] = {0, 1, 2, 0, 2, 3};
    const int64_t zero = 0;
    entt_add_meshphy(other, g, verts, 4, tris, 2, 0, &zero, 0, 1, &zero, 0);
    EXPECT_EQ(scene(other, &step), first);
    // TearDown knows one world, so this one is destroyed by hand. The hash check above is an
    // EXPECT so that this line is still reached when it fails.
    nx_world_destroy(other);
}

TEST_F(PhysicsEntry, DebugLinesCoverEveryBodyOrOne) {
    const uint32_t e = sphere(0, 3, 0);
    int lines = 0;
    // A lambda without captures converts to the C callback type, so the counter has to travel
    // through ud.
    auto cb = [](void* ud, float, float, float, float, float, float) { ++*static_cast<int*>(ud); };
    EXPECT_EQ(ett_phy_debug(world, 0, &lines, cb), 1);
    EXPECT_EQ(lines, 24);
    lines = 0;
    // Selecting one unit narrows the next ett_phy_debug from both bodies (24 lines) to this one
    // (12).
    EXPECT_EQ(ett_phy_debugunit(world, e), 1);
    EXPECT_EQ(ett_phy_debug(world, 0, &lines, cb), 1);
    EXPECT_EQ(lines, 12);
    EXPECT_EQ(ett_phy_debug(world, 0, &lines, nullptr), 0);
}

TEST_F(PhysicsEntry, BodyCallsNeedALiveEntityWithABody) {
    const uint32_t e = sphere(0, 3, 0);
    const uint32_t plain = entt_create_unit(world, 0);
    const NxFVector3 v = at(0, 1, 0);
    const int64_t s = raw(0.5);
    // Each entry wraps one call with valid arguments and leaves the id open, so whatever is
    // refused below is refused because of the id.
    struct Call {
        const char* what;
        std::function<int32_t(uint32_t)> call;
    };
    const Call calls[] = {
        {"coltype", [&](uint32_t id) { return entt_set_coltype(world, id, 1); }},
        {"collider active", [&](uint32_t id) { return entt_set_collider_active(world, id, 1); }},
        {"freeze rot", [&](uint32_t id) { return entt_freeze_bodyrot(world, id, 0, 1, 0); }},
        {"layer", [&](uint32_t id) { return entt_set_phylayer(world, id, 3); }},
        {"force", [&](uint32_t id) { return entt_add_force(world, id, &v); }},
        {"point force", [&](uint32_t id) { return entt_add_pointforce(world, id, &v, &v); }},
        {"point impulse", [&](uint32_t id) { return entt_add_pointimpulse(world, id, &v, &v); }},
        {"mass centre", [&](uint32_t id) { return entt_set_masscenter(world, id, &v); }},
        {"active", [&](uint32_t id) { return entt_phy_active(world, id, 1); }},
        {"sleep", [&](uint32_t id) { return entt_phy_allowsleep(world, id, 1); }},
        {"gravity", [&](uint32_t id) { return entt_enable_gravity(world, id, 1); }},
        {"freeze pos", [&](uint32_t id) { return entt_freeze_bodypos(world, id, 0, 0, 0); }},
        {"offset", [&](uint32_t id) { return entt_set_colideroffset(world, id, 1, &s); }},
        {"friction", [&](uint32_t id) { return entt_set_phy_friction(world, id, &s) != nullptr ? 1 : 0; }},
    };
    for (const auto& c : calls) {
        EXPECT_EQ(c.call(e), 1) << c.what << ": " << nx_last_error();
        EXPECT_EQ(c.call(plain), 0) << c.what;
        EXPECT_EQ(c.call(0), 0) << c.what;
        // Adding 0x100000 keeps the low 20 bits of the id and changes the bits above them, so the
        // id resembles a live one without being it.
        EXPECT_EQ(c.call(e + 0x100000u), 0) << c.what << " (stale generation)";
    }
    EXPECT_EQ(entt_set_colideroffset(world, e, 4, &s), 0);
}

TEST_F(PhysicsEntry, IgnoredCollisionAndEventLayersThroughTheBoundary) {
    const uint32_t a = sphere(0, 3, 0), b = sphere(0, 0.5, 0);
    // Two separate rules are at work: the ignored pair lets a and b share one place, and the muted
    // layers 5 and 6 silence their landings while the ground still holds them.
    EXPECT_EQ(entt_ignore_collision(world, a, b, 1), 1);
    entt_set_phylayer(world, a, 5);
    entt_set_phylayer(world, b, 5);
    entt_set_phylayer(world, ground, 6);
    EXPECT_EQ(entt_ignore_collideevt(world, 0, 6, 5), 1);
    EXPECT_EQ(entt_ignore_collideevt(world, 2, 6, 5), 0); // no such depth
    run(60);
    EXPECT_TRUE(events.all.empty()); // both land on the ground silently; a falls through b
    EXPECT_NEAR(real(pos(a).Y), 0.5, 0.05);
    EXPECT_NEAR(real(pos(b).Y), 0.5, 0.05);
    EXPECT_EQ(entt_ignore_collision(world, a, 0, 1), 0);
}
