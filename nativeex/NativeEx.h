/*
 * NativeEx.h: the C ABI of libNativeEx.so, the native simulation library.
 *
 * Contract (every family):
 *  - The host reaches these functions only by name (dlopen/dlsym); nothing here is
 *    linked into the host. Every function is plain C, `extern "C"`, and no C++
 *    exception ever leaves one: a failure returns the result's failure value
 *    (0, a null handle, an all-zero output or -1 for the truth queries) and records
 *    a plain English text that nx_last_error() returns on the same thread.
 *  - Handles (world, navigation mesh, SQLite connection/reader/writer, PostgreSQL
 *    connection, UDP connection) are opaque pointers made and released only here.
 *    Every handle and every entity id is checked against the live ones before use:
 *    a stale, foreign or null one is an error result, never a crash.
 *  - Entity ids are unsigned 32-bit, 0 = none. An id carries a generation, so the
 *    id of a destroyed entity stays invalid after its slot is reused.
 *  - Q32.32 scalars (raw signed 64-bit, value = raw / 2^32) always pass by pointer,
 *    in and out; results return by value. Planner masks (64-bit) and 32-bit
 *    integers pass by value; flags are 32-bit 0 or 1 (any nonzero reads as 1).
 *  - Records (NxFVector3, NxFVector4, NxPhyHitInfo, NxNavBuildSetting) pass by
 *    pointer; their layouts are those of the host's GCore value types.
 *  - Our ABI: every function that writes an array takes the array's capacity (in
 *    elements) right after it and writes no more than that; every function that
 *    reads a blob takes its length in bytes right after it. Counted input arrays
 *    ([nvert] vertices of three values, [ntri] triangles of three indices) are read
 *    only up to their counts, and triangle indices are checked against nvert.
 *  - Texts in are NUL-terminated UTF-8 (or bytes plus a byte count where stated);
 *    texts out are NUL-terminated UTF-8 owned by the library, valid until the next
 *    call on the same handle (the host copies them at once).
 *  - Callbacks run only synchronously, on the thread that is inside a call into
 *    the library (entt_update, entt_collect, dlUpdate, SQLite writes), and receive
 *    the user data given at registration, unchanged, as their first argument.
 *  - World, entity, physics and navigation functions whose operation has no result return
 *    int32_t status: 1 done, 0 failed. The database and UDP families keep their own codes
 *    (see nativeex/sql/SqlEntryPoints.h and nativeex/udp/UdpMessages.h).
 *  - Threads: one world, mesh or connection is used by one thread at a time; the
 *    library takes no lock on them. nx_last_error() is per thread.
 */
#ifndef NATIVEEX_NATIVEEX_H
#define NATIVEEX_NATIVEEX_H

#include <stdint.h>

#if defined(__GNUC__)
#define NX_API __attribute__((visibility("default")))
#else
#define NX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- ABI records (sequential, no padding; identical to GCore's types) ---- */

/* [(x, y, z) Q32.32 raw] 24 bytes. */
typedef struct NxFVector3 {
    int64_t X;
    int64_t Y;
    int64_t Z;
} NxFVector3;

/* [(x, y, z, w) Q32.32 raw] 32 bytes; rotations are unit quaternions in this form. */
typedef struct NxFVector4 {
    int64_t X;
    int64_t Y;
    int64_t Z;
    int64_t W;
} NxFVector4;

/* 56 bytes. enttId holds an unsigned 32-bit entity id (0 = none) in 64 bits. */
typedef struct NxPhyHitInfo {
    int64_t enttId;
    NxFVector3 hitPoint;
    NxFVector3 hitNormal;
} NxPhyHitInfo;

