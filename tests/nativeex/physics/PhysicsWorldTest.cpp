/*
 * Drives PhysicsWorld directly in C++, through bodies, forces, contacts, events, sleep and
 * queries. A typical test builds a small world, adds bodies by id, advances it in fixed steps of
 * 0.05 s with run() or step(kStep), and compares the outcome with numbers worked out by hand.
 * Tests about events attach an EventLog before stepping, since events reach it through a callback.
 * Impulses, poses and queries are checked right after the call, whereas forces and events need a
 * step. The last test pins the state hash of a large heap, so it reacts to changes that the
 * tolerances elsewhere let through.
 */
#include "nativeex/physics/PhysicsWorld.h"
#include "tests/nativeex/physics/PhyTestScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

using namespace nex::phy;
using namespace phytest;

namespace {

// Keeps events in the order they arrive. Each contact is expected twice, once with each body as
// self, so count() looks at one direction and all.size() shows whether anything else came in.
struct EventLog {
    std::vector<std::tuple<int, uint32_t, uint32_t>> all;
    int count(int type, uint32_t self, uint32_t other) const {
        int n = 0;
        for (const auto& e : all) n += e == std::make_tuple(type, self, other);
        return n;
    }
    void attach(PhysicsWorld& w) {
        // The callback holds the log's address, so the log must stay where it is while the world
        // steps.
        w.setEventCallback([this](int t, uint32_t a, uint32_t b) { all.emplace_back(t, a, b); });
    }
};

} // namespace

TEST(PhysicsWorld, BodiesComeToRestOnTheGroundAtTheRightHeight) {
    struct Case {
        const char* what;
        Shape shape;
        double restY; // centre height when resting
        bool freezeRot;
    };
    // The resting height is the distance from centre to underside: the radius, the half height of
    // the box, and half of the capsule's full height of 2.
    const Case cases[] = {
        {"sphere", Shape::sphere(f(0.5)), 0.5, false},
        {"box", Shape::box(v3(0.5, 0.25, 0.5)), 0.25, false},
        {"standing capsule", Shape::capsule(f(0.3), f(2)), 1.0, true},
    };
    for (const auto& c : cases) {
        PhysicsWorld w;
        addGround(w);
        w.addBody(1, dynamicBody(c.shape), v3(0.3, 3, -0.2), {});
        // A free capsule could topple and come to rest on its side at 0.3, so its rotation is
        // locked.
        if (c.freezeRot) w.freezeRotation(1, true, true, true);
        // Ten seconds: enough to fall, settle and also fall asleep, which is checked as well.
        run(w, 200);
        EXPECT_NEAR(d(w.position(1).y), c.restY, 0.02) << c.what;
        EXPECT_NEAR(d(w.position(1).x), 0.3, 0.05) << c.what;
        EXPECT_LT(d(length(w.velocity(1))), 0.05) << c.what;
        EXPECT_TRUE(w.sleeping(1)) << c.what;
    }
}

TEST(PhysicsWorld, BoxesStackOnAStaticBox) {
    PhysicsWorld w;
    BodyDesc floor;
    floor.shape = Shape::box(v3(5, 0.5, 5));
    floor.type = BodyType::Static;
    // With a half height of 0.5, a centre at -0.5 puts the floor's top at 0. The boxes then rest
    // at 0.5 and 1.5.
    w.addBody(1, floor, v3(0, -0.5, 0), {});
    w.addBody(2, dynamicBody(Shape::box(v3(0.5, 0.5, 0.5))), v3(0, 0.6, 0), {});
    w.addBody(3, dynamicBody(Shape::box(v3(0.5, 0.5, 0.5))), v3(0.1, 1.8, 0), {});
    run(w, 200);
    EXPECT_NEAR(d(w.position(2).y), 0.5, 0.03);
    EXPECT_NEAR(d(w.position(3).y), 1.5, 0.05);
    EXPECT_EQ(w.position(1), v3(0, -0.5, 0));
}

