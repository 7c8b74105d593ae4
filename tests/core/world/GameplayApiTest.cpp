// The scripts' gameplay members of GameInstance: host-side rules (scratch arrays, result
// conversions, argument order, checked blobs, navigation maps by key), checked against the
// recording double of the native library; most calls go through the scripts' binding.
#include <gtest/gtest.h>

#include <cstring>

#include "core/world/GameInstance.h"
#include "core/world/NativeDll.h"
#include "tests/core/world/GameScripts.h"
#include "tests/support/nativedll/RecordingNativeLib.h"

namespace {

using GCore::FVector3;
using GCore::GameInstance;
using GCore::NativeDll;
using gitest::EntryModules;
using gitest::MakeInstance;
using gitest::RunJs;
using nxdouble::RecordingNativeLib;

// 1.0 in Q32.32, so 3 * kOne is the raw form of 3.0.
constexpr int64_t kOne = int64_t{1} << 32;

// The double is a member, so it exists before SetUp creates the instance and outlives it. The blob
// callback looks into `blobs` when it is called, which lets a test add entries after SetUp. It
// counts each request, also for a missing key, and answers those with an empty blob.
class GameplayApi : public ::testing::Test {
 protected:
  void SetUp() override {
    made = MakeInstance(EntryModules(), false, false, [this](std::string key) {
      ++blobFetches[key];
      auto it = blobs.find(key);
      return it == blobs.end() ? std::vector<uint8_t>{} : it->second;
    }, [](std::string key) { return "npc:" + key; });
    // Drops the calls recorded while the instance was created; tests that expect an empty call
    // list, or take the first call of a name, depend on it.
    lib.clear();
  }
  void TearDown() override {
    if (made.gi) made.gi->Destroy();
  }
  GameInstance& gi() { return *made.gi; }

