// NativeDll: names, argument passing, lengths added from spans, lookups, missing entry points,
// through the recording double; and a run against the real libNativeEx.so.
#include "core/world/NativeDll.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/nativedll/RecordingNativeLib.h"

namespace {

using GCore::F64;
using GCore::FVector3;
using GCore::FVector4;
using GCore::NativeDll;
using GCore::NavBuildSetting;
using GCore::PhyHitInfo;
using nxdouble::RecordingNativeLib;

// World quantities here are 64-bit fixed-point numbers with 32 fraction bits, so kOne is 1.0. The
// tests build raw values from it: 5 * kOne is 5.0, kOne / 2 is 0.5 and 3 * kOne / 2 is 1.5, all
// exact in integer arithmetic.
constexpr int64_t kOne = int64_t{1} << 32;

// Runs each facade member once through the recording double and compares the recorded entry point
// with the name written beside the call. A member wired to a neighbour with the same signature
// would compile, and only this comparison would show it. Null handles and zero arguments will do,
// because the name alone is under test.
TEST(NativeDll, EveryMemberReachesTheEntryPointOfItsOwnName) {
  RecordingNativeLib lib;
  int64_t s = 0;
  FVector3 v3;
  FVector4 v4;
  PhyHitInfo hit;
  NavBuildSetting nav;
  // The closures capture the locals above by reference, so those must outlive the table. A member
  // added to the facade needs a row here, and the count of 136 has to move both in this test and
  // in ExportsEveryEntryPointByName.
  const std::vector<std::pair<std::string, std::function<void()>>> members = {
      {"entt_create_world", [&] { NativeDll::entt_create_world(0, nullptr, s, s, nullptr, nullptr); }},
      {"entt_create_phyworlds", [&] { NativeDll::entt_create_phyworlds(nullptr); }},
      {"entt_build_nav", [&] { NativeDll::entt_build_nav(nullptr, {}); }},
      {"entt_update", [&] { NativeDll::entt_update(nullptr); }},
      {"entt_clean", [&] { NativeDll::entt_clean(nullptr); }},
      {"initRandom", [&] { NativeDll::initRandom(nullptr, 0); }},
      {"randomInt", [&] { NativeDll::randomInt(nullptr, 0, 0); }},
      {"entt_create_unit", [&] { NativeDll::entt_create_unit(nullptr, 0); }},
      {"entt_num", [&] { NativeDll::entt_num(nullptr); }},
      {"entt_isvalid", [&] { NativeDll::entt_isvalid(nullptr, 0); }},
      {"entt_get_children", [&] { NativeDll::entt_get_children(nullptr, 0, {}); }},
      {"entt_replace_com", [&] { NativeDll::entt_replace_com(nullptr, 0, 0); }},
      {"entt_remove_com", [&] { NativeDll::entt_remove_com(nullptr, 0, 0); }},
      {"entt_has_com", [&] { NativeDll::entt_has_com(nullptr, 0, 0); }},
      {"entt_add_system", [&] { NativeDll::entt_add_system(nullptr, {}, {}, {}, nullptr, nullptr); }},
      {"entt_destroy_unit", [&] { NativeDll::entt_destroy_unit(nullptr, 0); }},
      {"entt_collect", [&] { NativeDll::entt_collect(nullptr, {}, {}, {}, nullptr, nullptr); }},
      {"entt_set_pos", [&] { NativeDll::entt_set_pos(nullptr, 0, v3); }},
      {"entt_get_pos", [&] { NativeDll::entt_get_pos(nullptr, 0, v3); }},
      {"entt_set_rotation", [&] { NativeDll::entt_set_rotation(nullptr, 0, v4); }},
      {"entt_get_rotation", [&] { NativeDll::entt_get_rotation(nullptr, 0, v4); }},
      {"entt_set_forward", [&] { NativeDll::entt_set_forward(nullptr, 0, v3); }},
      {"entt_get_forward", [&] { NativeDll::entt_get_forward(nullptr, 0, v3); }},
      {"entt_get_velocity", [&] { NativeDll::entt_get_velocity(nullptr, 0, v3); }},
      {"entt_get_agvelocity", [&] { NativeDll::entt_get_agvelocity(nullptr, 0, v3); }},
      {"entt_set_speed", [&] { NativeDll::entt_set_speed(nullptr, 0, s); }},
      {"entt_get_speed", [&] { NativeDll::entt_get_speed(nullptr, 0, s); }},
      {"entt_set_accelerate", [&] { NativeDll::entt_set_accelerate(nullptr, 0, s, s, s); }},
      {"entt_navigate_to", [&] { NativeDll::entt_navigate_to(nullptr, 0, v3); }},
      {"entt_set_velocity", [&] { NativeDll::entt_set_velocity(nullptr, 0, v3); }},
      {"entt_set_agvelocity", [&] { NativeDll::entt_set_agvelocity(nullptr, 0, v3); }},
      {"entt_set_destination", [&] { NativeDll::entt_set_destination(nullptr, 0, v3); }},
      {"entt_set_localeuler", [&] { NativeDll::entt_set_localeuler(nullptr, 0, v3); }},
      {"entt_rot_bymove", [&] { NativeDll::entt_rot_bymove(nullptr, 0); }},
      {"entt_add_boxphy", [&] { NativeDll::entt_add_boxphy(nullptr, 0, v3, 0, 0, s, 0, s, 0); }},
      {"entt_add_capsulephy", [&] { NativeDll::entt_add_capsulephy(nullptr, 0, s, s, 0, 0, s, 0, s, 0); }},
      {"entt_add_spherephy", [&] { NativeDll::entt_add_spherephy(nullptr, 0, s, 0, 0, s, 0, s, 0); }},
      {"entt_add_meshphy", [&] { NativeDll::entt_add_meshphy(nullptr, 0, {}, 0, {}, 0, 0, s, 0, 0, s, 0); }},
      {"entt_set_coltype", [&] { NativeDll::entt_set_coltype(nullptr, 0, 0); }},
      {"entt_set_collider_active", [&] { NativeDll::entt_set_collider_active(nullptr, 0, 0); }},
      {"entt_freeze_bodyrot", [&] { NativeDll::entt_freeze_bodyrot(nullptr, 0, 0, 0, 0); }},
      {"entt_set_phylayer", [&] { NativeDll::entt_set_phylayer(nullptr, 0, 0); }},
      {"entt_ignore_collideevt", [&] { NativeDll::entt_ignore_collideevt(nullptr, 0, 0, 0); }},
      {"entt_ignore_collision", [&] { NativeDll::entt_ignore_collision(nullptr, 0, 0, 0); }},
      {"entt_add_force", [&] { NativeDll::entt_add_force(nullptr, 0, v3); }},
      {"entt_add_pointforce", [&] { NativeDll::entt_add_pointforce(nullptr, 0, v3, v3); }},
      {"entt_add_impulse", [&] { NativeDll::entt_add_impulse(nullptr, 0, v3); }},
      {"entt_add_pointimpulse", [&] { NativeDll::entt_add_pointimpulse(nullptr, 0, v3, v3); }},
      {"entt_phy_raycast", [&] { NativeDll::entt_phy_raycast(nullptr, 0, v3, v3, hit, s); }},
      {"entt_phy_raycastall", [&] { NativeDll::entt_phy_raycastall(nullptr, 0, v3, v3, {}, s); }},
      {"entt_do_phytest", [&] { NativeDll::entt_do_phytest(nullptr, 0, {}); }},
      {"entt_set_phy_friction", [&] { NativeDll::entt_set_phy_friction(nullptr, 0, s); }},
      {"ett_phy_debug", [&] { NativeDll::ett_phy_debug(nullptr, 0, nullptr, nullptr); }},
      {"ett_phy_debugunit", [&] { NativeDll::ett_phy_debugunit(nullptr, 0); }},
      {"entt_set_masscenter", [&] { NativeDll::entt_set_masscenter(nullptr, 0, v3); }},
      {"entt_phy_active", [&] { NativeDll::entt_phy_active(nullptr, 0, 0); }},
      {"entt_phy_allowsleep", [&] { NativeDll::entt_phy_allowsleep(nullptr, 0, 0); }},
      {"entt_enable_gravity", [&] { NativeDll::entt_enable_gravity(nullptr, 0, 0); }},
      {"entt_freeze_bodypos", [&] { NativeDll::entt_freeze_bodypos(nullptr, 0, 0, 0, 0); }},
      {"entt_set_colideroffset", [&] { NativeDll::entt_set_colideroffset(nullptr, 0, 0, s); }},
      {"entt_find_path", [&] { NativeDll::entt_find_path(nullptr, 0, v3, v3, {}); }},
      {"entt_get_nearest_pos", [&] { NativeDll::entt_get_nearest_pos(nullptr, 0, v3, v3, v3); }},
      {"entt_nav_raycast", [&] { NativeDll::entt_nav_raycast(nullptr, 0, v3, v3, s); }},
      {"entt_add_obstacle", [&] { NativeDll::entt_add_obstacle(nullptr, 0, v3, s, s, 0); }},
      {"entt_remove_obstacle", [&] { NativeDll::entt_remove_obstacle(nullptr, 0, 0, 0); }},
      {"entt_get_bounds", [&] { NativeDll::entt_get_bounds(nullptr, 0, v3, v3); }},
      {"entt_add_crowd", [&] { NativeDll::entt_add_crowd(nullptr, 0, 0, s, s, s, s, 0); }},
      {"entt_reset_crowd", [&] { NativeDll::entt_reset_crowd(nullptr, 0); }},
      {"entt_get_crowd_state", [&] { NativeDll::entt_get_crowd_state(nullptr, 0); }},
      {"entt_get_crowd_target_state", [&] { NativeDll::entt_get_crowd_target_state(nullptr, 0); }},
      {"entt_addaction", [&] { NativeDll::entt_addaction(nullptr, 0, 0, 0, 0, 0, 0); }},
      {"entt_set_actioncost", [&] { NativeDll::entt_set_actioncost(nullptr, 0, 0, 0); }},
      {"entt_set_worldstate", [&] { NativeDll::entt_set_worldstate(nullptr, 0, 0); }},
      {"entt_setgoal", [&] { NativeDll::entt_setgoal(nullptr, 0, 0, 0, 0); }},
      {"entt_setblacklst", [&] { NativeDll::entt_setblacklst(nullptr, 0, 0, 0); }},
      {"entt_set_actionstate", [&] { NativeDll::entt_set_actionstate(nullptr, 0, 0); }},
      {"build", [&] { NativeDll::build({}, 0, {}, 0, nav); }},
      {"buildSimple", [&] { NativeDll::buildSimple({}, 0, {}, 0, s, s, s, s); }},
      {"dump", [&] { NativeDll::dump(nullptr, {}); }},
      {"load", [&] { NativeDll::load({}); }},
      {"dispose", [&] { NativeDll::dispose(nullptr); }},
      {"getNearestPos", [&] { NativeDll::getNearestPos(nullptr, v3, v3, v3); }},
      {"doRaycast", [&] { NativeDll::doRaycast(nullptr, v3, v3, s); }},
      {"getBounds", [&] { NativeDll::getBounds(nullptr, v3, v3); }},
      {"findStraightPath", [&] { NativeDll::findStraightPath(nullptr, v3, v3, {}); }},
      {"f_mul", [&] { NativeDll::f_mul(s, s); }},
      {"f_div", [&] { NativeDll::f_div(s, s); }},
      {"f_mod", [&] { NativeDll::f_mod(s, s); }},
      {"f_sin", [&] { NativeDll::f_sin(s); }},
      {"f_cos", [&] { NativeDll::f_cos(s); }},
      {"f_acos", [&] { NativeDll::f_acos(s); }},
      {"f_tan", [&] { NativeDll::f_tan(s); }},
      {"f_atan", [&] { NativeDll::f_atan(s); }},
      {"f_atan2", [&] { NativeDll::f_atan2(s, s); }},
      {"f_sqrt", [&] { NativeDll::f_sqrt(s); }},
      {"f_pow", [&] { NativeDll::f_pow(s, s); }},
      {"f_log", [&] { NativeDll::f_log(s); }},
      {"OpenSqlite", [&] { NativeDll::OpenSqlite(nullptr, 0, {}, 0); }},
      {"GetSQLConnCode", [&] { NativeDll::GetSQLConnCode(nullptr); }},
      {"SQLReader", [&] { NativeDll::SQLReader(nullptr); }},
      {"SQLWriter", [&] { NativeDll::SQLWriter(nullptr); }},
      {"SQLRekey", [&] { NativeDll::SQLRekey(nullptr, {}, 0); }},
      {"SQLQuery", [&] { NativeDll::SQLQuery(nullptr, {}, 0); }},
      {"SQLRead", [&] { NativeDll::SQLRead(nullptr); }},
      {"ReadDouble", [&] { NativeDll::ReadDouble(nullptr, 0); }},
      {"ReadInt32", [&] { NativeDll::ReadInt32(nullptr, 0); }},
      {"ReadInt64", [&] { NativeDll::ReadInt64(nullptr, 0); }},
      {"ReadText", [&] { NativeDll::ReadText(nullptr, 0); }},
      {"GetFieldCount", [&] { NativeDll::GetFieldCount(nullptr); }},
      {"GetFieldName", [&] { NativeDll::GetFieldName(nullptr, 0); }},
      {"NoQuery", [&] { NativeDll::NoQuery(nullptr, {}, 0); }},
      {"Transication", [&] { NativeDll::Transication(nullptr, {}, 0); }},
      {"SQLCommit", [&] { NativeDll::SQLCommit(nullptr); }},
      {"SQLRollback", [&] { NativeDll::SQLRollback(nullptr); }},
      {"GetReadCode", [&] { NativeDll::GetReadCode(nullptr); }},
      {"GetReadError", [&] { NativeDll::GetReadError(nullptr); }},
      {"GetWriteCode", [&] { NativeDll::GetWriteCode(nullptr); }},
      {"GetWriteError", [&] { NativeDll::GetWriteError(nullptr); }},
      {"SQLClose", [&] { NativeDll::SQLClose(nullptr); }},
      {"SQLUpdateHook", [&] { NativeDll::SQLUpdateHook(nullptr, nullptr, nullptr); }},
      {"OpenPGSQL", [&] { NativeDll::OpenPGSQL(nullptr); }},
      {"GetPGCode", [&] { NativeDll::GetPGCode(nullptr); }},
      {"PGQuery", [&] { NativeDll::PGQuery(nullptr, nullptr); }},
      {"PGRead", [&] { NativeDll::PGRead(nullptr); }},
      {"PGReadDouble", [&] { NativeDll::PGReadDouble(nullptr, 0); }},
      {"PGReadInt32", [&] { NativeDll::PGReadInt32(nullptr, 0); }},
      {"PGReadInt64", [&] { NativeDll::PGReadInt64(nullptr, 0); }},
      {"PGReadText", [&] { NativeDll::PGReadText(nullptr, 0); }},
      {"GetPGFieldCount", [&] { NativeDll::GetPGFieldCount(nullptr); }},
      {"GetPGFieldName", [&] { NativeDll::GetPGFieldName(nullptr, 0); }},
      {"PGNoQuery", [&] { NativeDll::PGNoQuery(nullptr, nullptr); }},
      {"PGTransication", [&] { NativeDll::PGTransication(nullptr, nullptr); }},
      {"PGCommit", [&] { NativeDll::PGCommit(nullptr); }},
      {"PGRollback", [&] { NativeDll::PGRollback(nullptr); }},
      {"GetPGError", [&] { NativeDll::GetPGError(nullptr); }},
      {"PGClose", [&] { NativeDll::PGClose(nullptr); }},
  };
  // The same figure is checked against the names in NativeDllEntries.inc at the end of this file,
  // which ties this hand-written table to that list.
  ASSERT_EQ(members.size(), 136u);
  std::set<std::string> seen;
  for (const auto& [name, call] : members) {
    SCOPED_TRACE(name);
    // Emptying the record before each call makes the size check below mean that this member made
    // exactly one native call, with nothing left over from the row before.
    lib.clear();
    call();
    ASSERT_EQ(lib.calls().size(), 1u);
    EXPECT_EQ(lib.last().name, name);
    seen.insert(name);
  }
  // Catches a row pasted twice. With two f_sin rows and no f_cos row the table would still hold
  // 136 entries, but the set would hold 135.
  EXPECT_EQ(seen.size(), 136u);
}

TEST(NativeDll, ExtentsStartAtFourOneFour) {
  // Raw fixed-point values: 0x400000000 is 4 times 2^32, so 4.0, and 0x100000000 is 1.0.
  EXPECT_EQ(NativeDll::sExt.X, 0x400000000L);
  EXPECT_EQ(NativeDll::sExt.Y, 0x100000000L);
  EXPECT_EQ(NativeDll::sExt.Z, 0x400000000L);
}

// Resolution is lazy and its result is kept: no lookup before the first call, then one lookup
// serving five calls. Other tests in this process also reach entt_update, so the counts of 0 and 1
// need a new double to start with no address kept from an earlier one.
TEST(NativeDll, EntryPointsAreLookedUpOnFirstUseAndKept) {
  RecordingNativeLib lib;
  void* w = lib.fakeWorld();
  EXPECT_EQ(lib.resolutions("entt_update"), 0);
  for (int i = 0; i < 5; ++i) NativeDll::entt_update(w);
  EXPECT_EQ(lib.resolutions("entt_update"), 1);
  EXPECT_EQ(lib.callsOf("entt_update").size(), 5u);
}

TEST(NativeDll, MissingEntryPointRaisesAClearErrorAtEveryCall) {
  RecordingNativeLib lib;
  // The double now answers the lookup of this one name as missing, while the other names still
  // resolve.
  lib.hide("entt_add_crowd");
  int64_t a = 0, b = 0, c = 0, d = 0;
  // Two rounds are needed to show that a failed lookup is not remembered as a usable address: the
  // second call must look the name up again and raise the same error.
  for (int i = 0; i < 2; ++i) {
    try {
      NativeDll::entt_add_crowd(lib.fakeWorld(), 1, 0, a, b, c, d, 3);
      // Reached only if the call returned normally. An exception of a type other than
      // runtime_error passes the handler below and fails the test as well.
      FAIL() << "no error raised";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "native entry point missing: entt_add_crowd");
    }
  }
  // One lookup for each failed call. Compare the successful case above, where five calls share one
  // lookup.
  EXPECT_EQ(lib.resolutions("entt_add_crowd"), 2);
  // The error is raised before control reaches the library, so the double has recorded nothing.
  EXPECT_TRUE(lib.calls().empty());
  // Other members still work.
  EXPECT_NO_THROW(NativeDll::entt_update(lib.fakeWorld()));
}