TEST(PhysicsWorld, ImpulsesChangeVelocityByImpulseOverMass) {
    PhysicsWorld w;
    w.setGravity({});
    w.addBody(1, dynamicBody(Shape::sphere(f(0.5)), 2.0), v3(0, 5, 0), {});
    // The velocity changes at once by impulse over mass: 2 / 2 = 1 and -4 / 2 = -2. The step after
    // it moves the body 1 * 0.05 = 0.05 m.
    w.addImpulse(1, v3(2, 0, -4));
    EXPECT_NEAR(d(w.velocity(1).x), 1.0, 1e-6);
    EXPECT_NEAR(d(w.velocity(1).z), -2.0, 1e-6);
    w.step(kStep);
    EXPECT_NEAR(d(w.position(1).x), 0.05, 1e-4);
    // Off-centre impulse: +X at a point above the centre spins about -Z.
    w.addBody(2, dynamicBody(Shape::sphere(f(0.5)), 1.0), v3(10, 5, 0), {});
    // The arm (0, 0.5, 0) crossed with (1, 0, 0) gives (0, 0, -0.5), hence the negative Z spin.
    // The linear part is the same as for a central push.
    w.addImpulseAt(2, v3(1, 0, 0), v3(10, 5.5, 0));
    EXPECT_LT(d(w.angularVelocity(2).z), -0.5);
    EXPECT_NEAR(d(w.velocity(2).x), 1.0, 1e-6);
    // Frozen rotation: the same impulse only moves it.
    w.addBody(3, dynamicBody(Shape::sphere(f(0.5)), 1.0), v3(20, 5, 0), {});
    w.freezeRotation(3, true, true, true);
    w.addImpulseAt(3, v3(1, 0, 0), v3(20, 5.5, 0));
    EXPECT_EQ(w.angularVelocity(3), Vec3{});
    // Frozen position on X: the push along X is dropped.
    w.addBody(4, dynamicBody(Shape::sphere(f(0.5)), 1.0), v3(30, 5, 0), {});
    w.freezePosition(4, true, false, false);
    w.addImpulse(4, v3(3, 1, 0));
    run(w, 10);
    // Exact equality on purpose: a frozen axis must not drift by a single unit, while Y still
    // rises by about 0.5 m.
    EXPECT_EQ(w.position(4).x, f(30));
    EXPECT_GT(d(w.position(4).y), 5.2);
}

TEST(PhysicsWorld, ForcesAccelerateForOneStep) {
    PhysicsWorld w;
    w.setGravity({});
    w.addBody(1, dynamicBody(Shape::box(v3(0.5, 0.5, 0.5)), 4.0), v3(0, 0, 0), {});
    w.addForce(1, v3(8, 0, 0)); // 2 m/s^2 for 0.05 s
    w.step(kStep);
    EXPECT_NEAR(d(w.velocity(1).x), 0.1, 1e-4);
    w.step(kStep); // the force was used up
    EXPECT_NEAR(d(w.velocity(1).x), 0.1, 1e-4);
    // The body has moved 0.01 m by now, so the arm is about (0.49, 0, 0). Crossed with (0, 0, 8)
    // it gives a turn about Y.
    w.addForceAt(1, v3(0, 0, 8), v3(0.5, 0, 0));
    w.step(kStep);
    EXPECT_NE(w.angularVelocity(1).y, 0);
}

