// FixedMath.h: Q32.32 fixed-point maths.
//
// Contract: a value is a raw signed 64-bit integer r standing for r / 2^32. Every function
// here is pure, header-only and gives the same bits on every machine, compiler and run, so the
// simulation may call it anywhere. The results are integer arithmetic, tables built at compile
// time from exact series, and short polynomials. No libm function is ever called; an IEEE
// double division or square root (basic operations, correctly rounded everywhere) only gives
// a first guess of a quotient or root that an exact integer correction then settles, so the
// result does not depend on the guess. Nothing traps or is undefined: division or modulo by 0,
// INT64_MIN / -1, square root or log of values <= 0, acos beyond [-1, 1] and overflow all give
// defined, saturated results (documented per function). Inner work runs in Q2.62 (`Q62`) so
// that results round once, at the end. Angles are radians.
//
// Error bounds, against the exact value, in units of the last place (LSB = 2^-32), over each
// function's whole domain (a result beyond the range saturates, which counts as exact):
//   mul, div, sqrt        correctly rounded (0.5 LSB)
//   sin, cos              1 LSB (inner error below 2^-55, so nearly always correctly rounded)
//   tan                   1 LSB up to the poles: where |tan| passes about 2^10, a wide path
//                         reduces the angle with 191 bits of pi/2 and forms the cotangent in Q40
//                         (inner error below 2^-10 LSB)
//   atan, atan2, acos     1 LSB
//   log                   1 LSB
//   pow                   1 LSB: while a^b * (|b| + 1) < 2^20 the 64-bit path's inner error stays
//                         below 1/64 LSB; beyond, a wide path (log and exp in 128 bits, the
//                         exponent exact) keeps it below 2^-20 LSB
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace nx::fx {

// GCC accepts the 128-bit integers under -Wpedantic only through an __extension__ typedef.
__extension__ typedef __int128 i128;
__extension__ typedef unsigned __int128 u128;

inline constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
inline constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
inline constexpr int64_t kOne = int64_t{1} << 32;
inline constexpr int64_t kHalf = int64_t{1} << 31;
inline constexpr int64_t kPi = 0x3243F6A89;        // pi, rounded to Q32.32
inline constexpr int64_t kHalfPi = 0x1921FB544;    // pi / 2, rounded to Q32.32
inline constexpr i128 kOneQ62 = i128{1} << 62;
inline constexpr i128 kPiQ62 = static_cast<i128>(0xC90FDAA22168C235ULL);
inline constexpr i128 kHalfPiQ62 = static_cast<i128>(0x6487ED5110B4611AULL);
inline constexpr i128 kLn2Q62 = static_cast<i128>(0x2C5C85FDF473DE6BULL);
inline constexpr i128 kDegToRadQ62 = static_cast<i128>(0x011DF46A2529D391ULL);
// pi / 2 in Q94, for argument reduction of the whole Q32.32 range without losing bits.
inline constexpr i128 kTwoOverPiQ64 = static_cast<i128>(0xA2F9836E4E44152AULL);  // 2/pi in Q64
inline constexpr i128 kHalfPiQ94 = (static_cast<i128>(0x6487ED51ULL) << 64) | 0x10B4611A62633146ULL;

constexpr int64_t fromInt(int32_t v) { return static_cast<int64_t>(static_cast<uint64_t>(static_cast<int64_t>(v)) << 32); }

constexpr int64_t saturate(i128 v) {
    if (v > kMax) return kMax;
    if (v < kMin) return kMin;
    return static_cast<int64_t>(v);
}

constexpr u128 absU(i128 v) { return v < 0 ? static_cast<u128>(-(v + 1)) + 1 : static_cast<u128>(v); }

// Rounds a Q62 value to Q32.32, halves away from zero, saturating.
constexpr int64_t q62ToRaw(i128 v) {
    const u128 m = (absU(v) + (u128{1} << 29)) >> 30;
    if (v < 0) return m > static_cast<u128>(kMax) + 1 ? kMin : static_cast<int64_t>(-static_cast<i128>(m));
    return m > static_cast<u128>(kMax) ? kMax : static_cast<int64_t>(m);
}

constexpr i128 rawToQ62(int64_t v) { return static_cast<i128>(v) * (i128{1} << 30); }

// Product of two Q62 values of magnitude below 2^64 (results truncate toward -inf).
constexpr i128 mulQ62(i128 a, i128 b) { return (a * b) >> 62; }

// a * b, rounded to nearest, saturating.
constexpr int64_t mul(int64_t a, int64_t b) {
    const i128 p = static_cast<i128>(a) * b + (i128{1} << 31);
    return saturate(p >> 32);
}

// All ones for a negative value, else 0; and a value with the sign such a mask gives. The signs
// of a game's values are as good as random, so the paths that see them take no branch on them.
constexpr uint64_t signMask(int64_t v) { return static_cast<uint64_t>(v >> 63); }
constexpr int64_t applySign(uint64_t magnitude, uint64_t mask) { return static_cast<int64_t>((magnitude ^ mask) - mask); }
constexpr uint64_t absU64(int64_t v) { return (static_cast<uint64_t>(v) ^ signMask(v)) - signMask(v); }

// Two's-complement-safe rounding of a Q62 value held in 64 bits to Q32.32, halves away from zero.
constexpr int64_t q62ToRaw64(int64_t v) { return applySign((absU64(v) + (uint64_t{1} << 29)) >> 30, signMask(v)); }

// Product of two Q62 values held in 64 bits, truncated toward -inf; |a * b| below 2^125.
constexpr int64_t mul62(int64_t a, int64_t b) { return static_cast<int64_t>((static_cast<i128>(a) * b) >> 62); }

// 1/n in Q62, for the polynomial coefficients.
template <int N>
inline constexpr int64_t kInvQ62 = static_cast<int64_t>((kOneQ62 + N / 2) / N);

// First guesses only: their rounding never reaches a result, see the contract above. The
// signed conversion is the one every machine has in one instruction; the bit it drops above
// 2^63 does not matter to a guess.
inline double guess(uint64_t v) {
    const auto s = static_cast<int64_t>(v);
    return s >= 0 ? static_cast<double>(s) : static_cast<double>(static_cast<int64_t>(v >> 1)) * 2.0;
}
inline double guess(u128 v) { return guess(static_cast<uint64_t>(v >> 64)) * 0x1p64 + guess(static_cast<uint64_t>(v)); }

// floor(n / d) from a guess q within a few units of it, by exact steps.
constexpr uint64_t settleQuotient(uint64_t q, u128 n, u128 d) {
    u128 p = static_cast<u128>(q) * d;
    while (p > n) {
        --q;
        p -= d;
    }
    while (n - p >= d) {
        ++q;
        p += d;
    }
    return q;
}

// floor(n / d) for a quotient known to stay below 2^52, d > 0 and n < 2^127: a double guess
// (within one of the quotient), then exact steps.
constexpr uint64_t divSmallQuotient(u128 n, u128 d) {
    if (std::is_constant_evaluated()) return static_cast<uint64_t>(n / d);
    return settleQuotient(static_cast<uint64_t>(static_cast<int64_t>(guess(n) / guess(d))), n, d);
}

// round(m * 2^32 / d) for magnitudes below 2^64, halves up: the quotient of div and tan. The
// guess is rounded like the result, so the exact steps after it are rarely taken.
constexpr u128 divRoundQ32(uint64_t m, uint64_t d) {
    const u128 n = (static_cast<u128>(m) << 32) + d / 2;
    if (!std::is_constant_evaluated() && (m >> 19) < d) {  // the quotient stays below 2^52
        const auto q = static_cast<uint64_t>(static_cast<int64_t>(guess(m) / guess(d) * 0x1p32 + 0.5));
        return settleQuotient(q, n, d);
    }
    return n / d;
}

// The same from an estimate of m * 2^32 / d that the caller made from the signed operands,
// where the remainder against the estimate stays below 2^63 in size: an estimate within 3 of
// the quotient with d < 2^61 (a quotient below 2^52), or within 1 with d <= 2^62. The remainder
// is then exact in 64-bit wrapping arithmetic, and the correction needs no 128-bit product.
inline uint64_t divRoundQ32Narrow(double estimate, uint64_t m, uint64_t d) {
    auto q = static_cast<uint64_t>(static_cast<int64_t>(estimate + 0.5));
    auto r = static_cast<int64_t>((m << 32) + (d >> 1) - q * d);
    const auto sd = static_cast<int64_t>(d);
    while (r < 0) {
        --q;
        r += sd;
    }
    while (r >= sd) {
        ++q;
        r -= sd;
    }
    return q;
}

// a / b, rounded to nearest (halves away from zero), saturating. b = 0 gives kMax for a > 0,
// kMin for a < 0 and 0 for a = 0.
constexpr int64_t div(int64_t a, int64_t b) {
    if (b == 0) return a > 0 ? kMax : (a < 0 ? kMin : 0);
    if (!std::is_constant_evaluated()) {
        const uint64_t m = absU64(a), d = absU64(b);
        if ((m >> 19) < d && (d >> 61) == 0) {
            // The signed operands convert in one instruction each; only the magnitude is wanted.
            const double estimate = std::fabs(static_cast<double>(a) / static_cast<double>(b)) * 0x1p32;
            return applySign(divRoundQ32Narrow(estimate, m, d), signMask(a) ^ signMask(b));
        }
    }
    const u128 q = divRoundQ32(static_cast<uint64_t>(absU(a)), static_cast<uint64_t>(absU(b)));
    const bool negative = (a < 0) != (b < 0);
    if (negative) return q > static_cast<u128>(kMax) + 1 ? kMin : static_cast<int64_t>(-static_cast<i128>(q));
    return q > static_cast<u128>(kMax) ? kMax : static_cast<int64_t>(q);
}

// Remainder of a / b with the sign of a (truncated division). b = 0 gives 0.
constexpr int64_t mod(int64_t a, int64_t b) {
    if (b == 0 || b == -1) return 0;
    return a % b;
}

// floor(sqrt(n)) of a 64-bit value, digit by digit without branches.
constexpr uint64_t isqrt64(uint64_t n) {
    if (n == 0) return 0;
    uint64_t res = 0;
    uint64_t bit = uint64_t{1} << ((63 - std::countl_zero(n)) & ~1);
    while (bit != 0) {
        const uint64_t t = res + bit;
        const uint64_t take = n >= t ? ~uint64_t{0} : 0;
        n -= t & take;
        res = (res >> 1) + (bit & take);
        bit >>= 2;
    }
    return res;
}

// floor(sqrt(n)) without any float: the root of the top 64 bits, one Newton step, then an exact
// correction. For constant evaluation, where no float is at hand.
constexpr u128 isqrtExact(u128 n) {
    const auto hi = static_cast<uint64_t>(n >> 64);
    if (hi == 0) return isqrt64(static_cast<uint64_t>(n));
    const int bits = 128 - std::countl_zero(hi);
    const int shift = (bits - 63) & ~1;  // even, leaves 63 or 64 bits
    const u128 r0 = static_cast<u128>(isqrt64(static_cast<uint64_t>(n >> shift))) << (shift / 2);
    u128 r = (r0 + n / r0) >> 1;
    constexpr u128 kRootMax = (u128{1} << 64) - 1;  // floor(sqrt(2^128 - 1))
    if (r > kRootMax) r = kRootMax;
    while (r * r > n) --r;
    while (r < kRootMax && (r + 1) * (r + 1) <= n) ++r;
    return r;
}

// floor(sqrt(n)): a double root as the guess, one exact-remainder refinement where the root
// is wider than a double, then exact steps.
constexpr u128 isqrt(u128 n) {
    if (std::is_constant_evaluated()) return isqrtExact(n);
    if (n == 0) return 0;
    constexpr uint64_t kRootMax = ~uint64_t{0};  // floor(sqrt(2^128 - 1))
    const double root = std::sqrt(guess(n));
    uint64_t r = root >= 0x1p64 ? kRootMax : static_cast<uint64_t>(root);
    if (r > (uint64_t{1} << 50)) {
        // The guess may be off by up to 2^13: Newton's step on the exact remainder.
        const u128 sq = static_cast<u128>(r) * r;
        const double rem = sq > n ? -guess(sq - n) : guess(n - sq);
        const auto step = static_cast<int64_t>(rem / (2.0 * static_cast<double>(r)));
        if (step >= 0) {
            r = kRootMax - r < static_cast<uint64_t>(step) ? kRootMax : r + static_cast<uint64_t>(step);
        } else {
            r -= static_cast<uint64_t>(-step);  // |step| is far below r here
        }
    }
    while (static_cast<u128>(r) * r > n) --r;
    while (r < kRootMax && static_cast<u128>(r + 1) * (r + 1) <= n) ++r;
    return r;
}

// Rounded square root: round(sqrt(n)).
constexpr u128 isqrtRound(u128 n) {
    const u128 r = isqrt(n);
    return (n - r * r > r) ? r + 1 : r;
}

// sqrt(a) rounded to nearest; a <= 0 gives 0.
constexpr int64_t sqrt(int64_t a) {
    if (a <= 0) return 0;
    const u128 n = static_cast<u128>(a) << 32;
    if (std::is_constant_evaluated()) return static_cast<int64_t>(isqrtRound(n));
    // The root stays below 2^48: the double guess is within one of it.
    auto r = static_cast<uint64_t>(static_cast<int64_t>(std::sqrt(static_cast<double>(a)) * 65536.0));
    while (static_cast<u128>(r) * r > n) --r;
    while (static_cast<u128>(r + 1) * (r + 1) <= n) ++r;
    return static_cast<int64_t>(n - static_cast<u128>(r) * r > r ? r + 1 : r);
}

// Long series of the exact functions, in 128 bits. They build the tables below at compile time
// and are too slow for the game's calls.
namespace detail {


inline constexpr int64_t kSinCoeff[] = {  // (-1)^k / (2k+1)!, k = 1..9, Q62
    -0x0AAAAAAAAAAAAAAB, 0x0088888888888889, -0x0003403403403403, 0x00000B8EF1D2AB64, -0x0000001AE64567F5,
    0x000000002C248C27, -0x000000000035CFE8, 0x00000000000032A6, -0x0000000000000026};
inline constexpr int64_t kCosCoeff[] = {  // (-1)^k / (2k)!, k = 1..10, Q62
    -0x2000000000000000, 0x02AAAAAAAAAAAAAB, -0x0016C16C16C16C17, 0x0000680680680680, -0x00000127E4FB778A,
    0x000000023DDB1DFF, -0x0000000003272E95, 0x0000000000035CFE, -0x00000000000002D0, 0x0000000000000002};
inline constexpr int64_t kAtanCoeff[] = {  // (-1)^k / (2k+1), k = 1..15, Q62
    -0x1555555555555555, 0x0CCCCCCCCCCCCCCD, -0x0924924924924925, 0x071C71C71C71C71C, -0x05D1745D1745D174,
    0x04EC4EC4EC4EC4EC, -0x0444444444444444, 0x03C3C3C3C3C3C3C4, -0x035E50D79435E50D, 0x030C30C30C30C30C,
    -0x02C8590B21642C86, 0x028F5C28F5C28F5C, -0x025ED097B425ED09, 0x0234F72C234F72C2, -0x0210842108421084};
inline constexpr int64_t kAtanhCoeff[] = {  // 1 / (2k+1), k = 1..21, Q62
    0x1555555555555555, 0x0CCCCCCCCCCCCCCD, 0x0924924924924925, 0x071C71C71C71C71C, 0x05D1745D1745D174,
    0x04EC4EC4EC4EC4EC, 0x0444444444444444, 0x03C3C3C3C3C3C3C4, 0x035E50D79435E50D, 0x030C30C30C30C30C,
    0x02C8590B21642C86, 0x028F5C28F5C28F5C, 0x025ED097B425ED09, 0x0234F72C234F72C2, 0x0210842108421084,
    0x01F07C1F07C1F07C, 0x01D41D41D41D41D4, 0x01BACF914C1BACF9, 0x01A41A41A41A41A4, 0x018F9C18F9C18F9C,
    0x017D05F417D05F41};
inline constexpr int64_t kExpCoeff[] = {  // 1 / n!, n = 2..20, Q62
    0x2000000000000000, 0x0AAAAAAAAAAAAAAB, 0x02AAAAAAAAAAAAAB, 0x0088888888888889, 0x0016C16C16C16C17,
    0x0003403403403403, 0x0000680680680680, 0x00000B8EF1D2AB64, 0x00000127E4FB778A, 0x0000001AE64567F5,
    0x000000023DDB1DFF, 0x000000002C248C27, 0x0000000003272E95, 0x000000000035CFE8, 0x0000000000035CFE,
    0x00000000000032A6, 0x00000000000002D0, 0x0000000000000026, 0x0000000000000002};

// Horner over x2 with coefficients c[0] (lowest power) .. c[n-1]: c0 + x2*(c1 + x2*(...)).
template <int N>
constexpr i128 horner(const int64_t (&c)[N], i128 x2) {
    i128 p = c[N - 1];
    for (int i = N - 2; i >= 0; --i) p = mulQ62(p, x2) + c[i];
    return p;
}


// sin and cos of r in Q62, |r| <= pi/4 (a little beyond is fine).
constexpr void sinCosSeriesQ62(i128 r, i128& s, i128& c) {
    const i128 r2 = mulQ62(r, r);
    s = r + mulQ62(mulQ62(r, r2), horner(kSinCoeff, r2));
    c = kOneQ62 + mulQ62(r2, horner(kCosCoeff, r2));
}

// atan(k/8) in Q62, k = 0..8.
inline constexpr int64_t kAtanEighthsQ62[] = {
    0x0, 0x07F56EA6AB0BDB72, 0x0FADBAFC96406EB1, 0x16F61941E4DEF08E, 0x1DAC670561BB4F69,
    0x23C01757BDFD67E7, 0x292F1F464D3DC249, 0x2E014F8AF08C679D, 0x3243F6A8885A308D};

// atan(t) for t in [0, 1] (Q62), result Q62 in [0, pi/4].
constexpr i128 atanSeriesQ62(i128 t) {
    // atan(t) = atan(c) + atan((t - c) / (1 + t c)) with c = k/8 nearest t leaves |u| <= 1/15,
    // where seven terms of the series reach 2^-64.
    const int k = static_cast<int>((t + (i128{1} << 58)) >> 59);
    const i128 c = static_cast<i128>(k) << 59;
    const i128 num = t - c;
    const i128 den = kOneQ62 + mulQ62(t, c);
    const i128 u = (num * (i128{1} << 62)) / den;
    const i128 u2 = mulQ62(u, u);
    i128 p = kAtanCoeff[6];
    for (int i = 5; i >= 0; --i) p = mulQ62(p, u2) + kAtanCoeff[i];
    return kAtanEighthsQ62[k] + u + mulQ62(mulQ62(u, u2), p);
}

// Natural log of a positive Q32.32 magnitude, Q62 result: a long series, for the tables.
constexpr i128 logSeriesQ62(uint64_t a) {
    int top = 63;
    while (((a >> top) & 1U) == 0) --top;
    const int e = top - 32;                                    // a = m * 2^e, m in [1, 2)
    // Q62; only the magnitude of INT64_MIN (2^63, from pow) has its top bit above 62.
    const i128 m = static_cast<i128>(top <= 62 ? static_cast<u128>(a) << (62 - top) : static_cast<u128>(a) >> 1);
    const i128 z = static_cast<i128>((static_cast<u128>(m - kOneQ62) << 62) / static_cast<u128>(m + kOneQ62));
    const i128 z2 = mulQ62(z, z);
    const i128 lnm = 2 * (z + mulQ62(mulQ62(z, z2), horner(kAtanhCoeff, z2)));
    return e * kLn2Q62 + lnm;
}

// e^r for |r| <= 1 in Q62.
constexpr i128 expSeriesQ62(i128 r) { return kOneQ62 + r + mulQ62(mulQ62(r, r), horner(kExpCoeff, r)); }

struct SinCos {
    int64_t s, c;
};

// sin and cos of j/64, j = 0..52 (beyond pi/4 + a margin for a reduction one off), Q62.
inline constexpr auto kSinCos64 = [] {
    std::array<SinCos, 53> t{};
    for (int j = 0; j < 53; ++j) {
        i128 s = 0, c = 0;
        sinCosSeriesQ62(static_cast<i128>(j) << 56, s, c);
        t[j] = {static_cast<int64_t>(s), static_cast<int64_t>(c)};
    }
    return t;
}();

// Taylor coefficients of atan about k/64, k = 0..64, Q62: atan(k/64 + d) = sum c[n] d^n.
// With A = 1 + c^2, atan' = 1/A(d) has b0 = 1/A, b1 = -2c b0 / A, bn = -(2c b(n-1) + b(n-2)) / A,
// and c[n] = b(n-1) / n.
inline constexpr int kAtanTerms = 7;
inline constexpr auto kAtan64 = [] {
    std::array<std::array<int64_t, kAtanTerms>, 65> t{};
    for (int k = 0; k <= 64; ++k) {
        const i128 c = static_cast<i128>(k) << 56;
        const i128 a = kOneQ62 + mulQ62(c, c);
        i128 b[kAtanTerms - 1] = {};
        b[0] = (kOneQ62 << 62) / a;
        b[1] = -((2 * mulQ62(c, b[0])) << 62) / a;
        for (int n = 2; n < kAtanTerms - 1; ++n) b[n] = -((2 * mulQ62(c, b[n - 1]) + b[n - 2]) << 62) / a;
        t[k][0] = static_cast<int64_t>(atanSeriesQ62(c));
        for (int n = 1; n < kAtanTerms; ++n) t[k][n] = static_cast<int64_t>(b[n - 1] / n);
    }
    return t;
}();

// Taylor coefficients of asin about k/64, k = 0..33 (to 1/2 and a margin), Q56 (the higher
// ones pass 2 near 1/2): with
// g = asin' = (1 - t^2)^(-1/2) about c, (1 - c^2)(n+1) g(n+1) = (2n+1) c g(n) + n g(n-1), and
// c[n] = g(n-1) / n.
inline constexpr auto kAsin64 = [] {
    std::array<std::array<int64_t, kAtanTerms>, 34> t{};
    for (int k = 0; k <= 33; ++k) {
        const i128 c = static_cast<i128>(k) << 56;
        const i128 rest = kOneQ62 - mulQ62(c, c);  // 1 - c^2
        const i128 root = static_cast<i128>(isqrtExact(static_cast<u128>(rest) << 62));
        const i128 inverse = (kOneQ62 << 62) / rest;  // 1 / (1 - c^2)
        i128 g[kAtanTerms - 1] = {};                   // Q56, like the table
        g[0] = (kOneQ62 << 56) / root;
        for (int n = 0; n + 1 < kAtanTerms - 1; ++n) {
            const i128 prev = n == 0 ? 0 : g[n - 1];
            g[n + 1] = mulQ62((2 * n + 1) * mulQ62(c, g[n]) + n * prev, inverse) / (n + 1);
        }
        // asin c = atan(c / sqrt(1 - c^2))
        t[k][0] = static_cast<int64_t>((atanSeriesQ62((c << 62) / root) + 32) >> 6);
        for (int n = 1; n < kAtanTerms; ++n) t[k][n] = static_cast<int64_t>(g[n - 1] / n);
    }
    return t;
}();

// log: m in [1 + j/256, 1 + (j+1)/256) times r_j ~ 1 / (the interval's middle) lies within
// 1/512 of 1. r_j is exact in Q32.32; minusLog = -log(r_j) in Q62.
struct LogStep {
    uint64_t r;
    int64_t minusLog;
};
inline constexpr auto kLog256 = [] {
    std::array<LogStep, 256> t{};
    for (int j = 0; j < 256; ++j) {
        const uint64_t den = 513 + 2 * static_cast<uint64_t>(j);
        const uint64_t r = ((uint64_t{1} << 41) + den / 2) / den;
        t[j] = {r, static_cast<int64_t>(-logSeriesQ62(r))};
    }
    return t;
}();

// ln2 in Q70; 256/ln2 in Q32.
inline constexpr i128 kLn2Q70 = (static_cast<i128>(0x2C) << 64) | 0x5C85FDF473DE6AF2ULL;
inline constexpr i128 k256OverLn2Q32 = (i128{1} << 110) / kLn2Q70;

// 2^(j/256), j = 0..255, Q62.
inline constexpr auto kExp2_256 = [] {
    std::array<int64_t, 256> t{};
    for (int j = 0; j < 256; ++j) t[j] = static_cast<int64_t>(expSeriesQ62((j * kLn2Q70 + (i128{1} << 15)) >> 16));
    return t;
}();

// Wide paths: 128-bit fixed point with 256-bit products, for the results whose inputs amplify
// every error of the 64-bit paths (tan near its poles, pow of large results or exponents).
// Slow, and only reached outside the ranges where the fast paths are within 1 LSB.

// The high and low halves of a * b.
struct U256 {
    u128 hi, lo;
};
constexpr U256 mulWide(u128 a, u128 b) {
    const auto a0 = static_cast<uint64_t>(a), a1 = static_cast<uint64_t>(a >> 64);
    const auto b0 = static_cast<uint64_t>(b), b1 = static_cast<uint64_t>(b >> 64);
    const u128 p00 = static_cast<u128>(a0) * b0, p01 = static_cast<u128>(a0) * b1;
    const u128 p10 = static_cast<u128>(a1) * b0, p11 = static_cast<u128>(a1) * b1;
    const u128 mid = (p00 >> 64) + static_cast<uint64_t>(p01) + static_cast<uint64_t>(p10);
    return {p11 + (p01 >> 64) + (p10 >> 64) + (mid >> 64), (mid << 64) | static_cast<uint64_t>(p00)};
}

// floor(a * b / 2^s), 0 < s <= 128, for a result below 2^128.
constexpr u128 mulShift(u128 a, u128 b, int s) {
    const U256 p = mulWide(a, b);
    return s == 128 ? p.hi : (p.hi << (128 - s)) | (p.lo >> s);
}

// The same for signed values, truncated toward zero.
constexpr i128 mulShiftSigned(i128 a, i128 b, int s) {
    const auto m = static_cast<i128>(mulShift(absU(a), absU(b), s));
    return (a < 0) != (b < 0) ? -m : m;
}

// 1 / (2k + 1) in Q126, k = 0..39: 2 atanh z to 2^-127 for z <= 1/3 with all 40 terms, for
// z <= 1/32 with the first 13.
inline constexpr int kAtanhWideTerms = 40;
inline constexpr int kAtanhWideShortTerms = 13;
inline constexpr auto kOddInvQ126 = [] {
    std::array<u128, kAtanhWideTerms> t{};
    for (int k = 0; k < kAtanhWideTerms; ++k) t[k] = (u128{1} << 126) / static_cast<u128>(2 * k + 1);
    return t;
}();

// 2 atanh z = log((1 + z) / (1 - z)) for z in [0, 1/3], Q126.
constexpr u128 twiceAtanhQ126(u128 z, int terms) {
    const u128 z2 = mulShift(z, z, 126);
    u128 p = kOddInvQ126[static_cast<size_t>(terms - 1)];
    for (int k = terms - 2; k >= 0; --k) p = kOddInvQ126[static_cast<size_t>(k)] + mulShift(p, z2, 126);
    return 2 * mulShift(z, p, 126);
}

inline constexpr u128 kLn2Q126 = twiceAtanhQ126((u128{1} << 126) / 3, kAtanhWideTerms);
inline constexpr i128 kLn2Q120 = static_cast<i128>((kLn2Q126 + 32) >> 6);

// log(1 + j/16) in Q126, j = 0..15: 2 atanh(j / (32 + j)).
inline constexpr auto kLogSixteenthsQ126 = [] {
    std::array<u128, 16> t{};
    for (int j = 0; j < 16; ++j) {
        // j * 2^126 / (32 + j), floored, in two steps so that no step passes 2^128.
        const auto den = static_cast<u128>(32 + j);
        const u128 num = static_cast<u128>(j) << 122;
        const u128 z = ((num / den) << 4) + ((num % den) << 4) / den;
        t[static_cast<size_t>(j)] = twiceAtanhQ126(z, kAtanhWideTerms);
    }
    return t;
}();

// Natural log of a positive Q32.32 magnitude (2^63 included), Q120, within 2^-118.
constexpr i128 logWideQ120(uint64_t a) {
    const int top = 63 - std::countl_zero(a);
    const uint64_t m = a << (63 - top);  // a = m * 2^(top - 32), m in [1, 2) as Q63
    // m = c (1 + z) / (1 - z) with c = 1 + j/16 just below m: z = (m - c) / (m + c) < 1/32, in
    // Q126 by two exact steps of long division.
    const auto j = static_cast<size_t>((m >> 59) & 15);
    const uint64_t c = (16 + j) << 59;
    const u128 den = static_cast<u128>(m) + c;
    const u128 num = static_cast<u128>(m - c) << 64;
    const u128 rest = (num % den) << 62;
    const u128 z = ((num / den) << 62) + rest / den;
    const u128 logM = kLogSixteenthsQ126[j] + twiceAtanhQ126(z, kAtanhWideShortTerms);
    return (top - 32) * kLn2Q120 + static_cast<i128>(logM >> 6);
}

// 1 / n! in Q124, n = 0..26: e^r to 2^-126 for |r| <= ln2 / 2 with all 27 terms, for
// |r| <= ln2 / 32 with the first 17.
inline constexpr int kExpWideTerms = 27;
inline constexpr int kExpWideShortTerms = 17;
inline constexpr auto kInvFactorialQ124 = [] {
    std::array<u128, kExpWideTerms> t{};
    t[0] = u128{1} << 124;
    for (int n = 1; n < kExpWideTerms; ++n) t[n] = t[n - 1] / static_cast<u128>(n);
    return t;
}();

// e^r in Q124 for r in Q124.
constexpr i128 expSeriesWideQ124(i128 r, int terms) {
    auto p = static_cast<i128>(kInvFactorialQ124[static_cast<size_t>(terms - 1)]);
    for (int n = terms - 2; n >= 0; --n) p = static_cast<i128>(kInvFactorialQ124[static_cast<size_t>(n)]) + mulShiftSigned(p, r, 124);
    return p;
}

// 2^(j/16) in Q124, j = -8..8 (at j + 8).
inline constexpr auto kExp2SixteenthsQ124 = [] {
    std::array<u128, 17> t{};
    const auto ln2 = static_cast<i128>(kLn2Q126 >> 2);
    for (int j = -8; j <= 8; ++j) t[static_cast<size_t>(j + 8)] = static_cast<u128>(expSeriesWideQ124(j * ln2 / 16, kExpWideTerms));
    return t;
}();

// e^y as Q32.32 for y in Q120 with |y| < 32, rounded (halves up), saturating to kMax.
constexpr int64_t expWideToRaw(i128 y) {
    // y = k ln2/16 + r with |r| <= ln2/32, k = 16 w + j with j in [-8, 7]; the bias keeps the
    // division's operand positive.
    constexpr auto kStep = static_cast<i128>(kLn2Q126 >> 10);  // ln2 / 16 in Q120
    constexpr i128 kBias = 1024 * kStep;
    const auto k = static_cast<int>((y + kBias + kStep / 2) / kStep) - 1024;
    const int w = (k + 8) >> 4;
    const int j = k - 16 * w;
    if (w > 32) return kMax;
    if (w < -34) return 0;  // below 2^-33.5: rounds to 0
    const i128 r = (y - k * kStep) * 16;  // Q124
    const u128 e = mulShift(static_cast<u128>(expSeriesWideQ124(r, kExpWideShortTerms)), kExp2SixteenthsQ124[static_cast<size_t>(j + 8)], 124);
    const int shift = 92 - w;  // e * 2^w from Q124 to Q32.32
    const u128 out = (e + (u128{1} << (shift - 1))) >> shift;
    return out > static_cast<u128>(kMax) ? kMax : static_cast<int64_t>(out);
}

// mag^b for a magnitude whose power's exponent y = b log(mag) is known to stay below 32 in
// size: log in Q120, the product exact, then e^y.
constexpr int64_t powWide(uint64_t mag, int64_t b) {
    const i128 ln = logWideQ120(mag);
    const u128 ub = absU(b), ul = absU(ln);
    // |b| * |ln| in Q152 is hi * 2^64 + lo; shifted to Q120. hi * 2^32 fits as |y| < 32.
    const u128 hi = ub * (ul >> 64);
    const u128 lo = ub * static_cast<uint64_t>(ul);
    const auto y = static_cast<i128>((hi << 32) + (lo >> 32));
    return expWideToRaw((b < 0) != (ln < 0) ? -y : y);
}

// Where pow's 64-bit path ends: y = b log a below (20 - width) ln2 in Q62, |b| + 1 < 2^width.
inline constexpr auto kPowFastLimit = [] {
    std::array<i128, 34> t{};
    for (int width = 0; width < 34; ++width) t[static_cast<size_t>(width)] = (20 - width) * kLn2Q62;
    return t;
}();

// pi / 2 in Q127 and its next 64 bits (both floored), for the reduction near tan's poles.
inline constexpr u128 kHalfPiQ127 = (static_cast<u128>(0xC90FDAA22168C234ULL) << 64) | 0xC4C6628B80DC1CD1ULL;
inline constexpr uint64_t kHalfPiNext64 = 0x29024E088A67CC74ULL;

// tan(a) for a within 2^-9 of an odd multiple k of pi/2. There tan a = -cot r with
// r = a - k pi/2, which 191 bits of pi/2 give to 2^-126, and cot r = 1/r - r/3 - r^3/45 (the
// next term stays below 2^-53). The sum is formed in Q40, so its rounding to Q32.32 is the one
// error that counts.
constexpr int64_t tanNearPole(int64_t a) {
    const i128 k = (static_cast<i128>(a) * kTwoOverPiQ64 + (i128{1} << 95)) >> 96;
    // r in Q127 in wrapping arithmetic: the products pass 2^128, their difference does not.
    const u128 kh = static_cast<u128>(k) * kHalfPiQ127;
    const auto kl = static_cast<u128>((k * static_cast<i128>(kHalfPiNext64)) >> 64);
    const auto r = static_cast<i128>((static_cast<u128>(static_cast<i128>(a)) << 95) - kh - kl);
    const bool negative = r > 0;
    const u128 mag = absU(r);
    if (mag < (u128{1} << 95)) return negative ? kMin : kMax;  // |r| < 2^-32: |tan| > 2^32
    const u128 u = mag >> 20;  // Q107, in [2^75, 2^98)
    constexpr u128 kTop = u128{1} << 127;
    const u128 inverse = ((kTop / u) << 20) + ((kTop % u) << 20) / u;  // 1 / |r| in Q40
    const u128 r40 = mag >> 87;
    const u128 cot = inverse - r40 / 3 - ((r40 * r40 * r40) >> 80) / 45;
    const u128 q = (cot + 128) >> 8;
    if (negative) return q > static_cast<u128>(kMax) + 1 ? kMin : static_cast<int64_t>(-static_cast<i128>(q));
    return q > static_cast<u128>(kMax) ? kMax : static_cast<int64_t>(q);
}

}  // namespace detail

// sin and cos of a Q32.32 angle, in Q62 (64-bit values).
constexpr void sinCosQ62(int64_t a, int64_t& s, int64_t& c) {
    // k = nearest multiple of pi/2, by a multiply with 2/pi (Q64) instead of a division; it may
    // be one off near a half-way point, which only leaves |r| a hair above pi/4.
    const i128 k = (static_cast<i128>(a) * kTwoOverPiQ64 + (i128{1} << 95)) >> 96;
    const i128 r94 = static_cast<i128>(a) * (i128{1} << 62) - k * kHalfPiQ94;
    const auto r = static_cast<int64_t>((r94 + (i128{1} << 31)) >> 32);
    // r = j/64 + d, |d| <= 1/128: the table's point, then short series in d.
    const int64_t j = (r + (int64_t{1} << 55)) >> 56;
    const int64_t d = r - j * (int64_t{1} << 56);
    const detail::SinCos& at = detail::kSinCos64[absU64(j)];
    const int64_t sj = applySign(static_cast<uint64_t>(at.s), signMask(j));
    const int64_t cj = at.c;
    const int64_t d2 = mul62(d, d);
    // sin d = d - d^3/6 + d^5/120, cos d = 1 - d^2/2 + d^4/24 - d^6/720; the next terms stay
    // below 2^-61 for |d| <= 1/128.
    const int64_t sd = d + mul62(mul62(d, d2), -kInvQ62<6> + mul62(d2, kInvQ62<120>));
    const int64_t cd = static_cast<int64_t>(kOneQ62) + mul62(d2, -kInvQ62<2> + mul62(d2, kInvQ62<24> - mul62(d2, kInvQ62<720>)));
    const int64_t sr = mul62(sj, cd) + mul62(cj, sd);
    const int64_t cr = mul62(cj, cd) - mul62(sj, sd);
    switch (static_cast<int>(k & 3)) {
        case 0: s = sr; c = cr; break;
        case 1: s = cr; c = -sr; break;
        case 2: s = -sr; c = -cr; break;
        default: s = -cr; c = sr; break;
    }
}

// The same, as 128-bit values.
constexpr void sinCosQ62(int64_t a, i128& s, i128& c) {
    int64_t s64 = 0, c64 = 0;
    sinCosQ62(a, s64, c64);
    s = s64;
    c = c64;
}

constexpr int64_t sin(int64_t a) {
    int64_t s = 0, c = 0;
    sinCosQ62(a, s, c);
    return q62ToRaw64(s);
}

constexpr int64_t cos(int64_t a) {
    int64_t s = 0, c = 0;
    sinCosQ62(a, s, c);
    return q62ToRaw64(c);
}

// tan(a), saturating near the poles. Where |cos a| < 2^-10 (|tan a| beyond about 2^10) the
// quotient of sin and cos would carry their error times tan^2, so the wide path takes over.
constexpr int64_t tan(int64_t a) {
    int64_t s = 0, c = 0;
    sinCosQ62(a, s, c);
    constexpr int64_t kNearPole = int64_t{1} << 52;
    if (c < kNearPole && c > -kNearPole) return detail::tanNearPole(a);
    // |tan| < 2^11 here, so the quotient does not saturate, its estimate is within 1 of it and
    // |c| <= 2^62: the 64-bit remainder of divRoundQ32Narrow holds.
    const uint64_t m = absU64(s), d = absU64(c);
    uint64_t q = 0;
    if (std::is_constant_evaluated()) {
        q = static_cast<uint64_t>(divRoundQ32(m, d));
    } else {
        q = divRoundQ32Narrow(std::fabs(static_cast<double>(s) / static_cast<double>(c)) * 0x1p32, m, d);
    }
    return applySign(q, signMask(s) ^ signMask(c));
}

// atan(t) for t in [0, 1] (Q62), result Q62 in [0, pi/4]: the Taylor polynomial about the
// nearest k/64; the first term left out stays below 2^-51.
constexpr int64_t atanUnitQ62(int64_t t) {
    const int64_t k = (t + (int64_t{1} << 55)) >> 56;
    const int64_t d = t - k * (int64_t{1} << 56);
    const auto& c = detail::kAtan64[static_cast<size_t>(k)];
    int64_t p = c[detail::kAtanTerms - 1];
    for (int n = detail::kAtanTerms - 2; n >= 0; --n) p = c[static_cast<size_t>(n)] + mul62(p, d);
    return p;
}

// min / max of two magnitudes below 2^64 as Q62, exact to 2^-50 (floored there). The guess is
// within 3/8 of the quotient, so one step on the remainder's sign and size settles it; taken
// as a branch, that step would go either way a third of the time.
constexpr int64_t unitRatioQ62(u128 num, u128 den) {
    if (std::is_constant_evaluated()) return static_cast<int64_t>(((num << 50) / den) << 12);
    auto q = static_cast<uint64_t>(static_cast<int64_t>(
        guess(static_cast<uint64_t>(num)) / guess(static_cast<uint64_t>(den)) * 0x1p50));
    const auto r = static_cast<i128>((num << 50) - static_cast<u128>(q) * den);  // both below 2^115
    q -= static_cast<uint64_t>(r < 0);
    q += static_cast<uint64_t>(r >= static_cast<i128>(den));
    return static_cast<int64_t>(q << 12);
}

// atan2(y, x) of two magnitudes (below 2^64) with signs, Q62 result in [-pi, pi].
constexpr i128 atan2Q62(bool yNeg, u128 ay, bool xNeg, u128 ax) {
    if (ay == 0 && ax == 0) return 0;
    i128 base = 0;
    if (ay <= ax) {
        base = atanUnitQ62(unitRatioQ62(ay, ax));
    } else {
        base = kHalfPiQ62 - atanUnitQ62(unitRatioQ62(ax, ay));
    }
    if (xNeg) base = kPiQ62 - base;
    return yNeg ? -base : base;
}

// atan2(y, x) in radians: the angle of the point (x, y); atan2(0, 0) is 0. The same steps as
// atan2Q62, on magnitudes below pi in unsigned 64 bits, with selects where the quadrant
// would make branches random; the rounding is symmetric, so the sign comes last.
constexpr int64_t atan2(int64_t y, int64_t x) {
    const uint64_t ay = absU64(y), ax = absU64(x);
    if ((ay | ax) == 0) return 0;
    const bool steep = ay > ax;
    const uint64_t lo = steep ? ax : ay, hi = steep ? ay : ax;
    const auto t = static_cast<uint64_t>(atanUnitQ62(unitRatioQ62(lo, hi)));
    constexpr auto kHalfPi62 = static_cast<uint64_t>(kHalfPiQ62), kPi62 = static_cast<uint64_t>(kPiQ62);
    uint64_t base = steep ? kHalfPi62 - t : t;
    base = x < 0 ? kPi62 - base : base;
    return applySign((base + (uint64_t{1} << 29)) >> 30, signMask(y));
}

constexpr int64_t atan(int64_t a) { return atan2(a, kOne); }

// asin(t) for t in [0, 1/2] (Q62), Q62 result: the Taylor polynomial about the nearest k/64;
// the first term left out stays below 2^-45.
constexpr int64_t asinHalfQ62(int64_t t) {
    const int64_t k = (t + (int64_t{1} << 55)) >> 56;
    const int64_t d = t - k * (int64_t{1} << 56);
    const auto& c = detail::kAsin64[static_cast<size_t>(k)];
    int64_t p = c[detail::kAtanTerms - 1];
    for (int n = detail::kAtanTerms - 2; n >= 0; --n) p = c[static_cast<size_t>(n)] + mul62(p, d);
    return p * 64;  // Q56 to Q62
}

// acos(a); a >= 1 gives 0 and a <= -1 gives pi (saturated to the domain).
constexpr int64_t acos(int64_t a) {
    if (a >= kOne) return 0;
    if (a <= -kOne) return kPi;
    const int64_t m = a < 0 ? -a : a;
    if (m <= kHalf) {  // acos a = pi/2 - asin a
        const int64_t s = asinHalfQ62(m << 30);
        return q62ToRaw(kHalfPiQ62 - (a < 0 ? -s : s));
    }
    // acos |a| = 2 asin(sqrt((1 - |a|) / 2)); the root floored in Q50, exact from its guess.
    const u128 n = static_cast<u128>(kOne - m) << 67;
    uint64_t r = 0;
    if (std::is_constant_evaluated()) {
        r = static_cast<uint64_t>(isqrtExact(n));
    } else {
        r = static_cast<uint64_t>(static_cast<int64_t>(std::sqrt(static_cast<double>(kOne - m) * 0x1p67)));
        while (static_cast<u128>(r) * r > n) --r;
        while (static_cast<u128>(r + 1) * (r + 1) <= n) ++r;
    }
    const i128 twice = 2 * static_cast<i128>(asinHalfQ62(static_cast<int64_t>(r << 12)));
    return q62ToRaw(a < 0 ? kPiQ62 - twice : twice);
}

// Natural log of a positive Q32.32 magnitude (given as unsigned so 2^63 fits), Q62 result.
constexpr i128 logQ62(uint64_t a) {
    const int top = 63 - std::countl_zero(a);
    const int e = top - 32;  // a = m * 2^e, m in [1, 2)
    // Q62; only the magnitude of INT64_MIN (2^63, from pow) has its top bit above 62.
    const uint64_t m = top <= 62 ? a << (62 - top) : a >> 1;
    const detail::LogStep& step = detail::kLog256[(m >> 54) & 255];
    const int64_t x = static_cast<int64_t>((static_cast<u128>(m) * step.r) >> 32) - static_cast<int64_t>(kOneQ62);
    // log(1 + x) for |x| <= 1/512, to x^6 in two halves; the next term stays below 2^-65.
    const int64_t x2 = mul62(x, x);
    const int64_t x4 = mul62(x2, x2);
    const int64_t lo = -kInvQ62<2> + mul62(x, kInvQ62<3>);
    const int64_t hi = -kInvQ62<4> + mul62(x, kInvQ62<5>) - mul62(x2, kInvQ62<6>);
    const int64_t log1p = x + mul62(x2, lo) + mul62(x4, hi);
    return static_cast<i128>(e) * static_cast<int64_t>(kLn2Q62) + step.minusLog + log1p;
}

// log(a); a <= 0 gives kMin (the saturated minus infinity).
constexpr int64_t log(int64_t a) {
    if (a <= 0) return kMin;
    return q62ToRaw(logQ62(static_cast<uint64_t>(a)));
}

// exp(y) for an exponent in Q62, as Q32.32, saturating to kMax above and to 0 below the range.
constexpr int64_t expFromQ62(i128 y) {
    if (y > 22 * kOneQ62) return kMax;
    if (y < -23 * kOneQ62) return 0;
    // y = k ln2/256 + r: k is the nearest multiple (one off at worst), |r| below ln2/256. The
    // products take 64-bit factors: ln2 in Q80 is split at bit 26 into high and low parts.
    constexpr auto kStep = static_cast<int64_t>(detail::k256OverLn2Q32);
    constexpr auto kLn2High = static_cast<int64_t>(detail::kLn2Q70 >> 16);
    constexpr auto kLn2Low = static_cast<int64_t>((detail::kLn2Q70 & 0xFFFF) << 10);
    const auto k = static_cast<int64_t>((static_cast<i128>(static_cast<int64_t>(y >> 14)) * kStep + (i128{1} << 79)) >> 80);
    const auto r = static_cast<int64_t>(y - static_cast<i128>(k) * kLn2High + ((-k * kLn2Low) >> 26));  // Q62
    // e^r to r^5 in two halves; the next term stays below 2^-60.
    const int64_t r2 = mul62(r, r);
    const int64_t lo = kInvQ62<2> + mul62(r, kInvQ62<6>);
    const int64_t hi = kInvQ62<24> + mul62(r, kInvQ62<120>);
    const int64_t er = static_cast<int64_t>(kOneQ62) + r + mul62(r2, lo) + mul62(mul62(r2, r2), hi);
    const int64_t whole = k >> 8;  // floor(k / 256)
    const auto t = static_cast<uint64_t>(detail::kExp2_256[static_cast<size_t>(k - whole * 256)]);
    const auto e = static_cast<uint64_t>((static_cast<u128>(t) * static_cast<uint64_t>(er)) >> 62);  // Q62, below 2^64
    // e * 2^whole in Q32.32 = e >> (30 - whole), rounded.
    const int shift = 30 - static_cast<int>(whole);
    u128 out = 0;
    if (shift > 0) {
        out = (static_cast<u128>(e) + (u128{1} << (shift - 1))) >> shift;
    } else {
        out = static_cast<u128>(e) << (-shift);
    }
    return out > static_cast<u128>(kMax) ? kMax : static_cast<int64_t>(out);
}

// a^b. b = 0 gives 1 (0^0 too); 0^b is 0 for b > 0 and kMax for b < 0; a negative base
// with an integer b gives the signed power, with a fractional b 0 (no real result).
constexpr int64_t pow(int64_t a, int64_t b) {
    if (b == 0) return kOne;
    if (a == 0) return b > 0 ? 0 : kMax;
    bool negate = false;
    if (a < 0) {
        if ((b & 0xFFFFFFFF) != 0) return 0;
        negate = ((b >> 32) & 1) != 0;
    }
    const uint64_t mag = a < 0 ? static_cast<uint64_t>(-(a + 1)) + 1 : static_cast<uint64_t>(a);
    const i128 ln = logQ62(mag);
    // y = b * ln in Q62; ln is split at bit 32 so both partial products fit in 128 bits, with
    // 64-bit factors.
    const auto lnHi = static_cast<int64_t>(ln >> 32);
    const auto lnLo = static_cast<int64_t>(ln & 0xFFFFFFFF);
    const i128 y = static_cast<i128>(b) * lnHi + ((static_cast<i128>(b) * lnLo) >> 32);
    int64_t r = 0;
    if (y > 22 * kOneQ62) {
        r = kMax;  // e^22 > 2^31; the error of y stays far below the margin
    } else if (y >= -23 * kOneQ62) {
        // This y carries |b| times the error of the log, and the result that error times
        // a^b: while a^b * (|b| + 1) < 2^20 the result stays within 1/64 LSB of its rounding,
        // beyond it the wide path takes over. |b| + 1 < 2^width.
        const int width = static_cast<int>(std::bit_width(absU64(b) >> 32)) + 1;
        r = y < detail::kPowFastLimit[static_cast<size_t>(width)] ? expFromQ62(y) : detail::powWide(mag, b);
    }
    if (!negate) return r;
    return r == kMax ? kMin : -r;  // a saturated magnitude saturates on the negative side too
}

}  // namespace nx::fx