TEST(NativeDll, ScalarsAndRecordsPassByPointerAndOutputsComeBack) {
  RecordingNativeLib lib;
  // The handler stands in for the library and writes raw values through the pointer. It takes its
  // signature from the C declaration named in the template argument.
  lib.on<decltype(::entt_get_pos)>("entt_get_pos", [](void*, uint32_t, NxFVector3* out) {
    out->X = 11;
    out->Y = 22;
    out->Z = 33;
    return 1;
  });
  lib.on<decltype(::entt_get_speed)>("entt_get_speed", [](void*, uint32_t, int64_t* out) {
    *out = 5 * kOne;
    return 1;
  });
  FVector3 out;  // zero, as the callers' rule asks
  EXPECT_EQ(NativeDll::entt_get_pos(lib.fakeWorld(), 7, out), 1);
  // The long arguments are taken as raw values, matching the 11, 22 and 33 written by the handler.
  // The int arguments used for half further down are whole units instead, so 1 there becomes kOne.
  // Mixing the two forms changes a value by a factor of 2^32.
  EXPECT_EQ(out, FVector3(11L, 22L, 33L));
  // Argument 0 is the world handle, so the caller's own arguments start at index 1.
  EXPECT_EQ(lib.last().args[1].i, 7);
  // The double copies pointed-to values when the call arrives, before the handler writes, so the
  // record shows the input zeros and not 11, 22 and 33.
  EXPECT_EQ(lib.last().args[2].values, (std::vector<int64_t>{0, 0, 0}));  // zero when the library saw it
  // The library writes straight into the caller's object with no temporary between, which requires
  // FVector3 to have the same memory layout as NxFVector3.
  EXPECT_EQ(lib.last().args[2].ptr, &out);                              // the caller's own record
  int64_t speed = 0;
  NativeDll::entt_get_speed(lib.fakeWorld(), 7, speed);
  EXPECT_EQ(speed, 5 * kOne);

  FVector3 half(1, 2, 3);
  // Mass and offset are both passed as pointers to int64_t, so swapping them would compile. Giving
  // them different values, 10.0 and 0.5, lets the checks on arguments 5 and 7 tell them apart.
  int64_t mass = 10 * kOne, offset = kOne / 2;
  NativeDll::entt_add_boxphy(lib.fakeWorld(), 9, half, 1, 0, mass, 4, offset, 1);
  const nxdouble::Call& box = lib.last();
  // Asserted rather than expected, because the checks below index up to args[8] and would read
  // past the end of a shorter record.
  ASSERT_EQ(box.args.size(), 9u);
  EXPECT_EQ(box.args[1].i, 9);
  EXPECT_EQ(box.args[2].values, (std::vector<int64_t>{kOne, 2 * kOne, 3 * kOne}));
  EXPECT_EQ(box.args[3].i, 1);
  EXPECT_EQ(box.args[4].i, 0);
  EXPECT_EQ(box.args[5].values, (std::vector<int64_t>{10 * kOne}));
  EXPECT_EQ(box.args[6].i, 4);
  EXPECT_EQ(box.args[7].values, (std::vector<int64_t>{kOne / 2}));
  EXPECT_EQ(box.args[8].i, 1);

  int64_t a = 3 * kOne, b = 4 * kOne;
  NativeDll::f_atan2(a, b);
  // Both operands have the same type, so an exchange would go unnoticed by the compiler and yield
  // the angle for 4 over 3 instead of 3 over 4.
  EXPECT_EQ(lib.last().args[0].values[0], 3 * kOne);  // operands keep their order
  EXPECT_EQ(lib.last().args[1].values[0], 4 * kOne);
}

