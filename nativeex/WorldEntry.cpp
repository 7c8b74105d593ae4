// Entry points of the world, entity, component, system, transform, motion, planner and
// random families. Each body runs inside nx::guard: a bad handle, a dead entity id or a bad
// argument is a failure result plus nx_last_error(), never a crash or an escaping exception.
#include "nativeex/Boundary.h"
#include "nativeex/NativeEx.h"
#include "nativeex/World.h"

#include <algorithm>
#include <string>

using nx::checkedWorld;
using nx::deref;
using nx::EntityData;
using nx::Failure;
using nx::guard;
using nx::guardStatus;
using nx::World;

namespace {

// Resolves the world handle and the entity id afresh on every call, so a bad handle or a dead id
// throws before any field is touched. Callers use the reference at once and never keep it past the
// entry point.
EntityData& unit(void* world, uint32_t e) { return checkedWorld(world).entity(e); }

// Copies a caller's id array into a vector and drops zero entries, so {3, 0, 7} becomes {3, 7} and
// unused slots can be padded with 0. The limit applies to the count as passed, before zeros are
// dropped. A null array is accepted only with a count of 0; duplicates are kept.
std::vector<int32_t> idList(const int32_t* ids, int32_t n, const char* what) {
    std::vector<int32_t> out;
    if (n < 0 || n > NX_SYSTEM_MAX_IDS) {
        throw Failure(std::string(what) + " count must lie in 0.." + std::to_string(NX_SYSTEM_MAX_IDS));
    }
    if (n > 0 && ids == nullptr) throw Failure(std::string(what) + " array is null");
    for (int32_t i = 0; i < n; ++i) {
        if (ids[i] != 0) out.push_back(ids[i]);
    }
    return out;
}

}  // namespace

