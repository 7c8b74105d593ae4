/*
 * Checks the transform hierarchy: composing world poses, changing parents, refusing invalid
 * parents, finding objects by path and turning towards a target. Objects come from the engine of
 * the EngineTest fixture, and poses are compared with a tolerance because quaternion arithmetic
 * rounds. Most tests set the parent's pose first and then attach the child, since the second
 * argument of setParent decides which of the child's poses survives.
 */
#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "engine/Transform.h"

using namespace engine;
using enginetest::EngineTest;

namespace {
// The tolerance applies to each component separately, not to the distance between the points.
void expectNear(Vector3 a, Vector3 b, float tol = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}
}  // namespace

class TransformTest : public EngineTest {};

TEST_F(TransformTest, ChildWorldPoseComposesParentTranslationRotationAndScale) {
    auto parent = eng.createObject("parent");
    auto child = eng.createObject("child");
    parent->transform().setPosition({1, 2, 3});
    parent->transform().setRotation(Quaternion::AngleAxis(90, Vector3::up()));
    parent->transform().setLocalScale({2, 2, 2});
    // Passing false keeps the child's local values, so the parent's pose is not compensated for.
    child->transform().setParent(&parent->transform(), false);
    child->transform().setLocalPosition({1, 0, 0});
    // (1,0,0) scaled to (2,0,0), turned +90 about y to (0,0,-2), moved by (1,2,3).
    expectNear(child->transform().position(), {1, 2, 1});
    // A turn of +90 about y carries the forward axis z onto x.
    expectNear(child->transform().forward(), Vector3::right());
    expectNear(child->transform().lossyScale(), {2, 2, 2});
    expectNear(child->transform().inverseTransformPoint(child->transform().transformPoint({3, 4, 5})), {3, 4, 5});
    // Setting a world position under a parent has to solve for the local one: (-1, -2, -3) from
    // the parent, turned back to (3, -2, -1), halved to (1.5, -1, -0.5).
    child->transform().setPosition({0, 0, 0});
    expectNear(child->transform().position(), {0, 0, 0});
    expectNear(child->transform().localPosition(), parent->transform().inverseTransformPoint({0, 0, 0}));
}

TEST_F(TransformTest, SetParentKeepsTheWorldPoseUnlessAskedNotTo) {
    auto a = eng.createObject("a");
    auto b = eng.createObject("b");
    a->transform().setPosition({5, 0, 0});
    a->transform().setEulerAngles({0, 45, 0});
    // A scale on one axis only is the harder case. The child's world scale is not compared,
    // because a rotated child under such a parent may need a shear that position, rotation and
    // scale cannot express.
    a->transform().setLocalScale({2, 1, 1});
    b->transform().setPosition({1, 1, 1});
    b->transform().setRotation(Quaternion::Euler(10, 20, 30));
    Vector3 wp = b->transform().position();
    Quaternion wr = b->transform().rotation();

    b->transform().setParent(&a->transform());
    expectNear(b->transform().position(), wp);
    // The angle is in degrees. Near zero it reacts strongly to rounding, hence the wider
    // tolerance.
    EXPECT_LT(Quaternion::Angle(b->transform().rotation(), wr), 0.05f);
    EXPECT_EQ(b->parent(), a.get());
    EXPECT_EQ(a->transform().childCount(), 1);

    b->transform().setParent(nullptr);
    expectNear(b->transform().position(), wp);
    EXPECT_EQ(b->parent(), nullptr);

    Vector3 local = b->transform().localPosition();
    // Now the local numbers stay and the world pose may change, the reverse of the default.
    b->transform().setParent(&a->transform(), false);
    expectNear(b->transform().localPosition(), local);
}

TEST_F(TransformTest, RefusesCyclesAndMixingTemplatesWithLiveObjects) {
    auto a = eng.createObject("a");
    auto b = eng.createObject("b");
    b->transform().setParent(&a->transform());
    // b is already below a, so this would close a loop; the next line tries the shortest loop, an
    // object under itself.
    EXPECT_THROW(a->transform().setParent(&b->transform()), std::invalid_argument);
    EXPECT_THROW(a->transform().setParent(&a->transform()), std::invalid_argument);
    auto tmpl = GameObject::createTemplate("t");
    // Refused in both directions, whichever of the two is the template.
    EXPECT_THROW(a->transform().setParent(&tmpl->transform()), std::invalid_argument);
    EXPECT_THROW(tmpl->transform().setParent(&a->transform()), std::invalid_argument);
}

TEST_F(TransformTest, FindsChildrenByNamePath) {
    auto a = eng.createObject("a");
    auto b = eng.createObject("b");
    auto c = eng.createObject("c");
    b->transform().setParent(&a->transform());
    c->transform().setParent(&b->transform());
    // A path given to a transform starts at its children and leaves out its own name. The engine's
    // find starts at the roots for a path, but a bare name also matches an object deeper down.
    EXPECT_EQ(a->transform().find("b/c"), &c->transform());
    EXPECT_EQ(a->transform().find("b/x"), nullptr);
    EXPECT_EQ(eng.find("a/b/c"), c.get());
    EXPECT_EQ(eng.find("c"), c.get());
    c->setActive(false);
    EXPECT_EQ(eng.find("c"), nullptr);  // only active objects are found by name
    EXPECT_EQ(&c->transform().root()->gameObject(), a.get());
}

TEST_F(TransformTest, LookAtPointsForwardAtTheTarget) {
    auto a = eng.createObject("a");
    a->transform().setPosition({1, 0, 1});
    // The target lies straight behind the initial forward direction, so this is a half turn. The
    // offset (0, 0, -5) has unit length direction (0, 0, -1).
    a->transform().lookAt({1, 0, -4});
    expectNear(a->transform().forward(), {0, 0, -1});
}
