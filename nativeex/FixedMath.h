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
// Error bounds, against the exact value, in units of the last place (LSB = 2^-32):
//   mul, div, sqrt        correctly rounded (0.5 LSB)
//   sin, cos              1 LSB (inner error below 2^-55, so nearly always correctly rounded)
//   tan                   1 LSB where |tan| <= 1, 1 LSB relative to |tan| beyond (near the poles)
//   atan, atan2, acos     1 LSB
//   log                   1 LSB
//   pow                   1 LSB while |b| * a^b stays below 2^24; beyond, the relative error
//                         stays below |b| * 2^-56 (b * log a carries that error into the exponent)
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
inline constexpr i128 kInvLn2Q32 = 0x171547653;  // 1/ln2 in Q32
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

// Two's-complement-safe rounding of a Q62 value held in 64 bits to Q32.32, halves away from zero.
constexpr int64_t q62ToRaw64(int64_t v) {
    return v >= 0 ? static_cast<int64_t>((static_cast<uint64_t>(v) + (uint64_t{1} << 29)) >> 30)
                  : -static_cast<int64_t>((static_cast<uint64_t>(-(v + 1)) + 1 + (uint64_t{1} << 29)) >> 30);
}

// Product of two Q62 values held in 64 bits, truncated toward -inf; |a * b| below 2^125.
constexpr int64_t mul62(int64_t a, int64_t b) { return static_cast<int64_t>((static_cast<i128>(a) * b) >> 62); }

// 1/n in Q62, for the polynomial coefficients.
constexpr int64_t invQ62(int n) { return static_cast<int64_t>((kOneQ62 + n / 2) / n); }

// A first guess only: its rounding never reaches a result, see the contract above.
inline double guessDouble(u128 v) {
    return static_cast<double>(static_cast<uint64_t>(v >> 64)) * 0x1p64 + static_cast<double>(static_cast<uint64_t>(v));
}

