#pragma once
// NativeDll: the static facade of the native simulation library's 136 entry points, as the host
// and the scripts call them (names and argument lists exact), plus the shared query extents sExt.
//
// Contract:
//  - Each entry point is looked up by its exact name on first use and kept. The lookup goes
//    through a resolver (name -> address); the default one looks it up in library(): the
//    libNativeEx.so next to the running executable, or the file given by setLibraryPath. Tests
//    install a recording double with setResolver. A name the library does not export raises
//    std::runtime_error "native entry point missing: <name>" at the call, every call (nothing
//    is cached for a missing name), so members whose family is absent still exist.
//  - Arguments pass as the library's boundary wants them: handles and callbacks as given,
//    Q32.32 scalars and records by reference (the library reads and may write them through a
//    pointer), masks, integers and flags (0/1) by value, texts in as NUL-terminated UTF-8
//    (null stays null), texts out copied at once into std::string.
//  - Arrays are spans: the facade passes the library the span's first element AND its length
//    (capacity for outputs), so the library never writes or reads past it. Where the argument
//    list also carries a count (vertex and triangle counts, SQL byte counts, key lengths), a
//    count that the span cannot hold raises std::invalid_argument before the library is called.
//  - Results pass through unchanged; the facade tests no handle, id or status. The library's
//    text about its last failure on this thread is available through lastError().
//  - Threads: calls may come from any thread; resolving is locked, calls are not.

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "core/world/F64.h"
#include "core/world/FVector3.h"
#include "core/world/FVector4.h"
#include "core/world/NavBuildSetting.h"
#include "core/world/PhyHitInfo.h"
#include "nativeex/NativeEx.h"

namespace GCore {

class NativeDll {
 public:
  // Default half-extents of nearest-position searches: (4, 1, 4). Shared by the whole process.
  static FVector3 sExt;

  using Resolver = std::function<void*(const char* name)>;
  // Replaces the resolver (an empty one restores the default) and forgets every address kept.
  static void setResolver(Resolver resolver);
  // Where the default resolver loads the library from (empty: libraryPath()'s default).
  static void setLibraryPath(std::string path);
  // The file library() opens: the one set by setLibraryPath, else libNativeEx.so in the running
  // executable's folder (the bare name, left to the loader's search, when there is none there).
  static std::string libraryPath();
  // The native library, opened from libraryPath() on first use and kept loaded (also after the
  // path changes: code of it may still run). Everything of the host that calls into the library
  // by name looks its entry points up here, so one path rules them all. Throws
  // std::runtime_error "cannot load <path>: <reason>".
  static void* library();
  // nx_last_error() of the library: its text about the last failure on this thread.
  static std::string lastError();
  // `text` for an entry point that reads NUL-terminated text. A text holding U+0000 would be
  // cut short there, so it raises std::invalid_argument naming `parameter` instead.
  static const char* CText(const std::string& text, const char* parameter);

  // World lifecycle and seeded random.
  static void* entt_create_world(int32_t ndep, void* userdata, int64_t& logicStep, int64_t& phyStep,
                                 NxCollisionCallback onCollide, NxRunActionCallback onRunAction);
  static int32_t entt_create_phyworlds(void* world);
  static int32_t entt_build_nav(void* world, std::span<const uint8_t> blob);
  static int32_t entt_update(void* world);
  static int32_t entt_clean(void* world);
  static int32_t initRandom(void* world, int32_t seed);
  static int32_t randomInt(void* world, int32_t min, int32_t max);

