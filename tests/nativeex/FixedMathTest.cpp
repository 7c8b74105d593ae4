// Accuracy and edge-value tables for the Q32.32 maths, against a long double reference and,
// where long double itself is too coarse (tan near its poles, large powers), a 50-digit one.
#include "nativeex/FixedMath.h"
#include "nativeex/NativeEx.h"

#include <gtest/gtest.h>

#include <boost/math/constants/constants.hpp>
#include <boost/multiprecision/cpp_bin_float.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fx = nx::fx;

constexpr long double kScale = 4294967296.0L;
constexpr int64_t kOne = fx::kOne;
constexpr int64_t kMax = fx::kMax;
constexpr int64_t kMin = fx::kMin;

long double toReal(int64_t raw) { return static_cast<long double>(raw) / kScale; }
long double lsbError(int64_t got, long double exactReal) { return std::fabs(static_cast<long double>(got) - exactReal * kScale); }

int64_t raw(long double v) { return static_cast<int64_t>(std::llroundl(v * kScale)); }

// 50 decimal digits: about 166 bits, so even an angle of 2^31 reduced by pi/2 keeps 130.
using Exact = boost::multiprecision::cpp_bin_float_50;

Exact exactOf(int64_t raw) { return ldexp(Exact(raw), -32); }

// |got - exact| in LSB. An exact value beyond the range must come out saturated, which counts
// as no error.
double exactLsbError(int64_t got, const Exact& exact) {
    const Exact scaled = ldexp(exact, 32);
    if (scaled > Exact(kMax)) return got == kMax ? 0.0 : 1e30;
    if (scaled < Exact(kMin)) return got == kMin ? 0.0 : 1e30;
    return static_cast<double>(abs(Exact(got) - scaled));
}

// Values spread over the whole range: edges first, then random raw values of every magnitude.
std::vector<int64_t> sampleValues(int64_t lo, int64_t hi, int count, uint64_t seed) {
    std::vector<int64_t> out;
    for (int64_t v : {int64_t{0}, int64_t{1}, int64_t{-1}, kOne, -kOne, kOne / 2, -kOne / 2, fx::kPi, -fx::kPi,
                      fx::kHalfPi, -fx::kHalfPi, kOne * 1000, kOne * 1000000, kMax, kMin, kMax - 1, kMin + 1}) {
        if (v >= lo && v <= hi) out.push_back(v);
    }
    std::mt19937_64 gen(seed);
    for (int i = 0; i < count; ++i) {
        const int bits = static_cast<int>(gen() % 63);
        int64_t v = static_cast<int64_t>(gen() >> (63 - bits));
        if (gen() & 1) v = -v;
        if (v >= lo && v <= hi) out.push_back(v);
    }
    return out;
}

TEST(FixedMath, MulIsWithinOneLsbAndSaturates) {
    for (int64_t a : sampleValues(kMin, kMax, 400, 1)) {
        for (int64_t b : sampleValues(kMin, kMax, 40, 2)) {
            const long double exact = toReal(a) * toReal(b);
            const int64_t got = fx::mul(a, b);
            SCOPED_TRACE(std::to_string(a) + " * " + std::to_string(b));
            if (exact * kScale > static_cast<long double>(kMax)) {
                EXPECT_EQ(got, kMax);
            } else if (exact * kScale < static_cast<long double>(kMin)) {
                EXPECT_EQ(got, kMin);
            } else {
                EXPECT_LE(lsbError(got, exact), 1.0L);
            }
        }
    }
    EXPECT_EQ(fx::mul(kMin, -kOne), kMax);
    EXPECT_EQ(fx::mul(kOne * 3, kOne * 4), kOne * 12);
    EXPECT_EQ(fx::mul(-kOne / 2, kOne / 2), -kOne / 4);
}