/* 112 bytes: fourteen Q32.32 raw fields in this order. */
typedef struct NxNavBuildSetting {
    int64_t m_cellSize;
    int64_t m_cellHeight;
    int64_t m_agentHeight;
    int64_t m_agentRadius;
    int64_t m_agentMaxClimb;
    int64_t m_agentMaxSlope;
    int64_t m_regionMinSize;
    int64_t m_regionMergeSize;
    int64_t m_edgeMaxLen;
    int64_t m_edgeMaxError;
    int64_t m_vertsPerPoly;
    int64_t m_detailSampleDist;
    int64_t m_detailSampleMaxError;
    int64_t m_tileSize;
} NxNavBuildSetting;

/* ---- Callback shapes (user data first) ---- */

/* Collision event of the world: type is the physics family's event kind. */
typedef void (*NxCollisionCallback)(void* userdata, int32_t type, uint32_t selfId, uint32_t otherId);
/* Planner event: id = planning entity; preAction/nexAction = action entity ids (0 = none);
 * type = one of NX_PLAN_* below. */
typedef void (*NxRunActionCallback)(void* userdata, uint32_t id, uint32_t preAction, uint32_t nexAction,
                                    int32_t type);
/* System run: num ids were written to the start of the system's entity buffer. */
typedef void (*NxSystemCallback)(void* userdata, uint32_t num);
/* Debug line from (fx, fy, fz) to (tx, ty, tz), in floats (drawing only, never simulation). */
typedef void (*NxDebugLineCallback)(void* userdata, float fx, float fy, float fz, float tx, float ty, float tz);
/* SQLite row change: func is SQLite's operation code (insert/update/delete). */
typedef void (*NxSqlUpdateHook)(void* userdata, int32_t func, const char* db, const char* table, int64_t rowid);
/* UDP connection events, delivered only inside dlUpdate. */
typedef void (*NxUdpConnectedCallback)(void* userdata);
typedef void (*NxUdpDisconnectedCallback)(void* userdata, int32_t reason);
typedef void (*NxUdpReceivedCallback)(void* userdata, uint16_t msgtp, int32_t len, const uint8_t* data);

/* ---- Planner constants ---- */

/* Values of the type argument of NxRunActionCallback. */
#define NX_PLAN_START 0     /* a new plan starts: preAction 0, nexAction its first action */
#define NX_PLAN_NEXT 1      /* the current action finished: preAction it, nexAction the next */
#define NX_PLAN_SUCCEEDED 2 /* the goal holds: preAction the last action (or 0), nexAction 0 */
#define NX_PLAN_FAILED 3    /* no plan reaches the goal, or the current action failed */

/* Values of entt_set_actionstate's v, for the running action of a planning entity. */
#define NX_ACTION_RUNNING 0
#define NX_ACTION_DONE 1
#define NX_ACTION_FAILED 2

/* Most type ids that entt_add_system and entt_collect read from each id array. */
#define NX_SYSTEM_MAX_IDS 10

/* ---- Our ABI additions: diagnostics and lifetime ---- */

/* Text of the last failure on this thread ("" when none). Library-owned. */
NX_API const char* nx_last_error(void);
NX_API void nx_clear_error(void);
/* Version of this ABI (bumped on any signature change). */
NX_API int32_t nx_abi_version(void);
/* Releases a world made by entt_create_world. The host never calls it (worlds live for
 * the process); tests and benches do. */
NX_API int32_t nx_world_destroy(void* world);
/* 64-bit FNV-1a over every simulation state byte of the world, in a fixed order. */
NX_API uint64_t nx_world_hash(void* world);
/* Bytes of heap memory the world holds (entity store, components, planner, systems). */
NX_API uint64_t nx_world_memory(void* world);

/* ---- World lifecycle and seeded random ---- */

/* Makes a world with ndep depth indices [Limits: 1..64]. logicStep and phyStep are the
 * host's Q32.32 step lengths, read through these addresses at every update, so they must
 * stay valid for the world's life. Callbacks may be null. */
NX_API void* entt_create_world(int32_t ndep, void* userdata, int64_t* logicStep, int64_t* phyStep,
                               NxCollisionCallback onCollide, NxRunActionCallback onRunAction);
