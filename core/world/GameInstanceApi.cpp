// The scripts' gameplay calls of GameInstance: thin calls into the native world on GameWorld,
// with the host-side rules of each (scratch arrays, result conversions, checked blobs).
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "core/world/GameInstance.h"
#include "core/world/NativeDll.h"

namespace GCore {

namespace {

// Native calls take yes/no arguments as 0 or 1. In the other direction the bool wrappers here
// compare the native result with exactly 1, so any other value reads as false.
int32_t Flag(bool b) { return b ? 1 : 0; }

// Copies with memcpy because the offset need not be aligned for T: the 64-bit values of a mesh
// blob start at byte 4. There is no bounds check here, so the caller must first have shown that
// offset + sizeof(T) fits in the blob.
template <class T> T ReadLe(const std::vector<uint8_t>& blob, std::size_t offset) {
  T v{};
  std::memcpy(&v, blob.data() + offset, sizeof(T));  // the host is little-endian, as the blob
  return v;
}

// Runs ahead of every keyed lookup, so an empty key raises std::invalid_argument instead of
// looking like a map that was not loaded.
void RequireKey(const std::string& key) {
  if (key.empty()) throw std::invalid_argument("navigation map key must not be empty");
}

}  // namespace

// ---- Entities and components ----

uint32_t GameInstance::C_CreateUnit(int32_t dep) { return NativeDll::entt_create_unit(GameWorld, dep); }

int64_t GameInstance::C_EnttNum() { return static_cast<int64_t>(NativeDll::entt_num(GameWorld)); }

bool GameInstance::C_EnttValid(uint32_t e) { return NativeDll::entt_isvalid(GameWorld, e) == 1; }

// The ids come back through the scratch mTempInt as a list ended by 0, and are copied out so that
// a later call cannot change the result. Scratch contents 7, 9, 0 give the children {7, 9}; a
// completely full scratch has no 0 and ends the loop by its size.
std::vector<uint32_t> GameInstance::C_GetChildren(uint32_t selfe) {
  std::vector<uint32_t> children;
  // Without this, ids left from an earlier call could follow the new ones and be taken for
  // children, since only a 0 marks the end.
  std::fill(mTempInt.begin(), mTempInt.end(), 0u);
  NativeDll::entt_get_children(GameWorld, selfe, mTempInt);
  for (uint32_t& slot : mTempInt) {
    if (slot == 0) break;
    children.push_back(slot);
    slot = 0;
  }
  return children;
}

void GameInstance::C_AddOrReplaceCom(uint32_t e, int32_t cpid) { NativeDll::entt_replace_com(GameWorld, e, cpid); }
void GameInstance::C_RemoveCom(uint32_t e, int32_t cpid) { NativeDll::entt_remove_com(GameWorld, e, cpid); }
bool GameInstance::C_HasCom(uint32_t e, int32_t cpid) { return NativeDll::entt_has_com(GameWorld, e, cpid) == 1; }

// ---- Transform and motion ----

void GameInstance::C_SetPosition(uint32_t e, FVector3 v) { NativeDll::entt_set_pos(GameWorld, e, v); }
FVector3 GameInstance::C_GetPosition(uint32_t e) {
  // The vector getters receive their result through a reference parameter, so a native call that
  // writes nothing leaves the default-constructed value to be returned.
  FVector3 out;
  NativeDll::entt_get_pos(GameWorld, e, out);
  return out;
}
void GameInstance::C_SetRotation(uint32_t e, FVector4 v) { NativeDll::entt_set_rotation(GameWorld, e, v); }
FVector4 GameInstance::C_GetRotation(uint32_t e) {
  FVector4 out;
  NativeDll::entt_get_rotation(GameWorld, e, out);
  return out;
}
void GameInstance::C_SetForward(uint32_t e, FVector3 v) { NativeDll::entt_set_forward(GameWorld, e, v); }
FVector3 GameInstance::C_GetForward(uint32_t e) {
  FVector3 out;
  NativeDll::entt_get_forward(GameWorld, e, out);
  return out;
}
FVector3 GameInstance::C_GetVelocity(uint32_t e) {
  FVector3 out;
  NativeDll::entt_get_velocity(GameWorld, e, out);
  return out;
}
FVector3 GameInstance::C_GetAgVelocity(uint32_t e) {
  FVector3 out;
  NativeDll::entt_get_agvelocity(GameWorld, e, out);
  return out;
}
void GameInstance::C_SetSpeed(uint32_t e, int64_t val) { NativeDll::entt_set_speed(GameWorld, e, val); }
int64_t GameInstance::C_GetSpeed(uint32_t e) {
  // Starts at 0 so that the result is defined even if the native call does not write it.
  int64_t out = 0;
  NativeDll::entt_get_speed(GameWorld, e, out);
  return out;
}
void GameInstance::C_SetAccelerate(uint32_t e, int64_t acc, int64_t maxspd, int64_t minspd) {
  NativeDll::entt_set_accelerate(GameWorld, e, acc, maxspd, minspd);
}
void GameInstance::C_NavigateTo(uint32_t e, FVector3 v) { NativeDll::entt_navigate_to(GameWorld, e, v); }

// ---- Physics bodies and forces ----

void GameInstance::C_AddBoxCollider(uint32_t e, FVector3 halfsize, bool isrigd, bool isstatic, int64_t mass,
                                    int32_t offsettp, int64_t offsetv, bool isghost) {
  // Box, capsule and sphere share this tail order: rigid and static flags, mass, offsets, ghost
  // flag. The mesh call orders them differently, and since integers convert silently a mix-up
  // would still compile.
  NativeDll::entt_add_boxphy(GameWorld, e, halfsize, Flag(isrigd), Flag(isstatic), mass, offsettp, offsetv,
                             Flag(isghost));
}
void GameInstance::C_AddCapsuleCollider(uint32_t e, int64_t radius, int64_t hel, bool isrigd, bool isstatic,
                                        int64_t mass, int32_t offsettp, int64_t offsetv, bool isghost) {
  NativeDll::entt_add_capsulephy(GameWorld, e, radius, hel, Flag(isrigd), Flag(isstatic), mass, offsettp, offsetv,
                                 Flag(isghost));
}
void GameInstance::C_AddSphereCollider(uint32_t e, int64_t radius, bool isrigd, bool isstatic, int64_t mass,
                                       int32_t offsettp, int64_t offsetv, bool isghost) {
  NativeDll::entt_add_spherephy(GameWorld, e, radius, Flag(isrigd), Flag(isstatic), mass, offsettp, offsetv,
                                Flag(isghost));
}

// Builds the collider from a blob laid out as an int32 count n, n int64 vertex values, an int32
// count m and m int32 indices. Each count is checked against the blob size before anything behind
// it is read. With n = 9 and m = 3 the values fill bytes 4 to 75, m sits at 76, the indices start
// at 80 and the blob needs 92 bytes.
void GameInstance::C_AddMeshCollider(const std::string& shapid, uint32_t e, int32_t offsettp, int64_t offsetv,
                                     bool isrigid, bool isstatic, int64_t mass, bool isghost) {
  if (!GetNavBufferFunc) throw std::runtime_error("no navigation blob getter for mesh collider " + shapid);
  const std::vector<uint8_t> blob = GetNavBufferFunc(shapid);
  // An empty blob ends up here too; four bytes are the least that can hold the first count.
  if (blob.size() < 4) throw std::runtime_error("mesh collider blob " + shapid + " is missing or too short");
  const int32_t n = ReadLe<int32_t>(blob, 0);
  // Must come before the cast below, which would turn a negative count into a huge size.
  if (n < 0) throw std::runtime_error("mesh collider blob " + shapid + " has a negative vertex value count");
  // Computed in size_t because the byte count can pass the int32 range: n = 300000000 already
  // needs 2400000000 bytes.
  const std::size_t afterValues = 4 + 8 * static_cast<std::size_t>(n);
  // The extra 4 covers the index count, which is read right after this check.
  if (blob.size() < afterValues + 4) throw std::runtime_error("mesh collider blob " + shapid + " is shorter than its counts");
  const int32_t m = ReadLe<int32_t>(blob, afterValues);
  if (m < 0) throw std::runtime_error("mesh collider blob " + shapid + " has a negative index count");
  // Only a blob that is too short is refused; extra bytes after the indices are ignored.
  if (blob.size() < afterValues + 4 + 4 * static_cast<std::size_t>(m)) {
    throw std::runtime_error("mesh collider blob " + shapid + " is shorter than its counts");
  }
  std::vector<int64_t> values(static_cast<std::size_t>(n));
  for (int32_t i = 0; i < n; ++i) values[static_cast<std::size_t>(i)] = ReadLe<int64_t>(blob, 4 + 8 * static_cast<std::size_t>(i));
  std::vector<int32_t> indices(static_cast<std::size_t>(m));
  for (int32_t j = 0; j < m; ++j) {
    indices[static_cast<std::size_t>(j)] = ReadLe<int32_t>(blob, afterValues + 4 + 4 * static_cast<std::size_t>(j));
  }
  // The native side takes vertices and triangles, not single numbers, hence the division by three:
  // 9 values and 3 indices are passed as 3 and 1. Here the offsets come before the flags, and the
  // mass after them.
  NativeDll::entt_add_meshphy(GameWorld, e, values, n / 3, indices, m / 3, offsettp, offsetv, Flag(isrigid),
                              Flag(isstatic), mass, Flag(isghost));
}

void GameInstance::C_SetRigidbodyStatic(uint32_t e, bool isstatic) {
  // The native value runs opposite to Flag: static is 0 and non-static is 1, so Flag(isstatic)
  // would invert the meaning.
  NativeDll::entt_set_coltype(GameWorld, e, isstatic ? 0 : 1);
}
void GameInstance::C_SetColliderActive(uint32_t e, bool isactive) {
  NativeDll::entt_set_collider_active(GameWorld, e, Flag(isactive));
}
void GameInstance::C_FreezePhyRot(uint32_t e, bool x, bool y, bool z) {
  NativeDll::entt_freeze_bodyrot(GameWorld, e, Flag(x), Flag(y), Flag(z));
}
void GameInstance::C_SetPhyLayer(uint32_t e, int32_t layer) { NativeDll::entt_set_phylayer(GameWorld, e, layer); }
void GameInstance::C_IgnoreCollideEvt(int32_t dep, int32_t layera, int32_t layerb) {
  NativeDll::entt_ignore_collideevt(GameWorld, dep, layera, layerb);
}
void GameInstance::C_IgnorePhyCollision(uint32_t ea, uint32_t eb, bool ignore) {
  NativeDll::entt_ignore_collision(GameWorld, ea, eb, Flag(ignore));
}
void GameInstance::C_AddForce(uint32_t e, FVector3 force) { NativeDll::entt_add_force(GameWorld, e, force); }
void GameInstance::C_AddPointForce(uint32_t e, FVector3 force, FVector3 center) {
  NativeDll::entt_add_pointforce(GameWorld, e, force, center);
}
void GameInstance::C_AddImpulse(uint32_t e, FVector3 force) { NativeDll::entt_add_impulse(GameWorld, e, force); }
void GameInstance::C_AddPointImpulse(uint32_t e, FVector3 force, FVector3 center) {
  NativeDll::entt_add_pointimpulse(GameWorld, e, force, center);
}

// ---- Physics queries ----

PhyHitInfo GameInstance::C_PhyRaycast(int32_t dep, FVector3 origin, FVector3 dir, int64_t maxdist) {
  PhyHitInfo hit;
  // The caller learns the outcome only from the contents of hit; note that it is passed ahead of
  // maxdist.
  NativeDll::entt_phy_raycast(GameWorld, dep, origin, dir, hit, maxdist);
  return hit;
}

// Returns the instance's shared hit array itself, not a copy. The next C_PhyRaycastAll or
// C_DoPhyTest overwrites it, so a caller must use or copy the hits before querying again, and
// should go by num, not by the array length.
std::shared_ptr<PhyHitInfoArray> GameInstance::C_PhyRaycastAll(int32_t dep, FVector3 origin, FVector3 dir,
                                                               int64_t maxdist, int32_t& num) {
  // Resets all entries so that none of an earlier query's hits remain behind the new ones.
  std::fill(tempHitInfos->begin(), tempHitInfos->end(), PhyHitInfo{});
  num = NativeDll::entt_phy_raycastall(GameWorld, dep, origin, dir, *tempHitInfos, maxdist);
  return tempHitInfos;
}

std::shared_ptr<PhyHitInfoArray> GameInstance::C_DoPhyTest(uint32_t e, int32_t& num) {
  // This is the same array that C_PhyRaycastAll hands out, so a result still held from there
  // changes here as well.
  std::fill(tempHitInfos->begin(), tempHitInfos->end(), PhyHitInfo{});
  num = NativeDll::entt_do_phytest(GameWorld, e, *tempHitInfos);
  return tempHitInfos;
}

// ---- World navigation and obstacles ----

std::vector<int64_t> GameInstance::C_FindPath(int32_t dep, FVector3 frompos, FVector3 topos) {
  std::vector<int64_t> values;
  // tempPath is shared with FindNavPath; both clear it first and return a copy, so an earlier
  // result stays intact.
  std::fill(tempPath.begin(), tempPath.end(), 0);
  // This count is in single int64 values, unlike FindNavPath, where the native call counts points.
  // A count of 6 copies 6 numbers.
  const int32_t count = NativeDll::entt_find_path(GameWorld, dep, frompos, topos, tempPath);
  // Has to precede the copy, which would otherwise run past the end of the scratch. A count of
  // zero or less gives an empty path.
  if (count > static_cast<int32_t>(tempPath.size())) throw std::out_of_range("path count exceeds the path scratch");
  if (count > 0) values.assign(tempPath.begin(), tempPath.begin() + count);
  return values;
}

FVector3 GameInstance::C_FindNearestPos(int32_t dep, FVector3 v, int64_t exty) {
  FVector3 out;
  // Only the Y extent is chosen per call; X and Z are used as they stand in sExt. Y keeps this
  // value after the call, so it has to be set before each search.
  NativeDll::sExt.Y = exty;
  NativeDll::entt_get_nearest_pos(GameWorld, dep, v, out, NativeDll::sExt);
  return out;
}

int64_t GameInstance::C_NavRaycast(int32_t dep, FVector3 frompos, FVector3 endpos) {
  // Stays 0 when the native call writes no distance.
  int64_t outd = 0;
  NativeDll::entt_nav_raycast(GameWorld, dep, frompos, endpos, outd);
  return outd;
}

uint32_t GameInstance::C_AddTempObstacle(int32_t dep, FVector3 pos, int64_t radius, int64_t hel, int32_t updatetimes) {
  return NativeDll::entt_add_obstacle(GameWorld, dep, pos, radius, hel, updatetimes);
}
void GameInstance::C_RemoveTempObstacle(int32_t dep, uint32_t id, int32_t updatetimes) {
  NativeDll::entt_remove_obstacle(GameWorld, dep, id, updatetimes);
}

// ---- Crowd ----

void GameInstance::C_AddCrowd(uint32_t e, int32_t group, int64_t maxspd, int64_t radius, int64_t hel, int64_t axacc,
                              int32_t quality) {
  NativeDll::entt_add_crowd(GameWorld, e, group, maxspd, radius, hel, axacc, quality);
}
void GameInstance::C_ResetCrowd(uint32_t e) { NativeDll::entt_reset_crowd(GameWorld, e); }
int32_t GameInstance::C_GetCrowdState(uint32_t e) { return NativeDll::entt_get_crowd_state(GameWorld, e); }
int32_t GameInstance::C_GetCrowdTargetState(uint32_t e) {
  return NativeDll::entt_get_crowd_target_state(GameWorld, e);
}

// ---- Action planner ----

void GameInstance::C_AddAction(uint32_t e, uint32_t pe, uint64_t condiction, uint64_t effect, int32_t actionid,
                               int32_t cost) {
  NativeDll::entt_addaction(GameWorld, e, pe, condiction, effect, actionid, cost);
}
void GameInstance::C_SetActionCost(uint32_t pe, uint32_t ae, int32_t cost) {
  // The argument order differs from C_AddAction: here pe comes first, there it follows e. Both are
  // plain uint32_t, so the compiler will not catch a swap.
  NativeDll::entt_set_actioncost(GameWorld, pe, ae, cost);
}
void GameInstance::C_SetWorldSt(uint32_t e, uint64_t v) { NativeDll::entt_set_worldstate(GameWorld, e, v); }
void GameInstance::C_SetAIGoal(uint32_t e, uint64_t v, bool rmiffail, bool rmifsucc) {
  NativeDll::entt_setgoal(GameWorld, e, v, Flag(rmiffail), Flag(rmifsucc));
}
void GameInstance::C_SetActionBlacklist(uint32_t e, int32_t actionid, bool inblack) {
  NativeDll::entt_setblacklst(GameWorld, e, actionid, Flag(inblack));
}
void GameInstance::C_SetActionState(uint32_t e, int32_t v) { NativeDll::entt_set_actionstate(GameWorld, e, v); }

// ---- Random numbers ----

void GameInstance::C_InitRandom(int32_t seed) { NativeDll::initRandom(GameWorld, seed); }
int32_t GameInstance::C_RandomInt(int32_t a, int32_t b) {
  // Orders the bounds, so scripts may give them either way round: (10, 3) is passed on as 3 and
  // 10.
  return NativeDll::randomInt(GameWorld, std::min(a, b), std::max(a, b));
}

// ---- Q32.32 maths ----

int64_t GameInstance::C_Mul(int64_t a, int64_t b) { return NativeDll::f_mul(a, b); }
int64_t GameInstance::C_Div(int64_t a, int64_t b) { return NativeDll::f_div(a, b); }
int64_t GameInstance::C_Mod(int64_t a, int64_t b) { return NativeDll::f_mod(a, b); }
int64_t GameInstance::C_Sin(int64_t a) { return NativeDll::f_sin(a); }
int64_t GameInstance::C_Cos(int64_t a) { return NativeDll::f_cos(a); }
int64_t GameInstance::C_Acos(int64_t a) { return NativeDll::f_acos(a); }
int64_t GameInstance::C_Tan(int64_t a) { return NativeDll::f_tan(a); }
int64_t GameInstance::C_ATan(int64_t a) { return NativeDll::f_atan(a); }
int64_t GameInstance::C_ATan2(int64_t a, int64_t b) { return NativeDll::f_atan2(a, b); }
int64_t GameInstance::C_Sqrt(int64_t a) { return NativeDll::f_sqrt(a); }
int64_t GameInstance::C_Pow(int64_t a, int64_t b) { return NativeDll::f_pow(a, b); }
int64_t GameInstance::C_Log(int64_t a) { return NativeDll::f_log(a); }

// ---- Navigation meshes by key ----

void* GameInstance::MeshOf(const std::string& key) const {
  RequireKey(key);
  auto it = mLoadedNavMaps.find(key);
  return it == mLoadedNavMaps.end() ? nullptr : it->second;
}

void GameInstance::LoadNavMap(const std::string& key) {
  RequireKey(key);
  // Loading a key again does nothing and is not counted, so a single UnLoadNavMap releases the
  // mesh however often it was loaded.
  if (mLoadedNavMaps.count(key) > 0) return;
  if (!GetNavBufferFunc) throw std::runtime_error("no navigation blob getter for navigation map " + key);
  const std::vector<uint8_t> blob = GetNavBufferFunc(key);
  if (blob.empty()) throw std::runtime_error("navigation map " + key + " has no blob");
  void* mesh = NativeDll::load(blob);
  if (mesh == nullptr) {
    std::string why;
    // Fetching the reason may itself throw; that is swallowed so the caller still gets the load
    // failure, just without the detail.
    try {
      why = NativeDll::lastError();
    } catch (const std::exception&) {
    }
    throw std::runtime_error("navigation map " + key + " could not be loaded" + (why.empty() ? "" : ": " + why));
  }
  // Reached only with a non-null mesh, which lets MeshOf use null for "not loaded".
  mLoadedNavMaps.emplace(key, mesh);
}

void GameInstance::UnLoadNavMap(const std::string& key) {
  RequireKey(key);
  auto it = mLoadedNavMaps.find(key);
  if (it == mLoadedNavMaps.end()) return;
  void* mesh = it->second;
  // The entry goes before the mesh is disposed, so no lookup can find a dead pointer. The pointer
  // is copied out first because erasing invalidates the iterator.
  mLoadedNavMaps.erase(it);
  NativeDll::dispose(mesh);
}

FVector3 GameInstance::GetNearest(const std::string& key, FVector3 frompos, FVector3 ext) {
  FVector3 out;
  if (void* mesh = MeshOf(key)) NativeDll::getNearestPos(mesh, frompos, out, ext);
  return out;
}

int64_t GameInstance::NavRaycast(const std::string& key, FVector3 frompos, FVector3 topos) {
  int64_t d = 0;
  void* mesh = MeshOf(key);
  if (mesh == nullptr) return 0;
  const uint32_t status = NativeDll::doRaycast(mesh, frompos, topos, d);
  // The status must match this value exactly; one with further bits set, such as 0x40000001, also
  // gives 0. A result of 0 therefore does not tell an unloaded map or another status from a real
  // zero distance.
  return status == 0x40000000u ? d : 0;
}

std::shared_ptr<FVector3Array> GameInstance::GetBounds(const std::string& key) {
  // A new two-element array for each call, so callers may keep it. For an unloaded key both
  // elements stay as constructed.
  auto bounds = std::make_shared<FVector3Array>(2);
  if (void* mesh = MeshOf(key)) NativeDll::getBounds(mesh, (*bounds)[0], (*bounds)[1]);
  return bounds;
}

std::vector<int64_t> GameInstance::FindNavPath(const std::string& key, FVector3 frompos, FVector3 topos) {
  std::vector<int64_t> values;
  void* mesh = MeshOf(key);
  if (mesh == nullptr) return values;
  std::fill(tempPath.begin(), tempPath.end(), 0);
  const int32_t points = NativeDll::findStraightPath(mesh, frompos, topos, tempPath);
  if (points <= 0) return values;
  // Each point takes three values: 2 points make 6 numbers in the result. The size check below
  // must come before the copy.
  const std::size_t count = 3 * static_cast<std::size_t>(points);
  if (count > tempPath.size()) throw std::out_of_range("path point count exceeds the path scratch");
  values.assign(tempPath.begin(), tempPath.begin() + static_cast<std::ptrdiff_t>(count));
  return values;
}

// Without a getter this returns an empty string, whereas the navigation loaders throw when theirs
// is unset.
std::string GameInstance::GetNpcJson(const std::string& n) { return GetNpcFunc ? GetNpcFunc(n) : std::string(); }

}  // namespace GCore
