// PhysicsWorld: deterministic rigid bodies in Q32.32 for one depth of a simulation world.
//
// Contract:
// - Bodies are keyed by their entity id (non-zero). A body's pose is its entity's position and
//   rotation; the collider sits at an offset from it and the mass centre at its own offset.
// - Static bodies never move; kinematic bodies move only by their velocity or by setPose();
//   dynamic bodies move under gravity, forces, impulses and contacts. Ghost bodies overlap
//   others, report trigger enter/exit and push nothing. A dynamic mesh body acts as kinematic.
// - step(dt) integrates, finds pairs (sweep and prune on x), builds contacts, solves them with a
//   fixed number of sequential-impulse rounds and reports enter/exit events through the event
//   callback, for both orders of each pair (self first), in ascending pair order.
// - Identical calls give identical bits: integer maths only, every loop in a fixed order.
// - Unknown ids are ignored by setters and read as zero by getters (the C boundary checks them).
#pragma once

#include "nativeex/physics/Shapes.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

namespace nex::phy {

enum class BodyType : int { Static = 0, Dynamic = 1, Kinematic = 2 };

// Event codes handed to the callback.
enum EventType : int { CollisionEnter = 1, CollisionExit = 2, TriggerEnter = 3, TriggerExit = 4 };

// Collider offset along the body's local axes: none, up (Y), forward (Z) or right (X).
enum OffsetType : int { OffsetNone = 0, OffsetUp = 1, OffsetForward = 2, OffsetRight = 3 };

struct BodyDesc {
    Shape shape;
    BodyType type = BodyType::Dynamic;
    bool ghost = false;
    fx mass = kOne;
    int offsetType = OffsetNone;
    fx offsetValue = 0;
};

struct Hit {
    uint32_t id = 0;
    Vec3 point, normal;
    fx distance = 0;
};

class PhysicsWorld {
public:
    using EventFn = std::function<void(int type, uint32_t self, uint32_t other)>;

    static constexpr int kSolverRounds = 8;

    PhysicsWorld();

    void setEventCallback(EventFn fn) { mEvents = std::move(fn); }
    void setGravity(Vec3 g) { mGravity = g; }

    // Adds or replaces the body of an entity. Throws invalid_argument for id 0 or a bad mass.
    void addBody(uint32_t id, const BodyDesc& desc, Vec3 pos, Quat rot);
    void removeBody(uint32_t id);
    bool has(uint32_t id) const { return mIndex.count(id) != 0; }
    size_t bodyCount() const { return mBodies.size(); }

    void setPose(uint32_t id, Vec3 pos, Quat rot);
    Vec3 position(uint32_t id) const;
    Quat rotation(uint32_t id) const;
    void setType(uint32_t id, BodyType type);
    BodyType type(uint32_t id) const;
    void setColliderActive(uint32_t id, bool on);
    void setActive(uint32_t id, bool on);
    void setAllowSleep(uint32_t id, bool on);
    void setGravityEnabled(uint32_t id, bool on);
    void freezeRotation(uint32_t id, bool x, bool y, bool z);
    void freezePosition(uint32_t id, bool x, bool y, bool z);
    void setLayer(uint32_t id, int layer);
    void setFriction(uint32_t id, fx friction);
    void setMassCentre(uint32_t id, Vec3 local);
    void setColliderOffset(uint32_t id, int type, fx value);
    void setVelocity(uint32_t id, Vec3 v);
    void setAngularVelocity(uint32_t id, Vec3 w);
    Vec3 velocity(uint32_t id) const;
    Vec3 angularVelocity(uint32_t id) const;
    bool sleeping(uint32_t id) const;
    // Type, pose and velocities of one body at once; false for an unknown id.
    struct State {
        BodyType type = BodyType::Static;
        Vec3 pos;
        Quat rot;
        Vec3 vel, angVel;
    };
    bool state(uint32_t id, State& out) const;
    // Where a body sits among the bodies, for callers that visit every body each step: a slot
    // stays good until a body is removed (removals() counts them). npos for an unknown id.
    static constexpr size_t npos = static_cast<size_t>(-1);
    size_t slotOf(uint32_t id) const;
    uint64_t removals() const { return mRemovals; }
    BodyType typeAt(size_t slot) const { return mBodies[slot].type; }
    void stateAt(size_t slot, State& out) const;

    void addForce(uint32_t id, Vec3 f);
    void addForceAt(uint32_t id, Vec3 f, Vec3 worldPoint);
    void addImpulse(uint32_t id, Vec3 j);
    void addImpulseAt(uint32_t id, Vec3 j, Vec3 worldPoint);

    // Collision events between the two layers are not reported (contacts still push).
    void ignoreLayerEvents(int layerA, int layerB, bool ignore = true);
    // The two bodies neither touch nor report anything.
    void ignoreCollision(uint32_t a, uint32_t b, bool ignore);

    void step(fx dt);

    // Ray queries skip ghosts and inactive colliders. dir need not be unit length.
    bool raycast(Vec3 origin, Vec3 dir, fx maxDist, Hit& hit) const;
    // Every body the ray meets, nearest first (ties by id), at most capacity of them.
    int raycastAll(Vec3 origin, Vec3 dir, fx maxDist, Hit* hits, int capacity) const;
    // Every body whose collider touches the collider of id, by ascending id, at most capacity.
    int overlaps(uint32_t id, Hit* hits, int capacity) const;