  RecordingNativeLib lib;
  gitest::Made made;
  std::map<std::string, std::vector<uint8_t>> blobs;
  std::map<std::string, int> blobFetches;
};

// The end of the list comes from the first zero and not from the returned count: in the second row
// the double reports 6, but just 5, 6, 7 come back. A full array has no zero, so the capacity of
// 100 must end it.
TEST_F(GameplayApi, GetChildrenStopsAtTheFirstEmptySlot) {
  struct Row {
    const char* name;
    std::vector<uint32_t> written;
    std::vector<uint32_t> expected;
  };
  std::vector<uint32_t> hundred(100);
  for (uint32_t i = 0; i < 100; ++i) hundred[i] = i + 1;
  const Row rows[] = {
      {"no children", {}, {}},
      {"a 0 in the fourth slot ends the list", {5, 6, 7, 0, 9, 10}, {5, 6, 7}},
      {"all hundred", hundred, hundred},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int32_t capacity = -1;
    bool cleared = true;
    lib.on<decltype(::entt_get_children)>("entt_get_children", [&](void*, uint32_t, uint32_t* out, int32_t cap) {
      capacity = cap;
      // Checked before the row is written. In the third row this would find the 5, 6, 7 left by
      // the second if the scratch were not cleared.
      for (int32_t i = 0; i < cap; ++i) cleared = cleared && out[i] == 0;
      std::copy(row.written.begin(), row.written.end(), out);
      return static_cast<int32_t>(row.written.size());
    });
    EXPECT_EQ(gi().C_GetChildren(11), row.expected);
    EXPECT_EQ(capacity, 100);
    EXPECT_TRUE(cleared) << "the child scratch must be all zero before each call";
  }
}

// The returned array keeps its full length of 2048, and the hit count goes to the holder. A caller
// has to read up to that count and finish before the next query, because the next query clears and
// refills the same array.
TEST_F(GameplayApi, HitListsAreTheSharedScratchWithZerosBehindTheCount) {
  lib.on<decltype(::entt_phy_raycastall)>(
      "entt_phy_raycastall", [](void*, int32_t, const NxFVector3*, const NxFVector3*, NxPhyHitInfo* hits, int32_t cap,
                                const int64_t*) {
        EXPECT_EQ(cap, 2048);
        for (int i = 0; i < 3; ++i) hits[i].enttId = 10 + i;
        return 3;
      });
  lib.on<decltype(::entt_do_phytest)>("entt_do_phytest", [](void*, uint32_t, NxPhyHitInfo* hits, int32_t) {
    EXPECT_EQ(hits[0].enttId, 0) << "scratch cleared before the call";
    hits[0].enttId = 77;
    return 1;
  });
  // `first` copies its values before the second query overwrites them. The ray cast leaves 10, 11,
  // 12, so item 2 is 12 and item 3 is 0. The second query then leaves 77 in item 0, and item 1
  // must be 0, not the old 11.
  auto r = RunJs(gi(), R"(
    const num = { value: 0 };
    const hits = gi.C_PhyRaycastAll(0, gi.C_FVector(), new GCore.FVector3(0, 0, 1), 100n, num);
    const first = [hits.Length, num.value, hits.get_Item(2).enttId, hits.get_Item(3).enttId];
    const num2 = { value: 0 };
    const again = gi.C_DoPhyTest(5, num2);
    return first.concat([again === hits, num2.value, hits.get_Item(0).enttId, hits.get_Item(1).enttId]);)");
  ASSERT_EQ(r.size(), 8u);
  EXPECT_EQ(r[0].As<double>(), 2048);
  EXPECT_EQ(r[1].As<double>(), 3);
  EXPECT_EQ(r[2].As<int64_t>(), 12);
  EXPECT_EQ(r[3].As<int64_t>(), 0);
  EXPECT_TRUE(r[4].As<bool>()) << "both members return the same array object";
  EXPECT_EQ(r[5].As<double>(), 1);
  EXPECT_EQ(r[6].As<int64_t>(), 77);
  EXPECT_EQ(r[7].As<int64_t>(), 0);
}

// A zero or negative count gives an empty path, and 1024 checks the full buffer. Since slot i
// holds i + 1, the last copied value equals the count, for example 5 for five values.
TEST_F(GameplayApi, FindPathCopiesExactlyTheReportedValues) {
  struct Row {
    int32_t count;
    std::size_t expected;
  };
  for (const Row row : {Row{0, 0}, Row{-4, 0}, Row{5, 5}, Row{1024, 1024}}) {
    SCOPED_TRACE(row.count);
    lib.on<decltype(::entt_find_path)>("entt_find_path", [&](void*, int32_t, const NxFVector3*, const NxFVector3*,
                                                             int64_t* path, int32_t cap) {
      EXPECT_EQ(cap, 1024);
      for (int32_t i = 0; i < std::min(row.count, cap); ++i) path[i] = i + 1;
      return row.count;
    });
    auto values = gi().C_FindPath(0, FVector3(1, 2, 3), FVector3(4, 5, 6));
    ASSERT_EQ(values.size(), row.expected);
    if (!values.empty()) {
      EXPECT_EQ(values.back(), static_cast<int64_t>(row.expected));
    }
  }
}

TEST_F(GameplayApi, FindNearestPosWritesExtYIntoTheSharedExtents) {
  // The extents are static and shared by the whole process, so they are put back at the end;
  // another test expects their initial values.
  const FVector3 saved = NativeDll::sExt;
  NativeDll::sExt = FVector3(4, 1, 4);
  gi().C_FindNearestPos(0, FVector3(1, 1, 1), 3 * kOne);
  // Plain int arguments are whole units while int64_t arguments are raw, so FVector3(4, 1, 4)
  // equals 4, 1 and 4 times kOne. The call replaces Y with the raw extent and leaves X and Z
  // alone.
  EXPECT_EQ(NativeDll::sExt, FVector3(4 * kOne, 3 * kOne, 4 * kOne));
  const auto call = lib.last();
  EXPECT_EQ(call.name, "entt_get_nearest_pos");
  EXPECT_EQ(call.args[4].ptr, static_cast<const void*>(&NativeDll::sExt));  // the static itself
  EXPECT_EQ(call.args[3].values, (std::vector<int64_t>{0, 0, 0}));         // output zero-filled
  NativeDll::sExt = saved;
}

// Results are compared with 1 and not tested for being non-zero, so 2 and -1 both count as false.
TEST_F(GameplayApi, TruthResultsCountOnlyExactlyOne) {
  for (int32_t result : {1, 0, 2, -1}) {
    SCOPED_TRACE(result);
    lib.on<decltype(::entt_isvalid)>("entt_isvalid", [&](void*, uint32_t) { return result; });
    lib.on<decltype(::entt_has_com)>("entt_has_com", [&](void*, uint32_t, int32_t) { return result; });
    EXPECT_EQ(gi().C_EnttValid(1), result == 1);
    EXPECT_EQ(gi().C_HasCom(1, 2), result == 1);
  }
}

TEST_F(GameplayApi, ArgumentRulesOfSmallMembers) {
  RunJs(gi(), R"(
    gi.C_RandomInt(5, 2);
    gi.C_SetRigidbodyStatic(1, true);
    gi.C_SetRigidbodyStatic(1, false);
    gi.C_AddCrowd(9, 2, 10n, 20n, 30n, 40n);
    gi.C_AddCrowd(9, 2, 10n, 20n, 30n, 40n, 1);
    gi.C_AddAction(3, 4, 0x8000000000000001n, 2n, 5, 6);
    gi.C_SetActionCost(4, 3, 7);)");
  // The bounds 5, 2 arrive as 2, 5, lower one first.
  auto rnd = lib.callsOf("randomInt").at(0);
  EXPECT_EQ(rnd.args[1].i, 2);
  EXPECT_EQ(rnd.args[2].i, 5);
  auto coltypes = lib.callsOf("entt_set_coltype");
  // The static flag is inverted on its way to the library: true is sent as 0 and false as 1.
  EXPECT_EQ(coltypes.at(0).args[2].i, 0);
  EXPECT_EQ(coltypes.at(1).args[2].i, 1);
  auto crowds = lib.callsOf("entt_add_crowd");
  EXPECT_EQ(crowds.at(0).args[7].i, 3);  // quality left out
  EXPECT_EQ(crowds.at(1).args[7].i, 1);
  EXPECT_EQ(crowds.at(0).args[3].values, std::vector<int64_t>{10});  // Q32.32 by pointer
  auto act = lib.callsOf("entt_addaction").at(0);
  EXPECT_EQ(act.args[1].i, 3);
  EXPECT_EQ(act.args[2].i, 4);
  // This value has its top bit set and does not fit a positive int64_t. The cast compares bit
  // patterns, so a BigInt that was clamped or rounded would show up here.
  EXPECT_EQ(static_cast<uint64_t>(act.args[3].i), 0x8000000000000001ull);
  auto cost = lib.callsOf("entt_set_actioncost").at(0);
  // Ids go through in the caller's order: 4, 3 here, and 3, 4 for the action added above.
  EXPECT_EQ(cost.args[1].i, 4);
  EXPECT_EQ(cost.args[2].i, 3);
}

// These members must answer from host data alone, which the empty call list at the end proves. The
// initial step 214748364 is 0.05 * 2^32 = 214748364.8 with the fraction dropped; a step assigned
// by the script is returned as it is.
TEST_F(GameplayApi, ValuesWithoutTheLibrary) {
  auto r = RunJs(gi(), R"(
    const v = gi.C_FVector();
    const before = gi.C_FrameStep();
    gi.mLogicStep = 5n;
    return [v.X, v.Y, v.Z, before, gi.C_FrameStep(), gi.GetNpcJson('guard')];)");
  EXPECT_EQ(r.at(0).As<int64_t>(), 0);
  EXPECT_EQ(r.at(2).As<int64_t>(), 0);
  EXPECT_EQ(r.at(3).As<int64_t>(), 214748364);
  EXPECT_EQ(r.at(4).As<int64_t>(), 5);
  EXPECT_EQ(r.at(5).ToString(), "npc:guard");
  EXPECT_TRUE(lib.calls().empty());
}

TEST_F(GameplayApi, MathMembersPassOperandsInOrderAndReturnTheRawResult) {
  // The double does not divide. Its formula makes the order visible: 7, 3 gives 7003, while
  // swapped operands would give 3007.
  lib.on<decltype(::f_div)>("f_div", [](const int64_t* a, const int64_t* b) { return *a * 1000 + *b; });
  lib.on<decltype(::f_sqrt)>("f_sqrt", [](const int64_t* a) { return *a + 1; });
  EXPECT_EQ(gi().C_Div(7, 3), 7003);
  EXPECT_EQ(gi().C_Sqrt(41), 42);
}

// Writes a count n, n 64-bit values 1.0, 2.0 and so on, a count m, and m 32-bit indices from 0,
// which takes 4 + 8n + 4 + 4m bytes. n counts single coordinates, not vertices. `cut` removes
// bytes from the end while the counts stay as they were, and must not exceed the size. A negative
// n is written as it is, with no values after it.
std::vector<uint8_t> MeshBlob(int32_t n, int32_t m, std::size_t cut = 0) {
  std::vector<uint8_t> b;
  auto put = [&](const void* p, std::size_t len) {
    const auto* c = static_cast<const uint8_t*>(p);
    b.insert(b.end(), c, c + len);
  };
  put(&n, 4);
  for (int64_t i = 0; i < n; ++i) {
    const int64_t v = (i + 1) * kOne;
    put(&v, 8);
  }
  put(&m, 4);
  for (int32_t j = 0; j < m; ++j) put(&j, 4);
  b.resize(b.size() - cut);
  return b;
}

// Seven values make 7 / 3 = 2 whole vertices and six indices make 2 triangles. The seventh value
// belongs to no vertex, yet the buffer must still contain it.
TEST_F(GameplayApi, MeshColliderPassesAllValuesWithWholeVertexAndTriangleCounts) {
  blobs["rock"] = MeshBlob(7, 6);
  std::vector<int64_t> values;
  std::vector<int32_t> indices;
  int32_t nvert = -1, ntri = -1;
  lib.on<decltype(::entt_add_meshphy)>(
      "entt_add_meshphy", [&](void*, uint32_t, const int64_t* v, int32_t nv, const int32_t* ix, int32_t nt, int32_t,
                              const int64_t*, int32_t, int32_t, const int64_t*, int32_t) -> void* {
        nvert = nv;
        ntri = nt;
        values.assign(v, v + 7);
        indices.assign(ix, ix + 6);
        return nullptr;
      });
  gi().C_AddMeshCollider("rock", 3, 0, 0, true, false, kOne, false);
  EXPECT_EQ(nvert, 2);
  EXPECT_EQ(ntri, 2);
  EXPECT_EQ(values.back(), 7 * kOne);
  EXPECT_EQ(indices, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
}

TEST_F(GameplayApi, MalformedMeshBlobsFailBeforeTheLibrary) {
  // The full blob has 92 bytes and 72 remain, but the first count and its nine values need 76.
  blobs["short values"] = MeshBlob(9, 3, 20);
  // The full blob has 56 bytes and 52 remain, so the index count says six while five are there.
  blobs["short indices"] = MeshBlob(3, 6, 4);
  blobs["negative"] = MeshBlob(-1, 0);
  blobs["tiny"] = {1, 2};
  // "absent" has no entry, so its blob is empty and must fail like the damaged ones.
  for (const char* key : {"short values", "short indices", "negative", "tiny", "absent"}) {
    SCOPED_TRACE(key);
    EXPECT_THROW(gi().C_AddMeshCollider(key, 1, 0, 0, true, false, kOne, false), std::runtime_error);
  }
  EXPECT_TRUE(lib.callsOf("entt_add_meshphy").empty());
}

TEST_F(GameplayApi, NavigationMapsByKey) {
  blobs["town"] = {9, 9, 9};
  // The address of this variable serves as the mesh handle; it is compared and passed around, and
  // the double does not read through it.
  int token = 0;
  void* mesh = &token;
  lib.on<decltype(::load)>("load", [&](const uint8_t*, int32_t len) -> void* { return len == 3 ? mesh : nullptr; });
  lib.on<decltype(::findStraightPath)>(
      "findStraightPath", [](void*, const NxFVector3*, const NxFVector3*, int64_t* path, int32_t cap) {
        EXPECT_EQ(cap, 1024);
        for (int i = 0; i < 6; ++i) path[i] = i + 1;
        // The library reports points, not values: 2 points become the six values expected below.
        return 2;
      });
  // A key never loaded: empty answers, the library is not called.
  EXPECT_TRUE(gi().FindNavPath("town", FVector3(), FVector3()).empty());
  EXPECT_EQ(gi().NavRaycast("town", FVector3(), FVector3()), 0);
  EXPECT_EQ(gi().GetNearest("town", FVector3(), FVector3(1, 1, 1)), FVector3());
  EXPECT_EQ((*gi().GetBounds("town"))[1], FVector3());
  gi().UnLoadNavMap("town");
  EXPECT_TRUE(lib.calls().empty());

  gi().LoadNavMap("town");
  // The second load of a loaded key does nothing, so there is one fetch and one native load.
  gi().LoadNavMap("town");
  EXPECT_EQ(blobFetches["town"], 1);
  EXPECT_EQ(lib.callsOf("load").size(), 1u);
  EXPECT_EQ(gi().FindNavPath("town", FVector3(), FVector3()), (std::vector<int64_t>{1, 2, 3, 4, 5, 6}));
  gi().UnLoadNavMap("town");
  EXPECT_EQ(lib.callsOf("dispose").at(0).args[0].ptr, mesh);
  EXPECT_FALSE(gi().NavMapLoaded("town"));
  // An empty key is an argument error, unlike a failed load, which throws std::runtime_error.
  EXPECT_THROW(gi().LoadNavMap(""), std::invalid_argument);
}

TEST_F(GameplayApi, NavRaycastReturnsTheDistanceOnlyForPlainSuccess) {
  blobs["m"] = {1};
  int token = 0;
  lib.on<decltype(::load)>("load", [&](const uint8_t*, int32_t) -> void* { return &token; });
  // The handler reads this by reference, so one registration serves all four rows. It writes 42
  // whatever the status, so a result of 0 shows that the distance was dropped. Even 0x40000001,
  // one bit more than the accepted value, gives 0.
  uint32_t status = 0;
  lib.on<decltype(::doRaycast)>("doRaycast", [&](void*, const NxFVector3*, const NxFVector3*, int64_t* d) {
    *d = 42;
    return status;
  });
  lib.on<decltype(::entt_nav_raycast)>("entt_nav_raycast", [](void*, int32_t, const NxFVector3*, const NxFVector3*,
                                                              int64_t* d) {
    *d = 17;
    return 0;
  });
  gi().LoadNavMap("m");
  for (uint32_t s : {0x40000000u, 0u, 0x40000001u, 0x80000000u}) {
    SCOPED_TRACE(s);
    status = s;
    EXPECT_EQ(gi().NavRaycast("m", FVector3(), FVector3()), s == 0x40000000u ? 42 : 0);
  }
  // The world's own ray cast differs: its handler returns 0 and the distance 17 is still passed
  // on.
  EXPECT_EQ(gi().C_NavRaycast(0, FVector3(), FVector3()), 17);  // whatever the library's result
}

// A refused blob and an empty one both throw and leave the key unloaded. Because the failure is
// not remembered, the second attempt for "broken" fetches the blob again and the count reaches 2.
TEST_F(GameplayApi, FailedNavigationLoadStoresNothingAndSaysWhy) {
  blobs["broken"] = {1, 2, 3, 4};
  lib.on<decltype(::load)>("load", [](const uint8_t*, int32_t) -> void* { return nullptr; });
  EXPECT_THROW(gi().LoadNavMap("broken"), std::runtime_error);
  EXPECT_FALSE(gi().NavMapLoaded("broken"));
  EXPECT_THROW(gi().LoadNavMap("no blob"), std::runtime_error);
  EXPECT_FALSE(gi().NavMapLoaded("no blob"));
  // A later load of the same key tries again.
  EXPECT_THROW(gi().LoadNavMap("broken"), std::runtime_error);
  EXPECT_EQ(blobFetches["broken"], 2);
}

}  // namespace