  // Entities, components and systems.
  static uint32_t entt_create_unit(void* world, int32_t dep);
  static uint64_t entt_num(void* world);
  static int32_t entt_isvalid(void* world, uint32_t e);
  static int32_t entt_get_children(void* world, uint32_t e, std::span<uint32_t> out);
  static int32_t entt_replace_com(void* world, uint32_t e, int32_t cpid);
  static int32_t entt_remove_com(void* world, uint32_t e, int32_t cpid);
  static int32_t entt_has_com(void* world, uint32_t e, int32_t cpid);
  // tpids, excludeids: up to 10 ids each, 0 = empty slot. entities: the run buffer, written
  // before each run (kept by the world until it is cleaned).
  static int32_t entt_add_system(void* world, std::span<const int32_t> tpids, std::span<const int32_t> excludeids,
                                 std::span<uint32_t> entities, NxSystemCallback cb, void* userdata);
  static int32_t entt_destroy_unit(void* world, uint32_t e);
  static int32_t entt_collect(void* world, std::span<const int32_t> tpids, std::span<const int32_t> excludeids,
                              std::span<uint32_t> entities, NxSystemCallback cb, void* userdata);

  // Transform and motion.
  static int32_t entt_set_pos(void* world, uint32_t e, FVector3& v);
  static int32_t entt_get_pos(void* world, uint32_t e, FVector3& out);
  static int32_t entt_set_rotation(void* world, uint32_t e, FVector4& v);
  static int32_t entt_get_rotation(void* world, uint32_t e, FVector4& out);
  static int32_t entt_set_forward(void* world, uint32_t e, FVector3& v);
  static int32_t entt_get_forward(void* world, uint32_t e, FVector3& out);
  static int32_t entt_get_velocity(void* world, uint32_t e, FVector3& out);
  static int32_t entt_get_agvelocity(void* world, uint32_t e, FVector3& out);
  static int32_t entt_set_speed(void* world, uint32_t e, int64_t& val);
  static int32_t entt_get_speed(void* world, uint32_t e, int64_t& out);
  static int32_t entt_set_accelerate(void* world, uint32_t e, int64_t& acc, int64_t& maxspd, int64_t& minspd);
  static int32_t entt_navigate_to(void* world, uint32_t e, FVector3& v);
  static int32_t entt_set_velocity(void* world, uint32_t e, FVector3& val);
  static int32_t entt_set_agvelocity(void* world, uint32_t e, FVector3& val);
  static int32_t entt_set_destination(void* world, uint32_t e, FVector3& val);
  static int32_t entt_set_localeuler(void* world, uint32_t e, FVector3& outf);
  static int32_t entt_rot_bymove(void* world, uint32_t e);

  // Physics.
  static int32_t entt_add_boxphy(void* world, uint32_t e, FVector3& halfsize, int32_t isrigd, int32_t isstatic,
                                 int64_t& mass, int32_t offsettp, int64_t& offsetv, int32_t isghost);
  static int32_t entt_add_capsulephy(void* world, uint32_t e, int64_t& radius, int64_t& hel, int32_t isrigd,
                                     int32_t isstatic, int64_t& mass, int32_t offsettp, int64_t& offsetv,
                                     int32_t isghost);
  static int32_t entt_add_spherephy(void* world, uint32_t e, int64_t& radius, int32_t isrigd, int32_t isstatic,
                                    int64_t& mass, int32_t offsettp, int64_t& offsetv, int32_t isghost);
  // values: at least 3 * nvert raw values; indices: at least 3 * ntri.
  static void* entt_add_meshphy(void* world, uint32_t e, std::span<const int64_t> values, int32_t nvert,
                                std::span<const int32_t> indices, int32_t ntri, int32_t offsettp, int64_t& offsetv,
                                int32_t isrigid, int32_t isstatic, int64_t& mass, int32_t isghost);
  static int32_t entt_set_coltype(void* world, uint32_t e, int32_t coltype);
  static int32_t entt_set_collider_active(void* world, uint32_t e, int32_t isactive);
  static int32_t entt_freeze_bodyrot(void* world, uint32_t e, int32_t x, int32_t y, int32_t z);
  static int32_t entt_set_phylayer(void* world, uint32_t e, int32_t layer);
  static int32_t entt_ignore_collideevt(void* world, int32_t dep, int32_t layera, int32_t layerb);
  static int32_t entt_ignore_collision(void* world, uint32_t ea, uint32_t eb, int32_t ignore);
  static int32_t entt_add_force(void* world, uint32_t e, FVector3& force);
  static int32_t entt_add_pointforce(void* world, uint32_t e, FVector3& force, FVector3& center);
  static int32_t entt_add_impulse(void* world, uint32_t e, FVector3& force);
  static int32_t entt_add_pointimpulse(void* world, uint32_t e, FVector3& force, FVector3& center);
  static int32_t entt_phy_raycast(void* world, int32_t dep, FVector3& origin, FVector3& dir, PhyHitInfo& hit,
                                  int64_t& maxdist);
  static int32_t entt_phy_raycastall(void* world, int32_t dep, FVector3& origin, FVector3& dir,
                                     std::span<PhyHitInfo> hits, int64_t& maxdist);
  static int32_t entt_do_phytest(void* world, uint32_t e, std::span<PhyHitInfo> hits);
  static void* entt_set_phy_friction(void* world, uint32_t e, int64_t& fric);
  static int32_t ett_phy_debug(void* world, int32_t dep, void* ud, NxDebugLineCallback cb);
  static int32_t ett_phy_debugunit(void* world, uint32_t e);
  static int32_t entt_set_masscenter(void* world, uint32_t e, FVector3& ct);
  static int32_t entt_phy_active(void* world, uint32_t e, int32_t isactive);
  static int32_t entt_phy_allowsleep(void* world, uint32_t e, int32_t allow);
  static int32_t entt_enable_gravity(void* world, uint32_t e, int32_t enable);
  static int32_t entt_freeze_bodypos(void* world, uint32_t e, int32_t x, int32_t y, int32_t z);
  static int32_t entt_set_colideroffset(void* world, uint32_t e, int32_t offsettp, int64_t& offsetv);