// The caller hands over a span and no count. The facade adds the span's length as the argument
// right after the pointer, and the library takes it as the limit of what it may write or read.
TEST(NativeDll, ArraysPassTheirLengthAsCapacity) {
  RecordingNativeLib lib;
  void* w = lib.fakeWorld();
  std::array<uint32_t, 100> kids{};
  NativeDll::entt_get_children(w, 3, kids);
  EXPECT_EQ(lib.last().args[2].ptr, kids.data());
  // Capacity is counted in elements, not bytes: 100 ids of four bytes each are passed as 100, not
  // 400.
  EXPECT_EQ(lib.last().args[3].i, 100);

  std::vector<PhyHitInfo> hits(2048);
  FVector3 o, d;
  int64_t maxdist = kOne;
  NativeDll::entt_phy_raycastall(w, 0, o, d, hits, maxdist);
  EXPECT_EQ(lib.last().args[4].ptr, hits.data());
  // The added count shifts what follows it. The facade takes the hits and then the distance, while
  // the library receives hits at 4, count at 5 and distance at 6.
  EXPECT_EQ(lib.last().args[5].i, 2048);
  EXPECT_EQ(lib.last().args[6].values[0], kOne);

  std::array<int64_t, 1024> path{};
  NativeDll::entt_find_path(w, 0, o, d, path);
  EXPECT_EQ(lib.last().args[5].i, 1024);
  NativeDll::findStraightPath(nullptr, o, d, path);
  // The count sits one place earlier than for entt_find_path, because this call takes a single
  // handle in front of the two points and has no second leading argument.
  EXPECT_EQ(lib.last().args[4].i, 1024);

  std::vector<uint8_t> buffer(77);
  NativeDll::dump(nullptr, buffer);
  EXPECT_EQ(lib.last().args[2].i, 77);

  // Input blobs follow the same rule as output buffers: the caller's own storage is passed, with
  // its length in bytes behind it.
  const std::vector<uint8_t> blob = {1, 2, 3};
  NativeDll::entt_build_nav(w, blob);
  EXPECT_EQ(lib.last().args[1].ptr, blob.data());
  EXPECT_EQ(lib.last().args[2].i, 3);
  NativeDll::load(blob);
  // load takes no handle, so the blob is argument 0 and its length argument 1.
  EXPECT_EQ(lib.last().args[1].i, 3);

  // Two ids are given and the other eight slots are zero-initialised. The full length of 10 is
  // passed, not the number of slots in use, so the library sees the zeros too.
  const std::array<int32_t, 10> types = {3, 7};
  const std::array<int32_t, 10> none{};
  std::vector<uint32_t> entities(1024);
  NativeDll::entt_add_system(w, types, none, entities, nullptr, nullptr);
  EXPECT_EQ(lib.last().args[2].i, 10);
  EXPECT_EQ(lib.last().args[4].i, 10);
  EXPECT_EQ(lib.last().args[5].ptr, entities.data());
  // Arguments run as world, types and count, excludes and count, entity buffer and capacity. The
  // null callback and its user pointer come last.
  EXPECT_EQ(lib.last().args[6].i, 1024);
}