TEST(FixedMath, DivIsWithinOneLsbAndDefinedOnEveryDivisor) {
    for (int64_t a : sampleValues(kMin, kMax, 300, 3)) {
        for (int64_t b : sampleValues(kMin, kMax, 40, 4)) {
            if (b == 0) continue;
            const long double exact = toReal(a) / toReal(b);
            const int64_t got = fx::div(a, b);
            SCOPED_TRACE(std::to_string(a) + " / " + std::to_string(b));
            if (exact * kScale > static_cast<long double>(kMax)) {
                EXPECT_EQ(got, kMax);
            } else if (exact * kScale < static_cast<long double>(kMin)) {
                EXPECT_EQ(got, kMin);
            } else {
                EXPECT_LE(lsbError(got, exact), 1.0L);
            }
        }
    }
    struct Row {
        const char* name;
        int64_t a, b, expected;
    };
    const Row rows[] = {
        {"positive by zero saturates up", kOne, 0, kMax},
        {"negative by zero saturates down", -kOne, 0, kMin},
        {"zero by zero is zero", 0, 0, 0},
        {"INT64_MIN by -1 raw saturates", kMin, -1, kMax},
        {"INT64_MIN by -1.0 saturates", kMin, -kOne, kMax},
        {"exact quotient", kOne * 7, kOne * 2, kOne * 7 / 2},
        {"negative quotient", -kOne, kOne * 4, -kOne / 4},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(fx::div(r.a, r.b), r.expected);
    }
}

// Quotients and roots start from a double guess at run time but never at compile time; both
// must give the exact integer answer, halves included.
TEST(FixedMath, GuessedQuotientsAndRootsAreTheExactOnes) {
    std::mt19937_64 gen(17);
    for (int i = 0; i < 200000; ++i) {
        const fx::u128 d = static_cast<fx::u128>(gen() >> (gen() % 64)) + 1;
        const fx::u128 q = gen() >> (12 + gen() % 52);  // below 2^52
        const fx::u128 n = q * d + (gen() % 3 == 0 ? 0 : static_cast<fx::u128>(gen()) % d);
        ASSERT_EQ(fx::divSmallQuotient(n, d), n / d);
        if (n > 0) {
            ASSERT_EQ(fx::divSmallQuotient(n - 1, d), (n - 1) / d);
        }
        const fx::u128 r = gen() >> (gen() % 64);
        for (const fx::u128 sq : {r * r, r * r + r, r * r + 2 * r}) ASSERT_EQ(fx::isqrt(sq), r);
        if (r > 0) {
            ASSERT_EQ(fx::isqrt(r * r - 1), r - 1);
        }
    }
    constexpr int64_t kThird = fx::div(kOne, 3 * kOne);
    constexpr int64_t kRoot2 = fx::sqrt(2 * kOne);
    constexpr int64_t kHalfUp = fx::div(3, 2 * kOne);  // 1.5 LSB rounds away from zero
    volatile int64_t one = kOne, three = 3 * kOne, two = 2 * kOne, lsb3 = 3;
    EXPECT_EQ(fx::div(one, three), kThird);
    EXPECT_EQ(fx::sqrt(two), kRoot2);
    EXPECT_EQ(fx::div(lsb3, two), kHalfUp);
    EXPECT_EQ(kHalfUp, 2);
}

// The exact rounded quotient (halves away from zero, saturating) by 128-bit division.
int64_t exactDiv(int64_t a, int64_t b) {
    const fx::u128 n = (fx::absU(a) << 32) + fx::absU(b) / 2;
    const fx::u128 q = n / fx::absU(b);
    if ((a < 0) != (b < 0)) return q > static_cast<fx::u128>(kMax) + 1 ? kMin : static_cast<int64_t>(-static_cast<fx::i128>(q));
    return q > static_cast<fx::u128>(kMax) ? kMax : static_cast<int64_t>(q);
}