NX_API int32_t entt_create_phyworlds(void* world);
/* Builds the world navigation from a blob [len bytes]. Returns 1 when built. */
NX_API int32_t entt_build_nav(void* world, const uint8_t* blob, int32_t len);
/* One logic step: motion, physics, planner, systems; callbacks arrive inside. */
NX_API int32_t entt_update(void* world);
/* Removes every entity, system, plan and physics/navigation state; the world stays usable. */
NX_API int32_t entt_clean(void* world);
NX_API int32_t initRandom(void* world, int32_t seed);
/* A number in [min, max], both included (min > max is swapped). */
NX_API int32_t randomInt(void* world, int32_t min, int32_t max);

/* ---- Entities, components and systems ---- */

/* New entity in depth index dep; 0 on failure. */
NX_API uint32_t entt_create_unit(void* world, int32_t dep);
NX_API uint64_t entt_num(void* world);
/* 1 live, 0 not live, -1 bad world. */
NX_API int32_t entt_isvalid(void* world, uint32_t e);
/* Writes the ids of e's children [out: capacity ids] in order; returns the count written. */
NX_API int32_t entt_get_children(void* world, uint32_t e, uint32_t* out, int32_t capacity);
/* Component type ids are script-chosen nonzero 32-bit integers. */
NX_API int32_t entt_replace_com(void* world, uint32_t e, int32_t cpid);
NX_API int32_t entt_remove_com(void* world, uint32_t e, int32_t cpid);
/* 1 has it, 0 has not, -1 bad world or entity. */
NX_API int32_t entt_has_com(void* world, uint32_t e, int32_t cpid);
/* Registers a system: entities having every id of tpids [ntpids, Limits: 0..10] and none of
 * excludeids [nexcludeids, Limits: 0..10] (0 entries are empty slots; both arrays are copied
 * now). At every update the matches are written into entities [capacity ids, kept by the
 * world until entt_clean] and cb(userdata, num) is called, in batches of at most capacity.
 * Returns the system's id (> 0), 0 on failure. */
NX_API int32_t entt_add_system(void* world, const int32_t* tpids, int32_t ntpids, const int32_t* excludeids,
                               int32_t nexcludeids, uint32_t* entities, int32_t capacity, NxSystemCallback cb,
                               void* userdata);
NX_API int32_t entt_destroy_unit(void* world, uint32_t e);
/* Like one run of a system, at once, without registering it; returns the number matched. */
NX_API int32_t entt_collect(void* world, const int32_t* tpids, int32_t ntpids, const int32_t* excludeids,
                            int32_t nexcludeids, uint32_t* entities, int32_t capacity, NxSystemCallback cb,
                            void* userdata);

/* ---- Transform and motion ---- */

NX_API int32_t entt_set_pos(void* world, uint32_t e, const NxFVector3* v);
NX_API int32_t entt_get_pos(void* world, uint32_t e, NxFVector3* out);
NX_API int32_t entt_set_rotation(void* world, uint32_t e, const NxFVector4* v);
NX_API int32_t entt_get_rotation(void* world, uint32_t e, NxFVector4* out);
NX_API int32_t entt_set_forward(void* world, uint32_t e, const NxFVector3* v);
NX_API int32_t entt_get_forward(void* world, uint32_t e, NxFVector3* out);
NX_API int32_t entt_get_velocity(void* world, uint32_t e, NxFVector3* out);
NX_API int32_t entt_get_agvelocity(void* world, uint32_t e, NxFVector3* out);
NX_API int32_t entt_set_speed(void* world, uint32_t e, const int64_t* val);
NX_API int32_t entt_get_speed(void* world, uint32_t e, int64_t* out);
NX_API int32_t entt_set_accelerate(void* world, uint32_t e, const int64_t* acc, const int64_t* maxspd,
                                   const int64_t* minspd);
