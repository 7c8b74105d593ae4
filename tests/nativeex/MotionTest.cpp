// Transform and motion, stepped with the host's fixed step.
#include "tests/nativeex/WorldTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace nxtest;

// Checks how units rest, move and turn when the world is stepped through the entt_* calls. Each
// test builds its own TestWorld, creates a unit, stores fixed-point values on it, runs entt_update
// and reads the result back through pos and forward. The length of a step comes from w.logicStep,
// so tests that depend on time set it before they update. Raw values have 32 fractional bits, and
// real turns them into doubles by dividing by 2^32. Exact results are compared raw, while results
// that pass through roots or rotations get a tolerance.
double real(int64_t raw) { return static_cast<double>(raw) / 4294967296.0; }

NxFVector3 pos(TestWorld& w, uint32_t e) {
    NxFVector3 p{};
    // ASSERT_EQ only works in functions that return void, so this helper uses EXPECT_EQ: a failure
    // is recorded and the test goes on.
    EXPECT_EQ(entt_get_pos(w, e, &p), 1);
    return p;
}

NxFVector3 forward(TestWorld& w, uint32_t e) {
    NxFVector3 f{};
    EXPECT_EQ(entt_get_forward(w, e, &f), 1);
    return f;
}

// The tolerance applies to each axis separately, not to the distance between the two points.
void expectNear(const NxFVector3& got, double x, double y, double z, double tol) {
    EXPECT_NEAR(real(got.X), x, tol);
    EXPECT_NEAR(real(got.Y), y, tol);
    EXPECT_NEAR(real(got.Z), z, tol);
}

TEST(NativeMotion, NewEntityRestsAtTheOriginFacingForward) {
    TestWorld w;
    const uint32_t e = entt_create_unit(w, 0);
    EXPECT_EQ(pos(w, e).X, 0);
    NxFVector4 r{};
    ASSERT_EQ(entt_get_rotation(w, e, &r), 1);
    // W of one with no turn is the identity rotation, which is why forward is exactly +Z below.
    EXPECT_EQ(r.W, kOne);
    EXPECT_EQ(forward(w, e).Z, kOne);
    entt_update(w);
    EXPECT_EQ(pos(w, e).X, 0);
}

TEST(NativeMotion, VelocityMovesByVelocityTimesStepEachUpdate) {
    TestWorld w;
    w.logicStep = kOne / 4;  // exact, so the expected position is exact too
    const uint32_t e = entt_create_unit(w, 0);
    const NxFVector3 start = v3i(10, 0, -3);
    const NxFVector3 v = v3i(2, 0, -4);
    entt_set_pos(w, e, &start);
    entt_set_velocity(w, e, &v);
    for (int i = 0; i < 8; ++i) entt_update(w);
    const NxFVector3 p = pos(w, e);
    // Eight steps of 0.25 s make 2 s: X goes 10 + 2 * 2 = 14 and Z goes -3 - 4 * 2 = -11.
    EXPECT_EQ(p.X, 14 * kOne);
    EXPECT_EQ(p.Y, 0);
    EXPECT_EQ(p.Z, -11 * kOne);
    NxFVector3 got{};
    entt_get_velocity(w, e, &got);
    EXPECT_EQ(got.X, v.X);
    int64_t speed = 0;
    entt_get_speed(w, e, &speed);
    // Only the velocity was set, so the speed read here is its length: sqrt(2*2 + 4*4).
    EXPECT_NEAR(real(speed), std::sqrt(20.0), 1e-9);
}

TEST(NativeMotion, TheStepIsReadThroughTheHostsAddressAtEveryUpdate) {
    TestWorld w;
    w.logicStep = kOne;
    const uint32_t e = entt_create_unit(w, 0);
    const NxFVector3 v = v3i(1, 0, 0);
    entt_set_velocity(w, e, &v);
    entt_update(w);
    w.logicStep = 2 * kOne;  // a script writes the field
    entt_update(w);
    // The first update adds 1 * 1 and the second 1 * 2. A step remembered from the first update
    // would give 2 instead of 3.
    EXPECT_EQ(pos(w, e).X, 3 * kOne);
}

TEST(NativeMotion, DestinationIsReachedExactlyAndMotionStops) {
    TestWorld w;
    w.logicStep = kOne / 10;
    const uint32_t e = entt_create_unit(w, 0);
    const int64_t speed = 2 * kOne;
    const NxFVector3 dest = v3i(3, 0, 4);  // 5 away: 25 steps of 0.2
    entt_set_speed(w, e, &speed);
    entt_set_destination(w, e, &dest);
    for (int i = 0; i < 24; ++i) entt_update(w);
    const NxFVector3 before = pos(w, e);
    EXPECT_LT(real(before.X), 3.0);
    EXPECT_NEAR(std::hypot(real(before.X), real(before.Z)), 4.8, 1e-6);
    // The step is truncated to slightly less than 0.1, so 25 steps can end a hair short of 5. The
    // two spare updates cover that, and must not carry the unit past the target.
    for (int i = 0; i < 3; ++i) entt_update(w);
    const NxFVector3 p = pos(w, e);
    // Raw equality holds only if the last move lands on the destination itself, not merely near
    // it.
    EXPECT_EQ(p.X, dest.X);
    EXPECT_EQ(p.Z, dest.Z);
    NxFVector3 v{};
    entt_get_velocity(w, e, &v);
    EXPECT_EQ(v.X, 0);
    EXPECT_EQ(v.Z, 0);
    entt_update(w);
    EXPECT_EQ(pos(w, e).X, dest.X);  // it stays
}