TEST(PhysicsWorld, FrictionStopsASlidingBox) {
    struct Case {
        double friction;
        double minDist, maxDist;
    };
    // mu = 1 stops a 5 m/s box after about v^2 / (2 mu g) = 1.27 m.
    const Case cases[] = {{0.0, 9.0, 11.0}, {1.0, 0.9, 1.8}, {0.25, 3.5, 7.0}};
    for (const auto& c : cases) {
        PhysicsWorld w;
        addGround(w, 1000000, 40);
        w.setFriction(1000000, f(1));
        w.addBody(1, dynamicBody(Shape::box(v3(0.5, 0.5, 0.5))), v3(-10, 0.5, 0), {});
        // The ground has friction 1, so the box gets the square of the wanted value: sqrt(0.0625 *
        // 1) = 0.25.
        w.setFriction(1, f(c.friction * c.friction)); // combined as the geometric mean
        w.freezeRotation(1, true, true, true);
        // Two steps on the ground before the push, so that the slide starts from a settled
        // contact.
        run(w, 2);
        w.setVelocity(1, v3(5, 0, 0));
        run(w, 40); // two seconds
        const double travelled = d(w.position(1).x) + 10;
        EXPECT_GT(travelled, c.minDist) << c.friction;
        EXPECT_LT(travelled, c.maxDist) << c.friction;
    }
}

TEST(PhysicsWorld, CollisionEnterAndExitAreReportedBothWays) {
    PhysicsWorld w;
    EventLog log;
    log.attach(w);
    addGround(w, 50);
    w.addBody(7, dynamicBody(Shape::sphere(f(0.5))), v3(0, 2, 0), {});
    run(w, 40);
    EXPECT_EQ(log.count(CollisionEnter, 7, 50), 1);
    EXPECT_EQ(log.count(CollisionEnter, 50, 7), 1);
    // Many steps pass after the landing, yet there are just two events: a contact that lasts is
    // reported when it begins.
    EXPECT_EQ(log.all.size(), 2u);
    w.addImpulse(7, v3(0, 8, 0));
    run(w, 10);
    EXPECT_EQ(log.count(CollisionExit, 7, 50), 1);
    EXPECT_EQ(log.count(CollisionExit, 50, 7), 1);
    run(w, 60);
    EXPECT_EQ(log.count(CollisionEnter, 7, 50), 2);
    // Two events each for the landing, the take-off and the second landing.
    EXPECT_EQ(log.all.size(), 6u);
}

TEST(PhysicsWorld, GhostReportsTriggersAndPushesNothing) {
    PhysicsWorld w;
    EventLog log;
    log.attach(w);
    BodyDesc zone;
    zone.shape = Shape::box(v3(2, 0.5, 2));
    zone.type = BodyType::Static;
    // A ghost takes part in overlap tests but gives no push, so its events are the trigger kinds
    // and not the collision kinds.
    zone.ghost = true;
    w.addBody(9, zone, v3(0, 5, 0), {});
    w.addBody(1, dynamicBody(Shape::sphere(f(0.25))), v3(0, 8, 0), {});
    PhysicsWorld free;
    free.addBody(1, dynamicBody(Shape::sphere(f(0.25))), v3(0, 8, 0), {});
    run(w, 30);
    run(free, 30);
    // A second world without the zone is the reference. The positions must match exactly, so the
    // ghost may not disturb the fall even in the last bit.
    EXPECT_EQ(w.position(1), free.position(1)); // fell straight through
    EXPECT_EQ(log.count(TriggerEnter, 1, 9), 1);
    EXPECT_EQ(log.count(TriggerEnter, 9, 1), 1);
    EXPECT_EQ(log.count(TriggerExit, 1, 9), 1);
    EXPECT_EQ(log.count(TriggerExit, 9, 1), 1);
    EXPECT_EQ(log.all.size(), 4u);
    Hit hit;
    // The ray crosses the zone on its way down. It may hit the ball below, but not the ghost.
    EXPECT_FALSE(w.raycast(v3(0, 20, 0), v3(0, -1, 0), f(30), hit) && hit.id == 9);
}

