/*
 * Sweeps circles through 2D colliders and checks the hit that comes back, then moves 3D colliders
 * in and out of a trigger box and checks the enter and exit calls. The cast tests place objects
 * through the fixture's helpers and query Physics2D straight away, with no engine step between.
 * The trigger tests need eng.step after a move, since their listeners hear of the change there.
 */
#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "engine/Collider.h"
#include "engine/Physics2D.h"
#include "engine/Transform.h"

using namespace engine;
using enginetest::EngineTest;

namespace {
void expectNear(Vector2 a, Vector2 b, float tol = 1e-3f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
}
}  // namespace

class CircleCasts : public EngineTest {
protected:
    CircleCollider2D& circle(const std::string& name, Vector2 at, float radius, int layer = 0) {
        auto o = eng.createObject(name);
        o->transform().setPosition({at.x, at.y, 0});
        o->setLayer(layer);
        auto& c = o->addComponent<CircleCollider2D>();
        c.radius = radius;
        return c;
    }
    BoxCollider2D& box(const std::string& name, Vector2 at, Vector2 size, float zDeg = 0) {
        auto o = eng.createObject(name);
        o->transform().setPosition({at.x, at.y, 0});
        o->transform().setEulerAngles({0, 0, zDeg});
        auto& b = o->addComponent<BoxCollider2D>();
        b.size = size;
        return b;
    }
};

TEST_F(CircleCasts, HitsACircleWithPointNormalAndDistance) {
    auto& c = circle("target", {10, 0}, 1);
    RaycastHit2D h = Physics2D::circleCast({0, 0}, 0.5f, {1, 0}, 100);
    ASSERT_TRUE(h);
    // The centres are 10 apart and the radii add up to 1.5, so the moving circle stops at 8.5. The
    // centroid is that stopping place, while the point lies on the target's edge at 10 - 1 = 9.
    // The fraction is 8.5 / 100 of the cast length.
    EXPECT_NEAR(h.distance, 8.5f, 1e-4f);
    expectNear(h.point, {9, 0});
    expectNear(h.normal, {-1, 0});
    expectNear(h.centroid, {8.5f, 0});
    EXPECT_NEAR(h.fraction, 0.085f, 1e-5f);
    EXPECT_EQ(h.collider.get(), &c);
    EXPECT_EQ(h.transform.get(), &c.transform());
    EXPECT_FALSE(Physics2D::circleCast({0, 0}, 0.5f, {1, 0}, 8));      // too short
    EXPECT_FALSE(Physics2D::circleCast({0, 0}, 0.5f, {-1, 0}, 100));   // wrong way
    EXPECT_FALSE(Physics2D::circleCast({0, 0}, 0.5f, {0, 0}, 100));    // no direction
    // The radii add up to 1.5, so a sideways offset of 1.4 touches and 1.6 passes by.
    EXPECT_TRUE(Physics2D::circleCast({0, 1.4f}, 0.5f, {1, 0}, 100));  // grazing within the sum of radii
    EXPECT_FALSE(Physics2D::circleCast({0, 1.6f}, 0.5f, {1, 0}, 100));
}

TEST_F(CircleCasts, HitsBoxFacesCornersAndRotatedBoxes) {
    box("wall", {5, 0}, {2, 4});
    RaycastHit2D face = Physics2D::circleCast({0, 0}, 1, {1, 0}, 100);
    ASSERT_TRUE(face);
    EXPECT_NEAR(face.distance, 3, 1e-4f);
    expectNear(face.point, {4, 0});
    expectNear(face.normal, {-1, 0});
    // Passing the corner (4, 2) diagonally above the top face's level.
    RaycastHit2D corner = Physics2D::circleCast({0, 2.5f}, 1, {1, 0}, 100);
    // The path runs 0.5 above the corner, so contact comes when the centre is sqrt(1 - 0.25) =
    // 0.866 short of x = 4. The normal points from the corner to that centre, about (-0.87, 0.5).
    ASSERT_TRUE(corner);
    expectNear(corner.point, {4, 2});
    EXPECT_NEAR(corner.normal.magnitude(), 1, 1e-4f);
    EXPECT_LT(corner.normal.x, 0);
    EXPECT_GT(corner.normal.y, 0);

    box("diamond", {0, 10}, {2, 2}, 45);  // a corner points down at (0, 10 - sqrt 2)
    RaycastHit2D d = Physics2D::circleCast({0, 5}, 0.5f, {0, 1}, 100);
    ASSERT_TRUE(d);
    // The tip is at about 8.586; less the start at 5 and the radius 0.5, that leaves 3.086.
    EXPECT_NEAR(d.distance, 10 - std::sqrt(2.f) - 5 - 0.5f, 1e-3f);
    expectNear(d.point, {0, 10 - std::sqrt(2.f)});
}

