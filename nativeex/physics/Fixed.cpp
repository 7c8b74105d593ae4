#include "nativeex/physics/Fixed.h"

namespace nex::phy {

// The floor root is the library's own; the physics keeps its name for the 64-bit result.
uint64_t isqrt128(u128 n) { return static_cast<uint64_t>(nx::fx::isqrt(n)); }

fx sqrtx(fx a) {
    if (a <= 0) return 0;
    return static_cast<fx>(isqrt128(static_cast<u128>(a) << 32));
}

fx length(Vec3 a) {
    const u128 s = static_cast<u128>(static_cast<i128>(a.x) * a.x) + static_cast<u128>(static_cast<i128>(a.y) * a.y) +
                   static_cast<u128>(static_cast<i128>(a.z) * a.z);
    const uint64_t r = isqrt128(s);
    return r > static_cast<uint64_t>(kMax) ? kMax : static_cast<fx>(r);
}

Vec3 normalize(Vec3 a) {
    const fx len = length(a);
    if (len == 0) return {};
    return divv(a, len);
}

Quat qmul(const Quat& a, const Quat& b) {
    auto m = [](fx p, fx q) { return static_cast<i128>(p) * q; };
    return {sat((m(a.w, b.x) + m(a.x, b.w) + m(a.y, b.z) - m(a.z, b.y)) >> 32),
            sat((m(a.w, b.y) - m(a.x, b.z) + m(a.y, b.w) + m(a.z, b.x)) >> 32),
            sat((m(a.w, b.z) + m(a.x, b.y) - m(a.y, b.x) + m(a.z, b.w)) >> 32),
            sat((m(a.w, b.w) - m(a.x, b.x) - m(a.y, b.y) - m(a.z, b.z)) >> 32)};
}

Quat qnormalize(const Quat& q) {
    const u128 s = static_cast<u128>(static_cast<i128>(q.x) * q.x) + static_cast<u128>(static_cast<i128>(q.y) * q.y) +
                   static_cast<u128>(static_cast<i128>(q.z) * q.z) + static_cast<u128>(static_cast<i128>(q.w) * q.w);
    const fx len = static_cast<fx>(isqrt128(s));
    if (len == 0) return {};
    return {div(q.x, len), div(q.y, len), div(q.z, len), div(q.w, len)};
}

Vec3 rotate(const Quat& q, Vec3 v) {
    // The identity and the zero vector give v back exactly; most bodies sit at no offset and
    // the ground has no rotation, so this skips most of the work.
    if ((q.x == 0 && q.y == 0 && q.z == 0) || v == Vec3{}) return v;
    // v + 2w(u x v) + 2u x (u x v), u = (x, y, z)
    const Vec3 u{q.x, q.y, q.z};
    const Vec3 t = cross(u, v) * fromInt(2);
    return v + t * q.w + cross(u, t);
}

Vec3 rotateInv(const Quat& q, Vec3 v) { return rotate(Quat{-q.x, -q.y, -q.z, q.w}, v); }

Quat integrate(const Quat& q, Vec3 w, fx dt) {
    const Quat omega{mul(w.x, dt), mul(w.y, dt), mul(w.z, dt), 0};
    const Quat d = qmul(omega, q);
    return qnormalize(Quat{q.x + d.x / 2, q.y + d.y / 2, q.z + d.z / 2, q.w + d.w / 2});
}

Basis basisOf(const Quat& q) {
    return Basis{{rotate(q, {kOne, 0, 0}), rotate(q, {0, kOne, 0}), rotate(q, {0, 0, kOne})}};
}

} // namespace nex::phy