// Quotients are estimated in double and settled on a 64-bit remainder where divisor and
// quotient are small enough, on a 128-bit one elsewhere: each path, and the seams between
// them, must give the exact rounded quotient, ties and signs included.
TEST(FixedMath, QuotientsAreExactOnEveryPath) {
    std::mt19937_64 gen(31);
    const auto signed64 = [&gen](uint64_t magnitude) {
        return (gen() & 1) != 0 ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    };
    for (int i = 0; i < 300000; ++i) {
        const uint64_t d = i % 3 == 0 ? (uint64_t{1} << 61) + (gen() % 5) - 2 : (gen() >> (gen() % 64)) | 1;
        uint64_t m = 0;
        switch (i % 4) {
            case 0: m = gen() >> (gen() % 64); break;                                           // any size
            case 1: m = d < (uint64_t{1} << 44) ? (d << 19) + gen() % 3 - 1 : gen(); break;  // quotients near 2^51
            case 2: m = (d / 2) >> (gen() % 20); break;                                          // halves and small ones
            default: m = (gen() % 1000) * (d >> 10); break;
        }
        m &= ~(uint64_t{1} << 63);
        const int64_t a = signed64(m), b = signed64(d & ~(uint64_t{1} << 63));
        if (b == 0) continue;
        ASSERT_EQ(fx::div(a, b), exactDiv(a, b)) << a << " / " << b;
    }
    for (const int64_t a : {kMin, kMin + 1, kMax, -kOne, kOne, int64_t{3}, int64_t{-3}}) {
        for (const int64_t b : {kMin, int64_t{-1}, int64_t{1}, int64_t{2}, -kOne, kOne, int64_t{1} << 61, (int64_t{1} << 61) - 1, kMax}) {
            ASSERT_EQ(fx::div(a, b), exactDiv(a, b)) << a << " / " << b;
        }
    }
    // tan away from its poles is the rounded quotient of the sine and cosine it works from,
    // and the ratio inside atan2 the exact floor.
    for (int64_t a : sampleValues(kMin, kMax, 20000, 32)) {
        int64_t s = 0, c = 0;
        fx::sinCosQ62(a, s, c);
        if (fx::absU(c) < (fx::u128{1} << 52)) continue;
        const fx::u128 q = ((fx::absU(s) << 32) + fx::absU(c) / 2) / fx::absU(c);
        const auto expected = (s < 0) != (c < 0) ? -static_cast<int64_t>(q) : static_cast<int64_t>(q);
        ASSERT_EQ(fx::tan(a), expected) << a;
    }
    for (int i = 0; i < 100000; ++i) {
        const fx::u128 den = (gen() >> (gen() % 64)) | 1;
        const fx::u128 num = den == 1 ? gen() % 2 : static_cast<fx::u128>(gen()) % (den + 1);
        ASSERT_EQ(fx::unitRatioQ62(num, den), static_cast<int64_t>(((num << 50) / den) << 12));
    }
}

TEST(FixedMath, ModFollowsTheDividendSignAndNeverTraps) {
    struct Row {
        const char* name;
        int64_t a, b, expected;
    };
    const Row rows[] = {
        {"5.5 mod 2", kOne * 11 / 2, kOne * 2, kOne * 3 / 2},
        {"-5.5 mod 2", -kOne * 11 / 2, kOne * 2, -kOne * 3 / 2},
        {"5.5 mod -2", kOne * 11 / 2, -kOne * 2, kOne * 3 / 2},
        {"by zero", kOne, 0, 0},
        {"INT64_MIN by -1 raw", kMin, -1, 0},
        {"smaller than divisor", kOne / 4, kOne, kOne / 4},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(fx::mod(r.a, r.b), r.expected);
    }
}

TEST(FixedMath, SqrtIsWithinOneLsb) {
    for (int64_t a : sampleValues(1, kMax, 3000, 5)) {
        SCOPED_TRACE(a);
        EXPECT_LE(lsbError(fx::sqrt(a), std::sqrt(toReal(a))), 1.0L);
    }
    EXPECT_EQ(fx::sqrt(0), 0);
    EXPECT_EQ(fx::sqrt(-kOne), 0);
    EXPECT_EQ(fx::sqrt(kMin), 0);
    EXPECT_EQ(fx::sqrt(kOne * 4), kOne * 2);
    EXPECT_EQ(fx::sqrt(kOne / 4), kOne / 2);
}

