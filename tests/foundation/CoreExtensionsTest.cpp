/*
 * Exercises the CoreExtensions helpers for MD5 digests, clamping, digit parsing, list search and
 * protobuf message comparison. Tests with many inputs loop over a table of rows and open a
 * SCOPED_TRACE per row, so a failed check names the input behind it. The tests share no state and
 * can run in any order.
 */
#include "foundation/CoreExtensions.h"

#include <google/protobuf/duration.pb.h>
#include <google/protobuf/struct.pb.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ce = CoreExtensions;

namespace {

TEST(CoreExtensionsMd5, LowercaseHexOfTheDigest) {
  struct Row { const char* name; std::string input; const char* digest; };
  // The last input is built with an explicit length of 3, because a string made from the bare
  // literal would stop at the zero byte and hold only "a".
  const Row rows[] = {
      {"empty", "", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"sentence", "The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
      {"bytes with zero", std::string("a\0b", 3), "70350f6027bce3713f6b76473084309b"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ce::CalMD5(row.input), row.digest);
    // The same bytes go through the vector overload, which must agree with the string overload.
    std::vector<uint8_t> bytes(row.input.begin(), row.input.end());
    EXPECT_EQ(ce::CalMD5(bytes), row.digest);
  }
}

TEST(CoreExtensionsNumbers, ClampsAcceptBoundsInEitherOrder) {
  struct Row { float v, from, to, result; };
  const Row rows[] = {
      {5, 10, 0, 5}, {-1, 10, 0, 0}, {11, 10, 0, 10}, {5, 0, 10, 5}, {-1, 0, 10, 0}, {11, 0, 10, 10},
      {3, 3, 3, 3},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.v);
    EXPECT_EQ(ce::fclamp(row.v, row.from, row.to), row.result);
  }
  EXPECT_EQ(ce::fclamp01(1.5f), 1.0f);
  EXPECT_EQ(ce::fclamp01(-0.5f), 0.0f);
  EXPECT_EQ(ce::fclamp01(0.25f), 0.25f);
}

TEST(CoreExtensionsNumbers, RangeAndLimit) {
  EXPECT_TRUE(ce::inRange(5, 5, 5));
  EXPECT_TRUE(ce::inRange(0, -1, 1));
  EXPECT_FALSE(ce::inRange(6, 5, 5));
  EXPECT_FALSE(ce::inRange(4, 5, 6));
  EXPECT_EQ(ce::limit(5, 0, 10), 5);
  EXPECT_EQ(ce::limit(-5, 0, 10), 0);
  EXPECT_EQ(ce::limit(15, 0, 10), 10);
  EXPECT_EQ(ce::limit(std::string("m"), std::string("b"), std::string("k")), "k");
  // Comparisons with NaN are false, so the result depends on how limit orders its checks; the
  // lower bound is the pinned answer.
  EXPECT_EQ(ce::limit(std::numeric_limits<float>::quiet_NaN(), 1.0f, 2.0f), 1.0f);
}

TEST(CoreExtensionsNumbers, ParseNumberKeepsDigitsOnly) {
  struct Row { const char* text; int32_t value; };
  // A sign is dropped like other non-digits, so "-5" gives 5. Results above 2147483647 become 0
  // instead of wrapping, while leading zeros do not count towards overflow.
  const Row rows[] = {
      {"a1b2", 12}, {"-5", 5}, {"", 0}, {"abc", 0}, {"12345678901", 0},
      {"2147483647", 2147483647}, {"2147483648", 0}, {"00000000000042", 42}, {"v1.2.3", 123},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(ce::parseNumber(row.text), row.value);
  }
}

TEST(CoreExtensionsNumbers, IndexOfAndContains) {
  const std::vector<int32_t> ints{4, 7, 7, 9};
  const std::vector<int64_t> longs{1, 5000000000LL, 3};
  // 7 sits at indexes 1 and 2, and the first match wins.
  EXPECT_EQ(ce::indexOf(ints, 7), 1);
  EXPECT_EQ(ce::indexOf(ints, 8), -1);
  EXPECT_EQ(ce::indexOf(longs, int64_t{5000000000LL}), 1);
  EXPECT_EQ(ce::indexOf(longs, int32_t{3}), 2);
  EXPECT_EQ(ce::indexOf(std::vector<int32_t>{}, 1), -1);
  EXPECT_TRUE(ce::contains(ints, 9));
  EXPECT_FALSE(ce::contains(ints, 0));
}

TEST(CoreExtensionsMessages, ValEqualComparesJsonTexts) {
  google::protobuf::Duration a, b;
  a.set_seconds(5);
  b.set_seconds(5);
  EXPECT_TRUE(ce::valEqual(a, b));
  b.set_nanos(1);
  EXPECT_FALSE(ce::valEqual(a, b));
}

TEST(CoreExtensionsMessages, ValEqualIgnoresTheOrderOfMapEntries) {
  google::protobuf::Struct a, b;
  for (int i = 0; i < 50; ++i) (*a.mutable_fields())["k" + std::to_string(i)].set_number_value(i);
  // Filling b in reverse gives both maps the same 50 entries by different insertion histories, so
  // the compared texts must not depend on map iteration order.
  for (int i = 49; i >= 0; --i) (*b.mutable_fields())["k" + std::to_string(i)].set_number_value(i);
  EXPECT_TRUE(ce::valEqual(a, b));
  (*b.mutable_fields())["k7"].set_number_value(8);
  EXPECT_FALSE(ce::valEqual(a, b));
}

}  // namespace
