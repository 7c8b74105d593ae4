/*
 * Checks the 64-bit fixed-point arithmetic, with 32 fraction bits, that the physics code computes
 * in, from single numbers up to vectors and rotations. Exact results are compared as integers,
 * while roots and rotations get a small tolerance. Overflow and division by zero must end at the
 * limits instead of wrapping or trapping.
 */
#include "nativeex/physics/Fixed.h"
#include "tests/nativeex/physics/PhyTestScene.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace nex::phy;
using phytest::d;
using phytest::f;

TEST(Fixed, MulDivAndSaturation) {
    EXPECT_EQ(mul(fromInt(3), fromInt(-4)), fromInt(-12));
    EXPECT_EQ(mul(kHalf, kHalf), kOne / 4);
    EXPECT_EQ(nex::phy::div(fromInt(1), fromInt(4)), kOne / 4);
    EXPECT_EQ(nex::phy::div(fromInt(-7), fromInt(2)), f(-3.5));
    EXPECT_EQ(nex::phy::div(fromInt(5), 0), kMax);
    EXPECT_EQ(nex::phy::div(fromInt(-5), 0), kMin);
    // The product, 10^10, is past the largest whole part of about 2.1 * 10^9, so it sticks at the
    // limit.
    EXPECT_EQ(mul(fromInt(100000), fromInt(100000)), kMax);
    EXPECT_EQ(mul(fromInt(-100000), fromInt(100000)), kMin);
    EXPECT_EQ(add(kMax, kOne), kMax);
}

TEST(Fixed, SquareRoots) {
    const struct {
        double in, out;
    } cases[] = {{0, 0}, {1, 1}, {4, 2}, {2, std::sqrt(2.0)}, {0.25, 0.5}, {1.0 / 1048576, 1.0 / 1024}, {1e9, std::sqrt(1e9)}};
    for (const auto& c : cases) EXPECT_NEAR(d(sqrtx(f(c.in))), c.out, 1e-8) << c.in;
    // A negative input gives 0, not an error.
    EXPECT_EQ(sqrtx(fromInt(-4)), 0);
    EXPECT_EQ(isqrt128(static_cast<u128>(1) << 100), uint64_t(1) << 50);
    EXPECT_EQ(isqrt128(99), 9u);
}

TEST(Fixed, VectorLengthDoesNotOverflowForLargeVectors) {
    EXPECT_NEAR(d(length({fromInt(3), fromInt(4), 0})), 5.0, 1e-9);
    // The squares add up to 10^10, which does not fit the format, though the length does.
    EXPECT_NEAR(d(length({fromInt(60000), fromInt(80000), 0})), 100000.0, 1e-6);
    const Vec3 n = normalize({fromInt(0), fromInt(0), fromInt(-9)});
    EXPECT_EQ(n, (Vec3{0, 0, -kOne}));
    // The zero vector has no direction and stays zero.
    EXPECT_EQ(normalize({}), Vec3{});
}

TEST(Fixed, QuaternionRotationAndIntegration) {
    // 90 degrees about Y takes +X to -Z.
    const fx s = f(std::sqrt(0.5));
    const Quat q{0, s, 0, s};
    const Vec3 r = rotate(q, {kOne, 0, 0});
    EXPECT_NEAR(d(r.x), 0, 1e-8);
    EXPECT_NEAR(d(r.z), -1, 1e-8);
    const Vec3 back = rotateInv(q, r);
    EXPECT_NEAR(d(back.x), 1, 1e-8);
    // Spinning at pi/2 rad/s about Y for one second in small steps gives the same quarter turn.
    Quat p{};
    // 1000 steps of 0.001 s turn it by pi/2; a quaternion holds half that angle, hence sqrt(0.5)
    // in both y and w.
    for (int i = 0; i < 1000; ++i) p = integrate(p, {0, f(M_PI / 2), 0}, f(0.001));
    EXPECT_NEAR(d(p.y), std::sqrt(0.5), 1e-3);
    EXPECT_NEAR(d(p.w), std::sqrt(0.5), 1e-3);
}