TEST(FixedMath, IntegerSquareRootIsTheExactFloor) {
    // r*r <= n < (r+1)*(r+1) over every magnitude, squares and their neighbours, and the top.
    std::vector<fx::u128> ns = {0, 1, 2, 3, 4, 15, 16, 17, ~fx::u128{0}, ~fx::u128{0} - 1, fx::u128{1} << 64,
                                (fx::u128{1} << 64) - 1, (fx::u128{1} << 127) + 12345};
    std::mt19937_64 gen(99);
    for (int i = 0; i < 20000; ++i) {
        const int bits = static_cast<int>(gen() % 128) + 1;
        fx::u128 n = (static_cast<fx::u128>(gen()) << 64) | gen();
        n >>= (128 - bits);
        ns.push_back(n);
        const fx::u128 r = static_cast<uint64_t>(gen() >> (gen() % 64));
        ns.push_back(r * r);
        ns.push_back(r * r - 1);
        ns.push_back(r * r + 1);
    }
    for (fx::u128 n : ns) {
        const fx::u128 r = fx::isqrt(n);
        ASSERT_LE(r, (fx::u128{1} << 64) - 1);
        ASSERT_LE(r * r, n);
        if (r < (fx::u128{1} << 64) - 1) {
            ASSERT_GT((r + 1) * (r + 1), n);
        }
    }
}

TEST(FixedMath, SinAndCosAreWithinOneLsbOverTheWholeRange) {
    for (int64_t a : sampleValues(kMin, kMax, 4000, 6)) {
        SCOPED_TRACE(a);
        const long double x = toReal(a);
        EXPECT_LE(lsbError(fx::sin(a), std::sin(x)), 1.0L);
        EXPECT_LE(lsbError(fx::cos(a), std::cos(x)), 1.0L);
    }
    EXPECT_EQ(fx::sin(0), 0);
    EXPECT_EQ(fx::cos(0), kOne);
}

TEST(FixedMath, TanIsAccurateAwayFromThePoles) {
    for (int64_t a : sampleValues(-kOne * 3 / 2, kOne * 3 / 2, 3000, 7)) {
        SCOPED_TRACE(a);
        const long double exact = std::tan(toReal(a));
        EXPECT_LE(lsbError(fx::tan(a), exact), 1.0L);
    }
    for (int64_t a : sampleValues(kMin, kMax, 1500, 16)) {
        SCOPED_TRACE(a);
        EXPECT_LE(exactLsbError(fx::tan(a), tan(exactOf(a))), 1.0);
    }
    // Near a pole the result is huge but finite and keeps its sign.
    EXPECT_GT(fx::tan(fx::kHalfPi - 1), kOne * 1000);
    EXPECT_LT(fx::tan(fx::kHalfPi + 1), -kOne * 1000);
}

