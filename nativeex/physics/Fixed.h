// Q32.32 scalars, vectors and quaternions for the physics simulation.
//
// Contract: every operation is integer-only and gives the same bits on every machine;
// products and quotients saturate to the 64-bit range instead of wrapping; division by zero
// saturates by the sign of the dividend. No float and no libm on these paths.
#pragma once

#include <cstdint>
#include <limits>

#include "nativeex/FixedMath.h"

#include <type_traits>

namespace nex::phy {

using nx::fx::i128;
using nx::fx::u128;

using fx = int64_t; // raw Q32.32

constexpr fx kOne = fx(1) << 32;
constexpr fx kHalf = kOne / 2;
constexpr fx kMax = std::numeric_limits<fx>::max();
constexpr fx kMin = std::numeric_limits<fx>::min();

constexpr fx fromInt(int64_t v) { return v * kOne; }
// Exact ratio num/den as Q32.32 (for constants).
constexpr fx ratio(int64_t num, int64_t den) { return static_cast<fx>((static_cast<i128>(num) << 32) / den); }

constexpr fx sat(i128 v) { return nx::fx::saturate(v); }
constexpr fx mul(fx a, fx b) { return sat((static_cast<i128>(a) * b) >> 32); }
constexpr fx div(fx a, fx b) {
    if (b == 0) return a >= 0 ? kMax : kMin;
    const auto ua = static_cast<uint64_t>(nx::fx::absU(a)), ub = static_cast<uint64_t>(nx::fx::absU(b));
    if (!std::is_constant_evaluated() && (ua >> 19) < ub) {
        // The quotient stays below 2^52: a double guess settled exactly, truncated like the
        // 128-bit division it stands for.
        const auto guess = static_cast<uint64_t>(static_cast<int64_t>(nx::fx::guess(ua) / nx::fx::guess(ub) * 0x1p32));
        const auto q = static_cast<fx>(nx::fx::settleQuotient(guess, static_cast<u128>(ua) << 32, ub));
        return (a < 0) != (b < 0) ? -q : q;
    }
    return sat((static_cast<i128>(a) << 32) / b);
}
constexpr fx add(fx a, fx b) { return sat(static_cast<i128>(a) + b); }
constexpr fx absx(fx a) { return a < 0 ? (a == kMin ? kMax : -a) : a; }
constexpr fx minx(fx a, fx b) { return a < b ? a : b; }
constexpr fx maxx(fx a, fx b) { return a > b ? a : b; }
constexpr fx clampx(fx v, fx lo, fx hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Integer square root of an unsigned 128-bit value (floor).
uint64_t isqrt128(u128 n);
// Square root of a Q32.32 value; negative input gives 0.
fx sqrtx(fx a);

struct Vec3 {
    fx x = 0, y = 0, z = 0;
    constexpr Vec3() = default;
    constexpr Vec3(fx x_, fx y_, fx z_) : x(x_), y(y_), z(z_) {}
    constexpr fx operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    constexpr fx& at(int i) { return i == 0 ? x : (i == 1 ? y : z); }
    friend constexpr bool operator==(const Vec3&, const Vec3&) = default;
};

constexpr Vec3 operator+(Vec3 a, Vec3 b) { return {add(a.x, b.x), add(a.y, b.y), add(a.z, b.z)}; }
constexpr Vec3 operator-(Vec3 a, Vec3 b) { return {add(a.x, -b.x), add(a.y, -b.y), add(a.z, -b.z)}; }
constexpr Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
constexpr Vec3 operator*(Vec3 a, fx s) { return {mul(a.x, s), mul(a.y, s), mul(a.z, s)}; }
constexpr Vec3 operator*(fx s, Vec3 a) { return a * s; }
inline Vec3& operator+=(Vec3& a, Vec3 b) { return a = a + b; }
inline Vec3& operator-=(Vec3& a, Vec3 b) { return a = a - b; }
constexpr Vec3 divv(Vec3 a, fx s) { return {div(a.x, s), div(a.y, s), div(a.z, s)}; }
constexpr fx dot(Vec3 a, Vec3 b) {
    return sat((static_cast<i128>(a.x) * b.x + static_cast<i128>(a.y) * b.y + static_cast<i128>(a.z) * b.z) >> 32);
}
constexpr Vec3 cross(Vec3 a, Vec3 b) {
    return {sat((static_cast<i128>(a.y) * b.z - static_cast<i128>(a.z) * b.y) >> 32),
            sat((static_cast<i128>(a.z) * b.x - static_cast<i128>(a.x) * b.z) >> 32),
            sat((static_cast<i128>(a.x) * b.y - static_cast<i128>(a.y) * b.x) >> 32)};
}
fx length(Vec3 a);
constexpr fx lengthSq(Vec3 a) { return dot(a, a); }
// Unit vector along a; (0,0,0) when a is zero.
Vec3 normalize(Vec3 a);
constexpr Vec3 vmin(Vec3 a, Vec3 b) { return {minx(a.x, b.x), minx(a.y, b.y), minx(a.z, b.z)}; }
constexpr Vec3 vmax(Vec3 a, Vec3 b) { return {maxx(a.x, b.x), maxx(a.y, b.y), maxx(a.z, b.z)}; }
constexpr Vec3 vabs(Vec3 a) { return {absx(a.x), absx(a.y), absx(a.z)}; }

struct Quat {
    fx x = 0, y = 0, z = 0, w = kOne;
    friend constexpr bool operator==(const Quat&, const Quat&) = default;
};

Quat qmul(const Quat& a, const Quat& b);
Quat qnormalize(const Quat& q);
Vec3 rotate(const Quat& q, Vec3 v);
Vec3 rotateInv(const Quat& q, Vec3 v);
// q advanced by angular velocity w (rad/s) over dt, renormalised.
Quat integrate(const Quat& q, Vec3 w, fx dt);

// Rotation matrix columns (the body's local axes in world space).
struct Basis {
    Vec3 axis[3];
};
Basis basisOf(const Quat& q);

} // namespace nex::phy
