// World.h: the simulation world behind a world handle, for every family of the library.
//
// Contract:
//  - A World is made by entt_create_world and lives until nx_world_destroy (the host never
//    destroys one). `checkedWorld(handle)` turns a handle into its World or throws
//    nx::Failure: entry points never touch a pointer that is not a live world.
//  - Entities: ids are 32-bit, 0 = none; the low 20 bits hold slot + 1, the high 12 bits the
//    slot's generation, so the id of a destroyed entity reads as dead even after its slot is
//    reused (until the generation wraps after 4096 reuses). At most 2^20 - 1 live entities.
//    `entity(id)` throws Failure for a dead id; `find(id)` returns null.
//  - Storage is dense: `entities()` is one contiguous array of EntityData (transform and
//    motion inline), in a fixed order (creation order, with the last entity moved into a
//    destroyed one's place). Every sweep over entities uses that order, so a sequence of calls
//    always gives the same state. Pointers/references into it are invalidated by create and
//    destroy.
//  - Script components are tags keyed by a nonzero 32-bit type id (TagPool: a sparse set).
//  - Children: an entity may have a parent; the planner's action entities are the children
//    of their planning entity. Destroying an entity destroys its children first.
//  - Everything simulated is Q32.32 integer state; no float is read or written on a
//    simulation path. nx_world_hash() covers every state byte (see World::hash).
//  - An update runs: motion (logic step), the navigation module (obstacles and crowds), the
//    physics module (physics step), the planner, then the systems. Callbacks run inside it; a callback may call back into the library,
//    except entt_update itself (refused); entt_clean from a callback is deferred to the end
//    of that update.
//  - Modules: physics and navigation attach as WorldModule objects made by factories that
//    their families register at load time (registerPhysicsFactory/registerNavigationFactory).
//    entt_create_phyworlds and entt_build_nav call them; entt_clean drops both modules.
//    A module keeps its own per-entity state keyed by EntityId and drops it in
//    entityDestroyed(). It moves entities through entity(id).pos/rot, reports collisions
//    with emitCollision(), and may offer routes for entt_navigate_to through route().
//  - Threads: a world is used by one thread at a time (the library takes no lock on it);
//    the registry of live worlds is locked.
#pragma once

#include "nativeex/NativeEx.h"
#include "nativeex/Planner.h"
#include "nativeex/Random.h"
#include "nativeex/Vec.h"

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace nx {

using EntityId = uint32_t;

// FNV-1a 64 over the bytes fed to it, in order.
class Hasher {
public:
    void bytes(const void* data, size_t n) {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < n; ++i) {
            mState ^= p[i];
            mState *= 0x100000001B3ULL;
        }
    }
    template <class T>
    void value(const T& v) {
        bytes(&v, sizeof v);
    }
    uint64_t digest() const { return mState; }

private:
    uint64_t mState = 0xCBF29CE484222325ULL;
};

// Motion flags of EntityData::flags.
enum MotionFlag : uint32_t {
    kHasDestination = 1u << 0,  // moving toward `destination` at `speed`
    kSpeedMode = 1u << 1,       // no destination: velocity = forward * speed
    kHasAccel = 1u << 2,        // speed += acc * dt each step, clamped to [minSpeed, maxSpeed]
    kRotByMove = 1u << 3,       // the rotation turns (yaw) to face the horizontal velocity
    kNavigating = 1u << 4,      // the destination is a waypoint of a route (entt_navigate_to)
};

// One live entity: identity, transform and motion. 176 bytes.
struct EntityData {
    EntityId id = 0;
    int32_t dep = 0;        // depth index, 0 .. ndep - 1
    EntityId parent = 0;    // 0 = none
    uint32_t flags = 0;     // MotionFlag bits
    Vec3 pos;               // [Q32.32]
    Quat rot;               // unit quaternion
    Vec3 velocity;          // [Q32.32 units per second]
    Vec3 angular;           // [Q32.32 radians per second, world axes]
    int64_t speed = 0;      // [Q32.32 units per second]
    int64_t acc = 0;        // [Q32.32 units per second^2]
    int64_t maxSpeed = 0;
    int64_t minSpeed = 0;
    Vec3 destination;
};

// Set of entity slots holding one script component (sparse set, dense in insertion order).
struct TagPool {
    std::vector<uint32_t> dense;   // slot indices
    std::vector<uint32_t> sparse;  // slot -> dense index + 1 (0 = absent)
    bool has(uint32_t slot) const { return slot < sparse.size() && sparse[slot] != 0; }
    void add(uint32_t slot);
    void remove(uint32_t slot);
};

struct System {
    std::vector<int32_t> typeIds;     // nonzero ids only
    std::vector<int32_t> excludeIds;  // nonzero ids only
    uint32_t* entities = nullptr;     // host buffer, capacity ids
    int32_t capacity = 0;
    NxSystemCallback cb = nullptr;
    void* userdata = nullptr;
};

class World;