    // Ids of every body, in insertion order; the world bounds of one body's collider.
    std::vector<uint32_t> ids() const;
    bool bodyBounds(uint32_t id, Aabb& out) const;
    // Bounds of the active colliders, or false when there are none.
    bool bounds(Aabb& out) const;
    // Contact points solved in the last step, and bodies asleep now (for benches and tests).
    size_t lastContactCount() const { return mPoints.size(); }
    size_t sleepingCount() const;
    // Hash of every body's id, pose and velocities, in id order.
    uint64_t stateHash() const;

private:
    struct Body {
        uint32_t id = 0;
        BodyDesc desc;
        BodyType type = BodyType::Dynamic;
        Vec3 pos;
        Quat rot;
        Vec3 vel, angVel;
        Vec3 force, torque;
        Vec3 massCentre;
        Vec3 colliderOffset;
        fx invMass = 0;
        fx invInertia = 0;
        fx friction = kHalf;
        int layer = 0;
        bool active = true;
        bool colliderActive = true;
        bool gravity = true;
        bool allowSleep = true;
        bool sleeping = false;
        bool moved = false; // placed by setPose since the last step
        int still = 0;
        bool freezeRot[3] = {false, false, false};
        bool freezePos[3] = {false, false, false};
        Aabb box;
        bool boxValid = false; // box still fits the pose: kept while asleep, dropped on waking
        Vec3 invMassAx, invInertiaAx; // per world axis, zero where frozen; set at each step
    };
    // One direction of a contact (normal or tangent), with its terms worked out once per step.
    // The terms of each body are kept apart (RowSide) and only for a body the solver moves or
    // reads: most contacts are against the still ground, whose terms would all be zero.
    struct Row {
        Vec3 dir;          // unit, from A to B
        fx mass = 0;       // effective mass along dir
        fx acc = 0;        // impulse gathered so far
    };
    struct RowSide {
        Vec3 rx;   // r x dir
        Vec3 lin;  // inverse mass per axis times dir
        Vec3 ang;  // inverse inertia per axis times r x dir
    };
    struct ContactPoint {
        Row n, t1, t2;
        fx bias = 0;
        fx accP = 0; // pseudo impulse gathered so far
    };
    struct Manifold {
        size_t a, b; // body indices
        fx friction;
        int first, count;
        // A side no impulse moves and that stands still has no RowSide terms; otherwise its
        // terms start at side (three per point: normal, then both tangents).
        bool aFixed, bFixed;
        size_t sideA, sideB;
    };

    Body* find(uint32_t id);
    const Body* find(uint32_t id) const;
    void wake(Body& b);
    void updateMass(Body& b);
    Pose colliderPose(const Body& b) const;
    Vec3 massCentreWorld(const Body& b) const;
    bool moves(const Body& b) const { return b.type == BodyType::Dynamic && b.desc.shape.kind != ShapeKind::Mesh; }
    Vec3 invMassAxes(const Body& b) const;
    Vec3 invInertiaAxes(const Body& b) const;
    bool fixedInSolver(const Body& b) const;
    template <bool AFixed, bool BFixed> void solveManifold(const Manifold& m, std::vector<Vec3>& pv, std::vector<Vec3>& pw);
    void applyImpulse(Body& b, Vec3 j, Vec3 r, int sign);
    bool pairAllowed(const Body& a, const Body& b) const;
    bool eventsIgnored(const Body& a, const Body& b) const;
    void reportEvents(const std::vector<uint64_t>& now, const std::set<uint64_t>& ghostPairs);

    std::vector<Body> mBodies;            // in insertion order
    uint64_t mRemovals = 0;
    std::unordered_map<uint32_t, size_t> mIndex;
    std::vector<size_t> mSorted;          // sweep order, kept between steps
    Vec3 mGravity;
    EventFn mEvents;
    std::set<std::pair<int, int>> mIgnoredLayers;
    std::set<uint64_t> mIgnoredPairs;
    std::vector<uint64_t> mTouching;      // sorted pair keys touching after the last step
    std::set<uint64_t> mTouchingGhost;
    std::vector<ContactPoint> mPoints;
    std::vector<RowSide> mSides;
    std::vector<std::pair<uint64_t, std::pair<size_t, size_t>>> mPairs; // this step's, kept for their room
    std::vector<uint64_t> mNowTouching;
    bool mPairsStale = true;              // mPairs must be swept again
    std::vector<Vec3> mPv, mPw;           // pseudo velocities of the last solve, by body index
    std::vector<Manifold> mManifolds;
    struct SweepEntry {
        Aabb box;
        uint32_t id = 0;
        bool usable = false; // active with an active collider
    };
    std::vector<SweepEntry> mSweep;       // by body index
    struct SweepX {
        fx lo, hi;
    };
    struct SweepYZ {
        fx loY, hiY, loZ, hiZ;
    };
    std::vector<SweepX> mSweepX;          // usable entries in sweep order
    std::vector<SweepYZ> mSweepYZ;
    std::vector<size_t> mSweepIndex;
};

} // namespace nex::phy