  // World navigation and obstacles.
  static int32_t entt_find_path(void* world, int32_t dep, FVector3& frompos, FVector3& topos,
                                std::span<int64_t> path);
  static int32_t entt_get_nearest_pos(void* world, int32_t dep, FVector3& v, FVector3& out, FVector3& ext);
  static int32_t entt_nav_raycast(void* world, int32_t dep, FVector3& frompos, FVector3& endpos, int64_t& outd);
  static uint32_t entt_add_obstacle(void* world, int32_t dep, FVector3& pos, int64_t& radius, int64_t& hel,
                                    int32_t updatetimes);
  static int32_t entt_remove_obstacle(void* world, int32_t dep, uint32_t id, int32_t updatetimes);
  static int32_t entt_get_bounds(void* world, int32_t dep, FVector3& rmin, FVector3& rmax);

  // Crowd.
  static int32_t entt_add_crowd(void* world, uint32_t e, int32_t group, int64_t& maxspd, int64_t& radius,
                                int64_t& hel, int64_t& axacc, int32_t quality);
  static int32_t entt_reset_crowd(void* world, uint32_t e);
  static int32_t entt_get_crowd_state(void* world, uint32_t e);
  static int32_t entt_get_crowd_target_state(void* world, uint32_t e);

  // Planner.
  static int32_t entt_addaction(void* world, uint32_t e, uint32_t pe, uint64_t condiction, uint64_t effect,
                                int32_t actionid, int32_t cost);
  static int32_t entt_set_actioncost(void* world, uint32_t pe, uint32_t ae, int32_t cost);
  static int32_t entt_set_worldstate(void* world, uint32_t e, uint64_t v);
  static int32_t entt_setgoal(void* world, uint32_t e, uint64_t v, int32_t rmiffail, int32_t rmifsucc);
  static int32_t entt_setblacklst(void* world, uint32_t e, int32_t actionid, int32_t inblack);
  static int32_t entt_set_actionstate(void* world, uint32_t e, int32_t v);