// floor(n / d) for a quotient known to stay below 2^52, d > 0 and n < 2^127: a double guess,
// then exact steps (one at most, the guess being within one of the quotient).
constexpr uint64_t divSmallQuotient(u128 n, u128 d) {
    if (std::is_constant_evaluated()) return static_cast<uint64_t>(n / d);
    uint64_t q = static_cast<uint64_t>(guessDouble(n) / guessDouble(d));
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

// floor(n / d), d > 0, n < 2^127: the guessed path while the quotient is small, else the
// full 128-bit division.
constexpr u128 divFloor(u128 n, u128 d) {
    if (!std::is_constant_evaluated() && (d >> 64) == 0 && guessDouble(n) < 0x1p51 * guessDouble(d)) {
        return divSmallQuotient(n, d);
    }
    return n / d;
}

// a / b, rounded to nearest (halves away from zero), saturating. b = 0 gives kMax for a > 0,
// kMin for a < 0 and 0 for a = 0.
constexpr int64_t div(int64_t a, int64_t b) {
    if (b == 0) return a > 0 ? kMax : (a < 0 ? kMin : 0);
    const u128 n = absU(a) << 32;
    const u128 d = absU(b);
    const u128 q = divFloor(n + d / 2, d);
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
    const double root = std::sqrt(guessDouble(n));
    uint64_t r = root >= 0x1p64 ? kRootMax : static_cast<uint64_t>(root);
    if (r > (uint64_t{1} << 50)) {
        // The guess may be off by up to 2^13: Newton's step on the exact remainder.
        const u128 sq = static_cast<u128>(r) * r;
        const double rem = sq > n ? -guessDouble(sq - n) : guessDouble(n - sq);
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
    return static_cast<int64_t>(isqrtRound(static_cast<u128>(a) << 32));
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

// log: m in [1 + j/64, 1 + (j+1)/64) times r_j ~ 1 / (the interval's middle) lies within 1/128
// of 1. r_j is exact in Q32.32; minusLog = -log(r_j) in Q62.
struct LogStep {
    uint64_t r;
    int64_t minusLog;
};
inline constexpr auto kLog64 = [] {
    std::array<LogStep, 64> t{};
    for (int j = 0; j < 64; ++j) {
        const uint64_t den = 129 + 2 * static_cast<uint64_t>(j);
        const uint64_t r = ((uint64_t{1} << 39) + den / 2) / den;
        t[j] = {r, static_cast<int64_t>(-logSeriesQ62(r))};
    }
    return t;
}();

// ln2 in Q70; 64/ln2 in Q32.
inline constexpr i128 kLn2Q70 = (static_cast<i128>(0x2C) << 64) | 0x5C85FDF473DE6AF2ULL;
inline constexpr i128 k64OverLn2Q32 = (i128{1} << 108) / kLn2Q70;

// 2^(j/64), j = 0..63, Q62.
inline constexpr auto kExp2_64 = [] {
    std::array<int64_t, 64> t{};
    for (int j = 0; j < 64; ++j) t[j] = static_cast<int64_t>(expSeriesQ62((j * kLn2Q70 + (i128{1} << 13)) >> 14));
    return t;
}();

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
    const detail::SinCos& at = detail::kSinCos64[static_cast<size_t>(j < 0 ? -j : j)];
    const int64_t sj = j < 0 ? -at.s : at.s;
    const int64_t cj = at.c;
    const int64_t d2 = mul62(d, d);
    // sin d = d - d^3/6 + d^5/120, cos d = 1 - d^2/2 + d^4/24 - d^6/720; the next terms stay
    // below 2^-61 for |d| <= 1/128.
    const int64_t sd = d + mul62(mul62(d, d2), -invQ62(6) + mul62(d2, invQ62(120)));
    const int64_t cd = static_cast<int64_t>(kOneQ62) + mul62(d2, -invQ62(2) + mul62(d2, invQ62(24) - mul62(d2, invQ62(720))));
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

// tan(a), saturating near the poles.
constexpr int64_t tan(int64_t a) {
    int64_t s = 0, c = 0;
    sinCosQ62(a, s, c);
    if (c == 0) return s >= 0 ? kMax : kMin;
    const u128 as = absU(s), ac = absU(c);
    const u128 q = divFloor((as << 32) + ac / 2, ac);
    const bool negative = (s < 0) != (c < 0);
    if (negative) return q > static_cast<u128>(kMax) + 1 ? kMin : static_cast<int64_t>(-static_cast<i128>(q));
    return q > static_cast<u128>(kMax) ? kMax : static_cast<int64_t>(q);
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

// min / max of two magnitudes below 2^64 as Q62, exact to 2^-50 (floored there).
constexpr int64_t unitRatioQ62(u128 num, u128 den) {
    return static_cast<int64_t>(divSmallQuotient(num << 50, den) << 12);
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

// atan2(y, x) in radians: the angle of the point (x, y); atan2(0, 0) is 0.
constexpr int64_t atan2(int64_t y, int64_t x) { return q62ToRaw(atan2Q62(y < 0, absU(y), x < 0, absU(x))); }

constexpr int64_t atan(int64_t a) { return atan2(a, kOne); }

// acos(a); a >= 1 gives 0 and a <= -1 gives pi (saturated to the domain).
constexpr int64_t acos(int64_t a) {
    if (a >= kOne) return 0;
    if (a <= -kOne) return kPi;
    const u128 sq = static_cast<u128>(static_cast<i128>(a) * a);  // Q64, below 2^64
    const u128 rest = (u128{1} << 64) - sq;                          // 1 - a^2 in Q64
    const u128 s = isqrt(rest << 36);                                // sqrt in Q50
    return q62ToRaw(atan2Q62(false, s, a < 0, absU(a) << 18));
}

// Natural log of a positive Q32.32 magnitude (given as unsigned so 2^63 fits), Q62 result.
constexpr i128 logQ62(uint64_t a) {
    const int top = 63 - std::countl_zero(a);
    const int e = top - 32;  // a = m * 2^e, m in [1, 2)
    // Q62; only the magnitude of INT64_MIN (2^63, from pow) has its top bit above 62.
    const uint64_t m = top <= 62 ? a << (62 - top) : a >> 1;
    const detail::LogStep& step = detail::kLog64[(m >> 56) & 63];
    const int64_t x = static_cast<int64_t>((static_cast<u128>(m) * step.r) >> 32) - static_cast<int64_t>(kOneQ62);
    // log(1 + x) for |x| <= 1/128, to x^7; the next term stays below 2^-59.
    int64_t p = invQ62(7);
    p = -invQ62(6) + mul62(p, x);
    p = invQ62(5) + mul62(p, x);
    p = -invQ62(4) + mul62(p, x);
    p = invQ62(3) + mul62(p, x);
    p = -invQ62(2) + mul62(p, x);
    const int64_t log1p = x + mul62(mul62(x, x), p);
    return e * kLn2Q62 + step.minusLog + log1p;
}

// log(a); a <= 0 gives kMin (the saturated minus infinity).
constexpr int64_t log(int64_t a) {
    if (a <= 0) return kMin;
    return q62ToRaw(logQ62(static_cast<uint64_t>(a)));
}

// exp(y) for a Q62 exponent, as Q32.32, saturating to kMax above and to 0 below the range.
constexpr int64_t expFromQ62(i128 y) {
    if (y > 22 * kOneQ62) return kMax;
    if (y < -23 * kOneQ62) return 0;
    // y = k ln2/64 + r: k is the nearest multiple (one off at worst), |r| below ln2/64.
    const auto k = static_cast<int64_t>((y * detail::k64OverLn2Q32 + (i128{1} << 93)) >> 94);
    const auto r = static_cast<int64_t>(y - ((k * detail::kLn2Q70 + (i128{1} << 13)) >> 14));
    // e^r to r^6; the next term stays below 2^-61.
    int64_t p = invQ62(720);
    p = invQ62(120) + mul62(p, r);
    p = invQ62(24) + mul62(p, r);
    p = invQ62(6) + mul62(p, r);
    p = invQ62(2) + mul62(p, r);
    p = static_cast<int64_t>(kOneQ62) + mul62(p, r);
    const int64_t er = static_cast<int64_t>(kOneQ62) + mul62(p, r);
    const int64_t whole = k >> 6;  // floor(k / 64)
    const i128 e = (static_cast<i128>(detail::kExp2_64[static_cast<size_t>(k - whole * 64)]) * er) >> 62;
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
    // y = b * ln in Q62; ln is split at bit 32 so both partial products fit in 128 bits.
    const i128 lnHi = ln >> 32;
    const i128 lnLo = ln & 0xFFFFFFFF;
    const i128 y = static_cast<i128>(b) * lnHi + ((static_cast<i128>(b) * lnLo) >> 32);
    const int64_t r = expFromQ62(y);
    if (!negate) return r;
    return r == kMax ? kMin : -r;  // a saturated magnitude saturates on the negative side too
}

}  // namespace nx::fx
