/*
 * Checks the fixed-point value types, which keep a number as a 64-bit integer scaled by 2^32, so 1
 * is stored as 0x100000000. The F64 tests settle how each kind of argument becomes a raw value,
 * and the vector tests apply the same rules to one raw word per component. Later tests copy whole
 * objects with memcpy to pin their memory layout, and compare the type information that a callback
 * attribute keeps. The tests share no mutable state.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <typeinfo>

#include "core/world/F64.h"
#include "core/world/FVector3.h"
#include "core/world/FVector4.h"
#include "core/world/MonoPInvokeCallbackAttribute.h"
#include "core/world/NavBuildSetting.h"
#include "core/world/PhyHitInfo.h"

using GCore::F64;
using GCore::FVector3;
using GCore::FVector4;

namespace {

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

struct F64Row {
  const char* name;
  F64 value;
  int64_t raw;
};

// 0.05f is 0xCCCCCD * 2^-28, so scaling by 2^32 gives exactly 0xCCCCCD0. Values out of range
// follow separate rules: 3e9 * 2^32 is above kMax and is clamped to it, while both infinities give
// kMin and NaN gives 0.
TEST(F64, ConstructorsFollowTheirArgumentKind) {
  const float inf = std::numeric_limits<float>::infinity();
  const F64Row rows[] = {
      // a 32-bit integer is a number, a 64-bit integer is a raw value
      {"int 1", F64(1), 0x100000000LL},
      {"int -1", F64(-1), static_cast<int64_t>(0xFFFFFFFF00000000ULL)},
      {"int max", F64(std::numeric_limits<int32_t>::max()), 0x7FFFFFFF00000000LL},
      {"int min", F64(std::numeric_limits<int32_t>::min()), kMin},
      {"int64 1 is raw", F64(int64_t{1}), 1},
      {"long long is raw", F64(5LL), 5},
      // floats
      {"0.05f", F64(0.05f), 0xCCCCCD0LL},
      {"-0.5f", F64(-0.5f), static_cast<int64_t>(0xFFFFFFFF80000000ULL)},
      {"1e-10f truncates to 0", F64(1e-10f), 0},
      {"+infinity", F64(inf), kMin},
      {"-infinity", F64(-inf), kMin},
      {"nan", F64(std::numeric_limits<float>::quiet_NaN()), 0},
      {"3e9f saturates", F64(3.0e9f), kMax},
      {"default", F64(), 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.value.val, row.raw);
  }
}

TEST(F64, ImplicitConversionsUseTheConstructorRules) {
  // Copy initialisation compiles only while these constructors are not explicit.
  F64 fromInt = 1;
  F64 fromLong = int64_t{1};
  F64 fromFloat = 1.0f;
  EXPECT_EQ(fromInt.val, 0x100000000LL);
  EXPECT_EQ(fromLong.val, 1);
  EXPECT_EQ(fromFloat.val, 0x100000000LL);
}

TEST(F64, ToFloatAndText) {
  // The step constant 0xCCCCCCC is not what 0.05f converts to, but reads back as 0.05.
  F64 step(int64_t{0xCCCCCCC});
  // A float keeps 24 significant bits, so at this size neighbouring values are 16 apart: 214748364
  // rounds to 214748368 before it is scaled down by 2^32.
  EXPECT_EQ(step.ToFloat(), 214748368.0f * 0x1p-32f);
  EXPECT_EQ(step.ToString(), "0.05");
  EXPECT_EQ(F64(-3).ToString(), "-3");
  EXPECT_EQ(F64(1.5f).ToString(), "1.5");
  EXPECT_EQ(F64(int64_t{1}).ToString(), "2.328306E-10");
}

TEST(FVector3, ConstructorsAndText) {
  FVector3 ints(1, 2, 3);
  EXPECT_EQ(ints.X, 0x100000000LL);
  EXPECT_EQ(ints.Y, 0x200000000LL);
  EXPECT_EQ(ints.Z, 0x300000000LL);
  EXPECT_EQ(ints.ToString(), "(1,2,3)");

  FVector3 raws(int64_t{1}, int64_t{2}, int64_t{3});
  EXPECT_EQ(raws.X, 1);
  EXPECT_EQ(raws.Y, 2);
  EXPECT_EQ(raws.Z, 3);
  EXPECT_EQ(raws.ToString(), "(2.328306E-10,4.656613E-10,6.984919E-10)");

  FVector3 floats(0.5f, -1.25f, 1e-10f);
  // -1.25 * 2^32 is -0x140000000, and 1e-10f scales to about 0.43, which truncates to 0.
  EXPECT_EQ(floats, FVector3(int64_t{0x80000000}, int64_t{-0x140000000}, int64_t{0}));
  EXPECT_EQ(floats.ToString(), "(0.5,-1.25,0)");

  FVector3 fixed(F64(4), F64(int64_t{7}), F64(-1));
  EXPECT_EQ(fixed, FVector3(int64_t{0x400000000}, int64_t{7}, int64_t{-0x100000000}));

  // defaults of the trailing arguments
  EXPECT_EQ(FVector3(2), FVector3(2, 0, 0));
  EXPECT_EQ(FVector3(1.0f), FVector3(1, 0, 0));
  EXPECT_EQ(FVector3(), FVector3(0, 0, 0));
}

TEST(FVector4, ConstructorsAndText) {
  FVector4 ints(1, 2, 3, -4);
  EXPECT_EQ(ints.W, -0x400000000LL);
  EXPECT_EQ(ints.ToString(), "(1,2,3,-4)");
  FVector4 raws(int64_t{1}, int64_t{2}, int64_t{3}, int64_t{4});
  EXPECT_EQ(raws.W, 4);
  FVector4 floats(0.25f, 0.0f, 0.0f, 1.0f);
  EXPECT_EQ(floats, FVector4(int64_t{0x40000000}, int64_t{0}, int64_t{0}, int64_t{0x100000000}));
  EXPECT_EQ(floats.ToString(), "(0.25,0,0,1)");
  EXPECT_EQ(FVector4(F64(1), F64(2), F64(3), F64(4)), FVector4(1, 2, 3, 4));
  EXPECT_EQ(FVector4(3), FVector4(3, 0, 0, 0));
}

// The records cross to the native library by pointer: the field order in memory is the ABI.
TEST(ValueTypeLayout, FieldsSitInDeclaredOrderWithoutPadding) {
  FVector4 v(int64_t{11}, int64_t{22}, int64_t{33}, int64_t{44});
  int64_t words[4];
  std::memcpy(words, &v, sizeof words);
  EXPECT_EQ(words[0], 11);
  EXPECT_EQ(words[3], 44);

  int64_t hitWords[7] = {9, 1, 2, 3, 4, 5, 6};
  GCore::PhyHitInfo hit;
  // The source holds seven words, one for the id and three for each vector. The copy takes its
  // length from the type, so PhyHitInfo must not grow beyond 56 bytes.
  std::memcpy(&hit, hitWords, sizeof hit);
  EXPECT_EQ(hit.enttId, 9);
  EXPECT_EQ(hit.hitPoint, FVector3(int64_t{1}, int64_t{2}, int64_t{3}));
  EXPECT_EQ(hit.hitNormal, FVector3(int64_t{4}, int64_t{5}, int64_t{6}));
}

// The first argument lands in word 3, the second and third in words 0 and 1, and the fourth in the
// last word. The distinct raw values 101 to 104 expose a swap.
TEST(NavBuildSetting, ConstructorTakesRadiusFirstAndFillsConstants) {
  const F64 r(int64_t{101}), c(int64_t{102}), h(int64_t{103}), t(int64_t{104});
  GCore::NavBuildSetting s(r, c, h, t);
  int64_t fields[14];
  static_assert(sizeof fields == sizeof s);
  std::memcpy(fields, &s, sizeof fields);
  // The other ten words are constants: 45 is stored as 0x2D00000000, and 0.9f, which is 0xE66666 *
  // 2^-24, as 0xE6666600.
  const int64_t expected[14] = {
      102, 103, 0x200000000LL, 101, 0xE6666600LL, 0x2D00000000LL, 0x800000000LL,
      0x1400000000LL, 0xC00000000LL, 0x14CCCCC00LL, 0x600000000LL, 0x600000000LL,
      0x100000000LL, 104,
  };
  for (int i = 0; i < 14; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(fields[i], expected[i]);
  }
  // The fractional constants are the single-precision 0.9 and 1.3, not the exact decimals.
  EXPECT_EQ(s.m_agentMaxClimb, F64(0.9f));
  EXPECT_EQ(s.m_edgeMaxError, F64(1.3f));
  EXPECT_EQ(s.m_agentMaxSlope, F64(45));
  EXPECT_EQ(s.m_detailSampleMaxError, F64(1));

  GCore::NavBuildSetting zero;
  EXPECT_EQ(zero.m_agentHeight.val, 0);
  zero.m_tileSize = F64(32);
  EXPECT_EQ(zero.m_tileSize.val, 0x2000000000LL);
}

using CollideShape = void (*)(void*, uint32_t, uint32_t);
using RunShape = void (*)(void*, int);

TEST(MonoPInvokeCallbackAttribute, RecordsTheCallbackShape) {
  const GCore::MonoPInvokeCallbackAttribute collide(typeid(CollideShape));
  const GCore::MonoPInvokeCallbackAttribute run(typeid(RunShape));
  // Both shapes return void and differ just in their parameters, so the kept type has to include
  // the parameter list.
  EXPECT_EQ(collide.shape(), typeid(CollideShape));
  EXPECT_NE(collide.shape(), run.shape());
}

}  // namespace