TEST(NativeMotion, NavigateWithoutNavigationMovesStraightToTheTarget) {
    TestWorld w;
    w.logicStep = kOne;
    const uint32_t e = entt_create_unit(w, 0);
    const int64_t speed = kOne;
    const NxFVector3 to = v3i(0, 0, 3);
    entt_set_speed(w, e, &speed);
    ASSERT_EQ(entt_navigate_to(w, e, &to), 1);
    // Three updates cover the distance; the other two would show an overshoot.
    for (int i = 0; i < 5; ++i) entt_update(w);
    EXPECT_EQ(pos(w, e).Z, to.Z);
}

TEST(NativeMotion, SpeedAloneMovesAlongForward) {
    TestWorld w;
    w.logicStep = kOne / 2;
    const uint32_t e = entt_create_unit(w, 0);
    const NxFVector3 dir = v3i(1, 0, 0);
    const int64_t speed = 4 * kOne;
    ASSERT_EQ(entt_set_forward(w, e, &dir), 1);
    entt_set_speed(w, e, &speed);
    for (int i = 0; i < 3; ++i) entt_update(w);
    // Three steps of 0.5 s at speed 4 give 6 along +X. The direction went through a rotation,
    // hence the tolerance.
    expectNear(pos(w, e), 6.0, 0.0, 0.0, 1e-8);
}

TEST(NativeMotion, AccelerationRaisesSpeedUpToItsMaximum) {
    TestWorld w;
    w.logicStep = kOne;
    const uint32_t e = entt_create_unit(w, 0);
    const int64_t acc = kOne, maxspd = 3 * kOne, minspd = 0;
    const int64_t zero = 0;
    entt_set_speed(w, e, &zero);
    entt_set_accelerate(w, e, &acc, &maxspd, &minspd);
    int64_t speeds[5];
    for (int64_t& s : speeds) {
        entt_update(w);
        entt_get_speed(w, e, &s);
    }
    // The first update already yields speed 1, and the same update moves by that raised speed.
    // Moving by the old speed would cover 0 + 1 + 2 + 3 + 3 = 9, not the 12 expected below.
    EXPECT_EQ(speeds[0], kOne);
    EXPECT_EQ(speeds[1], 2 * kOne);
    EXPECT_EQ(speeds[2], 3 * kOne);
    EXPECT_EQ(speeds[4], 3 * kOne);
    // Moving forward (+Z) by 1 + 2 + 3 + 3 + 3.
    EXPECT_NEAR(real(pos(w, e).Z), 12.0, 1e-8);
    // Deceleration stops at the minimum.
    const int64_t brake = -2 * kOne, floor = kOne / 2;
    // From 3 the speed falls to 1, then would reach -1 but is held at 0.5, where it stays for the
    // remaining updates.
    entt_set_accelerate(w, e, &brake, &maxspd, &floor);
    for (int i = 0; i < 4; ++i) entt_update(w);
    int64_t s = 0;
    entt_get_speed(w, e, &s);
    EXPECT_EQ(s, kOne / 2);
}

TEST(NativeMotion, ForwardRoundTripsThroughTheRotation) {
    TestWorld w;
    const uint32_t e = entt_create_unit(w, 0);
    // The inputs need not have unit length: (-3, 0, 4) must read back as (-0.6, 0, 0.8). (0, 0,
    // -1) is the exact opposite of the default forward, where the axis of a shortest turn is
    // undefined.
    const double dirs[][3] = {{1, 0, 0}, {0, 0, -1}, {-3, 0, 4}, {1, 1, 1}, {0.2, -0.7, 0.1}, {0, 0, 1}};
    for (const auto& d : dirs) {
        const NxFVector3 v = v3(std::llround(d[0] * kOne), std::llround(d[1] * kOne), std::llround(d[2] * kOne));
        ASSERT_EQ(entt_set_forward(w, e, &v), 1);
        const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        SCOPED_TRACE(testing::Message() << d[0] << "," << d[1] << "," << d[2]);
        expectNear(forward(w, e), d[0] / len, d[1] / len, d[2] / len, 1e-7);
        NxFVector4 q{};
        entt_get_rotation(w, e, &q);
        const double n = std::sqrt(real(q.X) * real(q.X) + real(q.Y) * real(q.Y) + real(q.Z) * real(q.Z) +
                                   real(q.W) * real(q.W));
        EXPECT_NEAR(n, 1.0, 1e-8);
    }
    const NxFVector3 zero{};
    // A zero vector has no direction, so the call must report 0.
    EXPECT_EQ(entt_set_forward(w, e, &zero), 0);
}

