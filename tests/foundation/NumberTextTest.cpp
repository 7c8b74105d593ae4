/*
 * Pins the text form of floating-point numbers: a general format with 7 significant digits for
 * float and 15 for double. Very large and very small values switch to an exponent written as E, a
 * sign and at least two digits.
 */
#include "foundation/NumberText.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

struct FloatRow {
  const char* name;
  float value;
  const char* text;
};

TEST(NumberText, FloatsUseGeneralFormatWithSevenDigits) {
  // 12345678 has eight digits, so it is rounded to seven and becomes 1.234568E+07.
  const FloatRow rows[] = {
      // plain values
      {"integer", 100.0f, "100"},
      {"half", 1.5f, "1.5"},
      {"negative", -2.25f, "-2.25"},
      {"float 0.05 rounds to seven digits", 0.05f, "0.05"},
      {"seven digits stay fixed", 1234567.0f, "1234567"},
      // exponent form: from seven integer digits up, and below 1e-4
      {"eight digits go to exponent form", 12345678.0f, "1.234568E+07"},
      {"large", 1e10f, "1E+10"},
      {"smallest fixed", 0.0001f, "0.0001"},
      {"below 1e-4", 0.00001f, "1E-05"},
      // special values
      {"zero", 0.0f, "0"},
      {"negative zero prints as zero", -0.0f, "0"},
      {"infinity", std::numeric_limits<float>::infinity(), "Infinity"},
      {"negative infinity", -std::numeric_limits<float>::infinity(), "-Infinity"},
      {"nan", std::numeric_limits<float>::quiet_NaN(), "NaN"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(NumberText::fromFloat(row.value), row.text);
  }
}

TEST(NumberText, DoublesUseFifteenDigits) {
  EXPECT_EQ(NumberText::fromDouble(0.1), "0.1");
  EXPECT_EQ(NumberText::fromDouble(1.0 / 3.0), "0.333333333333333");
  // This is the double value of the float 0.05. Fifteen digits expose the float's error, which
  // seven digits hide; leading zeros do not count as digits.
  EXPECT_EQ(NumberText::fromDouble(0.05000000074505806), "0.0500000007450581");
  EXPECT_EQ(NumberText::fromDouble(1e20), "1E+20");
}

}  // namespace