NX_API int32_t entt_navigate_to(void* world, uint32_t e, const NxFVector3* v);
NX_API int32_t entt_set_velocity(void* world, uint32_t e, const NxFVector3* val);
NX_API int32_t entt_set_agvelocity(void* world, uint32_t e, const NxFVector3* val);
NX_API int32_t entt_set_destination(void* world, uint32_t e, const NxFVector3* val);
/* [(x, y, z) degrees, Q32.32] applied z, then x, then y. */
NX_API int32_t entt_set_localeuler(void* world, uint32_t e, const NxFVector3* outf);
NX_API int32_t entt_rot_bymove(void* world, uint32_t e);

/* ---- Physics (26) ---- */
/* Bodies live in the physics world of their entity's depth and move their entity. isstatic: never
 * moves; else isrigd: dynamic (gravity, forces, contacts), else kinematic (moved by its entity
 * only). isghost: overlaps report trigger events and push nothing. mass [Limits: > 0 for dynamic].
 * offsettp: 0 none, 1 up (Y), 2 forward (Z), 3 right (X): the collider sits offsetv along that
 * local axis. Capsules stand along local Y; hel is their whole height, caps included.
 * entt_set_coltype: 0 static, 1 dynamic, 2 kinematic. Collision callback types: 1 collision
 * enter, 2 collision exit, 3 trigger enter, 4 trigger exit, raised inside entt_update for both
 * orders of a pair (self first), unless the pair's layers were given to entt_ignore_collideevt.
 * Ray casts skip ghosts; dir need not be unit length. */

NX_API int32_t entt_add_boxphy(void* world, uint32_t e, const NxFVector3* halfsize, int32_t isrigd, int32_t isstatic,
                               const int64_t* mass, int32_t offsettp, const int64_t* offsetv, int32_t isghost);
NX_API int32_t entt_add_capsulephy(void* world, uint32_t e, const int64_t* radius, const int64_t* hel, int32_t isrigd,
                                   int32_t isstatic, const int64_t* mass, int32_t offsettp, const int64_t* offsetv,
                                   int32_t isghost);
NX_API int32_t entt_add_spherephy(void* world, uint32_t e, const int64_t* radius, int32_t isrigd, int32_t isstatic,
                                  const int64_t* mass, int32_t offsettp, const int64_t* offsetv, int32_t isghost);
/* values [3 * nvert Q32.32 raw], indices [3 * ntri, each < nvert]. Pointer-sized result. */
NX_API void* entt_add_meshphy(void* world, uint32_t e, const int64_t* values, int32_t nvert, const int32_t* indices,
                              int32_t ntri, int32_t offsettp, const int64_t* offsetv, int32_t isrigid,
                              int32_t isstatic, const int64_t* mass, int32_t isghost);
NX_API int32_t entt_set_coltype(void* world, uint32_t e, int32_t coltype);
NX_API int32_t entt_set_collider_active(void* world, uint32_t e, int32_t isactive);
NX_API int32_t entt_freeze_bodyrot(void* world, uint32_t e, int32_t x, int32_t y, int32_t z);
NX_API int32_t entt_set_phylayer(void* world, uint32_t e, int32_t layer);
NX_API int32_t entt_ignore_collideevt(void* world, int32_t dep, int32_t layera, int32_t layerb);
NX_API int32_t entt_ignore_collision(void* world, uint32_t ea, uint32_t eb, int32_t ignore);
NX_API int32_t entt_add_force(void* world, uint32_t e, const NxFVector3* force);
NX_API int32_t entt_add_pointforce(void* world, uint32_t e, const NxFVector3* force, const NxFVector3* center);
NX_API int32_t entt_add_impulse(void* world, uint32_t e, const NxFVector3* force);
NX_API int32_t entt_add_pointimpulse(void* world, uint32_t e, const NxFVector3* force, const NxFVector3* center);
/* Nearest hit within maxdist; returns 1 and fills hit, or 0 with hit untouched. */
NX_API int32_t entt_phy_raycast(void* world, int32_t dep, const NxFVector3* origin, const NxFVector3* dir,
                                NxPhyHitInfo* hit, const int64_t* maxdist);
