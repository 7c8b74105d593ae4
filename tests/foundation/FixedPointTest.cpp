/*
 * Pins the conversion between float and a signed 64-bit fixed-point number whose low 32 bits hold
 * the fraction. ToFix multiplies by 2^32, truncates toward zero and saturates, while ToFloat
 * rounds the raw value to single precision before scaling it back.
 */
#include "foundation/FixedPoint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

struct ToFixRow {
  const char* name;
  float value;
  int64_t raw;
};

TEST(CoreExtensionsToFix, ConvertsTruncatesAndSaturates) {
  const float inf = std::numeric_limits<float>::infinity();
  // 1.5 times 2^32 is 0x180000000. For 1e-10 the product is about 0.43, so either sign truncates
  // to 0. Positive infinity does not follow the saturation rule: large finite values stop at kMax,
  // but infinity gives kMin.
  const ToFixRow rows[] = {
      // exact values
      {"one and a half", 1.5f, 0x180000000LL},
      {"minus one half", -0.5f, -2147483648LL},
      {"float 0.05 is slightly above 0.05", 0.05f, 0xCCCCCD0LL},
      // truncation toward zero
      {"tiny positive", 1e-10f, 0},
      {"tiny negative", -1e-10f, 0},
      {"largest float below 2^31", 2147483520.0f, 2147483520LL * 4294967296LL},
      // saturation at the 64-bit range
      {"2^31 reaches 2^63", 2147483648.0f, kMax},
      {"three billion", 3.0e9f, kMax},
      {"largest float", std::numeric_limits<float>::max(), kMax},
      {"-2^31 is exactly -2^63", -2147483648.0f, kMin},
      {"below -2^31", -3.0e9f, kMin},
      // special values peers rely on
      {"positive infinity gives the most negative raw", inf, kMin},
      {"negative infinity", -inf, kMin},
      {"nan", std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(CoreExtensions::ToFix(row.value), row.raw);
  }
}

TEST(CoreExtensionsToFloat, RoundsToSinglePrecisionThenScales) {
  EXPECT_EQ(CoreExtensions::ToFloat(4294967296LL), 1.0f);
  EXPECT_EQ(CoreExtensions::ToFloat(-2147483648LL), -0.5f);
  EXPECT_EQ(CoreExtensions::ToFloat(0), 0.0f);
  // 0xCCCCCCC rounds to 214748368 in single precision before scaling.
  EXPECT_EQ(CoreExtensions::ToFloat(0xCCCCCCCLL), 214748368.0f * 0x1p-32f);
  EXPECT_DOUBLE_EQ(static_cast<double>(CoreExtensions::ToFloat(0xCCCCCCCLL)), 0.05000000074505806);
  EXPECT_EQ(CoreExtensions::ToFloat(kMin), -2147483648.0f);
}

TEST(CoreExtensionsToFix, RoundTripsValuesExactInBothForms) {
  // These values need few significant bits, for example 1024.75 is 4099 / 4, so neither truncation
  // nor single-precision rounding loses anything and exact equality holds.
  for (float v : {0.0f, 1.0f, -1.0f, 0.25f, 1024.75f, -65536.5f}) {
    SCOPED_TRACE(v);
    EXPECT_EQ(CoreExtensions::ToFloat(CoreExtensions::ToFix(v)), v);
  }
}

}  // namespace