TEST(NativeDll, CountsBeyondTheirArraysAreRefusedBeforeTheLibrary) {
  RecordingNativeLib lib;
  void* w = lib.fakeWorld();
  // Each vertex takes three values and each triangle three indices. Here 2 vertices need 6 of the
  // 7 values and 2 triangles need all 6 indices, so a leftover value is allowed and an exact fit
  // is too.
  const std::vector<int64_t> values(7);
  const std::vector<int32_t> indices(6);
  int64_t offset = 0, mass = 0;
  // N = 7 values and M = 6 indices: 2 vertices and 2 triangles fit.
  EXPECT_NO_THROW(NativeDll::entt_add_meshphy(w, 1, values, 2, indices, 2, 0, offset, 1, 0, mass, 0));
  EXPECT_EQ(lib.last().args[3].i, 2);
  EXPECT_EQ(lib.last().args[5].i, 2);
  // Drops the accepted call, so that the empty record checked after the refusals covers those
  // alone.
  lib.clear();
  // 3 vertices need 9 values and only 7 exist. The triangle count still fits, so the vertex count
  // must be what is refused.
  EXPECT_THROW(NativeDll::entt_add_meshphy(w, 1, values, 3, indices, 2, 0, offset, 1, 0, mass, 0),
               std::invalid_argument);
  // The reverse case: the vertices fit, but 3 triangles need 9 indices and there are 6.
  EXPECT_THROW(NativeDll::entt_add_meshphy(w, 1, values, 2, indices, 3, 0, offset, 1, 0, mass, 0),
               std::invalid_argument);
  // A negative count needs its own check, since -1 times 3 is -3 and would pass a plain comparison
  // with the array's size. Zero triangles leave the vertex count as the only possible cause.
  EXPECT_THROW(NativeDll::entt_add_meshphy(w, 1, values, -1, indices, 0, 0, offset, 1, 0, mass, 0),
               std::invalid_argument);
  const std::vector<F64> verts(9);
  NavBuildSetting setting(F64(1), F64(1), F64(1), F64(32));
  // Nine coordinates make 3 vertices, so 4 would need 12. The single triangle uses 3 of the 6
  // indices and is not the reason for the refusal.
  EXPECT_THROW(NativeDll::build(verts, 4, indices, 1, setting), std::invalid_argument);
  const std::vector<uint8_t> sql = {'S', 'E', 'L'};
  // Byte buffers are counted one for one: a length of 4 exceeds the 3 bytes held. The next two
  // calls repeat the rule with a negative length and with the buffer given to OpenSqlite.
  EXPECT_THROW(NativeDll::NoQuery(nullptr, sql, 4), std::invalid_argument);
  EXPECT_THROW(NativeDll::SQLQuery(nullptr, sql, -1), std::invalid_argument);
  EXPECT_THROW(NativeDll::OpenSqlite("x.db", 0, sql, 5), std::invalid_argument);
  // All seven refused calls threw before any native call was made, so the library never saw a
  // count larger than its array.
  EXPECT_TRUE(lib.calls().empty());

  // The upper limit is inclusive: 3 vertices use all 9 coordinates and 2 triangles all 6 indices.
  NativeDll::build(verts, 3, indices, 2, setting);
  EXPECT_EQ(lib.last().args[4].values[13], 32 * kOne);  // the setting's fields, in order
  // This field reads 2.0, a value not among the four constructor arguments, so the setting itself
  // supplies it.
  EXPECT_EQ(lib.last().args[4].values[2], 0x200000000L);
}