TEST(PhysicsWorld, IgnoredPairsPassThroughAndReportNothing) {
    PhysicsWorld w;
    EventLog log;
    log.attach(w);
    w.setGravity({});
    w.addBody(1, dynamicBody(Shape::sphere(f(0.5))), v3(-2, 0, 0), {});
    w.addBody(2, dynamicBody(Shape::sphere(f(0.5))), v3(2, 0, 0), {});
    // The pair is given as 2, 1 here and cleared as 1, 2 further down, so the order of the two ids
    // must not matter.
    w.ignoreCollision(2, 1, true);
    w.setVelocity(1, v3(2, 0, 0));
    w.setVelocity(2, v3(-2, 0, 0));
    // Two seconds at 2 m/s carry each sphere 4 m, right through the other to its starting place.
    run(w, 40);
    EXPECT_NEAR(d(w.position(1).x), 2, 1e-3);
    EXPECT_NEAR(d(w.position(2).x), -2, 1e-3);
    EXPECT_TRUE(log.all.empty());
    Hit hits[4];
    w.setPose(1, v3(0, 0, 0), {});
    w.setPose(2, v3(0.5, 0, 0), {});
    // The centres are 0.5 apart with radii adding up to 1, so the spheres do overlap. The answer
    // is 0 because the ignored pair also counts for this query, as the check after clearing it
    // shows.
    EXPECT_EQ(w.overlaps(1, hits, 4), 0);
    w.ignoreCollision(1, 2, false);
    EXPECT_EQ(w.overlaps(1, hits, 4), 1);
}

TEST(PhysicsWorld, IgnoredLayerPairsStillCollideButReportNothing) {
    PhysicsWorld w;
    EventLog log;
    log.attach(w);
    w.setGravity({});
    w.addBody(1, dynamicBody(Shape::sphere(f(0.5))), v3(-2, 0, 0), {});
    w.addBody(2, dynamicBody(Shape::sphere(f(0.5))), v3(2, 0, 0), {});
    w.addBody(3, dynamicBody(Shape::sphere(f(0.5))), v3(0, 5, 0), {});
    w.setLayer(1, 4);
    w.setLayer(2, 6);
    w.setLayer(3, 6);
    // Layers are muted as a pair, again in either order. In contrast to an ignored pair of bodies,
    // the contact itself is still solved.
    w.ignoreLayerEvents(6, 4);
    w.setVelocity(1, v3(2, 0, 0));
    w.setVelocity(2, v3(-2, 0, 0));
    run(w, 40);
    EXPECT_LT(d(w.position(1).x), d(w.position(2).x) - 0.9); // they bounced apart
    EXPECT_TRUE(log.all.empty());
    // Layers 6 and 6 still report.
    w.setPose(3, v3(d(w.position(2).x), 0.9, 0), {});
    w.step(kStep);
    EXPECT_EQ(log.count(CollisionEnter, 2, 3), 1);
}

TEST(PhysicsWorld, InactiveColliderFallsThroughAndHidesFromQueries) {
    PhysicsWorld w;
    addGround(w);
    w.addBody(1, dynamicBody(Shape::sphere(f(0.5))), v3(0, 2, 0), {});
    w.setColliderActive(1, false);
    run(w, 40);
    // With its collider off the body still falls, just with nothing to stop it.
    EXPECT_LT(d(w.position(1).y), -2);
    Hit hit;
    w.setPose(1, v3(0, 5, 0), {});
    // The body is back at height 5, directly under the ray, but a switched-off collider is skipped
    // and the ray reaches the ground.
    ASSERT_TRUE(w.raycast(v3(0, 10, 0), v3(0, -1, 0), f(20), hit));
    EXPECT_EQ(hit.id, 1000000u);
    // An inactive body does not move at all.
    w.setColliderActive(1, true);
    w.setActive(1, false);
    run(w, 10);
    EXPECT_EQ(w.position(1), v3(0, 5, 0));
}