// Near an odd multiple of pi/2, tan grows as 1 / (distance to it): every bit of that distance
// counts, and the angle's own reduction by pi/2 must carry far more bits than Q32.32 has.
TEST(FixedMath, TanIsWithinOneLsbUpToItsPoles) {
    const Exact halfPi = boost::math::constants::half_pi<Exact>();
    std::mt19937_64 gen(23);
    int large = 0;
    for (int i = 0; i < 4000; ++i) {
        // Odd multiples of pi/2 near zero and up to the end of the range (|k| < 2^30.4).
        const int64_t j = i % 4 == 0 ? static_cast<int64_t>(gen() % 8) - 4
                                     : static_cast<int64_t>(gen() % 1367130550ULL) - 683565275;
        const Exact pole = (2 * Exact(j) + 1) * halfPi;
        const int bits = static_cast<int>(gen() % 44);  // offsets from 1 LSB to 2^12
        const std::uint64_t draw = gen();  // drawn whatever the width, so the cases stay the same
        const auto offset = static_cast<int64_t>(bits == 0 ? 0 : draw >> (64 - bits)) * ((gen() & 1) != 0 ? 1 : -1);
        const int64_t a = static_cast<int64_t>(round(ldexp(pole, 32))) + offset;
        const Exact exact = tan(exactOf(a));
        SCOPED_TRACE(a);
        ASSERT_LE(exactLsbError(fx::tan(a), exact), 1.0);
        if (abs(exact) > 1e6 && abs(exact) < 2e9) ++large;
    }
    EXPECT_GT(large, 300);  // results of a million and more, short of saturation, were met
    struct Row {
        const char* name;
        int64_t a;
    };
    const Row rows[] = {
        {"just below pi/2", fx::kHalfPi - 1},     {"just above pi/2", fx::kHalfPi + 1},
        {"just below -pi/2", -fx::kHalfPi - 1},   {"just above -pi/2", -fx::kHalfPi + 1},
        {"pi/2 rounded", fx::kHalfPi},            {"-pi/2 rounded", -fx::kHalfPi},
        {"3 pi/2", 3 * fx::kHalfPi},              {"largest angle", kMax},
        {"most negative angle", kMin},            {"where the wide path starts", fx::kHalfPi - kOne / 1024},
        {"where the fast path ends", fx::kHalfPi - kOne / 1000},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_LE(exactLsbError(fx::tan(r.a), tan(exactOf(r.a))), 1.0);
    }
    // The wide path at compile time gives the same bits.
    constexpr int64_t kNearPole = fx::tan(fx::kHalfPi - 12345);
    volatile int64_t nearPole = fx::kHalfPi - 12345;
    EXPECT_EQ(fx::tan(nearPole), kNearPole);
}

TEST(FixedMath, Atan2IsWithinOneLsbInEveryQuadrant) {
    const std::vector<int64_t> ys = sampleValues(kMin, kMax, 300, 8);
    const std::vector<int64_t> xs = sampleValues(kMin, kMax, 60, 9);
    for (int64_t y : ys) {
        for (int64_t x : xs) {
            if (x == 0 && y == 0) continue;
            SCOPED_TRACE(std::to_string(y) + ", " + std::to_string(x));
            EXPECT_LE(lsbError(fx::atan2(y, x), std::atan2(toReal(y), toReal(x))), 1.0L);
        }
    }
    EXPECT_EQ(fx::atan2(0, 0), 0);
    EXPECT_EQ(fx::atan2(0, kOne), 0);
    EXPECT_NEAR(static_cast<double>(toReal(fx::atan2(0, -kOne))), 3.14159265358979, 1e-6);
    EXPECT_NEAR(static_cast<double>(toReal(fx::atan2(kOne, 0))), 1.5707963267949, 1e-6);
    EXPECT_NEAR(static_cast<double>(toReal(fx::atan2(-kOne, 0))), -1.5707963267949, 1e-6);
    for (int64_t a : sampleValues(kMin, kMax, 1000, 10)) {
        SCOPED_TRACE(a);
        EXPECT_LE(lsbError(fx::atan(a), std::atan(toReal(a))), 1.0L);
    }
}

TEST(FixedMath, AcosIsAccurateInsideAndSaturatedOutsideItsDomain) {
    for (int64_t a : sampleValues(-kOne, kOne, 3000, 11)) {
        SCOPED_TRACE(a);
        EXPECT_LE(lsbError(fx::acos(a), std::acos(toReal(a))), 1.0L);
    }
    EXPECT_EQ(fx::acos(kOne), 0);
    EXPECT_EQ(fx::acos(kOne * 5), 0);
    EXPECT_EQ(fx::acos(kMax), 0);
    EXPECT_EQ(fx::acos(-kOne * 5), fx::kPi);
    EXPECT_EQ(fx::acos(kMin), fx::kPi);
}

