// PhysicsModule: the world's physics, one PhysicsWorld per depth index, tied to entities.
//
// Contract:
// - A body belongs to an entity and lives in the physics world of the entity's depth. The
//   entity's position and rotation are the body's pose.
// - Each step: static and kinematic bodies take their entity's pose (kinematic bodies also
//   its velocity); a dynamic body keeps its simulated pose unless a script moved or turned the
//   entity or changed its velocities since the last step, which then wins. The motion step
//   replaying the velocity that physics wrote back is not taken for a script move. After the
//   step dynamic bodies write pose and velocities back to their entities.
// - Collision events are handed to the world's collision callback after every depth has
//   stepped and written back, in depth order, then pair order (see PhysicsWorld).
#pragma once

#include "nativeex/World.h"
#include "nativeex/physics/PhysicsWorld.h"

#include <map>
#include <memory>
#include <vector>

namespace nx::phys {

class PhysicsModule final : public WorldModule {
public:
    explicit PhysicsModule(World& world);

    void step(World& world) override;
    void entityDestroyed(World& world, EntityId e) override;
    void hashInto(Hasher& h) const override;
    uint64_t memoryBytes() const override;

    // The depth world of dep; throws Failure when dep is out of range.
    nex::phy::PhysicsWorld& depth(int32_t dep);
    // The depth world holding e's body; throws Failure when e has none.
    nex::phy::PhysicsWorld& bodyWorld(EntityId e);
    bool hasBody(EntityId e) const { return mBodies.count(e) != 0; }
    // Adds or replaces e's body at the entity's current pose.
    void addBody(World& world, EntityId e, const nex::phy::BodyDesc& desc);

    // Entity drawn alone by the debug lines (0: every body).
    EntityId debugUnit = 0;

private:
    struct Record {
        int32_t dep = 0;
        Vec3 lastPos;
        Quat lastRot;
        Vec3 lastVel;
        Vec3 lastAng;
        // The body's slot in its depth world, good while that world's removals() is the same.
        size_t slot = nex::phy::PhysicsWorld::npos;
        uint64_t removals = ~uint64_t(0);
    };
    // A dynamic body visited before the step, read back after it.
    struct Moved {
        EntityData* data;
        Record* record;
        nex::phy::PhysicsWorld* world;
        size_t slot;
    };
    size_t slotOf(nex::phy::PhysicsWorld& pw, EntityId e, Record& r);
    struct Event {
        int type;
        uint32_t self, other;
    };

    std::vector<std::unique_ptr<nex::phy::PhysicsWorld>> mDepths;
    std::map<EntityId, Record> mBodies; // ordered: every sweep runs in id order
    std::vector<Event> mPending;
    std::vector<Moved> mMoved;
};

// The world's physics module, made on first use (as entt_create_phyworlds would).
PhysicsModule& physicsOf(World& world);

inline nex::phy::Vec3 toPhy(const Vec3& v) { return {v.x, v.y, v.z}; }
inline Vec3 fromPhy(const nex::phy::Vec3& v) { return {v.x, v.y, v.z}; }
inline nex::phy::Quat toPhy(const Quat& q) { return {q.x, q.y, q.z, q.w}; }
inline Quat fromPhy(const nex::phy::Quat& q) { return {q.x, q.y, q.z, q.w}; }

} // namespace nx::phys