TEST(NativeDll, TextsPassInAndAreCopiedOut) {
  RecordingNativeLib lib;
  std::string owned = "column";
  // Returns a pointer into a string that the test goes on to change, the way a library may hand
  // out text from a buffer it reuses.
  lib.on<decltype(::GetFieldName)>("GetFieldName", [&](void*, int32_t) { return owned.c_str(); });
  // The return type is spelled out because a lambda returning only nullptr would deduce nullptr_t
  // instead of const char*.
  lib.on<decltype(::ReadText)>("ReadText", [](void*, int32_t) -> const char* { return nullptr; });
  const std::string name = NativeDll::GetFieldName(nullptr, 0);
  owned = "changed";  // the library reuses its text
  // Holds only if the facade copied the characters before returning. A kept pointer or view would
  // follow the storage that has since been overwritten.
  EXPECT_EQ(name, "column");
  // A null text comes back as an empty one, so the returned string alone does not tell the caller
  // whether the library gave null or empty text.
  EXPECT_EQ(NativeDll::ReadText(nullptr, 0), "");
  NativeDll::PGNoQuery(nullptr, "UPDATE t SET a = 1");
  EXPECT_EQ(lib.last().args[1].text, "UPDATE t SET a = 1");
  NativeDll::OpenPGSQL(nullptr);
  // A null going in stays null and is not turned into an empty string, unlike a null coming out.
  EXPECT_TRUE(lib.last().args[0].isNull);
  // The bytes carry no terminating zero, so the length of 6 is the only thing that marks the end
  // of the statement.
  const std::vector<uint8_t> stmt = {'S', 'E', 'L', 'E', 'C', 'T'};
  NativeDll::SQLQuery(nullptr, stmt, 6);
  // The statement is passed in place, without a terminated copy being made first.
  EXPECT_EQ(lib.last().args[1].ptr, stmt.data());
  EXPECT_EQ(lib.last().args[1].text, "SELECT");
  EXPECT_EQ(lib.last().args[2].i, 6);
}

