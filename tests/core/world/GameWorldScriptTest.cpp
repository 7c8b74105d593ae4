// A scripted world on the real native library: entities moving through C_ calls, planner
// actions reaching the script's delegate, a path through FindNavPath on a mesh the test builds,
// and (where the library has its physics family) bodies, a ray cast and collision events.
#include <gtest/gtest.h>

#include "core/world/GameInstance.h"
#include "core/world/NativeDll.h"
#include "tests/core/world/GameScripts.h"

namespace {

using GCore::F64;
using GCore::NativeDll;

// A 20 x 20 floor of one-metre quads at y = 0, as raw Q32.32 vertices.
std::vector<uint8_t> FloorBlob() {
  std::vector<F64> verts;
  std::vector<int32_t> tris;
  for (int z = 0; z < 20; ++z) {
    for (int x = 0; x < 20; ++x) {
      // Each quad adds its own four vertices, so neighbours share positions but not indices. The
      // second quad starts at 12 / 3 = 4 and gives the triangles 4,5,6 and 4,6,7; the whole floor
      // has 1600 vertices and 800 triangles.
      const int32_t base = static_cast<int32_t>(verts.size() / 3);
      for (auto [vx, vz] : {std::pair{x, z}, {x, z + 1}, {x + 1, z + 1}, {x + 1, z}}) {
        verts.insert(verts.end(), {F64(vx), F64(0), F64(vz)});
      }
      tris.insert(tris.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
  }
  int64_t radius = F64(0.5f).val, hel = F64(2).val, tile = F64(10).val, cell = F64(0.3f).val;
  void* mesh = NativeDll::buildSimple(verts, static_cast<int32_t>(verts.size() / 3), tris,
                                      static_cast<int32_t>(tris.size() / 3), radius, hel, tile, cell);
  if (mesh == nullptr) throw std::runtime_error("test mesh not built: " + NativeDll::lastError());
  // The first dump gets an empty buffer and is used for its returned size; the second fills the
  // blob. The mesh can be disposed after that, because the blob holds the bytes.
  std::vector<uint8_t> blob(static_cast<std::size_t>(NativeDll::dump(mesh, {})));
  NativeDll::dump(mesh, blob);
  NativeDll::dispose(mesh);
  return blob;
}

// Tests create their own instance because their init scripts differ. TearDown checks for null
// since a test can stop before that, for example when FloorBlob throws.
class GameWorld : public ::testing::Test {
 protected:
  void SetUp() override { NativeDll::setResolver(nullptr); }
  void TearDown() override {
    if (made.gi) made.gi->Destroy();
  }
  gitest::Made made;
};

// Unit 2 starts at x = 2 facing +z with speed 1n << 32n, which is 1.0 in Q32.32. The world
// advances because the tick delegate calls UpdateGamePlay, so each of the four Update calls must
// reach the script once.
TEST_F(GameWorld, ScriptsMoveEntitiesThroughTheGameplayMembers) {
  made = gitest::MakeInstance(gitest::EntryModules(R"(
    globalThis.units = [];
    for (let i = 0; i < 3; i++) {
      const e = gi.C_CreateUnit(0);
      gi.C_SetPosition(e, new GCore.FVector3(i, 0, 0));
      gi.C_SetForward(e, new GCore.FVector3(0, 0, 1));
      gi.C_SetSpeed(e, 1n << 32n);
      units.push(e);
    }
    gi.GPTickDelegate = (dt) => gi.UpdateGamePlay();)"));
  for (int i = 0; i < 4; ++i) made.gi->Update(0.05f);
  auto r = gitest::RunJs(*made.gi, R"(
    const p = gi.C_GetPosition(units[2]);
    const step = gi.C_Mul(gi.C_FrameStep(), 4n << 32n);
    return [gi.C_EnttNum(), units.every((e) => gi.C_EnttValid(e)), p.X, p.Z, step, gi.C_EnttValid(123456)];)");
  ASSERT_EQ(r.size(), 6u);
  EXPECT_EQ(r[0].As<int64_t>(), 3);
  EXPECT_TRUE(r[1].As<bool>());
  EXPECT_EQ(r[2].As<int64_t>(), F64(2).val);
  // Compared as raw integers without tolerance: with a frame step of 214748364, four steps give
  // 858993456 on both sides.
  EXPECT_EQ(r[3].As<int64_t>(), r[4].As<int64_t>()) << "four steps of 0.05 at speed 1";
  EXPECT_FALSE(r[5].As<bool>());
}

// The world state 0 and the goal 1 correspond to the action's 0n and 1n, so this one action is
// enough for a plan. The delegate must be set before the update that starts the plan.
TEST_F(GameWorld, PlannerActionsReachTheScriptsDelegate) {
  made = gitest::MakeInstance(gitest::EntryModules(R"(
    globalThis.events = [];
    gi.GPRunActionDelegate = (id, pre, next, type) => events.push([id, pre, next, type].join(':'));
    globalThis.pe = gi.C_CreateUnit(0);
    globalThis.act = gi.C_CreateUnit(0);
    gi.C_AddAction(act, pe, 0n, 1n, 7, 1);
    gi.C_SetWorldSt(pe, 0n);
    gi.C_SetAIGoal(pe, 1n, true, true);)"));
  made.gi->UpdateGamePlay();
  // The expected event is built in the script because the library assigns the entity ids. Its
  // zeros stand for no previous action and type 0; a second event would add a comma and fail the
  // comparison.
  auto r = gitest::RunJs(*made.gi, "return [events.join(','), pe + ':0:' + act + ':0', gi.C_GetChildren(pe).Count];");
  EXPECT_EQ(r.at(0).ToString(), r.at(1).ToString()) << "a plan starts with its first action";
  EXPECT_EQ(r.at(2).As<double>(), 1) << "the action entity is a child of its planner";
}

TEST_F(GameWorld, FindNavPathOnAMeshTheTestBuilt) {
  const std::vector<uint8_t> blob = FloorBlob();
  // Stays at 1 although 'floor' is loaded twice and 'nowhere' is searched: a loaded key is not
  // fetched again, and a path query does not load a missing map.
  int fetches = 0;
  made = gitest::MakeInstance(gitest::EntryModules(), false, false, [&](std::string key) {
    ++fetches;
    return key == "floor" ? blob : std::vector<uint8_t>{};
  });
  // A path is a flat list of x, y, z values, so Count - 3 is the last point's x and Count - 1 its
  // z. The nearest-point query starts 3 above the floor, within its vertical extent of 5, and so
  // lands near y = 0.
  auto r = gitest::RunJs(*made.gi, R"(
    gi.LoadNavMap('floor');
    gi.LoadNavMap('floor');
    const path = gi.FindNavPath('floor', new GCore.FVector3(2, 0, 2), new GCore.FVector3(18, 0, 18));
    const b = gi.GetBounds('floor');
    const near = gi.GetNearest('floor', new GCore.FVector3(5, 3, 5), new GCore.FVector3(2, 5, 2));
    const none = gi.FindNavPath('nowhere', new GCore.FVector3(2, 0, 2), new GCore.FVector3(18, 0, 18));
    return [path.Count, path.get_Item(path.Count - 3), path.get_Item(path.Count - 1), b.get_Item(1).X,
            near.Y, none.Count];)");
  ASSERT_EQ(r.size(), 6u);
  const double count = r[0].As<double>();
  // Six values are two points, the least a path with separate start and end can have.
  EXPECT_GE(count, 6);
  EXPECT_EQ(static_cast<int64_t>(count) % 3, 0);
  const float endX = F64(r[1].As<int64_t>()).ToFloat(), endZ = F64(r[2].As<int64_t>()).ToFloat();
  EXPECT_NEAR(endX, 18.0f, 0.5f);
  EXPECT_NEAR(endZ, 18.0f, 0.5f);
  EXPECT_NEAR(F64(r[3].As<int64_t>()).ToFloat(), 20.0f, 0.5f);
  EXPECT_NEAR(F64(r[4].As<int64_t>()).ToFloat(), 0.0f, 0.5f);
  EXPECT_EQ(r[5].As<double>(), 0);
  EXPECT_EQ(fetches, 1);
  gitest::RunJs(*made.gi, "gi.UnLoadNavMap('floor');");
  EXPECT_FALSE(made.gi->NavMapLoaded("floor"));
}

TEST_F(GameWorld, BodiesRayCastAndCollisionEvents) {
  made = gitest::MakeInstance(gitest::EntryModules(R"(
    globalThis.hits = [];
    gi.GPCollisionDelegate = (type, self, other) => hits.push(type + ':' + self + ':' + other);)"));
  auto probe = gitest::RunJs(*made.gi, R"(
    try { gi.StartGamePlay('none'); return ['ok']; } catch (e) { return [String(e.message || e)]; })");
  // Just this message skips the test; after any other error the test goes on and its own
  // expectations decide.
  if (probe.at(0).ToString().find("native entry point missing") != std::string::npos) {
    GTEST_SKIP() << "the native library on this branch has no physics family yet";
  }
  // Both spheres have radius 1 and sit at the origin, so they overlap from the start. The ray
  // begins at z = 5, outside them, and heads towards the wall centred at z = 10. The updates come
  // before the ray cast and before hits is read, so that the collision delegate has had a chance
  // to run.
  auto r = gitest::RunJs(*made.gi, R"(
    const one = 1n << 32n;
    const a = gi.C_CreateUnit(0), b = gi.C_CreateUnit(0), wall = gi.C_CreateUnit(0);
    gi.C_SetPosition(a, new GCore.FVector3(0, 0, 0));
    gi.C_SetPosition(b, new GCore.FVector3(0, 0, 0));
    gi.C_SetPosition(wall, new GCore.FVector3(0, 0, 10));
    gi.C_AddSphereCollider(a, one, true, false, one, 0, 0n, false);
    gi.C_AddSphereCollider(b, one, true, false, one, 0, 0n, false);
    gi.C_AddBoxCollider(wall, new GCore.FVector3(5, 5, 1), false, true, 0n, 0, 0n, false);
    for (let i = 0; i < 3; i++) gi.UpdateGamePlay();
    const hit = gi.C_PhyRaycast(0, new GCore.FVector3(0, 0, 5), new GCore.FVector3(0, 0, 1), 100n << 32n);
    return [Number(hit.enttId), wall, hits.length];)");
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].As<double>(), r[1].As<double>()) << "the ray from z=5 along +z meets the wall";
  EXPECT_GE(r[2].As<double>(), 1) << "the two overlapping spheres report a collision";
}

}  // namespace