/* Every hit within maxdist [hits: capacity records]; returns the count written. */
NX_API int32_t entt_phy_raycastall(void* world, int32_t dep, const NxFVector3* origin, const NxFVector3* dir,
                                   NxPhyHitInfo* hits, int32_t capacity, const int64_t* maxdist);
/* Contacts of e's body [hits: capacity records]; returns the count written. */
NX_API int32_t entt_do_phytest(void* world, uint32_t e, NxPhyHitInfo* hits, int32_t capacity);
/* Pointer-sized result. */
NX_API void* entt_set_phy_friction(void* world, uint32_t e, const int64_t* fric);
NX_API int32_t ett_phy_debug(void* world, int32_t dep, void* ud, NxDebugLineCallback cb);
NX_API int32_t ett_phy_debugunit(void* world, uint32_t e);
NX_API int32_t entt_set_masscenter(void* world, uint32_t e, const NxFVector3* ct);
NX_API int32_t entt_phy_active(void* world, uint32_t e, int32_t isactive);
NX_API int32_t entt_phy_allowsleep(void* world, uint32_t e, int32_t allow);
NX_API int32_t entt_enable_gravity(void* world, uint32_t e, int32_t enable);
NX_API int32_t entt_freeze_bodypos(void* world, uint32_t e, int32_t x, int32_t y, int32_t z);
NX_API int32_t entt_set_colideroffset(void* world, uint32_t e, int32_t offsettp, const int64_t* offsetv);

/* ---- World navigation and obstacles (6) ---- */
/* The world's navigation is built by entt_build_nav from a blob written by dump(); each depth
 * has its own copy. Paths are x, y, z values per corner. entt_nav_raycast returns 1 when it
 * wrote the distance walked before a wall (the whole length when none). Obstacles are upright
 * cylinders; updatetimes = rebuild rounds run at once (the rest follow in entt_update). */

/* Path values [path: capacity values]; returns the number of values written. */
NX_API int32_t entt_find_path(void* world, int32_t dep, const NxFVector3* frompos, const NxFVector3* topos,
                              int64_t* path, int32_t capacity);
NX_API int32_t entt_get_nearest_pos(void* world, int32_t dep, const NxFVector3* v, NxFVector3* out,
                                    const NxFVector3* ext);
NX_API int32_t entt_nav_raycast(void* world, int32_t dep, const NxFVector3* frompos, const NxFVector3* endpos,
                                int64_t* outd);
/* Obstacle id (> 0), 0 on failure. */
NX_API uint32_t entt_add_obstacle(void* world, int32_t dep, const NxFVector3* pos, const int64_t* radius,
                                  const int64_t* hel, int32_t updatetimes);
NX_API int32_t entt_remove_obstacle(void* world, int32_t dep, uint32_t id, int32_t updatetimes);
NX_API int32_t entt_get_bounds(void* world, int32_t dep, NxFVector3* rmin, NxFVector3* rmax);

/* ---- Crowd (4) ---- */
/* An agent walks its entity on the depth's navigation; entt_navigate_to or entt_set_destination
 * give it its target. radius [Limits: 0..2], quality 0..3 (avoidance effort). States are
 * Detour's: agent 0 invalid, 1 walking, 2 off-mesh; target 0 none, 1 failed, 2 valid,
 * 3 requesting, 4 waiting for queue, 5 waiting for path, 6 velocity; 0 for no agent. */

NX_API int32_t entt_add_crowd(void* world, uint32_t e, int32_t group, const int64_t* maxspd, const int64_t* radius,
                              const int64_t* hel, const int64_t* axacc, int32_t quality);