TEST(FixedMath, LogIsWithinOneLsb) {
    for (int64_t a : sampleValues(1, kMax, 3000, 12)) {
        SCOPED_TRACE(a);
        const long double exact = std::log(toReal(a));
        EXPECT_LE(lsbError(fx::log(a), exact), 1.0L);
    }
    EXPECT_EQ(fx::log(kOne), 0);
    EXPECT_EQ(fx::log(0), kMin);
    EXPECT_EQ(fx::log(-kOne), kMin);
}

TEST(FixedMath, PowIsWithinOneLsbInItsNormalRange) {
    std::mt19937_64 gen(13);
    std::uniform_real_distribution<double> base(0.01, 100.0);
    std::uniform_real_distribution<double> expo(-5.0, 5.0);
    int checked = 0;
    for (int i = 0; i < 5000; ++i) {
        const int64_t a = raw(base(gen));
        const int64_t b = raw(expo(gen));
        const Exact exact = pow(exactOf(a), exactOf(b));
        if (exact < Exact(1) / 65536 || exact > Exact(1e9)) continue;  // outside the normal range
        ++checked;
        SCOPED_TRACE(std::to_string(a) + " ^ " + std::to_string(b));
        EXPECT_LE(exactLsbError(fx::pow(a, b), exact), 1.0);
    }
    EXPECT_GT(checked, 3000);
    struct Row {
        const char* name;
        int64_t a, b, expected;
    };
    const Row rows[] = {
        {"anything to the 0 is 1", kOne * 7, 0, kOne},
        {"0 to the 0 is 1", 0, 0, kOne},
        {"0 to a positive power", 0, kOne * 2, 0},
        {"0 to a negative power saturates", 0, -kOne, kMax},
        {"negative base, odd integer power", -kOne * 2, kOne * 3, -kOne * 8},
        {"negative base, even integer power", -kOne * 2, kOne * 2, kOne * 4},
        {"negative base, fractional power", -kOne * 2, kOne / 2, 0},
        {"overflow saturates", kOne * 2, kOne * 40, kMax},
        {"underflow reaches 0", kOne * 2, -kOne * 40, 0},
        {"most negative base, odd power, saturates", kMin, kOne, kMin},
        {"most negative base, negative even power", kMin, -kOne * 2, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(fx::pow(r.a, r.b), r.expected);
    }
}

// A power's exponent b log a carries |b| times the error of the log, and the result that
// error times a^b: large results and large exponents (with bases near 1) are where a short
// path falls short of 1 LSB.
TEST(FixedMath, PowIsWithinOneLsbOverItsWholeDomain) {
    std::mt19937_64 gen(29);
    const auto uniform = [&gen] { return static_cast<double>(gen() >> 11) * 0x1p-53; };
    int checked = 0;
    for (int i = 0; i < 3000; ++i) {
        // An exponent of every magnitude, and a base that puts the result anywhere from 0 to
        // beyond saturation: a = e^(y / b) for y in [-23, 22.5].
        const int bits = static_cast<int>(gen() % 63);
        int64_t b = static_cast<int64_t>(gen() >> (63 - bits));
        if (b == 0) continue;
        if ((gen() & 1) != 0) b = -b;
        const Exact wanted = exp(Exact(-23.0 + 45.5 * uniform()) / exactOf(b));
        const Exact scaledBase = round(ldexp(wanted, 32));
        if (scaledBase < 1 || scaledBase > Exact(kMax)) continue;
        const auto a = static_cast<int64_t>(scaledBase);
        ++checked;
        SCOPED_TRACE(std::to_string(a) + " ^ " + std::to_string(b));
        ASSERT_LE(exactLsbError(fx::pow(a, b), pow(exactOf(a), exactOf(b))), 1.0);
    }
    EXPECT_GT(checked, 1000);
    for (int i = 0; i < 1000; ++i) {
        // Whole and fractional powers of large bases, results up to the end of the range.
        const int64_t a = static_cast<int64_t>(gen() % (uint64_t{46341} << 32));
        const int64_t b = i % 3 == 0 ? 2 * kOne : static_cast<int64_t>(gen() % (uint64_t{3} << 32)) + kOne;
        SCOPED_TRACE(std::to_string(a) + " ^ " + std::to_string(b));
        ASSERT_LE(exactLsbError(fx::pow(a, b), pow(exactOf(a), exactOf(b))), 1.0);
    }
    struct Row {
        const char* name;
        int64_t a, b;
    };
    const Row rows[] = {
        {"1 + 1 LSB to the 2^30", kOne + 1, kOne << 30},
        {"1 - 1 LSB to the -2^30", kOne - 1, -(kOne << 30)},
        {"1 + 1 LSB to the largest power", kOne + 1, kMax},
        {"1 - 1 LSB to the largest power", kOne - 1, kMax},
        {"2 to the 30.99", 2 * kOne, 30 * kOne + kOne * 99 / 100},
        {"2 to the 31 saturates", 2 * kOne, 31 * kOne},
        {"46340.95 squared, just below the end", raw(46340.95L), 2 * kOne},
        {"1000 cubed", 1000 * kOne, 3 * kOne},
        {"-1000 cubed", -1000 * kOne, 3 * kOne},
        {"-2 to the 30", -2 * kOne, 30 * kOne},
        {"-2 to the 29", -2 * kOne, 29 * kOne},
        {"smallest base to the 1/32", 1, kOne / 32},
        {"largest base to the 1.0001", kMax, kOne + kOne / 10000},
        {"0.5 to the 32.9", kOne / 2, 32 * kOne + kOne * 9 / 10},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A negative base has the sign of its whole power.
        const bool odd = r.a < 0 && ((r.b >> 32) & 1) != 0;
        const Exact magnitude = pow(abs(exactOf(r.a)), exactOf(r.b));
        EXPECT_LE(exactLsbError(fx::pow(r.a, r.b), odd ? -magnitude : magnitude), 1.0);
    }
    // The wide path at compile time gives the same bits.
    constexpr int64_t kLarge = fx::pow(1000 * kOne + 12345, 3 * kOne);
    volatile int64_t base = 1000 * kOne + 12345, three = 3 * kOne;
    EXPECT_EQ(fx::pow(base, three), kLarge);
}

// The wide paths' constants, against the reference's own pi and log 2.
TEST(FixedMath, WideConstantsHoldTheirBits) {
    using Wide = boost::multiprecision::cpp_bin_float_100;
    const Wide halfPi = ldexp(boost::math::constants::half_pi<Wide>(), 191);
    const Wide high = floor(ldexp(halfPi, -64));
    const auto hi = static_cast<uint64_t>(floor(ldexp(high, -64)));
    const auto lo = static_cast<uint64_t>(high - ldexp(Wide(hi), 64));
    EXPECT_EQ(static_cast<uint64_t>(fx::detail::kHalfPiQ127 >> 64), hi);
    EXPECT_EQ(static_cast<uint64_t>(fx::detail::kHalfPiQ127), lo);
    EXPECT_EQ(fx::detail::kHalfPiNext64, static_cast<uint64_t>(floor(halfPi - ldexp(high, 64))));
    const Wide ln2 = ldexp(boost::math::constants::ln_two<Wide>(), 126);
    const Wide got = ldexp(Wide(static_cast<uint64_t>(fx::detail::kLn2Q126 >> 64)), 64) +
                     Wide(static_cast<uint64_t>(fx::detail::kLn2Q126));
    EXPECT_LE(abs(got - ln2), Wide(4));
    const auto wide = [](fx::u128 v) { return ldexp(Wide(static_cast<uint64_t>(v >> 64)), 64) + Wide(static_cast<uint64_t>(v)); };
    for (int j = 0; j < 16; ++j) {
        SCOPED_TRACE(j);
        const Wide exact = ldexp(log(1 + Wide(j) / 16), 126);
        EXPECT_LE(abs(wide(fx::detail::kLogSixteenthsQ126[static_cast<size_t>(j)]) - exact), Wide(64));
    }
    for (int j = -8; j <= 8; ++j) {
        SCOPED_TRACE(j);
        const Wide exact = ldexp(pow(Wide(2), Wide(j) / 16), 124);
        EXPECT_LE(abs(wide(fx::detail::kExp2SixteenthsQ124[static_cast<size_t>(j + 8)]) - exact), Wide(64));
    }
}

TEST(FixedMathEntry, EntryPointsGiveTheSameBitsAsTheHeader) {
    const std::vector<int64_t> as = sampleValues(kMin, kMax, 200, 14);
    const std::vector<int64_t> bs = sampleValues(kMin, kMax, 20, 15);
    for (int64_t a : as) {
        EXPECT_EQ(f_sin(&a), fx::sin(a));
        EXPECT_EQ(f_cos(&a), fx::cos(a));
        EXPECT_EQ(f_acos(&a), fx::acos(a));
        EXPECT_EQ(f_tan(&a), fx::tan(a));
        EXPECT_EQ(f_atan(&a), fx::atan(a));
        EXPECT_EQ(f_sqrt(&a), fx::sqrt(a));
        EXPECT_EQ(f_log(&a), fx::log(a));
        for (int64_t b : bs) {
            EXPECT_EQ(f_mul(&a, &b), fx::mul(a, b));
            EXPECT_EQ(f_div(&a, &b), fx::div(a, b));
            EXPECT_EQ(f_mod(&a, &b), fx::mod(a, b));
            EXPECT_EQ(f_atan2(&a, &b), fx::atan2(a, b));
            EXPECT_EQ(f_pow(&a, &b), fx::pow(a, b));
        }
    }
}

// Every function over values of every magnitude, folded into one hash. The recorded value is
// what every compiler and machine must give: the simulation's lockstep rests on these bits.
uint64_t mathResultsHash() {
    uint64_t h = 1469598103934665603ULL;
    const auto fold = [&h](int64_t v) {
        for (int i = 0; i < 8; ++i) {
            h ^= static_cast<uint64_t>(v >> (8 * i)) & 0xFF;
            h *= 1099511628211ULL;
        }
    };
    const std::vector<int64_t> as = sampleValues(kMin, kMax, 3000, 21);
    const std::vector<int64_t> bs = sampleValues(kMin, kMax, 40, 22);
    for (int64_t a : as) {
        for (int64_t v : {fx::sin(a), fx::cos(a), fx::acos(a), fx::tan(a), fx::atan(a), fx::sqrt(a), fx::log(a)}) fold(v);
        for (int64_t b : bs) {
            for (int64_t v : {fx::mul(a, b), fx::div(a, b), fx::mod(a, b), fx::atan2(a, b), fx::pow(a, b)}) fold(v);
        }
    }
    // The normal domains, where the game's values live.
    for (int i = -4000; i <= 4000; ++i) {
        const int64_t a = static_cast<int64_t>(i) * (kOne / 40) + i;
        for (int64_t v : {fx::sin(a), fx::cos(a), fx::tan(a), fx::atan(a), fx::acos(a / 100), fx::sqrt(a), fx::log(a),
                          fx::pow(a, kOne / 3), fx::atan2(a, kOne * 7 - a)}) {
            fold(v);
        }
    }
    return h;
}

TEST(FixedMath, ResultsHaveTheRecordedBitsUnderEveryBuild) {
    EXPECT_EQ(mathResultsHash(), 0x5AF2E0DE1779C014ULL);
}

TEST(FixedMathEntry, NullOperandIsAnErrorResultNotACrash) {
    nx_clear_error();
    const int64_t one = kOne;
    EXPECT_EQ(f_div(&one, nullptr), 0);
    EXPECT_NE(std::string(nx_last_error()).find("f_div"), std::string::npos);
    EXPECT_EQ(f_sqrt(nullptr), 0);
    EXPECT_NE(std::string(nx_last_error()).find("f_sqrt"), std::string::npos);
}

}  // namespace
