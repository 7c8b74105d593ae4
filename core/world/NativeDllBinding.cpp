// Script binding of NativeDll: every entry point under its own name. Handles cross as BigInts
// (NativeHandle.h); Q32.32 scalars and records declared by reference take the script's holder
// ({ value }), read before the call and written back after it.
//
// What scripts cannot hand the library directly is adapted here, never passed raw:
//  - arrays: scripts pass arrays or host lists; outputs are host lists (List_UInt32,
//    List_Int64, List_Byte, the hit array) that the library fills in place, within their length;
//  - callbacks: scripts pass functions; the library gets one of the host's trampolines, with
//    user data naming a host record of the script function and the script's own user data;
//  - addresses the world keeps (step lengths, system buffers): host cells that live as long as
//    the process, never a holder's temporary.
// A script error inside a callback is raised once the native call has returned.
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "core/script/Bind.h"
#include "core/world/GameInstance.h"
#include "core/world/NativeCallbackError.h"
#include "core/world/NativeDll.h"
#include "core/world/NativeHandle.h"
#include "core/world/NativeDllBinding.h"
#include "core/world/RuntimeSystem.h"
#include "foundation/ObjectHandle.h"

namespace GCore {

namespace {

using script::ScriptRef;
// Gives an untyped ScriptRef a C++ signature. The trampolines below build one on the spot for each
// call, so the records store plain ScriptRefs and the argument types stand next to the call that
// uses them.
template <class Sig> using ScriptFn = script::ScriptFunction<Sig>;
using U32List = std::shared_ptr<std::vector<uint32_t>>;
using I64List = std::shared_ptr<std::vector<int64_t>>;
using ByteList = std::shared_ptr<std::vector<uint8_t>>;

// Views the list's own storage without a copy, so what the library writes shows up in the script's
// list. The span's length is the list's size, not its reserved capacity: a script must size the
// list beforehand, and an empty list offers no room. The list must not be resized while the span
// is in use.
template <class T> std::span<T> Out(const std::shared_ptr<std::vector<T>>& list) {
  if (!list) throw std::invalid_argument("output array must not be null");
  return {list->data(), list->size()};
}

// The world's callbacks given by a script, kept with the step lengths the world reads.
struct WorldCallbacks {
  // The script's own value, handed back to its two functions. It is not the user data the library
  // holds, which is the handle of this whole record.
  void* userdata = nullptr;
  // The world gets the address of this field and of phyStep, so the record must neither move nor
  // die while the world runs. The value is raw Q32.32: a step of 0.5 is stored as 2147483648.
  int64_t logicStep = 0;
  int64_t phyStep = 0;
  ScriptRef onCollide;
  ScriptRef onRunAction;
};

// The native side hands back the handle made in entt_create_world. The trampoline turns it into
// the record again, swaps in the script's user data and calls the script function. Guard surrounds
// all of it, lookup included, because an exception must not unwind through the library's frames;
// the error waits for RethrowPending.
void WorldOnCollide(void* ud, int32_t type, uint32_t self, uint32_t other) {
  NativeCallbacks::Guard([&] {
    auto cb = CoreExtensions::toInst<WorldCallbacks>(ud);
    if (cb && cb->onCollide.Alive()) ScriptFn<void(void*, int32_t, uint32_t, uint32_t)>{cb->onCollide}(cb->userdata, type, self, other);
  });
}
// Same path as WorldOnCollide for the other world callback. A missing record or a script function
// that is no longer alive makes the event a silent no-op, not an error.
void WorldOnRunAction(void* ud, uint32_t id, uint32_t pre, uint32_t next, int32_t type) {
  NativeCallbacks::Guard([&] {
    auto cb = CoreExtensions::toInst<WorldCallbacks>(ud);
    if (cb && cb->onRunAction.Alive()) {
      ScriptFn<void(void*, uint32_t, uint32_t, uint32_t, int32_t)>{cb->onRunAction}(cb->userdata, id, pre, next, type);
    }
  });
}

// A system registered or collected by a script: the world writes into `buffer`; before each
// run the ids are copied into the script's list, which the script may resize freely.
struct ScriptSystem {
  // Both id arrays are padded to exactly 10 entries by MakeSystem, with 0 marking an empty slot.
  std::vector<int32_t> tpids;
  std::vector<int32_t> excludeids;
  // For a registered system the world keeps this vector's address, so it must not be resized or
  // reassigned after registration. Its size is the capacity the library was told.
  std::vector<uint32_t> buffer;
  // The script's list, which may be null. It is kept apart from buffer so that growing or
  // shrinking it in script code never moves memory the library writes to.
  U32List entities;
  ScriptRef cb;
  void* userdata = nullptr;
};

// Shared by registered systems and one-off collections. It has no guard of its own, so it must be
// called from inside NativeCallbacks::Guard, as SystemRun and CollectRun do.
void RunScriptSystem(ScriptSystem* s, uint32_t num) {
    // Caps the copy at what the buffer holds. With a buffer of 1024 and num of 1500, 1024 ids are
    // copied; with num of 3, just the first 3, leaving out older ids further back in the buffer.
    const std::size_t n = std::min<std::size_t>(num, s->buffer.size());
    // assign also sets the list's length, so after a run the list holds this run's ids and nothing
    // from the run before. A null list skips the copy, and the callback still gets the count.
    if (s->entities) s->entities->assign(s->buffer.begin(), s->buffer.begin() + static_cast<std::ptrdiff_t>(n));
    if (s->cb.Alive()) ScriptFn<void(void*, uint32_t)>{s->cb}(s->userdata, num);
}

// Registered systems: user data is an object handle (the world calls back for its whole life).
void SystemRun(void* ud, uint32_t num) {
  // The user data is an object handle here, so it goes through toInst. The local s holds the
  // record while the script function runs.
  NativeCallbacks::Guard([&] {
    if (auto s = CoreExtensions::toInst<ScriptSystem>(ud)) RunScriptSystem(s.get(), num);
  });
}

// One collection: the record lives on the caller's stack for the call, the only time the
// library hands its user data back.
void CollectRun(void* ud, uint32_t num) {
  // The user data is a plain ScriptSystem pointer here, not a handle. SystemRun and CollectRun are
  // therefore not interchangeable: each must be paired with the kind of user data its registration
  // passes.
  NativeCallbacks::Guard([&] { RunScriptSystem(static_cast<ScriptSystem*>(ud), num); });
}

// Builds the record for both entt_add_system and entt_collect: checks and pads the id lists, sizes
// the native buffer, then takes over the script's list and function. It makes no native call, so a
// rejected argument leaves the world untouched.
std::shared_ptr<ScriptSystem> MakeSystem(const std::vector<int32_t>& tpids, const std::vector<int32_t>& excludeids,
                                         U32List entities, ScriptRef cb, void* ud) {
  // This test has to come before the resizes below: resize would cut a list of 12 ids down to 10
  // and quietly change which entities match.
  if (tpids.size() > NX_SYSTEM_MAX_IDS || excludeids.size() > NX_SYSTEM_MAX_IDS) {
    throw std::invalid_argument("a system takes at most 10 type ids and 10 exclude ids");
  }
  auto s = std::make_shared<ScriptSystem>();
  s->tpids = tpids;
  // Fills the unused slots with 0. For example {3, 7} becomes 3, 7 and eight zeros.
  s->tpids.resize(NX_SYSTEM_MAX_IDS, 0);
  s->excludeids = excludeids;
  s->excludeids.resize(NX_SYSTEM_MAX_IDS, 0);
  // The capacity is taken from the list's length at registration: 64 elements give room for 64
  // ids, while a null or empty list gives 1024. It must be read before entities is moved from on
  // the next line, and it stays fixed whatever the script does to its list later.
  s->buffer.assign(entities && !entities->empty() ? entities->size() : 1024, 0);
  s->entities = std::move(entities);
  s->cb = std::move(cb);
  s->userdata = ud;
  return s;
}

// The script function and user data behind one ett_phy_debug call, reached by DebugLine through an
// object handle.
struct DebugLines {
  ScriptRef cb;
  void* userdata = nullptr;
};
// Coordinates arrive as plain floats, not as the Q32.32 values used elsewhere in this interface,
// and go to the script unconverted and in the same order.
void DebugLine(void* ud, float fx, float fy, float fz, float tx, float ty, float tz) {
  NativeCallbacks::Guard([&] {
    auto d = CoreExtensions::toInst<DebugLines>(ud);
    if (d && d->cb.Alive()) ScriptFn<void(void*, float, float, float, float, float, float)>{d->cb}(d->userdata, fx, fy, fz, tx, ty, tz);
  });
}

// The script function and user data behind an SQLite update hook. The connection may call it long
// after SQLUpdateHook has returned, so it lives behind a handle and not on the stack.
struct SqlHook {
  ScriptRef cb;
  void* userdata = nullptr;
};
// Runs while SQLite is in the middle of changing a row, inside a statement the script started. An
// error from the script function therefore waits in Guard until the write call has returned.
void SqlUpdate(void* ud, int32_t func, const char* db, const char* table, int64_t rowid) {
  NativeCallbacks::Guard([&] {
    auto h = CoreExtensions::toInst<SqlHook>(ud);
    if (h && h->cb.Alive()) {
      // The texts are copied into std::string, so the script never holds the library's pointers. A
      // null name becomes an empty text, because building a std::string from a null pointer is
      // undefined behaviour.
      ScriptFn<void(void*, int32_t, std::string, std::string, int64_t)>{h->cb}(h->userdata, func, db ? db : "",
                                                                                table ? table : "", rowid);
    }
  });
}

// The native call is written as the argument, so it has fully returned before RethrowPending runs.
// If a callback error is pending, it is thrown in place of the result: the script loses the
// status, but what the library did stays done.
template <class R> R Rethrowing(R r) {
  NativeCallbacks::RethrowPending();
  return r;
}

// A script's null text is a null pointer for the library; a text the library would cut at a
// U+0000 fails the call instead.
const char* TextOrNull(const std::optional<std::string>& s, const char* parameter) {
  // Null and empty differ: no value gives a null pointer, while an empty text gives a pointer to
  // an empty string. The text itself is not copied here, so the caller's optional must outlive the
  // native call.
  return s ? NativeDll::CText(*s, parameter) : nullptr;
}

}  // namespace

// Entry points whose arguments the script layer converts by itself are bound as plain member
// pointers. A lambda stands where something must be adapted: arrays, script functions, nullable
// texts, a pending callback error or follow-up work in the host. A new entry point that can
// trigger script callbacks during its call needs Rethrowing, or the script's error would not be
// raised by that call.
void BindNativeDll(script::Class<NativeDll>& c) {
  using N = NativeDll;
  // One value for the whole process: a script that changes it changes the default search extents
  // for every other user of sExt too.
  c.Field("sExt", &NativeDll::sExt);
  // World lifecycle and seeded random.
  c.Method("entt_create_world",
           [](int32_t ndep, void* userdata, int64_t& logicStep, int64_t& phyStep, ScriptRef onCollide,
              ScriptRef onRunAction) {
             // The references logicStep and phyStep point at temporaries of the script's holders,
             // which end with this call, so the values are copied into a heap record whose address
             // stays valid.
             auto cb = std::make_shared<WorldCallbacks>();
             cb->userdata = userdata;
             cb->logicStep = logicStep;
             cb->phyStep = phyStep;
             cb->onCollide = std::move(onCollide);
             cb->onRunAction = std::move(onRunAction);
             WorldCallbacks* raw = cb.get();
             void* handle = CoreExtensions::toPtr(cb);  // lives as long as the world may call it
             // The world receives references to the record's own step fields, not to the
             // parameters. As a result, anything the library writes to the steps stays in the
             // record and does not reach the script's holders.
             return NativeDll::entt_create_world(ndep, handle, raw->logicStep, raw->phyStep, &WorldOnCollide,
                                                 &WorldOnRunAction);
           })
      .Method("entt_create_phyworlds", &N::entt_create_phyworlds)
      .Method("entt_build_nav", [](void* world, std::vector<uint8_t> blob) { return N::entt_build_nav(world, blob); })
      .Method("entt_update", [](void* world) { return Rethrowing(N::entt_update(world)); })
      .Method("entt_clean", [](void* world) {
        // The native clean runs first, since the host may be told a world is gone only once the
        // library has finished with it. WorldCleaned is then called whatever status came back, and
        // the script still gets that status.
        const int32_t r = N::entt_clean(world);
        RuntimeSystem::WorldCleaned(world);
        return r;
      })
      .Method("initRandom", &N::initRandom)
      .Method("randomInt", &N::randomInt);
  // Entities, components and systems.
  c.Method("entt_create_unit", &N::entt_create_unit)
      .Method("entt_num", &N::entt_num)
      .Method("entt_isvalid", &N::entt_isvalid)
      .Method("entt_get_children", [](void* world, uint32_t e, U32List out) { return N::entt_get_children(world, e, Out(out)); })
      .Method("entt_replace_com", &N::entt_replace_com)
      .Method("entt_remove_com", &N::entt_remove_com)
      .Method("entt_has_com", &N::entt_has_com)
      .Method("entt_add_system",
              [](void* world, std::vector<int32_t> tpids, std::vector<int32_t> excludeids, U32List entities,
                 ScriptRef cb, void* userdata) {
                auto s = MakeSystem(tpids, excludeids, std::move(entities), std::move(cb), userdata);
                // The local shared pointer ends with this lambda. From then on the handle keeps
                // the record, and with it the buffer the world writes before each run.
                ScriptSystem* raw = s.get();
                void* handle = CoreExtensions::toPtr(s);  // the world keeps the buffer for its life
                return N::entt_add_system(world, raw->tpids, raw->excludeids, raw->buffer, &SystemRun, handle);
              })
      .Method("entt_destroy_unit", &N::entt_destroy_unit)
      .Method("entt_collect",
              [](void* world, std::vector<int32_t> tpids, std::vector<int32_t> excludeids, U32List entities,
                 ScriptRef cb, void* userdata) {
                // No handle is made: s keeps the record alive until the native call is over, which
                // is long enough because the callback only runs during that call. A script error
                // from it is raised here straight away.
                auto s = MakeSystem(tpids, excludeids, std::move(entities), std::move(cb), userdata);
                return Rethrowing(N::entt_collect(world, s->tpids, s->excludeids, s->buffer, &CollectRun, s.get()));
              });
  // Transform and motion.
  c.Method("entt_set_pos", &N::entt_set_pos)
      .Method("entt_get_pos", &N::entt_get_pos)
      .Method("entt_set_rotation", &N::entt_set_rotation)
      .Method("entt_get_rotation", &N::entt_get_rotation)
      .Method("entt_set_forward", &N::entt_set_forward)
      .Method("entt_get_forward", &N::entt_get_forward)
      .Method("entt_get_velocity", &N::entt_get_velocity)
      .Method("entt_get_agvelocity", &N::entt_get_agvelocity)
      .Method("entt_set_speed", &N::entt_set_speed)
      .Method("entt_get_speed", &N::entt_get_speed)
      .Method("entt_set_accelerate", &N::entt_set_accelerate)
      .Method("entt_navigate_to", &N::entt_navigate_to)
      .Method("entt_set_velocity", &N::entt_set_velocity)
      .Method("entt_set_agvelocity", &N::entt_set_agvelocity)
      .Method("entt_set_destination", &N::entt_set_destination)
      .Method("entt_set_localeuler", &N::entt_set_localeuler)
      .Method("entt_rot_bymove", &N::entt_rot_bymove);
  // Physics.
  c.Method("entt_add_boxphy", &N::entt_add_boxphy)
      .Method("entt_add_capsulephy", &N::entt_add_capsulephy)
      .Method("entt_add_spherephy", &N::entt_add_spherephy)
      .Method("entt_add_meshphy",
              [](void* world, uint32_t e, std::vector<int64_t> values, int32_t nvert, std::vector<int32_t> indices,
                 int32_t ntri, int32_t offsettp, int64_t& offsetv, int32_t isrigid, int32_t isstatic, int64_t& mass,
                 int32_t isghost) {
                // The two vectors are converted copies that die with this lambda, so the spans are
                // valid only during the call. The counts are checked against them first: nvert of
                // 4 needs at least 12 values, and 11 raise std::invalid_argument.
                return N::entt_add_meshphy(world, e, values, nvert, indices, ntri, offsettp, offsetv, isrigid, isstatic,
                                           mass, isghost);
              })
      .Method("entt_set_coltype", &N::entt_set_coltype)
      .Method("entt_set_collider_active", &N::entt_set_collider_active)
      .Method("entt_freeze_bodyrot", &N::entt_freeze_bodyrot)
      .Method("entt_set_phylayer", &N::entt_set_phylayer)
      .Method("entt_ignore_collideevt", &N::entt_ignore_collideevt)
      .Method("entt_ignore_collision", &N::entt_ignore_collision)
      .Method("entt_add_force", &N::entt_add_force)
      .Method("entt_add_pointforce", &N::entt_add_pointforce)
      .Method("entt_add_impulse", &N::entt_add_impulse)
      .Method("entt_add_pointimpulse", &N::entt_add_pointimpulse)
      .Method("entt_phy_raycast", &N::entt_phy_raycast)
      .Method("entt_phy_raycastall",
              [](void* world, int32_t dep, FVector3& origin, FVector3& dir, std::shared_ptr<PhyHitInfoArray> hits,
                 int64_t& maxdist) {
                // Checked before the dereference below. The array's length is the number of hits
                // the library may write, so the script decides the limit by the size it creates.
                if (!hits) throw std::invalid_argument("hit array must not be null");
                return N::entt_phy_raycastall(world, dep, origin, dir, *hits, maxdist);
              })
      .Method("entt_do_phytest",
              [](void* world, uint32_t e, std::shared_ptr<PhyHitInfoArray> hits) {
                if (!hits) throw std::invalid_argument("hit array must not be null");
                return N::entt_do_phytest(world, e, *hits);
              })
      .Method("entt_set_phy_friction", &N::entt_set_phy_friction)
      .Method("ett_phy_debug",
              [](void* world, int32_t dep, void* ud, ScriptRef cb) {
                // Unlike entt_collect, this wraps its record in a handle, because DebugLine looks
                // its user data up with toInst. The pending error is raised after the call, as
                // lines may be reported while it runs.
                auto d = std::make_shared<DebugLines>();
                d->cb = std::move(cb);
                d->userdata = ud;
                void* handle = CoreExtensions::toPtr(d);
                return Rethrowing(N::ett_phy_debug(world, dep, handle, &DebugLine));
              })
      .Method("ett_phy_debugunit", &N::ett_phy_debugunit)
      .Method("entt_set_masscenter", &N::entt_set_masscenter)
      .Method("entt_phy_active", &N::entt_phy_active)
      .Method("entt_phy_allowsleep", &N::entt_phy_allowsleep)
      .Method("entt_enable_gravity", &N::entt_enable_gravity)
      .Method("entt_freeze_bodypos", &N::entt_freeze_bodypos)
      .Method("entt_set_colideroffset", &N::entt_set_colideroffset);
  // World navigation and obstacles.
  c.Method("entt_find_path",
           [](void* world, int32_t dep, FVector3& frompos, FVector3& topos, I64List path) {
             // The list keeps its length whatever the path's size, so the script must go by the
             // returned value and not by the list's length.
             return N::entt_find_path(world, dep, frompos, topos, Out(path));
           })
      .Method("entt_get_nearest_pos", &N::entt_get_nearest_pos)
      .Method("entt_nav_raycast", &N::entt_nav_raycast)
      .Method("entt_add_obstacle", &N::entt_add_obstacle)
      .Method("entt_remove_obstacle", &N::entt_remove_obstacle)
      .Method("entt_get_bounds", &N::entt_get_bounds);
  // Crowd.
  c.Method("entt_add_crowd", &N::entt_add_crowd)
      .Method("entt_reset_crowd", &N::entt_reset_crowd)
      .Method("entt_get_crowd_state", &N::entt_get_crowd_state)
      .Method("entt_get_crowd_target_state", &N::entt_get_crowd_target_state);
  // Planner.
  c.Method("entt_addaction", &N::entt_addaction)
      .Method("entt_set_actioncost", &N::entt_set_actioncost)
      .Method("entt_set_worldstate", &N::entt_set_worldstate)
      .Method("entt_setgoal", &N::entt_setgoal)
      .Method("entt_setblacklst", &N::entt_setblacklst)
      .Method("entt_set_actionstate", &N::entt_set_actionstate);
  // Stand-alone navigation meshes.
  c.Method("build",
           [](std::vector<F64> vertis, int32_t nvert, std::vector<int32_t> tris, int32_t ntri, NavBuildSetting& setting) {
             // The counts are separate from the arrays and may be smaller but not larger: ntri of
             // 2 needs at least 6 entries in tris. NavBuildSetting goes by reference and may be
             // written by the library.
             return N::build(vertis, nvert, tris, ntri, setting);
           })
      .Method("buildSimple",
              [](std::vector<F64> vertis, int32_t nvert, std::vector<int32_t> tris, int32_t ntri, int64_t& radius,
                 int64_t& hel, int64_t& tilesize, int64_t& cellsize) {
                // Same array rules as build, with four separate Q32.32 scalars in place of the
                // setting record.
                return N::buildSimple(vertis, nvert, tris, ntri, radius, hel, tilesize, cellsize);
              })
      .Method("dump",
              [](void* mesh, ByteList buffer) {
                // Out rejects a null list before the fill touches it.
                auto out = Out(buffer);
                // Clears the whole buffer first, so bytes the library does not write read as 0 and
                // not as leftovers from an earlier dump into the same list.
                std::fill(out.begin(), out.end(), uint8_t{0});
                return N::dump(mesh, out);
              })
      .Method("load", [](std::vector<uint8_t> blob) { return N::load(blob); })
      .Method("dispose", &N::dispose)
      .Method("getNearestPos", &N::getNearestPos)
      .Method("doRaycast", &N::doRaycast)
      .Method("getBounds", &N::getBounds)
      .Method("findStraightPath", [](void* mesh, FVector3& frompos, FVector3& topos, I64List path) {
        // The list is not cleared beforehand, unlike in dump: slots the library leaves alone keep
        // their old values.
        return N::findStraightPath(mesh, frompos, topos, Out(path));
      });
  // Q32.32 maths.
  c.Method("f_mul", &N::f_mul)
      .Method("f_div", &N::f_div)
      .Method("f_mod", &N::f_mod)
      .Method("f_sin", &N::f_sin)
      .Method("f_cos", &N::f_cos)
      .Method("f_acos", &N::f_acos)
      .Method("f_tan", &N::f_tan)
      .Method("f_atan", &N::f_atan)
      .Method("f_atan2", &N::f_atan2)
      .Method("f_sqrt", &N::f_sqrt)
      .Method("f_pow", &N::f_pow)
      .Method("f_log", &N::f_log);
  // SQLite.
  c.Method("OpenSqlite",
           [](const std::optional<std::string>& path, int32_t readOnly, std::vector<uint8_t> key, int32_t keylen) {
             // keylen is checked against the key array before the library is called, so a keylen
             // of 16 with an 8-byte array raises std::invalid_argument. A null path reaches the
             // library as a null pointer.
             return N::OpenSqlite(TextOrNull(path, "path"), readOnly, key, keylen);
           })
      .Method("GetSQLConnCode", &N::GetSQLConnCode)
      .Method("SQLReader", &N::SQLReader)
      .Method("SQLWriter", &N::SQLWriter)
      .Method("SQLRekey", [](void* conn, std::vector<uint8_t> key, int32_t keylen) { return N::SQLRekey(conn, key, keylen); })
      .Method("SQLQuery", [](void* reader, std::vector<uint8_t> bytes, int32_t count) { N::SQLQuery(reader, bytes, count); })
      .Method("SQLRead", &N::SQLRead)
      .Method("ReadDouble", &N::ReadDouble)
      .Method("ReadInt32", &N::ReadInt32)
      .Method("ReadInt64", &N::ReadInt64)
      .Method("ReadText", &N::ReadText)
      .Method("GetFieldCount", &N::GetFieldCount)
      .Method("GetFieldName", &N::GetFieldName)
      .Method("NoQuery", [](void* writer, std::vector<uint8_t> bytes, int32_t count) {
        // A write can fire the update hook, so a script error from SqlUpdate may be pending here.
        // It is raised in place of the status, after the statement has already run.
        return Rethrowing(N::NoQuery(writer, bytes, count));
      })
      .Method("Transication", [](void* writer, std::vector<uint8_t> bytes, int32_t count) {
        // Needs the same rethrow as NoQuery, since the statements it runs can change rows and fire
        // the hook as well.
        return Rethrowing(N::Transication(writer, bytes, count));
      })
      .Method("SQLCommit", [](void* writer) { return Rethrowing(N::SQLCommit(writer)); })
      .Method("SQLRollback", &N::SQLRollback)
      .Method("GetReadCode", &N::GetReadCode)
      .Method("GetReadError", &N::GetReadError)
      .Method("GetWriteCode", &N::GetWriteCode)
      .Method("GetWriteError", &N::GetWriteError)
      .Method("SQLClose", &N::SQLClose)
      .Method("SQLUpdateHook", [](void* conn, ScriptRef hook, void* userdata) {
        auto h = std::make_shared<SqlHook>();
        h->cb = std::move(hook);
        h->userdata = userdata;
        // The library always gets the SqlUpdate trampoline, whatever hook the script passed; the
        // Alive test there decides at each event whether a function is called. No rethrow is
        // needed, because errors surface from the later write calls that fire the hook.
        N::SQLUpdateHook(conn, &SqlUpdate, CoreExtensions::toPtr(h));
      });
  // PostgreSQL.
  c.Method("OpenPGSQL", [](const std::optional<std::string>& info) { return N::OpenPGSQL(TextOrNull(info, "info")); })
      .Method("GetPGCode", &N::GetPGCode)
      .Method("PGQuery", [](void* conn, const std::optional<std::string>& sql) { N::PGQuery(conn, TextOrNull(sql, "sql")); })
      .Method("PGRead", &N::PGRead)
      .Method("PGReadDouble", &N::PGReadDouble)
      .Method("PGReadInt32", &N::PGReadInt32)
      .Method("PGReadInt64", &N::PGReadInt64)
      .Method("PGReadText", &N::PGReadText)
      .Method("GetPGFieldCount", &N::GetPGFieldCount)
      .Method("GetPGFieldName", &N::GetPGFieldName)
      .Method("PGNoQuery", [](void* conn, const std::optional<std::string>& sql) { return N::PGNoQuery(conn, TextOrNull(sql, "sql")); })
      .Method("PGTransication", [](void* conn, const std::optional<std::string>& sql) { return N::PGTransication(conn, TextOrNull(sql, "sql")); })
      .Method("PGCommit", &N::PGCommit)
      .Method("PGRollback", &N::PGRollback)
      .Method("GetPGError", &N::GetPGError)
      .Method("PGClose", &N::PGClose);
}

}  // namespace GCore