NX_API int32_t entt_reset_crowd(void* world, uint32_t e);
NX_API int32_t entt_get_crowd_state(void* world, uint32_t e);
NX_API int32_t entt_get_crowd_target_state(void* world, uint32_t e);

/* ---- Planner (6) ---- */

/* Action entity e of planning entity pe: usable when (state & condiction) == condiction,
 * then state |= effect; cost [Limits: >= 0]. e becomes a child of pe. */
NX_API int32_t entt_addaction(void* world, uint32_t e, uint32_t pe, uint64_t condiction, uint64_t effect,
                              int32_t actionid, int32_t cost);
NX_API int32_t entt_set_actioncost(void* world, uint32_t pe, uint32_t ae, int32_t cost);
NX_API int32_t entt_set_worldstate(void* world, uint32_t e, uint64_t v);
/* Goal holds when (state & v) == v. rmiffail/rmifsucc: drop the goal after failing/succeeding. */
NX_API int32_t entt_setgoal(void* world, uint32_t e, uint64_t v, int32_t rmiffail, int32_t rmifsucc);
NX_API int32_t entt_setblacklst(void* world, uint32_t e, int32_t actionid, int32_t inblack);
/* v: NX_ACTION_* for e's running action. */
NX_API int32_t entt_set_actionstate(void* world, uint32_t e, int32_t v);

/* ---- Stand-alone navigation meshes (9) ---- */

/* vertis [3 * nvert Q32.32 raw], tris [3 * ntri, each < nvert]. Mesh handle or null. */
NX_API void* build(const int64_t* vertis, int32_t nvert, const int32_t* tris, int32_t ntri,
                   const NxNavBuildSetting* setting);
NX_API void* buildSimple(const int64_t* vertis, int32_t nvert, const int32_t* tris, int32_t ntri,
                         const int64_t* radius, const int64_t* hel, const int64_t* tilesize, const int64_t* cellsize);
/* Writes the mesh blob into buffer [capacity bytes] when it fits; returns the blob's size in
 * bytes either way (so a result above capacity means nothing was written), 0 on failure. */
NX_API int32_t dump(void* mesh, uint8_t* buffer, int32_t capacity);
/* Mesh from a blob [len bytes] made by dump; null when malformed. */
NX_API void* load(const uint8_t* blob, int32_t len);
NX_API int32_t dispose(void* mesh);
NX_API int32_t getNearestPos(void* mesh, const NxFVector3* frompos, NxFVector3* out, const NxFVector3* ext);
/* Status word in Detour's bits (0x40000000 success, 0x80000000 failure, low bits detail). */
NX_API uint32_t doRaycast(void* mesh, const NxFVector3* frompos, const NxFVector3* topos, int64_t* d);
NX_API int32_t getBounds(void* mesh, NxFVector3* bmin, NxFVector3* bmax);
/* Points as x, y, z values [path: capacity values]; returns the number of points written. */
NX_API int32_t findStraightPath(void* mesh, const NxFVector3* frompos, const NxFVector3* topos, int64_t* path,
                                int32_t capacity);

/* ---- Q32.32 maths (12): integer only, saturating, never trapping ---- */

NX_API int64_t f_mul(const int64_t* a, const int64_t* b);
NX_API int64_t f_div(const int64_t* a, const int64_t* b);
NX_API int64_t f_mod(const int64_t* a, const int64_t* b);
NX_API int64_t f_sin(const int64_t* a);
NX_API int64_t f_cos(const int64_t* a);
NX_API int64_t f_acos(const int64_t* a);
NX_API int64_t f_tan(const int64_t* a);
NX_API int64_t f_atan(const int64_t* a);
NX_API int64_t f_atan2(const int64_t* a, const int64_t* b);
NX_API int64_t f_sqrt(const int64_t* a);
NX_API int64_t f_pow(const int64_t* a, const int64_t* b);
NX_API int64_t f_log(const int64_t* a);

