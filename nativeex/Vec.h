// Vec.h: Q32.32 vectors and unit quaternions of the simulation, integer only.
//
// Contract: components are raw Q32.32 (value = raw / 2^32); every operation rounds through
// nx::fx and saturates instead of overflowing, so it is deterministic bit for bit. A rotation
// is a unit quaternion (x, y, z, w), identity (0, 0, 0, 1); the forward axis is +Z and the up
// axis +Y. Angles are radians unless a name says degrees.
#pragma once

#include "nativeex/FixedMath.h"
#include "nativeex/NativeEx.h"

#include <cstdint>

namespace nx {

struct Vec3 {
    int64_t x = 0;
    int64_t y = 0;
    int64_t z = 0;
    friend constexpr bool operator==(const Vec3&, const Vec3&) = default;
};

struct Quat {
    int64_t x = 0;
    int64_t y = 0;
    int64_t z = 0;
    int64_t w = fx::kOne;
    friend constexpr bool operator==(const Quat&, const Quat&) = default;
};

constexpr int64_t addSat(int64_t a, int64_t b) { return fx::saturate(static_cast<fx::i128>(a) + b); }
constexpr int64_t subSat(int64_t a, int64_t b) { return fx::saturate(static_cast<fx::i128>(a) - b); }

constexpr Vec3 operator+(const Vec3& a, const Vec3& b) { return {addSat(a.x, b.x), addSat(a.y, b.y), addSat(a.z, b.z)}; }
constexpr Vec3 operator-(const Vec3& a, const Vec3& b) { return {subSat(a.x, b.x), subSat(a.y, b.y), subSat(a.z, b.z)}; }
constexpr Vec3 scale(const Vec3& v, int64_t s) { return {fx::mul(v.x, s), fx::mul(v.y, s), fx::mul(v.z, s)}; }
constexpr bool isZero(const Vec3& v) { return v.x == 0 && v.y == 0 && v.z == 0; }

// Length, exact to 1 LSB: the squares are summed in 128 bits (Q64) before the root.
constexpr int64_t length(const Vec3& v) {
    const fx::u128 sum = fx::absU(v.x) * fx::absU(v.x) + fx::absU(v.y) * fx::absU(v.y) + fx::absU(v.z) * fx::absU(v.z);
    const fx::u128 r = fx::isqrtRound(sum);
    return r > static_cast<fx::u128>(fx::kMax) ? fx::kMax : static_cast<int64_t>(r);
}

// v / |v|; the zero vector stays zero.
constexpr Vec3 normalized(const Vec3& v) {
    const int64_t len = length(v);
    if (len == 0) return {};
    return {fx::div(v.x, len), fx::div(v.y, len), fx::div(v.z, len)};
}

constexpr Vec3 cross(const Vec3& a, const Vec3& b) {
    return {subSat(fx::mul(a.y, b.z), fx::mul(a.z, b.y)), subSat(fx::mul(a.z, b.x), fx::mul(a.x, b.z)),
            subSat(fx::mul(a.x, b.y), fx::mul(a.y, b.x))};
}

constexpr Quat multiply(const Quat& a, const Quat& b) {
    using fx::mul;
    return {
        mul(a.w, b.x) + mul(a.x, b.w) + mul(a.y, b.z) - mul(a.z, b.y),
        mul(a.w, b.y) - mul(a.x, b.z) + mul(a.y, b.w) + mul(a.z, b.x),
        mul(a.w, b.z) + mul(a.x, b.y) - mul(a.y, b.x) + mul(a.z, b.w),
        mul(a.w, b.w) - mul(a.x, b.x) - mul(a.y, b.y) - mul(a.z, b.z),
    };
}

// q / |q|; a zero quaternion becomes the identity.
constexpr Quat normalized(const Quat& q) {
    const fx::u128 sum = fx::absU(q.x) * fx::absU(q.x) + fx::absU(q.y) * fx::absU(q.y) +
                         fx::absU(q.z) * fx::absU(q.z) + fx::absU(q.w) * fx::absU(q.w);
    const fx::u128 r = fx::isqrtRound(sum);
    if (r == 0 || r > static_cast<fx::u128>(fx::kMax)) return {};
    const auto len = static_cast<int64_t>(r);
    return {fx::div(q.x, len), fx::div(q.y, len), fx::div(q.z, len), fx::div(q.w, len)};
}

// Rotation by angle (radians, Q32.32) about a unit axis.
constexpr Quat fromAxisAngle(const Vec3& unitAxis, int64_t angle) {
    fx::i128 s = 0, c = 0;
    fx::sinCosQ62(angle / 2, s, c);
    const int64_t sh = fx::q62ToRaw(s);
    return {fx::mul(unitAxis.x, sh), fx::mul(unitAxis.y, sh), fx::mul(unitAxis.z, sh), fx::q62ToRaw(c)};
}

// Rotation of v by q: v + 2w(q x v) + 2 q x (q x v).
constexpr Vec3 rotate(const Quat& q, const Vec3& v) {
    const Vec3 u{q.x, q.y, q.z};
    const Vec3 t = scale(cross(u, v), 2 * fx::kOne);
    return v + scale(t, q.w) + cross(u, t);
}

constexpr Vec3 forwardOf(const Quat& q) { return rotate(q, Vec3{0, 0, fx::kOne}); }

// Rotation whose forward axis points along dir (yaw about +Y, then pitch); identity for a
// zero direction.
constexpr Quat lookRotation(const Vec3& dir) {
    if (isZero(dir)) return {};
    const int64_t horizontal = length(Vec3{dir.x, 0, dir.z});
    const int64_t yaw = fx::atan2(dir.x, dir.z);
    const int64_t pitch = fx::atan2(dir.y == fx::kMin ? fx::kMax : -dir.y, horizontal);
    const Quat qYaw = fromAxisAngle(Vec3{0, fx::kOne, 0}, yaw);
    const Quat qPitch = fromAxisAngle(Vec3{fx::kOne, 0, 0}, pitch);
    return normalized(multiply(qYaw, qPitch));
}

// Euler angles in degrees (Q32.32), applied about z, then x, then y.
constexpr Quat fromEulerDegrees(const Vec3& deg) {
    auto rad = [](int64_t d) {
        // deg * pi/180 with the constant in Q62 keeps the product exact before one rounding.
        return fx::saturate((static_cast<fx::i128>(d) * fx::kDegToRadQ62 + (fx::i128{1} << 61)) >> 62);
    };
    const Quat qx = fromAxisAngle(Vec3{fx::kOne, 0, 0}, rad(deg.x));
    const Quat qy = fromAxisAngle(Vec3{0, fx::kOne, 0}, rad(deg.y));
    const Quat qz = fromAxisAngle(Vec3{0, 0, fx::kOne}, rad(deg.z));
    return normalized(multiply(multiply(qy, qx), qz));
}

inline Vec3 toVec(const NxFVector3& v) { return {v.X, v.Y, v.Z}; }
inline NxFVector3 toAbi(const Vec3& v) { return {v.x, v.y, v.z}; }
inline Quat toQuat(const NxFVector4& v) { return {v.X, v.Y, v.Z, v.W}; }
inline NxFVector4 toAbi(const Quat& q) { return {q.x, q.y, q.z, q.w}; }

}  // namespace nx