extern "C" {

NX_API void* entt_create_world(int32_t ndep, void* userdata, int64_t* logicStep, int64_t* phyStep,
                               NxCollisionCallback onCollide, NxRunActionCallback onRunAction) {
    return guard<void*>("entt_create_world", nullptr, [&] {
        // Ownership of the new world moves into the registry, so the host holds only a handle and
        // must release it through nx_world_destroy.
        return nx::registerWorld(
            std::make_unique<World>(ndep, userdata, logicStep, phyStep, onCollide, onRunAction));
    });
}

NX_API int32_t nx_world_destroy(void* world) {
    return guardStatus("nx_world_destroy", [&] {
        // A callback running inside update could otherwise free the world whose update is still on
        // the call stack. The checkedWorld call also makes a dead handle fail here, before
        // unregisterWorld sees it.
        if (checkedWorld(world).updating()) throw Failure("a world cannot be destroyed inside its own update");
        nx::unregisterWorld(world);
    });
}

NX_API uint64_t nx_world_hash(void* world) {
    // Zero is also the failure value, so a caller that gets 0 has to consult nx_last_error() to
    // tell the two apart.
    return guard<uint64_t>("nx_world_hash", 0, [&] { return checkedWorld(world).hash(); });
}

NX_API uint64_t nx_world_memory(void* world) {
    return guard<uint64_t>("nx_world_memory", 0, [&] { return checkedWorld(world).memoryBytes(); });
}

NX_API int32_t entt_create_phyworlds(void* world) {
    return guardStatus("entt_create_phyworlds", [&] { checkedWorld(world).createPhysics(); });
}

NX_API int32_t entt_build_nav(void* world, const uint8_t* blob, int32_t len) {
    return guardStatus("entt_build_nav", [&] { checkedWorld(world).buildNavigation(blob, len); });
}

NX_API int32_t entt_update(void* world) {
    return guardStatus("entt_update", [&] { checkedWorld(world).update(); });
}

NX_API int32_t entt_clean(void* world) {
    return guardStatus("entt_clean", [&] { checkedWorld(world).clean(); });
}

NX_API int32_t initRandom(void* world, int32_t seed) {
    // Seeds the generator that belongs to this world. What randomInt returns afterwards depends on
    // the seed and on the order of the draws, so adding or moving a draw changes the later ones.
    return guardStatus("initRandom", [&] { checkedWorld(world).random().seed(seed); });
}

NX_API int32_t randomInt(void* world, int32_t min, int32_t max) {
    // A failed call returns 0, which can also be a regular draw when the range includes it.
    return guard<int32_t>("randomInt", 0, [&] { return checkedWorld(world).random().range(min, max); });
}

NX_API uint32_t entt_create_unit(void* world, int32_t dep) {
    return guard<uint32_t>("entt_create_unit", 0, [&] { return checkedWorld(world).create(dep); });
}

NX_API uint64_t entt_num(void* world) {
    return guard<uint64_t>("entt_num", 0, [&] { return static_cast<uint64_t>(checkedWorld(world).count()); });
}

NX_API int32_t entt_isvalid(void* world, uint32_t e) {
    // Three answers: 1 for a live entity, 0 for a dead id and -1 when the world handle itself is
    // bad. Unlike the calls that go through entity(), a dead id is a normal answer here and not a
    // failure.
    return guard<int32_t>("entt_isvalid", -1, [&] { return checkedWorld(world).alive(e) ? 1 : 0; });
}

NX_API int32_t entt_get_children(void* world, uint32_t e, uint32_t* out, int32_t capacity) {
    return guard<int32_t>("entt_get_children", 0, [&] {
        World& w = checkedWorld(world);
        // Called only for its check: a dead id becomes a failure instead of looking like an entity
        // without children.
        w.entity(e);
        // Must come before the cast to size_t below, where a negative capacity would turn into a
        // huge one.
        if (capacity < 0) throw Failure("capacity is negative");
        if (capacity > 0 && out == nullptr) throw Failure("output array is null");
        const std::vector<uint32_t>* kids = w.children(e);
        if (kids == nullptr) return 0;
        // Copies as many ids as fit: with 5 children and a capacity of 3, the first 3 are written
        // and 3 is returned. A result equal to the capacity may therefore mean that more children
        // exist. Capacity 0 with a null array is allowed and gives 0.
        const auto n = static_cast<int32_t>(std::min<size_t>(kids->size(), static_cast<size_t>(capacity)));
        std::copy_n(kids->begin(), n, out);
        return n;
    });
}

NX_API int32_t entt_replace_com(void* world, uint32_t e, int32_t cpid) {
    return guardStatus("entt_replace_com", [&] { checkedWorld(world).addTag(e, cpid); });
}

NX_API int32_t entt_remove_com(void* world, uint32_t e, int32_t cpid) {
    return guardStatus("entt_remove_com", [&] { checkedWorld(world).removeTag(e, cpid); });
}

NX_API int32_t entt_has_com(void* world, uint32_t e, int32_t cpid) {
    // Answers 1 or 0 for a completed lookup and -1 for a failure, so callers must not treat every
    // nonzero value as true.
    return guard<int32_t>("entt_has_com", -1, [&] { return checkedWorld(world).hasTag(e, cpid) ? 1 : 0; });
}

NX_API int32_t entt_add_system(void* world, const int32_t* tpids, int32_t ntpids, const int32_t* excludeids,
                               int32_t nexcludeids, uint32_t* entities, int32_t capacity, NxSystemCallback cb,
                               void* userdata) {
    return guard<int32_t>("entt_add_system", 0, [&] {
        World& w = checkedWorld(world);
        nx::System s;
        // The id arrays are copied, so the caller may release them after this call. The entity
        // buffer and userdata are passed on as bare pointers and must stay valid for as long as
        // the system can run.
        s.typeIds = idList(tpids, ntpids, "type id");
        s.excludeIds = idList(excludeids, nexcludeids, "exclude id");
        s.entities = entities;
        s.capacity = capacity;
        s.cb = cb;
        s.userdata = userdata;
        return w.addSystem(std::move(s));
    });
}

NX_API int32_t entt_destroy_unit(void* world, uint32_t e) {
    return guardStatus("entt_destroy_unit", [&] { checkedWorld(world).destroy(e); });
}

NX_API int32_t entt_collect(void* world, const int32_t* tpids, int32_t ntpids, const int32_t* excludeids,
                            int32_t nexcludeids, uint32_t* entities, int32_t capacity, NxSystemCallback cb,
                            void* userdata) {
    // Runs one query at once, without registering a system. Every argument is checked before
    // matching starts, so a bad one means the callback has not run at all.
    return guard<int32_t>("entt_collect", 0, [&] {
        World& w = checkedWorld(world);
        const std::vector<int32_t> types = idList(tpids, ntpids, "type id");
        const std::vector<int32_t> excluded = idList(excludeids, nexcludeids, "exclude id");
        if (entities == nullptr) throw Failure("entity buffer is null");
        if (capacity <= 0) throw Failure("entity buffer capacity must be positive");
        if (cb == nullptr) throw Failure("callback is null");
        std::vector<uint32_t> matches;
        // The full list of matches is gathered before the first callback. A callback that creates
        // or destroys entities does not alter this list, so a later batch can still name an entity
        // that an earlier batch destroyed.
        w.match(types, excluded, matches);
        World::runBatches(matches, entities, capacity, cb, userdata);
        // Returns the number of matching entities, which may exceed the buffer capacity because
        // the ids are handed over in batches.
        return static_cast<int32_t>(matches.size());
    });
}

NX_API int32_t entt_set_pos(void* world, uint32_t e, const NxFVector3* v) {
    // Writes the position only: velocity, destination, flags and any stored route stay as they
    // are.
    return guardStatus("entt_set_pos", [&] { unit(world, e).pos = nx::toVec(deref(v, "position")); });
}

NX_API int32_t entt_get_pos(void* world, uint32_t e, NxFVector3* out) {
    return guardStatus("entt_get_pos", [&] {
        // The entity is read before the output pointer is checked, and the output is written last,
        // so a failed call leaves the caller's struct untouched. The other getters keep the same
        // order.
        const nx::Vec3 p = unit(world, e).pos;
        deref(out, "output") = nx::toAbi(p);
    });
}

NX_API int32_t entt_set_rotation(void* world, uint32_t e, const NxFVector4* v) {
    return guardStatus("entt_set_rotation", [&] {
        const nx::Quat q = nx::toQuat(deref(v, "rotation"));
        // Components beyond +-2 cannot belong to a rotation and could overflow the products.
        for (int64_t c : {q.x, q.y, q.z, q.w}) {
            if (c > 2 * nx::fx::kOne || c < -2 * nx::fx::kOne) throw Failure("rotation is not a unit quaternion");
        }
        // Small drift in the caller's numbers is accepted and removed here, so a w of 1.001 with
        // zero x, y and z is stored as a unit rotation.
        unit(world, e).rot = nx::normalized(q);
    });
}

NX_API int32_t entt_get_rotation(void* world, uint32_t e, NxFVector4* out) {
    return guardStatus("entt_get_rotation", [&] {
        const nx::Quat q = unit(world, e).rot;
        deref(out, "output") = nx::toAbi(q);
    });
}

NX_API int32_t entt_set_forward(void* world, uint32_t e, const NxFVector3* v) {
    return guardStatus("entt_set_forward", [&] {
        const nx::Vec3 dir = nx::toVec(deref(v, "forward"));
        // A zero vector has no direction to look along, so it is refused and the old rotation
        // stays.
        if (nx::isZero(dir)) throw Failure("forward is the zero vector");
        unit(world, e).rot = nx::lookRotation(dir);
    });
}

NX_API int32_t entt_get_forward(void* world, uint32_t e, NxFVector3* out) {
    return guardStatus("entt_get_forward", [&] {
        // Forward is not stored: it is derived from the rotation, so it also reflects changes made
        // through the quaternion and euler setters.
        const nx::Vec3 f = nx::forwardOf(unit(world, e).rot);
        deref(out, "output") = nx::toAbi(f);
    });
}

NX_API int32_t entt_get_velocity(void* world, uint32_t e, NxFVector3* out) {
    return guardStatus("entt_get_velocity", [&] {
        const nx::Vec3 v = unit(world, e).velocity;
        deref(out, "output") = nx::toAbi(v);
    });
}

NX_API int32_t entt_get_agvelocity(void* world, uint32_t e, NxFVector3* out) {
    return guardStatus("entt_get_agvelocity", [&] {
        const nx::Vec3 v = unit(world, e).angular;
        deref(out, "output") = nx::toAbi(v);
    });
}

NX_API int32_t entt_set_speed(void* world, uint32_t e, const int64_t* val) {
    return guardStatus("entt_set_speed", [&] {
        const int64_t s = deref(val, "speed");
        EntityData& d = unit(world, e);
        // Sets the speed and the flag that marks it as in force. entt_set_velocity clears that
        // flag again, so of these two calls the later one wins.
        d.speed = s;
        d.flags |= nx::kSpeedMode;
    });
}

NX_API int32_t entt_get_speed(void* world, uint32_t e, int64_t* out) {
    return guardStatus("entt_get_speed", [&] {
        const int64_t s = unit(world, e).speed;
        deref(out, "output") = s;
    });
}

NX_API int32_t entt_set_accelerate(void* world, uint32_t e, const int64_t* acc, const int64_t* maxspd,
                                   const int64_t* minspd) {
    return guardStatus("entt_set_accelerate", [&] {
        // All three pointers are read before the entity is changed, so a null one cannot leave the
        // limits half updated.
        const int64_t a = deref(acc, "acceleration");
        int64_t hi = deref(maxspd, "maximum speed");
        int64_t lo = deref(minspd, "minimum speed");
        // Limits given in the wrong order are swapped: a maximum of 2 with a minimum of 5 is
        // stored as the range 2 to 5, keeping minSpeed no greater than maxSpeed.
        if (lo > hi) std::swap(lo, hi);
        EntityData& d = unit(world, e);
        d.acc = a;
        d.maxSpeed = hi;
        d.minSpeed = lo;
        d.flags |= nx::kHasAccel;
    });
}

NX_API int32_t entt_navigate_to(void* world, uint32_t e, const NxFVector3* v) {
    return guardStatus("entt_navigate_to", [&] {
        const nx::Vec3 to = nx::toVec(deref(v, "target"));
        nx::navigateTo(checkedWorld(world), e, to);
    });
}

NX_API int32_t entt_set_velocity(void* world, uint32_t e, const NxFVector3* val) {
    return guardStatus("entt_set_velocity", [&] {
        const nx::Vec3 v = nx::toVec(deref(val, "velocity"));
        World& w = checkedWorld(world);
        EntityData& d = w.entity(e);
        d.velocity = v;
        // Keeps speed in step with the new vector: a velocity of (3, 0, 4) gives a speed of 5.
        d.speed = nx::length(v);
        // An explicit velocity ends the other ways of driving the entity: speed mode, destination,
        // acceleration and navigation. The flag set by entt_rot_bymove is not in the mask and
        // survives.
        d.flags &= ~(nx::kSpeedMode | nx::kHasDestination | nx::kHasAccel | nx::kNavigating);
        // The route is stored apart from the flags, so it has to be erased along with kNavigating
        // or the two would disagree.
        w.routes().erase(e);
    });
}

NX_API int32_t entt_set_agvelocity(void* world, uint32_t e, const NxFVector3* val) {
    return guardStatus("entt_set_agvelocity", [&] { unit(world, e).angular = nx::toVec(deref(val, "angular velocity")); });
}

NX_API int32_t entt_set_destination(void* world, uint32_t e, const NxFVector3* val) {
    return guardStatus("entt_set_destination", [&] {
        const nx::Vec3 to = nx::toVec(deref(val, "destination"));
        World& w = checkedWorld(world);
        EntityData& d = w.entity(e);
        d.destination = to;
        // A plain destination replaces navigation: the destination flag goes on, the navigating
        // flag goes off and the stored route is erased below. Speed mode and acceleration are
        // kept, so a speed set earlier still applies.
        d.flags = (d.flags | nx::kHasDestination) & ~nx::kNavigating;
        w.routes().erase(e);
    });
}

NX_API int32_t entt_set_localeuler(void* world, uint32_t e, const NxFVector3* outf) {
    return guardStatus("entt_set_localeuler", [&] {
        // The angles are in degrees and replace the whole rotation; they are not added to it.
        unit(world, e).rot = nx::fromEulerDegrees(nx::toVec(deref(outf, "euler angles")));
    });
}

NX_API int32_t entt_rot_bymove(void* world, uint32_t e) {
    // Only switches the flag on; no entry point here clears it.
    return guardStatus("entt_rot_bymove", [&] { unit(world, e).flags |= nx::kRotByMove; });
}

NX_API int32_t entt_addaction(void* world, uint32_t e, uint32_t pe, uint64_t condiction, uint64_t effect,
                              int32_t actionid, int32_t cost) {
    return guardStatus("entt_addaction", [&] {
        World& w = checkedWorld(world);
        if (e == pe) throw Failure("an action entity cannot be its own planning entity");
        // Both ids are checked before anything is changed, so a dead planning entity leaves the
        // action where it was.
        w.entity(pe);
        // Has to be read before setParent overwrites it. If action 9 moves from entity 4 to entity
        // 5, previous is 4 and the planner entry under 4 is removed before the one under 5 is
        // added. A parent of 0 means there was none.
        const uint32_t previous = w.entity(e).parent;
        w.setParent(e, pe);
        // An action belongs to one planning entity: moving it takes it from the previous one.
        if (previous != 0 && previous != pe) w.planner().removeAction(previous, e);
        w.planner().addAction(pe, {e, condiction, effect, actionid, cost});
    });
}

NX_API int32_t entt_set_actioncost(void* world, uint32_t pe, uint32_t ae, int32_t cost) {
    return guardStatus("entt_set_actioncost", [&] {
        World& w = checkedWorld(world);
        w.entity(pe);
        w.entity(ae);
        // Both entities can be alive and still be unrelated; a false result from setCost is turned
        // into an error naming the two ids.
        if (!w.planner().setCost(pe, ae, cost)) {
            throw Failure("entity " + std::to_string(ae) + " is not an action of entity " + std::to_string(pe));
        }
    });
}

NX_API int32_t entt_set_worldstate(void* world, uint32_t e, uint64_t v) {
    return guardStatus("entt_set_worldstate", [&] {
        World& w = checkedWorld(world);
        // Planner data is kept by entity id outside the entity, so the id is checked here first.
        // The goal, blacklist and action state calls below do the same.
        w.entity(e);
        w.planner().setState(e, v);
    });
}

NX_API int32_t entt_setgoal(void* world, uint32_t e, uint64_t v, int32_t rmiffail, int32_t rmifsucc) {
    return guardStatus("entt_setgoal", [&] {
        World& w = checkedWorld(world);
        w.entity(e);
        // The two integers are C-style booleans: any nonzero value counts as true.
        w.planner().setGoal(e, v, rmiffail != 0, rmifsucc != 0);
    });
}

NX_API int32_t entt_setblacklst(void* world, uint32_t e, int32_t actionid, int32_t inblack) {
    return guardStatus("entt_setblacklst", [&] {
        World& w = checkedWorld(world);
        w.entity(e);
        w.planner().setBlacklisted(e, actionid, inblack != 0);
    });
}

NX_API int32_t entt_set_actionstate(void* world, uint32_t e, int32_t v) {
    return guardStatus("entt_set_actionstate", [&] {
        World& w = checkedWorld(world);
        w.entity(e);
        w.planner().setActionState(e, v);
    });
}
}
