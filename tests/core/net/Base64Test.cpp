#include "foundation/Base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Vector {
    const char* plain;
    const char* text;
};

// RFC 4648 section 10 test vectors.
const Vector kVectors[] = {
    {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
};

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
    for (const Vector& v : kVectors) {
        SCOPED_TRACE(v.plain);
        EXPECT_EQ(Base64::Encode(std::string_view(v.plain)), v.text);
        const std::vector<uint8_t> bytes = Base64::Decode(v.text);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), v.plain);
    }
}

TEST(Base64, RoundTripsEveryByteValueAndLength) {
    std::vector<uint8_t> bytes;
    for (int len = 0; len < 300; ++len) {
        const std::string text = Base64::Encode(bytes);
        EXPECT_EQ(text.size(), 4 * ((bytes.size() + 2) / 3));
        EXPECT_EQ(text.find('\n'), std::string::npos);
        ASSERT_EQ(Base64::Decode(text), bytes) << len;
        bytes.push_back(static_cast<uint8_t>(len * 37 + 11));
    }
}

TEST(Base64, UsesPlusAndSlashForTheLastTwoSextets) {
    const std::vector<uint8_t> bytes = {0xFB, 0xFF, 0xBF};
    EXPECT_EQ(Base64::Encode(bytes), "+/+/");
}

TEST(Base64, RefusesMalformedText) {
    const char* bad[] = {
        "Zg",        // missing padding
        "Zg=",       // length not a multiple of 4
        "Z===",      // three padding characters
        "Zg=a",      // padding in the middle
        "=Zg=",      // padding first
        "Zm9v\n",    // line break
        "Zm 9v",     // blank
        "Zm9-",      // URL-safe alphabet
        "Zm9_",      // URL-safe alphabet
        "Zh==",      // leftover bits not zero
        "Zm9=" "x",  // trailing garbage
        "Zm8=Zm8=",  // padding before the end
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_THROW(Base64::Decode(text), std::invalid_argument);
        std::vector<uint8_t> out = {1, 2, 3};
        EXPECT_FALSE(Base64::TryDecode(text, out));
        EXPECT_TRUE(out.empty());
    }
}

} // namespace