TEST(NativeMotion, EulerDegreesTurnTheForwardAxis) {
    TestWorld w;
    const uint32_t e = entt_create_unit(w, 0);
    struct Row {
        const char* name;
        int32_t x, y, z;
        double fx, fy, fz;
    };
    // The last row fixes the order of the turns. Pitch tips forward to (0, -0.707, 0.707), then
    // yaw swings Z into X. Yaw first, followed by pitch about the world X axis, would leave (1, 0,
    // 0).
    const Row rows[] = {
        {"yaw 90 faces +X", 0, 90, 0, 1, 0, 0},
        {"yaw -90 faces -X", 0, -90, 0, -1, 0, 0},
        {"yaw 180 faces -Z", 0, 180, 0, 0, 0, -1},
        {"pitch 90 faces down", 90, 0, 0, 0, -1, 0},
        {"roll keeps forward", 0, 0, 45, 0, 0, 1},
        {"pitch 45 then yaw 90", 45, 90, 0, std::sqrt(0.5), -std::sqrt(0.5), 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const NxFVector3 deg = v3i(r.x, r.y, r.z);
        // The angles replace the rotation left by the previous row. If they were added to it, yaw
        // -90 after yaw 90 would face +Z again.
        ASSERT_EQ(entt_set_localeuler(w, e, &deg), 1);
        expectNear(forward(w, e), r.fx, r.fy, r.fz, 1e-7);
    }
}

TEST(NativeMotion, AngularVelocityTurnsAboutItsAxis) {
    TestWorld w;
    w.logicStep = kOne / 10;
    const uint32_t e = entt_create_unit(w, 0);
    // pi/2 rad/s about +Y for 1 s turns forward from +Z to +X.
    const NxFVector3 ag = v3(0, nx::fx::kHalfPi, 0);
    entt_set_agvelocity(w, e, &ag);
    for (int i = 0; i < 10; ++i) entt_update(w);
    expectNear(forward(w, e), 1.0, 0.0, 0.0, 1e-6);
    NxFVector3 got{};
    entt_get_agvelocity(w, e, &got);
    // Turning does not use up the angular velocity; it stays until it is set again.
    EXPECT_EQ(got.Y, ag.Y);
}

TEST(NativeMotion, RotByMoveFacesTheHorizontalVelocity) {
    TestWorld w;
    const uint32_t e = entt_create_unit(w, 0);
    const NxFVector3 v = v3i(-2, 5, 0);
    entt_set_velocity(w, e, &v);
    ASSERT_EQ(entt_rot_bymove(w, e), 1);
    entt_update(w);
    // The Y part of 5 is ignored. If it counted, forward would be about (-0.37, 0.93, 0).
    expectNear(forward(w, e), -1.0, 0.0, 0.0, 1e-7);
}

TEST(NativeMotion, RotationIsStoredNormalisedAndNonsenseIsRefused) {
    TestWorld w;
    const uint32_t e = entt_create_unit(w, 0);
    // Twice the identity describes the same rotation, so it is accepted and scaled back to a W of
    // one.
    const NxFVector4 twice{0, 0, 0, 2 * kOne};
    ASSERT_EQ(entt_set_rotation(w, e, &twice), 1);
    NxFVector4 q{};
    entt_get_rotation(w, e, &q);
    EXPECT_EQ(q.W, kOne);
    const NxFVector4 huge{INT64_MAX, INT64_MIN, 0, 0};
    EXPECT_EQ(entt_set_rotation(w, e, &huge), 0);
    entt_get_rotation(w, e, &q);
    // The refused call must leave the earlier rotation in place.
    EXPECT_EQ(q.W, kOne);
}

TEST(NativeMotion, ExtremeValuesSaturateInsteadOfOverflowing) {
    TestWorld w;
    w.logicStep = kOne;
    const uint32_t e = entt_create_unit(w, 0);
    // Both coordinates start 5 raw units from the limits, so the first move already passes them.
    // Signed overflow is undefined in C++, so the sums have to be clamped.
    const NxFVector3 far = v3(INT64_MAX - 5, INT64_MIN + 5, 0);
    const NxFVector3 v = v3(INT64_MAX, INT64_MIN, INT64_MAX);
    entt_set_pos(w, e, &far);
    entt_set_velocity(w, e, &v);
    entt_set_agvelocity(w, e, &v);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(entt_update(w), 1);
    EXPECT_EQ(pos(w, e).X, INT64_MAX);
    EXPECT_EQ(pos(w, e).Y, INT64_MIN);
    // The target is the opposite corner. The difference along an axis is about twice INT64_MAX, so
    // even the subtraction does not fit in 64 bits.
    const NxFVector3 dest = v3(INT64_MIN, INT64_MAX, INT64_MIN);
    const int64_t speed = INT64_MAX;
    entt_set_speed(w, e, &speed);
    entt_set_destination(w, e, &dest);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(entt_update(w), 1);
    EXPECT_EQ(pos(w, e).X, INT64_MIN);
    EXPECT_EQ(pos(w, e).Y, INT64_MAX);
}

}  // namespace