TEST(PhysicsWorld, SleepingBodyWakesOnImpulseAndWhenHit) {
    PhysicsWorld w;
    addGround(w);
    w.addBody(1, dynamicBody(Shape::sphere(f(0.5))), v3(0, 0.6, 0), {});
    run(w, 100);
    ASSERT_TRUE(w.sleeping(1));
    w.addImpulse(1, v3(0, 3, 0));
    // The impulse itself wakes the body, before a step has run.
    EXPECT_FALSE(w.sleeping(1));
    run(w, 150);
    ASSERT_TRUE(w.sleeping(1));
    // A ball rolled into it wakes it and pushes it.
    w.addBody(2, dynamicBody(Shape::sphere(f(0.5))), v3(-4, 0.5, 0), {});
    // The ball has 3 m to roll before it touches the sleeper, about half a second at 6 m/s, which
    // leaves the other half of the 20 steps for the push.
    w.setVelocity(2, v3(6, 0, 0));
    run(w, 20);
    EXPECT_GT(d(w.position(1).x), 0.2);
    // Sleep can be turned off.
    w.setAllowSleep(1, false);
    // Three times the 100 steps that were enough for the body to fall asleep at the start.
    run(w, 300);
    EXPECT_FALSE(w.sleeping(1));
}

// A box resting on a slab on the ground falls asleep with it (neither keeps waking the other).
// Once everything sleeps nothing moves, yet a change to which bodies may touch still shows in
// the next step's events.
TEST(PhysicsWorld, AWorldAtRestSeesEveryChangeToWhoMayTouch) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the changes capture nothing. The expected
        // events are listed in sorted order, to match the sorted log.
        void (*change)(PhysicsWorld&);
        std::vector<std::tuple<int, uint32_t, uint32_t>> events;
    };
    const Case cases[] = {
        {"nothing", [](PhysicsWorld&) {}, {}},
        {"pair ignored", [](PhysicsWorld& w) { w.ignoreCollision(8, 7, true); },
         {{CollisionExit, 7, 8}, {CollisionExit, 8, 7}}},
        {"ground collider off", [](PhysicsWorld& w) { w.setColliderActive(50, false); },
         {{CollisionExit, 7, 50}, {CollisionExit, 50, 7}}},
        {"ground inactive", [](PhysicsWorld& w) { w.setActive(50, false); }, {{CollisionExit, 7, 50}, {CollisionExit, 50, 7}}},
        {"top removed", [](PhysicsWorld& w) { w.removeBody(8); }, {{CollisionExit, 7, 8}, {CollisionExit, 8, 7}}},
    };
    for (const Case& c : cases) {
        PhysicsWorld w;
        EventLog log;
        log.attach(w);
        addGround(w, 50);
        // A wide slab with a small box on it.
        w.addBody(7, dynamicBody(Shape::box(v3(2, 0.25, 2))), v3(0, 0.25, 0), {});
        // The slab's top is at 0.25 + 0.25 = 0.5 and the small box's underside at 0.8 - 0.3 = 0.5,
        // so both start in place.
        w.addBody(8, dynamicBody(Shape::box(v3(0.3, 0.3, 0.3))), v3(0, 0.8, 0), {});
        run(w, 400);
        ASSERT_TRUE(w.sleeping(7) && w.sleeping(8)) << c.what;
        ASSERT_GE(log.count(CollisionEnter, 7, 8), 1) << c.what;
        ASSERT_GE(log.count(CollisionEnter, 7, 50), 1) << c.what;
        // Dropping the landing events and then finding five silent steps shows that whatever is
        // logged later comes from the change.
        log.all.clear();
        run(w, 5);
        ASSERT_TRUE(log.all.empty()) << c.what;
        c.change(w);
        w.step(kStep);
        auto got = log.all;
        // Sorting leaves the order in which one step reports its events out of the comparison.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.events) << c.what;
    }
}