// Collects callbacks as rows of four numbers led by a tag: 0 for a collision, 1 for an action, 2
// for a system run. The functions are static because a C callback has no object to run on; the
// user pointer given at registration brings the Events back. That object must therefore outlive
// every update that may call it.
struct Events {
  std::vector<std::array<int64_t, 4>> got;
  static void collide(void* ud, int32_t type, uint32_t a, uint32_t b) {
    static_cast<Events*>(ud)->got.push_back({0, type, a, b});
  }
  static void action(void* ud, uint32_t id, uint32_t pre, uint32_t next, int32_t type) {
    // Folds two ids into one column: pre 6 and next 7 give 6007, and an exchange would give 7006.
    // The folding is unambiguous only while next stays below 1000.
    static_cast<Events*>(ud)->got.push_back({1, id, pre * 1000 + next, type});
  }
  static void run(void* ud, uint32_t num) { static_cast<Events*>(ud)->got.push_back({2, num, 0, 0}); }
};

TEST(NativeDll, TheDoubleFiresWorldCallbacksInsideUpdateOnly) {
  RecordingNativeLib lib;
  Events events;
  int64_t logic = 0x0CCCCCCC, phy = 0x0CCCCCCC;
  void* w = NativeDll::entt_create_world(1, &events, logic, phy, &Events::collide, &Events::action);
  // Since the world receives the addresses of the two steps and not their values, both variables
  // must stay alive as long as the world is updated.
  EXPECT_EQ(lib.last().args[2].ptr, &logic);  // the world is given the addresses
  EXPECT_EQ(lib.last().args[3].ptr, &phy);
  std::vector<uint32_t> buffer(4);
  const std::array<int32_t, 10> types = {1};
  NativeDll::entt_add_system(w, types, {}, buffer, &Events::run, &events);
  lib.queueCollision(2, 10, 11);
  lib.queueAction(5, 6, 7, 1);
  // Six ids are queued for system 0, whose buffer holds four, to show what happens to a run longer
  // than its buffer.
  lib.queueSystemRun(0, {1, 2, 3, 4, 5, 6});
  // Queueing alone calls nothing. The callbacks run on the caller's thread of control inside
  // entt_update, in the order collision, action, system run.
  EXPECT_TRUE(events.got.empty());
  NativeDll::entt_update(w);
  ASSERT_EQ(events.got.size(), 3u);
  EXPECT_EQ(events.got[0], (std::array<int64_t, 4>{0, 2, 10, 11}));
  EXPECT_EQ(events.got[1], (std::array<int64_t, 4>{1, 5, 6007, 1}));
  // The callback is told 4, not 6, so a delegate looping up to that number stays within the
  // buffer. Ids 5 and 6 are dropped.
  EXPECT_EQ(events.got[2], (std::array<int64_t, 4>{2, 4, 0, 0}));  // held to the buffer's capacity
  EXPECT_EQ(buffer, (std::vector<uint32_t>{1, 2, 3, 4}));
  NativeDll::entt_update(w);
  // The first update used up the queues, so a second one delivers nothing again.
  EXPECT_EQ(events.got.size(), 3u);
}

