/*
 * Keeps one physics world per depth and reconciles it with the entities on every step. Script
 * changes are pushed into the bodies, all depths are stepped, dynamic results are copied back, and
 * only then are the queued collision events sent out. A record per body remembers the pose and
 * velocities last agreed on, which is how the next step tells a script's edit from ordinary
 * motion. physicsOf creates the module the first time it is asked for.
 */
#include "nativeex/physics/PhysicsModule.h"

#include "nativeex/Boundary.h"

#include <string>

namespace nx::phys {

namespace {

std::unique_ptr<WorldModule> makePhysics(World& world) { return std::make_unique<PhysicsModule>(world); }

// Registration happens as a side effect of initialising this constant, before any world asks for
// physics through the factory.
const bool gRegistered = [] {
    registerPhysicsFactory(&makePhysics);
    return true;
}();

// Where the motion step would have put an entity that physics left at (pos, rot) with the
// velocities it carries now.
bool explainedByMotion(const EntityData& d, const Vec3& pos, const Quat& rot, int64_t dt) {
    // Exact equality works because the integer arithmetic repeats the motion step bit for bit; a
    // tolerance would hide small script moves.
    const bool posOk = d.pos == pos || d.pos == pos + scale(d.velocity, dt);
    if (!posOk) return false;
    if (d.rot == rot || (d.flags & kRotByMove) != 0) return true;
    // Without spin there is no axis to normalise, and no motion that could explain a changed
    // rotation.
    if (isZero(d.angular)) return false;
    const Quat turn = fromAxisAngle(normalized(d.angular), fx::mul(length(d.angular), dt));
    return d.rot == normalized(multiply(turn, rot));
}

} // namespace

PhysicsModule::PhysicsModule(World& world) {
    (void)gRegistered;
    for (int32_t i = 0; i < world.depths(); ++i) {
        auto pw = std::make_unique<nex::phy::PhysicsWorld>();
        // The callback holds this module's address and only queues, so no script runs while a
        // world is being stepped.
        pw->setEventCallback([this](int type, uint32_t self, uint32_t other) { mPending.push_back({type, self, other}); });
        mDepths.push_back(std::move(pw));
    }
}

nex::phy::PhysicsWorld& PhysicsModule::depth(int32_t dep) {
    if (dep < 0 || dep >= static_cast<int32_t>(mDepths.size()))
        throw Failure("depth index " + std::to_string(dep) + " is out of range");
    return *mDepths[static_cast<size_t>(dep)];
}

nex::phy::PhysicsWorld& PhysicsModule::bodyWorld(EntityId e) {
    const auto it = mBodies.find(e);
    if (it == mBodies.end()) throw Failure("entity " + std::to_string(e) + " has no physics body");
    return *mDepths[static_cast<size_t>(it->second.dep)];
}

void PhysicsModule::addBody(World& world, EntityId e, const nex::phy::BodyDesc& desc) {
    const EntityData& d = world.entity(e);
    nex::phy::PhysicsWorld& pw = depth(d.dep);
    try {
        pw.addBody(e, desc, toPhy(d.pos), toPhy(d.rot));
    } catch (const std::invalid_argument& ex) {
        throw Failure(ex.what());
    }
    Record r;
    r.dep = d.dep;
    // Read back from the body rather than the entity, so later comparisons start from what physics
    // really holds.
    r.lastPos = fromPhy(pw.position(e));
    r.lastRot = fromPhy(pw.rotation(e));
    r.lastVel = d.velocity;
    r.lastAng = d.angular;
    pw.setVelocity(e, toPhy(d.velocity));
    pw.setAngularVelocity(e, toPhy(d.angular));
    mBodies[e] = r;
}

size_t PhysicsModule::slotOf(nex::phy::PhysicsWorld& pw, EntityId e, Record& r) {
    // A slot stays cached until its world's removal count changes, since a removal may shift
    // slots; a slot never found is looked up again.
    if (r.removals != pw.removals() || r.slot == nex::phy::PhysicsWorld::npos) {
        r.slot = pw.slotOf(e);
        r.removals = pw.removals();
    }
    return r.slot;
}

void PhysicsModule::step(World& world) {
    const int64_t dt = world.physicsStep();
    const int64_t logicDt = std::max<int64_t>(world.logicStep(), 0);
    using nex::phy::BodyType;
    mMoved.clear();
    for (auto& [e, r] : mBodies) {
        EntityData* d = world.find(e);
        if (!d) continue;
        nex::phy::PhysicsWorld& pw = *mDepths[static_cast<size_t>(r.dep)];
        const size_t slot = slotOf(pw, e, r);
        const BodyType type = slot == nex::phy::PhysicsWorld::npos ? pw.type(e) : pw.typeAt(slot);
        // For static and kinematic bodies the entity leads: its pose is pushed in and nothing is
        // read back.
        if (type != BodyType::Dynamic) {
            if (fromPhy(pw.position(e)) != d->pos || fromPhy(pw.rotation(e)) != d->rot) pw.setPose(e, toPhy(d->pos), toPhy(d->rot));
            if (type == BodyType::Kinematic) {
                pw.setVelocity(e, toPhy(d->velocity));
                pw.setAngularVelocity(e, toPhy(d->angular));
            }
            continue;
        }
        // Only a velocity changed since the last step is pushed, so the body otherwise keeps its
        // own.
        if (d->velocity != r.lastVel) pw.setVelocity(e, toPhy(d->velocity));
        if (d->angular != r.lastAng) pw.setAngularVelocity(e, toPhy(d->angular));
        // A move the motion step accounts for is not pushed, or the body would travel that
        // distance twice. Anything else is a teleport.
        if (!explainedByMotion(*d, r.lastPos, r.lastRot, logicDt)) {
            pw.setPose(e, toPhy(d->pos), toPhy(d->rot));
        } else if ((d->flags & kRotByMove) != 0 && d->rot != r.lastRot) {
            // Turning to face the way it moves is the script's wish: the body turns with it.
            pw.setPose(e, pw.position(e), toPhy(d->rot));
        }
        mMoved.push_back({d, &r, &pw, slot});
    }
    // The step only gathers events, so the entities and slots found above stay good.
    for (auto& pw : mDepths) pw->step(dt);
    for (const Moved& m : mMoved) {
        nex::phy::PhysicsWorld::State st;
        m.world->stateAt(m.slot, st);
        EntityData* d = m.data;
        Record& r = *m.record;
        d->pos = fromPhy(st.pos);
        d->rot = fromPhy(st.rot);
        d->velocity = fromPhy(st.vel);
        d->angular = fromPhy(st.angVel);
        r.lastPos = d->pos;
        r.lastRot = d->rot;
        r.lastVel = d->velocity;
        r.lastAng = d->angular;
    }
    // A callback may destroy entities or add bodies: hand out a copy.
    std::vector<Event> events;
    // The swap empties the queue first, so events raised during these callbacks wait for the next
    // step.
    events.swap(mPending);
    for (const Event& ev : events) world.emitCollision(ev.type, ev.self, ev.other);
}

void PhysicsModule::entityDestroyed(World&, EntityId e) {
    const auto it = mBodies.find(e);
    if (it == mBodies.end()) return;
    mDepths[static_cast<size_t>(it->second.dep)]->removeBody(e);
    mBodies.erase(it);
}

void PhysicsModule::hashInto(Hasher& h) const {
    for (const auto& pw : mDepths) h.value(pw->stateHash());
}

uint64_t PhysicsModule::memoryBytes() const {
    // The 64 and 512 are flat allowances per record and per body, so the total is an estimate.
    uint64_t total = sizeof(*this) + mBodies.size() * (sizeof(Record) + 64);
    for (const auto& pw : mDepths) total += sizeof(*pw) + pw->bodyCount() * 512;
    return total;
}

PhysicsModule& physicsOf(World& world) {
    if (!world.physics()) world.createPhysics();
    // The world stores only the base type, so a module from another factory is caught here.
    auto* m = dynamic_cast<PhysicsModule*>(world.physics().get());
    if (!m) throw Failure("the world's physics is not this library's");
    return *m;
}

} // namespace nx::phys