TEST(PhysicsWorld, UnitsPushEachOtherWhileWalkingOnTheMesh) {
    PhysicsWorld w;
    addGround(w);
    BodyDesc unit = dynamicBody(Shape::capsule(f(0.4), f(2)), 1.0);
    unit.offsetType = OffsetUp;
    unit.offsetValue = f(1); // the entity stands at its feet
    w.addBody(1, unit, v3(-3, 0, 0), {});
    // The sideways shift of 0.1 keeps the push from being perfectly head-on.
    w.addBody(2, unit, v3(0, 0, 0.1), {});
    for (uint32_t id : {1u, 2u}) w.freezeRotation(id, true, true, true);
    run(w, 10);
    for (int i = 0; i < 60; ++i) {
        const Vec3 v = w.velocity(1);
        // X alone is overwritten. Keeping Y and Z lets gravity and the results of contacts carry
        // on from step to step.
        w.setVelocity(1, {f(2), v.y, v.z});
        w.step(kStep);
    }
    EXPECT_NEAR(d(w.position(1).y), 0.0, 0.03); // feet on the ground
    EXPECT_NEAR(d(w.position(2).y), 0.0, 0.03);
    EXPECT_GT(d(w.position(2).x), 1.5);        // pushed along
    EXPECT_GT(d(w.position(2).x) - d(w.position(1).x), 0.0);
    // The radii add up to 0.8, so 0.75 allows a little sinking in while they push.
    EXPECT_GT(d(length(w.position(2) - w.position(1))), 0.75); // never inside each other
}

TEST(PhysicsWorld, KinematicBodyPushesAndStaticStays) {
    PhysicsWorld w;
    w.setGravity({});
    BodyDesc k;
    k.shape = Shape::box(v3(0.5, 0.5, 0.5));
    k.type = BodyType::Kinematic;
    w.addBody(1, k, v3(-2, 0, 0), {});
    w.addBody(2, dynamicBody(Shape::sphere(f(0.5))), v3(0, 0, 0), {});
    w.setVelocity(1, v3(2, 0, 0));
    run(w, 30);
    EXPECT_NEAR(d(w.position(1).x), 1.0, 1e-3); // kinematic ignores the contact
    // The box ends at x = 1 with its face at 1.5, so a sphere of radius 0.5 must have been moved
    // to about 2.
    EXPECT_GT(d(w.position(2).x), 1.9);
    w.setType(1, BodyType::Static);
    const Vec3 at = w.position(1);
    w.setVelocity(2, v3(-3, 0, 0));
    run(w, 30);
    // The ball now flies back at the box. The comparison is exact because a static body may not
    // give way at all.
    EXPECT_EQ(w.position(1), at);
    EXPECT_GT(d(w.position(2).x), d(at.x));
}

TEST(PhysicsWorld, TeleportedKinematicBodyWakesAndPushesASleeper) {
    PhysicsWorld w;
    EventLog log;
    log.attach(w);
    addGround(w, 50);
    w.addBody(1, dynamicBody(Shape::sphere(f(0.5))), v3(0, 0.5, 0), {});
    BodyDesc k;
    k.shape = Shape::box(v3(0.5, 0.5, 0.5));
    k.type = BodyType::Kinematic;
    w.addBody(2, k, v3(5, 0.5, 0), {});
    run(w, 120);
    ASSERT_TRUE(w.sleeping(1));
    log.all.clear();
    // The box's left face lands at 0.8 - 0.5 = 0.3, which is 0.2 inside the ball's surface at 0.5.
    // The sleeper has to notice this although it did not move itself.
    w.setPose(2, v3(0.8, 0.5, 0), {});
    w.step(kStep);
    EXPECT_FALSE(w.sleeping(1));
    EXPECT_EQ(log.count(CollisionEnter, 1, 2), 1);
    run(w, 10);
    EXPECT_LT(d(w.position(1).x), -0.15); // pushed out of the box
}