  // Stand-alone navigation meshes. vertis: at least 3 * nvert values; tris: at least 3 * ntri.
  static void* build(std::span<const F64> vertis, int32_t nvert, std::span<const int32_t> tris, int32_t ntri,
                     NavBuildSetting& setting);
  static void* buildSimple(std::span<const F64> vertis, int32_t nvert, std::span<const int32_t> tris, int32_t ntri,
                           int64_t& radius, int64_t& hel, int64_t& tilesize, int64_t& cellsize);
  static int32_t dump(void* mesh, std::span<uint8_t> buffer);
  static void* load(std::span<const uint8_t> blob);
  static int32_t dispose(void* mesh);
  static int32_t getNearestPos(void* mesh, FVector3& frompos, FVector3& out, FVector3& ext);
  static uint32_t doRaycast(void* mesh, FVector3& frompos, FVector3& topos, int64_t& d);
  static int32_t getBounds(void* mesh, FVector3& bmin, FVector3& bmax);
  static int32_t findStraightPath(void* mesh, FVector3& frompos, FVector3& topos, std::span<int64_t> path);

  // Q32.32 maths.
  static int64_t f_mul(int64_t& a, int64_t& b);
  static int64_t f_div(int64_t& a, int64_t& b);
  static int64_t f_mod(int64_t& a, int64_t& b);
  static int64_t f_sin(int64_t& a);
  static int64_t f_cos(int64_t& a);
  static int64_t f_acos(int64_t& a);
  static int64_t f_tan(int64_t& a);
  static int64_t f_atan(int64_t& a);
  static int64_t f_atan2(int64_t& a, int64_t& b);
  static int64_t f_sqrt(int64_t& a);
  static int64_t f_pow(int64_t& a, int64_t& b);
  static int64_t f_log(int64_t& a);

  // SQLite. Statement texts are UTF-8 bytes with their byte count [count: 0..bytes.size()].
  static void* OpenSqlite(const char* path, int32_t readOnly, std::span<const uint8_t> key, int32_t keylen);
  static int32_t GetSQLConnCode(void* conn);
  static void* SQLReader(void* conn);
  static void* SQLWriter(void* conn);
  static int32_t SQLRekey(void* conn, std::span<const uint8_t> key, int32_t keylen);
  static void SQLQuery(void* reader, std::span<const uint8_t> bytes, int32_t count);
  // Not one of the library's published entry points: 1 when the text is one statement as
  // SQLite parses it, 0 when more follows, -code when it does not prepare.
  static int32_t SQLIsOneStatement(void* reader, std::span<const uint8_t> bytes, int32_t count);
  static int32_t SQLRead(void* reader);
  static double ReadDouble(void* reader, int32_t idx);
  static int32_t ReadInt32(void* reader, int32_t idx);
  static int64_t ReadInt64(void* reader, int32_t idx);
  static std::string ReadText(void* reader, int32_t idx);
  static int32_t GetFieldCount(void* reader);
  static std::string GetFieldName(void* reader, int32_t idx);
  static int32_t NoQuery(void* writer, std::span<const uint8_t> bytes, int32_t count);
  static int32_t Transication(void* writer, std::span<const uint8_t> bytes, int32_t count);
  static int32_t SQLCommit(void* writer);
  static void SQLRollback(void* writer);
  static int32_t GetReadCode(void* reader);
  static std::string GetReadError(void* reader);
  static int32_t GetWriteCode(void* writer);
  static std::string GetWriteError(void* writer);
  static int32_t SQLClose(void* conn);
  static void SQLUpdateHook(void* conn, NxSqlUpdateHook hook, void* userdata);

  // PostgreSQL.
  static void* OpenPGSQL(const char* info);
  static int32_t GetPGCode(void* conn);
  static void PGQuery(void* conn, const char* sql);
  static int32_t PGRead(void* conn);
  static double PGReadDouble(void* conn, int32_t idx);
  static int32_t PGReadInt32(void* conn, int32_t idx);
  static int64_t PGReadInt64(void* conn, int32_t idx);
  static std::string PGReadText(void* conn, int32_t idx);
  static int32_t GetPGFieldCount(void* conn);
  static std::string GetPGFieldName(void* conn, int32_t idx);
  static int32_t PGNoQuery(void* conn, const char* sql);
  static int32_t PGTransication(void* conn, const char* sql);
  static int32_t PGCommit(void* conn);
  static void PGRollback(void* conn);
  static std::string GetPGError(void* conn);
  static int32_t PGClose(void* conn);
};

}  // namespace GCore
