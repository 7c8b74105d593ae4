/*
 * Checks the vector, quaternion and matrix types against results worked out by hand, without
 * needing an engine. Rotations are compared by what they do to a vector or by the angle between
 * them, not by their components, since different numbers can stand for the same rotation. Floating
 * point results are compared within a tolerance, and degenerate input such as zero axes and
 * singular matrices has its own cases.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "engine/Math.h"

using namespace engine;

namespace {

// Compares each component by itself, so a failure shows which axis is off.
void expectNear(Vector3 a, Vector3 b, float tol = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// One case: q applied to in should give out.
struct RotationRow {
    const char* name;
    Quaternion q;
    Vector3 in;
    Vector3 out;
};

}  // namespace

TEST(Quaternion, RotatesByTheDocumentedLeftHandedConvention) {
    // Tracing "euler x90 y90": x turns forward to down and y leaves down alone, giving (0, -1, 0);
    // with y first, forward would become right and stay there. The axis (0, 5, 0) shows that an
    // axis need not have unit length. Looking straight down is a special case, since the direction
    // is parallel to up and the two alone give no sideways axis.
    const RotationRow rows[] = {
        // One axis at a time: +90 about y takes forward to right, about x up to forward,
        // about z right to up.
        {"y90 forward", Quaternion::AngleAxis(90, Vector3::up()), Vector3::forward(), Vector3::right()},
        {"x90 up", Quaternion::AngleAxis(90, Vector3::right()), Vector3::up(), Vector3::forward()},
        {"z90 right", Quaternion::AngleAxis(90, Vector3::forward()), Vector3::right(), Vector3::up()},
        {"y-90 forward", Quaternion::AngleAxis(-90, Vector3::up()), Vector3::forward(), {-1, 0, 0}},
        {"y180 forward", Quaternion::AngleAxis(180, {0, 5, 0}), Vector3::forward(), {0, 0, -1}},
        {"zero axis is identity", Quaternion::AngleAxis(90, {}), {1, 2, 3}, {1, 2, 3}},
        // Euler order z, then x, then y: only this order gives these results.
        {"euler x90 y90", Quaternion::Euler(90, 90, 0), Vector3::forward(), {0, -1, 0}},
        {"euler y90 z90", Quaternion::Euler(0, 90, 90), Vector3::up(), {0, 0, 1}},
        {"euler x90 z90", Quaternion::Euler(90, 0, 90), Vector3::right(), {0, 0, 1}},
        {"look right", Quaternion::LookRotation(Vector3::right()), Vector3::forward(), Vector3::right()},
        {"look down keeps forward", Quaternion::LookRotation({0, -1, 0}), Vector3::forward(), {0, -1, 0}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        expectNear(r.q * r.in, r.out);
    }
}

TEST(Quaternion, ProductAppliesTheRightOperandFirst) {
    Quaternion a = Quaternion::AngleAxis(90, Vector3::up());
    Quaternion b = Quaternion::AngleAxis(90, Vector3::right());
    // The components all differ and the vector lies on neither axis, so swapping the two rotations
    // would give a visibly different result.
    Vector3 v{0.3f, -1.2f, 2.5f};
    expectNear((a * b) * v, a * (b * v));
    expectNear((Quaternion::Inverse(a) * a) * v, v);
}

TEST(Quaternion, EulerAnglesTurnBackIntoTheSameRotation) {
    // At an x of 90 the y and z turns act about the same axis, so many angle triples describe one
    // rotation. The test therefore compares the rebuilt rotation and not the angles.
    const Vector3 rows[] = {{10, 20, 30}, {-45, 170, 5}, {89, 0, 0}, {90, 30, 0}, {0, 0, 0}, {270, 359, 181}};
    for (Vector3 e : rows) {
        SCOPED_TRACE(testing::Message() << e.x << "," << e.y << "," << e.z);
        Quaternion q = Quaternion::Euler(e);
        Vector3 back = q.eulerAngles();
        // Angles come back in the range from 0 up to but not including 360, so an input of -45
        // cannot return as it was.
        for (float c : {back.x, back.y, back.z}) {
            EXPECT_GE(c, 0.f);
            EXPECT_LT(c, 360.f);
        }
        EXPECT_LT(Quaternion::Angle(Quaternion::Euler(back), q), 0.05f);
    }
}

TEST(Quaternion, SlerpHalfwayIsHalfTheAngle) {
    Quaternion a = Quaternion::identity();
    Quaternion b = Quaternion::AngleAxis(90, Vector3::up());
    Quaternion h = Quaternion::Slerp(a, b, 0.5f);
    EXPECT_NEAR(Quaternion::Angle(h, Quaternion::AngleAxis(45, Vector3::up())), 0.f, 0.05f);
    // A t of 2 counts as 1 and gives b itself instead of turning on to 180 degrees.
    EXPECT_NEAR(Quaternion::Angle(Quaternion::Slerp(a, b, 2.f), b), 0.f, 0.05f);  // t clamped
}

TEST(Vector3, CrossOfRightAndUpIsForward) {
    expectNear(Vector3::Cross(Vector3::right(), Vector3::up()), Vector3::forward());
    EXPECT_NEAR(Vector3::Angle({1, 0, 0}, {0, 0, 1}), 90.f, 1e-3f);
    // A zero vector has no direction; the angle is defined as 0 and normalizing gives zero back,
    // so no NaN comes from dividing by the length.
    EXPECT_EQ(Vector3::Angle({}, {0, 0, 1}), 0.f);
    EXPECT_EQ(Vector3(0, 0, 0).normalized(), Vector3());
}

TEST(Matrix4x4, InverseUndoesTrs) {
    // Position, rotation and uneven scale are all present, so an inverse that ignored or
    // misordered one of them would not give the identity.
    Matrix4x4 m = Matrix4x4::TRS({1, -2, 3}, Quaternion::Euler(10, 50, -30), {2, 0.5f, 3});
    Matrix4x4 id = m * m.inverse();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(id.m[i][j], i == j ? 1.f : 0.f, 1e-4f);
    // A zero scale on x flattens space onto a plane. That cannot be undone, so inverse throws.
    Matrix4x4 singular = Matrix4x4::TRS({}, {}, {0, 1, 1});
    EXPECT_THROW(singular.inverse(), std::runtime_error);
}

TEST(Matrix4x4, PerspectiveMapsNearAndFarPlanes) {
    Matrix4x4 p = Matrix4x4::Perspective(90, 2, 1, 11);
    // Depth runs from -1 on the near plane to 1 on the far plane, after division by w.
    Vector3 nearCentre = p.MultiplyPoint({0, 0, 1});
    Vector3 farCorner = p.MultiplyPoint({22, 11, 11});  // tan(45) * 11 = 11 high, aspect 2
    EXPECT_NEAR(nearCentre.z, -1, 1e-5f);
    EXPECT_NEAR(farCorner.x, 1, 1e-5f);
    EXPECT_NEAR(farCorner.y, 1, 1e-5f);
    EXPECT_NEAR(farCorner.z, 1, 1e-5f);
    // Each call breaks one rule: a field of view of zero, near and far planes at the same
    // distance, and an aspect of zero. Each would lead to a division by zero.
    EXPECT_THROW(Matrix4x4::Perspective(0, 1, 1, 2), std::invalid_argument);
    EXPECT_THROW(Matrix4x4::Perspective(60, 1, 2, 2), std::invalid_argument);
    EXPECT_THROW(Matrix4x4::Perspective(60, 0, 1, 2), std::invalid_argument);
}