TEST(PhysicsWorld, RaycastAllAndOverlapQueries) {
    PhysicsWorld w;
    addGround(w, 100);
    BodyDesc s;
    s.type = BodyType::Static;
    s.shape = Shape::sphere(f(0.5));
    w.addBody(3, s, v3(0, 1, 4), {});
    s.shape = Shape::box(v3(0.5, 0.5, 0.5));
    w.addBody(2, s, v3(0, 1, 2), {});
    s.shape = Shape::capsule(f(0.5), f(2));
    w.addBody(4, s, v3(0, 1, 6), {});
    Hit hits[8];
    // The direction is ten units long on purpose. The distance of 1.5 to the box's face shows that
    // it is measured in metres and not in lengths of the direction.
    const int n = w.raycastAll(v3(0, 1, 0), v3(0, 0, 10), f(100), hits, 8);
    ASSERT_EQ(n, 3);
    // Nearest first: the bodies were added in the order 3, 2, 4, and the sphere's near side is at
    // 3.5, the capsule's at 5.5.
    EXPECT_EQ(hits[0].id, 2u);
    EXPECT_NEAR(d(hits[0].distance), 1.5, 1e-4);
    EXPECT_EQ(hits[1].id, 3u);
    EXPECT_EQ(hits[2].id, 4u);
    EXPECT_NEAR(d(hits[2].point.z), 5.5, 1e-4);
    EXPECT_EQ(w.raycastAll(v3(0, 1, 0), v3(0, 0, 1), f(100), hits, 2), 2); // capacity holds
    EXPECT_EQ(w.raycastAll(v3(0, 1, 0), v3(0, 0, 1), f(3), hits, 8), 1);
    // A direction of zero length finds nothing.
    EXPECT_EQ(w.raycastAll(v3(0, 1, 0), {}, f(3), hits, 8), 0);
    Hit first;
    ASSERT_TRUE(w.raycast(v3(0, 5, 2), v3(0, -1, 0), f(10), first));
    EXPECT_EQ(first.id, 2u);
    EXPECT_NEAR(d(first.point.y), 1.5, 1e-4);
    // Overlap of a probe sphere touching the box and the ground.
    BodyDesc probe;
    probe.type = BodyType::Kinematic;
    probe.shape = Shape::sphere(f(0.6));
    // The probe is 0.3 from the box's near edge and 0.5 above the ground, both under its radius of
    // 0.6.
    w.addBody(9, probe, v3(0, 0.5, 1.2), {});
    ASSERT_EQ(w.overlaps(9, hits, 8), 2);
    EXPECT_EQ(hits[0].id, 2u);
    EXPECT_EQ(hits[1].id, 100u);
    // Two bodies still touch the probe, but the result is held to the capacity.
    EXPECT_EQ(w.overlaps(9, hits, 1), 1);
    EXPECT_EQ(w.overlaps(12345, hits, 8), 0);
}

TEST(PhysicsWorld, MassCentreAndColliderOffset) {
    PhysicsWorld w;
    addGround(w);
    BodyDesc b = dynamicBody(Shape::sphere(f(0.5)));
    b.offsetType = OffsetUp;
    b.offsetValue = f(0.5);
    w.addBody(1, b, v3(0, 3, 0), {});
    run(w, 100);
    EXPECT_NEAR(d(w.position(1).y), 0.0, 0.02); // the entity sits half a metre under its sphere
    // Without the offset the sphere's centre drops to the entity at height 0, half sunk in the
    // ground, and the contact has to lift it to 0.5.
    w.setColliderOffset(1, OffsetNone, 0);
    run(w, 60);
    EXPECT_NEAR(d(w.position(1).y), 0.5, 0.02);
    // A mass centre off the middle makes a central push spin the body.
    PhysicsWorld z;
    z.setGravity({});
    z.addBody(1, dynamicBody(Shape::box(v3(1, 1, 1))), {}, {});
    z.setMassCentre(1, v3(0, -0.5, 0));
    // The push goes through the middle of the box, which is now 0.5 above the mass centre. That
    // arm crossed with (4, 0, 0) gives a turn of -2 about Z.
    z.addForceAt(1, v3(4, 0, 0), v3(0, 0, 0));
    z.step(kStep);
    EXPECT_NE(z.angularVelocity(1).z, 0);
}