// The real library, found next to this test through its RPATH.
TEST(NativeDllLibrary, DrivesTheRealLibraryByName) {
  // Lookups go to the real library from here on, and not to a resolver installed by an earlier
  // test.
  NativeDll::setResolver(nullptr);
  Events events;
  int64_t logic = kOne, phy = kOne;
  void* w = NativeDll::entt_create_world(1, &events, logic, phy, &Events::collide, &Events::action);
  ASSERT_NE(w, nullptr);
  const uint32_t e = NativeDll::entt_create_unit(w, 0);
  ASSERT_NE(e, 0u);
  EXPECT_EQ(NativeDll::entt_isvalid(w, e), 1);
  FVector3 v(2, 0, 0);
  NativeDll::entt_set_velocity(w, e, v);
  NativeDll::entt_update(w);
  // The unit moves at 2.0 per time unit. The first update steps by 1.0 and adds 2.0; the second
  // steps by 2.0 and adds 4.0, which gives the 6.0 checked below. A world that had copied the step
  // at creation would stop at 4.0.
  logic = 2 * kOne;  // read through the address at the next update
  NativeDll::entt_update(w);
  FVector3 p;
  NativeDll::entt_get_pos(w, e, p);
  EXPECT_EQ(p.X, 6 * kOne);
  int64_t a = 6 * kOne, b = 4 * kOne;
  // 6.0 divided by 4.0 is 1.5 in fixed point. Plain integer division of the raw values would give
  // 1.
  EXPECT_EQ(NativeDll::f_div(a, b), 3 * kOne / 2);
  // A null world is reported by the return value -1, distinct from the 1 of a valid unit, and the
  // reason is then read through lastError.
  EXPECT_EQ(NativeDll::entt_isvalid(nullptr, e), -1);
  EXPECT_THAT(NativeDll::lastError(), testing::HasSubstr("world handle is null"));
  std::array<uint32_t, 3> kids{};
  EXPECT_EQ(NativeDll::entt_get_children(w, e, kids), 0);
  NativeDll::entt_setgoal(w, e, 0, 0, 1);
  NativeDll::entt_update(w);
  // Nothing else may have arrived: one row means no collision or earlier action was reported
  // before the goal was set.
  ASSERT_EQ(events.got.size(), 1u);
  EXPECT_EQ(events.got[0][3], NX_PLAN_SUCCEEDED);
  NativeDll::entt_clean(w);
  // Cleaning empties the world but leaves the handle usable, so it can still be asked for its
  // count and must still be destroyed below.
  EXPECT_EQ(NativeDll::entt_num(w), 0u);
  // The facade has no call that ends a world; the library's own ends this one, so the test
  // leaves nothing behind.
  void* lib = dlopen("libNativeEx.so", RTLD_NOW | RTLD_NOLOAD);
  // RTLD_NOLOAD yields a handle only if the library is already in the process, so null here would
  // mean the calls above had not used it under this name.
  ASSERT_NE(lib, nullptr) << dlerror();
  auto destroy = reinterpret_cast<int32_t (*)(void*)>(dlsym(lib, "nx_world_destroy"));
  ASSERT_NE(destroy, nullptr);
  // After this call the handle is dead, so it has to come last among the uses of w.
  EXPECT_EQ(destroy(w), 1);
  // Gives back the reference taken by the dlopen just above, not the one the facade holds.
  dlclose(lib);
}