TEST_F(CircleCasts, StartingInsideGivesZeroDistanceAndNormalAgainstTheCast) {
    circle("here", {0, 0}, 1);
    RaycastHit2D h = Physics2D::circleCast({0.2f, 0}, 0.1f, {0, 1}, 10);
    ASSERT_TRUE(h);
    EXPECT_EQ(h.distance, 0.f);
    // The start lies to the right of the target's centre, yet the normal is the reversed cast
    // direction and not the line between centres.
    expectNear(h.normal, {0, -1});
}

TEST_F(CircleCasts, NearestFirstCapacityLayersAndInactiveObjects) {
    auto& far = circle("far", {20, 0}, 1);
    auto& near = circle("near", {10, 0}, 1);
    auto& mid = circle("mid", {15, 0}, 1);
    auto& ignored = circle("ignored", {5, 0}, 1, 2);  // the ignore-casts layer
    RaycastHit2D two[2];
    // Three circles are in reach on the default mask, but the buffer has two slots and must hold
    // the nearest two, sorted by distance and not by creation.
    EXPECT_EQ(Physics2D::circleCastNonAlloc({0, 0}, 0.5f, {1, 0}, two, 100), 2);
    EXPECT_EQ(two[0].collider.get(), &near);
    EXPECT_EQ(two[1].collider.get(), &mid);
    EXPECT_EQ(Physics2D::circleCastAll({0, 0}, 0.5f, {1, 0}, 100).size(), 3u);
    // An explicit mask with bit 2 set reaches the layer that the default mask leaves out.
    EXPECT_EQ(Physics2D::circleCast({0, 0}, 0.5f, {1, 0}, 100, 1 << 2).collider.get(), &ignored);
    // Switching off the whole object or just its collider takes a target out of casts, which
    // leaves the circle at 20.
    near.gameObject().setActive(false);
    mid.setEnabled(false);
    EXPECT_EQ(Physics2D::circleCast({0, 0}, 0.5f, {1, 0}).collider.get(), &far);
    std::span<RaycastHit2D> none;
    EXPECT_EQ(Physics2D::circleCastNonAlloc({0, 0}, 0.5f, {1, 0}, none), 0);
}

class Triggers : public EngineTest {
protected:
    struct Listener : ComponentOf<Listener> {
        std::vector<std::string> events;
        void onTriggerEnter(Collider& other) override { events.push_back("enter " + other.gameObject().name()); }
        void onTriggerExit(Collider& other) override { events.push_back("exit " + other.gameObject().name()); }
    };
};

TEST_F(Triggers, OverlapsRaiseEnterAndExitOnBothObjects) {
    auto zone = eng.createObject("zone");
    auto& box = zone->addComponent<BoxCollider>();
    // Centred on the origin, the box ends at x = 2. A ball of radius 1 reaches back to 1.5 from x
    // = 2.5 and overlaps, but to 2.5 from x = 3.5 and is clear.
    box.size = {4, 4, 4};
    // One trigger in the pair is enough: the ball's collider is left solid, yet both listeners are
    // called.
    box.isTrigger = true;
    auto& zl = zone->addComponent<Listener>();
    auto ball = eng.createObject("ball");
    ball->transform().setPosition({10, 0, 0});
    ball->addComponent<SphereCollider>().radius = 1;
    auto& bl = ball->addComponent<Listener>();

    eng.step(0.1);
    EXPECT_TRUE(zl.events.empty());
    ball->transform().setPosition({2.5f, 0, 0});  // sphere reaches into the box
    eng.step(0.1);
    EXPECT_EQ(zl.events, (std::vector<std::string>{"enter ball"}));
    EXPECT_EQ(bl.events, (std::vector<std::string>{"enter zone"}));
    eng.step(0.1);  // staying inside raises nothing
    EXPECT_EQ(zl.events.size(), 1u);
    ball->transform().setPosition({3.5f, 0, 0});
    eng.step(0.1);
    EXPECT_EQ(zl.events.back(), "exit ball");
    ball->transform().setPosition({0, 0, 0});
    eng.step(0.1);
    EXPECT_EQ(zl.events.back(), "enter ball");
    // Disabling a collider during an overlap counts as leaving, and the pair must be forgotten as
    // well.
    box.setEnabled(false);
    eng.step(0.1);
    EXPECT_EQ(zl.events.back(), "exit ball");
    EXPECT_EQ(TriggerSystem::current().trackedPairs(), 0u);
}

TEST_F(Triggers, TwoSolidCollidersRaiseNothingAndTestsCanRaiseByHand) {
    auto a = eng.createObject("a");
    auto& ca = a->addComponent<SphereCollider>();
    auto& la = a->addComponent<Listener>();
    auto b = eng.createObject("b");
    auto& cb = b->addComponent<SphereCollider>();
    eng.step(0.1);
    EXPECT_TRUE(la.events.empty());
    // Raising by hand reaches the handlers even for a pair that the step passed over.
    TriggerSystem::current().raiseEnter(ca, cb);
    TriggerSystem::current().raiseExit(ca, cb);
    EXPECT_EQ(la.events, (std::vector<std::string>{"enter b", "exit b"}));
}