TEST(PhysicsWorld, RejectsBadBodies) {
    PhysicsWorld w;
    EXPECT_THROW(w.addBody(0, dynamicBody(Shape::sphere(f(1))), {}, {}), std::invalid_argument);
    EXPECT_THROW(w.addBody(1, dynamicBody(Shape::sphere(f(1)), 0.0), {}, {}), std::invalid_argument);
    // Unknown ids are ignored and read as zero.
    w.addImpulse(77, v3(1, 1, 1));
    EXPECT_EQ(w.velocity(77), Vec3{});
    w.removeBody(77);
    // Zero bodies also shows that the two refused adds left nothing behind.
    EXPECT_EQ(w.bodyCount(), 0u);
}

TEST(PhysicsWorld, RemovingABodyReportsItsExit) {
    PhysicsWorld w;
    EventLog log;
    log.attach(w);
    addGround(w, 50);
    w.addBody(7, dynamicBody(Shape::sphere(f(0.5))), v3(0, 0.6, 0), {});
    w.addBody(8, dynamicBody(Shape::sphere(f(0.5))), v3(3, 0.6, 0), {});
    run(w, 10);
    w.removeBody(7);
    EXPECT_FALSE(w.has(7));
    // The exit is looked for after a step, once the body is already gone. Body 8 still lies on the
    // ground and must not report one.
    w.step(kStep);
    EXPECT_EQ(log.count(CollisionExit, 7, 50), 1);
    EXPECT_EQ(log.count(CollisionExit, 8, 50), 0);
    EXPECT_TRUE(w.has(8));
}

namespace {

// 200 mixed bodies dropped in a heap onto the ground, with a few pushes on the way.
uint64_t heapHash() {
    PhysicsWorld w;
    addGround(w, 1000000, 30);
    for (uint32_t i = 0; i < 200; ++i) {
        // Layers of 50 in a 10 by 5 grid, 1.3 apart in height. For i = 137 that is x = 2.5, z = 1,
        // y = 3.6, and the nudge below adds 4 * 0.03 to x, so columns don't line up exactly.
        const double x = static_cast<int>(i % 10) - 4.5, z = static_cast<int>((i / 10) % 5) - 2.0, y = 1 + (i / 50) * 1.3;
        Shape s = i % 3 == 0 ? Shape::sphere(f(0.4)) : (i % 3 == 1 ? Shape::box(v3(0.35, 0.3, 0.4)) : Shape::capsule(f(0.3), f(1.2)));
        // Ids start at 1 because addBody refuses 0.
        w.addBody(i + 1, dynamicBody(std::move(s), 1.0 + (i % 4) * 0.5), v3(x + (i % 7) * 0.03, y, z), {});
    }
    for (int stepNo = 0; stepNo < 600; ++stepNo) {
        // Fires at steps 50, 150 and so on up to 550, which picks bodies 51 and 151 in turn.
        if (stepNo % 100 == 50) w.addImpulseAt(1 + (stepNo % 200), v3(1.5, 2, -1), v3(0, 1, 0));
        w.step(kStep);
    }
    return w.stateHash();
}

} // namespace

TEST(PhysicsWorld, DeterministicHeapMatchesItsGoldenHash) {
    // Two runs in one process are compared first, which tells a result that varies from run to run
    // apart from one that is stable but has changed.
    const uint64_t first = heapHash();
    const uint64_t second = heapHash();
    EXPECT_EQ(first, second);
    // Recorded from this scene; any change to the integer maths, the contacts kept or the solver
    // order shows here.
    EXPECT_EQ(first, 0x4281CA515EB82C32ULL) << std::hex << first;
}