/* ---- SQLite (23), SQLCipher with a key ---- */

NX_API void* OpenSqlite(const char* path, int32_t readOnly, const uint8_t* key, int32_t keylen);
NX_API int32_t GetSQLConnCode(void* conn);
NX_API void* SQLReader(void* conn);
NX_API void* SQLWriter(void* conn);
NX_API int32_t SQLRekey(void* conn, const uint8_t* key, int32_t keylen);
/* sql [count bytes; count < 0: up to the first NUL]. */
NX_API void SQLQuery(void* reader, const char* sql, int32_t count);
/* Ours, beside the published list: 1 when sql is one statement as SQLite parses it (only
   blanks, ";" and comments after it), 0 when more follows, -code when it does not prepare. */
NX_API int32_t SQLIsOneStatement(void* reader, const char* sql, int32_t count);
/* 1 a row is ready, 0 no more rows, negative (-code) the step failed. */
NX_API int32_t SQLRead(void* reader);
NX_API double ReadDouble(void* reader, int32_t idx);
NX_API int32_t ReadInt32(void* reader, int32_t idx);
NX_API int64_t ReadInt64(void* reader, int32_t idx);
NX_API const char* ReadText(void* reader, int32_t idx);
NX_API int32_t GetFieldCount(void* reader);
NX_API const char* GetFieldName(void* reader, int32_t idx);
NX_API int32_t NoQuery(void* writer, const char* sql, int32_t count);
NX_API int32_t Transication(void* writer, const char* sql, int32_t count);
NX_API int32_t SQLCommit(void* writer);
NX_API void SQLRollback(void* writer);
NX_API int32_t GetReadCode(void* reader);
NX_API const char* GetReadError(void* reader);
NX_API int32_t GetWriteCode(void* writer);
NX_API const char* GetWriteError(void* writer);
NX_API int32_t SQLClose(void* conn);
NX_API void SQLUpdateHook(void* conn, NxSqlUpdateHook hook, void* userdata);

/* ---- PostgreSQL (16) ---- */

NX_API void* OpenPGSQL(const char* info);
NX_API int32_t GetPGCode(void* conn);
NX_API void PGQuery(void* conn, const char* sql);
/* 1 a row is ready, 0 no more rows, negative (-code) the step failed. */
NX_API int32_t PGRead(void* conn);
NX_API double PGReadDouble(void* conn, int32_t idx);
NX_API int32_t PGReadInt32(void* conn, int32_t idx);
NX_API int64_t PGReadInt64(void* conn, int32_t idx);
NX_API const char* PGReadText(void* conn, int32_t idx);
NX_API int32_t GetPGFieldCount(void* conn);
NX_API const char* GetPGFieldName(void* conn, int32_t idx);
NX_API int32_t PGNoQuery(void* conn, const char* sql);
NX_API int32_t PGTransication(void* conn, const char* sql);
NX_API int32_t PGCommit(void* conn);
NX_API void PGRollback(void* conn);
NX_API const char* GetPGError(void* conn);
NX_API int32_t PGClose(void* conn);

/* ---- UDP messages (6), reached by the host's connection class, not the facade ---- */

NX_API void* dlGetConnection(void* userdata, NxUdpConnectedCallback connected,
                             NxUdpDisconnectedCallback disconnected, NxUdpReceivedCallback received);
/* 1 the attempt started, 0 it could not. */
NX_API int32_t dlConnect(void* conn, const char* host, int32_t port);
/* data [length bytes]; 1 queued, 0 failed. */
NX_API int32_t dlSendData(void* conn, uint16_t type, int32_t priority, int32_t reliability, uint32_t length,
                          const uint8_t* data);
NX_API void dlUpdate(void* conn);
NX_API void dlClose(void* conn, int32_t reason);
NX_API void dlDestroy(void* conn);

#ifdef __cplusplus
}
#endif

#endif /* NATIVEEX_NATIVEEX_H */