class WorldModule {
public:
    virtual ~WorldModule() = default;
    // One step of the module (physics: dt = world.physicsStep()).
    virtual void step(World& world) = 0;
    virtual void entityDestroyed(World& world, EntityId e) = 0;
    // Waypoints from `from` to `to` (the last one at or near `to`) for entt_navigate_to;
    // false when the module has no route (the entity then moves straight).
    virtual bool route(World&, int32_t /*dep*/, const Vec3& /*from*/, const Vec3& /*to*/,
                       std::vector<Vec3>& /*waypoints*/) {
        return false;
    }
    // Every state byte of the module that a simulation reads, in a fixed order.
    virtual void hashInto(Hasher&) const {}
    virtual uint64_t memoryBytes() const { return 0; }
};

using PhysicsFactory = std::unique_ptr<WorldModule> (*)(World& world);
using NavigationFactory = std::unique_ptr<WorldModule> (*)(World& world, const uint8_t* blob, int32_t len);
// Called from a static initialiser of the family that provides the module.
void registerPhysicsFactory(PhysicsFactory f);
void registerNavigationFactory(NavigationFactory f);

class World {
public:
    World(int32_t ndep, void* userdata, int64_t* logicStep, int64_t* phyStep, NxCollisionCallback onCollide,
          NxRunActionCallback onRunAction);
    World(const World&) = delete;
    World& operator=(const World&) = delete;
    ~World();

    static constexpr int32_t kMaxDepths = 64;
    static constexpr uint32_t kIndexBits = 20;
    static constexpr uint32_t kMaxEntities = (1u << kIndexBits) - 1;
    // Step used when the host gave no address: 0.05 s on the 2^-32 grid.
    static constexpr int64_t kDefaultStep = 0x0CCCCCCC;

    int32_t depths() const { return mDepths; }
    int64_t logicStep() const;
    int64_t physicsStep() const;

    // Entities.
    EntityId create(int32_t dep);
    EntityData* find(EntityId id);
    const EntityData* find(EntityId id) const;
    EntityData& entity(EntityId id);  // throws Failure when dead
    bool alive(EntityId id) const { return find(id) != nullptr; }
    void destroy(EntityId id);       // throws Failure when dead
    size_t count() const { return mDense.size(); }
    std::vector<EntityData>& entities() { return mDense; }
    const std::vector<EntityData>& entities() const { return mDense; }
    void setParent(EntityId child, EntityId parent);
    const std::vector<EntityId>* children(EntityId id) const;

    // Script components.
    void addTag(EntityId id, int32_t cpid);
    void removeTag(EntityId id, int32_t cpid);
    bool hasTag(EntityId id, int32_t cpid) const;

    // Systems. Matches go to `out` in sweep order.
    int32_t addSystem(System s);
    void match(const std::vector<int32_t>& typeIds, const std::vector<int32_t>& excludeIds,
               std::vector<EntityId>& out) const;
    static void runBatches(const std::vector<EntityId>& matches, uint32_t* buffer, int32_t capacity,
                           NxSystemCallback cb, void* userdata);

    Random& random() { return mRandom; }
    Planner& planner() { return mPlanner; }

    // One update; throws Failure when called from inside an update.
    void update();
    // Removes all entities, tags, systems, plans and modules (deferred when inside an update).
    void clean();
    bool updating() const { return mUpdating; }

    void emitCollision(int32_t type, EntityId self, EntityId other) const;
    void emitPlan(EntityId id, EntityId pre, EntityId next, int32_t type) const;

    std::unique_ptr<WorldModule>& physics() { return mPhysics; }
    std::unique_ptr<WorldModule>& navigation() { return mNavigation; }
    void createPhysics();
    void buildNavigation(const uint8_t* blob, int32_t len);

    // Route waypoints of entities moving by entt_navigate_to (remaining ones, next first).
    std::unordered_map<EntityId, std::vector<Vec3>>& routes() { return mRoutes; }

    uint64_t hash() const;
    uint64_t memoryBytes() const;

private:
    uint32_t slotOf(EntityId id) const { return (id & kMaxEntities) - 1; }
    void destroyOne(EntityId id);
    void cleanNow();

    int32_t mDepths;
    void* mUserdata;
    int64_t* mLogicStep;
    int64_t* mPhyStep;
    NxCollisionCallback mOnCollide;
    NxRunActionCallback mOnRunAction;

    std::vector<EntityData> mDense;
    std::vector<uint32_t> mSlotToDense;   // slot -> dense index + 1 (0 = free)
    std::vector<uint16_t> mGeneration;    // slot -> generation (12 bits used)
    std::vector<uint32_t> mFreeSlots;     // reused last-in first-out
    std::unordered_map<EntityId, std::vector<EntityId>> mChildren;
    std::map<int32_t, TagPool> mTags;
    std::vector<System> mSystems;
    std::unordered_map<EntityId, std::vector<Vec3>> mRoutes;
    Random mRandom;
    Planner mPlanner;
    std::unique_ptr<WorldModule> mPhysics;
    std::unique_ptr<WorldModule> mNavigation;
    std::vector<EntityId> mScratch;
    bool mUpdating = false;
    bool mCleanPending = false;
};

// The live world behind a handle; throws Failure for anything else.
World& checkedWorld(void* handle);
void* registerWorld(std::unique_ptr<World> w);
void unregisterWorld(void* handle);

// Motion of one logic step for every entity (Motion.cpp).
void stepMotion(World& world, int64_t dt);
// Start moving e toward `to`, along a route of the navigation module when it has one.
void navigateTo(World& world, EntityId e, const Vec3& to);

}  // namespace nx
