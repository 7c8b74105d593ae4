// NativeDll as scripts call it: handles as BigInts, by-reference holders written back, arrays
// filled in place, script callbacks through the host's trampolines, kept addresses that outlive
// the holder, and the facade's static extents.
#include <gtest/gtest.h>

#include "core/world/GameInstance.h"
#include "core/world/NativeDll.h"
#include "tests/core/world/GameScripts.h"
#include "tests/support/nativedll/RecordingNativeLib.h"

namespace {

using GCore::FVector3;
using GCore::NativeDll;
using nxdouble::RecordingNativeLib;

// The instance is created while the double is in place, so gi.GameWorld holds the double's fake
// world. Clearing the calls afterwards lets tests take call 0 of a name as their own.
class NativeDllScript : public ::testing::Test {
 protected:
  void SetUp() override {
    made = gitest::MakeInstance(gitest::EntryModules());
    lib.clear();
  }
  void TearDown() override { made.gi->Destroy(); }
  RecordingNativeLib lib;
  gitest::Made made;
};

TEST_F(NativeDllScript, HoldersAreReadBeforeAndWrittenBackAfterTheCall) {
  lib.on<decltype(::entt_get_pos)>("entt_get_pos", [](void*, uint32_t e, NxFVector3* out) {
    *out = NxFVector3{int64_t(e), 2, 3};
    return 1;
  });
  // Adding to the old value tests both directions: 10 must be read from the holder before the
  // call, and 15 written back after it.
  lib.on<decltype(::entt_get_speed)>("entt_get_speed", [](void*, uint32_t, int64_t* out) {
    *out += 5;
    return 1;
  });
  auto r = gitest::RunJs(*made.gi, R"(
    const pos = { value: gi.C_FVector() };
    const speed = { value: 10n };
    const ok = GCore.NativeDll.entt_get_pos(gi.GameWorld, 9, pos);
    GCore.NativeDll.entt_get_speed(gi.GameWorld, 9, speed);
    return [ok, pos.value.X, pos.value.Z, speed.value, typeof gi.GameWorld];)");
  EXPECT_EQ(r.at(0).As<double>(), 1);
  EXPECT_EQ(r.at(1).As<int64_t>(), 9);
  EXPECT_EQ(r.at(2).As<int64_t>(), 3);
  EXPECT_EQ(r.at(3).As<int64_t>(), 15);
  EXPECT_EQ(r.at(4).ToString(), "bigint");
  // The world travels to the script as a BigInt and back, and must arrive as the same pointer.
  EXPECT_EQ(lib.callsOf("entt_get_pos").at(0).args[0].ptr, lib.fakeWorld());
}

TEST_F(NativeDllScript, OutputArraysAreHostListsFilledWithinTheirLength) {
  int32_t capacity = -1;
  lib.on<decltype(::entt_find_path)>("entt_find_path", [&](void*, int32_t, const NxFVector3*, const NxFVector3*,
                                                           int64_t* path, int32_t cap) {
    capacity = cap;
    for (int32_t i = 0; i < cap; ++i) path[i] = 100 + i;
    return cap;
  });
  // The script passes no capacity; the binding takes it from the list's Count. The four zeros are
  // therefore needed to make room, and the native side writes 100 to 103 over them without making
  // the list longer.
  auto r = gitest::RunJs(*made.gi, R"(
    const path = gi.LongArray();
    for (let i = 0; i < 4; i++) path.Add(0n);
    const n = GCore.NativeDll.entt_find_path(gi.GameWorld, 0, { value: gi.C_FVector() }, { value: gi.C_FVector() }, path);
    return [n, path.Count, path.get_Item(3)];)");
  EXPECT_EQ(capacity, 4);
  EXPECT_EQ(r.at(0).As<double>(), 4);
  EXPECT_EQ(r.at(1).As<double>(), 4);
  EXPECT_EQ(r.at(2).As<int64_t>(), 103);
}

// The ids list starts empty, yet the library gets a buffer with room for at least three ids. The
// ids must be in the list by the time the script function runs, since that function reads items 0
// and 2. Afterwards Count is 3, the number collected.
TEST_F(NativeDllScript, CollectCallsTheScriptFunctionWithItsUserDataAndTheIds) {
  std::vector<int32_t> types;
  lib.on<decltype(::entt_collect)>("entt_collect", [&](void*, const int32_t* tp, int32_t ntp, const int32_t*, int32_t,
                                                       uint32_t* buffer, int32_t cap, NxSystemCallback cb, void* ud) {
    types.assign(tp, tp + ntp);
    EXPECT_GE(cap, 3);
    buffer[0] = 4;
    buffer[1] = 5;
    buffer[2] = 6;
    cb(ud, 3);
    return 3;
  });
  auto r = gitest::RunJs(*made.gi, R"(
    const ids = new System.Collections.Generic.List_UInt32();
    let seen = '';
    const n = GCore.NativeDll.entt_collect(gi.GameWorld, [2, 8], [], ids,
        (ud, num) => { seen = ud + ':' + num + ':' + ids.get_Item(0) + '/' + ids.get_Item(2); }, 77n);
    return [n, seen, ids.Count];)");
  // The type array reaches the library as ten entries, the two given ones followed by zeros.
  EXPECT_EQ(types, (std::vector<int32_t>{2, 8, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(r.at(0).As<double>(), 3);
  // A BigInt joined to a string has no n suffix, so the user data 77n appears as 77.
  EXPECT_EQ(r.at(1).ToString(), "77:3:4/6");
  EXPECT_EQ(r.at(2).As<double>(), 3);
}

// A script exception must not unwind through native frames. It is held until the native function
// has returned and is then thrown in the script, where its message can be caught. `returned`
// proves that the native side ran to its end; the null ids argument shows that the list may be
// left out.
TEST_F(NativeDllScript, AScriptErrorInACallbackIsRaisedAfterTheNativeCall) {
  bool returned = false;
  lib.on<decltype(::entt_collect)>("entt_collect", [&](void*, const int32_t*, int32_t, const int32_t*, int32_t,
                                                       uint32_t*, int32_t, NxSystemCallback cb, void* ud) {
    cb(ud, 0);
    cb(ud, 0);
    returned = true;
    return 0;
  });
  auto r = gitest::RunJs(*made.gi, R"(
    let calls = 0;
    try {
      GCore.NativeDll.entt_collect(gi.GameWorld, [1], [], null, () => { calls++; throw new Error('system broke'); }, 0n);
      return ['no error', calls];
    } catch (e) { return [String(e.message || e), calls]; })");
  EXPECT_TRUE(returned);
  EXPECT_NE(r.at(0).ToString().find("system broke"), std::string::npos) << r.at(0).ToString();
  EXPECT_EQ(r.at(1).As<double>(), 1) << "later callbacks of the same call are skipped";
}

// The world keeps the step pointers and callbacks after the creating call has returned, so neither
// may depend on objects that live just for that call. The handles compare equal because BigInts
// compare by value and the double returns its one fake world.
TEST_F(NativeDllScript, AWorldMadeByAScriptKeepsItsStepsInHostCells) {
  const int64_t* logic = nullptr;
  NxCollisionCallback collide = nullptr;
  void* userdata = nullptr;
  lib.on<decltype(::entt_create_world)>("entt_create_world", [&](int32_t, void* ud, int64_t* l, int64_t*,
                                                                 NxCollisionCallback c, NxRunActionCallback) -> void* {
    logic = l;
    collide = c;
    userdata = ud;
    return lib.fakeWorld();
  });
  auto r = gitest::RunJs(*made.gi, R"(
    globalThis.hits = [];
    const w = GCore.NativeDll.entt_create_world(1, 5n, { value: 123n }, { value: 456n },
        (ud, type, a, b) => hits.push(ud + ':' + type + ':' + a + ':' + b), null);
    return [w === gi.GameWorld];)");
  EXPECT_TRUE(r.at(0).As<bool>());
  ASSERT_NE(logic, nullptr);
  // Makes many short-lived holders with another value, so that a pointer into the old holder's
  // storage would be likely to read something other than 123.
  gitest::RunJs(*made.gi, "for (let i = 0; i < 100; i++) ({ value: 999n });");
  EXPECT_EQ(*logic, 123) << "the world reads a cell that outlives the script's holder";
  ASSERT_NE(collide, nullptr);
  // Calls back long after creation, with the user data pointer the library was given. The script
  // must see its own 5n first, hence 5:1:2:3.
  collide(userdata, 1, 2, 3);
  EXPECT_EQ(gitest::RunJs(*made.gi, "return [hits.join(',')];").at(0).ToString(), "5:1:2:3");
}

// `before` is read first, and its Y is still 1.0 after the call changed the static Y to raw 7, so
// a script gets a snapshot of the extents and must read them again to see a change. The expected X
// of 0x400000000 is 4.0 in Q32.32.
TEST_F(NativeDllScript, SharedExtentsAndNoConstruction) {
  const FVector3 saved = NativeDll::sExt;
  auto r = gitest::RunJs(*made.gi, R"(
    const before = GCore.NativeDll.sExt;
    gi.C_FindNearestPos(0, gi.C_FVector(), 7n);
    let made = 'made';
    try { new GCore.NativeDll(); } catch (e) { made = String(e.message || e); }
    return [before.X, before.Y, GCore.NativeDll.sExt.Y, made];)");
  EXPECT_EQ(r.at(0).As<int64_t>(), 0x400000000);
  EXPECT_EQ(r.at(1).As<int64_t>(), 0x100000000);
  EXPECT_EQ(r.at(2).As<int64_t>(), 7);
  EXPECT_NE(r.at(3).ToString().find("invalid arguments to GCore.NativeDll constructor"), std::string::npos)
      << r.at(3).ToString();
  // Puts the extents back, since this test itself expects them to start at their initial values.
  NativeDll::sExt = saved;
}

}  // namespace