// The file a loaded library came from, as the loader recorded it.
std::string LoadedFrom(void* handle) {
  link_map* map = nullptr;
  // A failed query gives an empty string, which cannot equal the full paths the callers compare
  // with, so it shows up as a test failure. The map belongs to the loader; only its name is copied
  // out.
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return {};
  return map->l_name;
}

// Restores the default library path when a test ends, however it ends.
struct DefaultPathAfterwards {
  // An ASSERT leaves the test by returning, and destructors run on that way out as well as on an
  // exception. Without this, a later test could inherit the path to a missing file that
  // LoadsTheConfiguredPathOnly sets.
  ~DefaultPathAfterwards() {
    NativeDll::setLibraryPath("");
    NativeDll::setResolver(nullptr);
  }
};

// Without a configured path the library is the file beside the running executable, opened by
// its full path rather than left to the loader's search.
TEST(NativeDllLibrary, DefaultsToTheFileBesideTheExecutable) {
  DefaultPathAfterwards restore;
  NativeDll::setLibraryPath("");
  // On Linux this link names the running binary whatever the working directory is, which gives the
  // expected folder without asking the facade.
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
  const std::string beside = (exe.parent_path() / "libNativeEx.so").string();
  // Checked first so that a missing file is reported as a setup problem and not as a wrong path
  // from the facade.
  ASSERT_TRUE(std::filesystem::is_regular_file(beside)) << beside;
  EXPECT_EQ(NativeDll::libraryPath(), beside);
  void* lib = NativeDll::library();
  ASSERT_NE(lib, nullptr);
  EXPECT_EQ(LoadedFrom(lib), beside);
  EXPECT_EQ(NativeDll::library(), lib);  // opened once and kept
}

// A configured path is the one file loaded: a copy elsewhere serves the facade, and a path
// without a library fails naming that path (no fallback to another copy).
TEST(NativeDllLibrary, LoadsTheConfiguredPathOnly) {
  DefaultPathAfterwards restore;
  NativeDll::setResolver(nullptr);
  NativeDll::setLibraryPath("");
  const std::string original = NativeDll::libraryPath();
  // The process id keeps test processes running at the same time from sharing a folder.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("nativedll-path-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path copy = folder / "libNativeEx.so";
  // Overwriting lets the test run when a folder with the same name was left behind, where the
  // default option would report an error.
  std::filesystem::copy_file(original, copy, std::filesystem::copy_options::overwrite_existing);

  // A library may already be open from an earlier test, so changing the path has to replace the
  // kept handle as well as the stored string.
  NativeDll::setLibraryPath(copy.string());
  EXPECT_EQ(NativeDll::libraryPath(), copy.string());
  void* lib = NativeDll::library();
  EXPECT_EQ(LoadedFrom(lib), copy.string());
  int64_t a = 6 * kOne, b = 4 * kOne;
  EXPECT_EQ(NativeDll::f_div(a, b), 3 * kOne / 2);
  Dl_info info{};
  // Asks the loader which file the resolved function lies in. Both copies give the same quotient,
  // so the result of f_div alone could not tell them apart.
  ASSERT_NE(dladdr(dlsym(lib, "f_div"), &info), 0);
  EXPECT_EQ(std::string(info.dli_fname), copy.string());

  // The folder named absent is never created, so this path cannot exist.
  const std::string missing = (folder / "absent" / "libNativeEx.so").string();
  NativeDll::setLibraryPath(missing);
  try {
    // The same call succeeded a moment ago through the copy. It can only fail now if changing the
    // path also discards the entry points already resolved.
    NativeDll::f_div(a, b);
    // Records the failure without returning, so the folder is still removed at the end.
    ADD_FAILURE() << "a missing library was not reported";
  } catch (const std::runtime_error& e) {
    // Only the start of the message is compared, since the text after the colon is left open.
    EXPECT_THAT(e.what(), testing::StartsWith("cannot load " + missing + ": "));
  }
  EXPECT_THROW(NativeDll::library(), std::runtime_error);
  std::filesystem::remove_all(folder);
}

// Every name the facade reaches, and the connection class's six, is exported by the library.
TEST(NativeDllLibrary, ExportsEveryEntryPointByName) {
  void* lib = NativeDll::library();
  ASSERT_NE(lib, nullptr);
  // The list is built by the preprocessor: each NX_ENTRY(name) in the included file becomes a
  // quoted string and a comma. The facade's entries and the names checked here thus come from one
  // place.
  std::vector<std::string> names = {
#define NX_ENTRY(name) #name,
#include "core/world/NativeDllEntries.inc"
#undef NX_ENTRY
  };
  EXPECT_EQ(names.size(), 136u);
  // These seven are not among the 136 entries, so they are added by hand after that count has been
  // checked.
  for (const char* extra : {"dlGetConnection", "dlConnect", "dlSendData", "dlUpdate", "dlClose", "dlDestroy",
                            "nx_last_error"}) {
    names.push_back(extra);
  }
  for (const std::string& name : names) {
    // An expectation and not an assertion, so one run lists all the missing names.
    EXPECT_NE(dlsym(lib, name.c_str()), nullptr) << name;
  }
}

}  // namespace
