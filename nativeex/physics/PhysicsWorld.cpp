/*
 * Steps a set of rigid bodies in fixed-point arithmetic and answers queries about them. A step
 * turns gathered forces into velocities, refreshes the boxes, finds box pairs along x, tests those
 * shapes for contact, solves the contacts as impulses and only then moves the bodies and reports
 * which pairs began or stopped touching. Setters work between steps: they wake the body where the
 * change matters, and set a stale flag when they change which pairs may exist. Bodies sit densely
 * in one array with an id index and a sweep order beside it, and those three must stay in
 * agreement. Pairs are handled in id order, since the solver's result depends on the order of its
 * work.
 */
#include "nativeex/physics/PhysicsWorld.h"

#include <algorithm>
#include <stdexcept>

namespace nex::phy {

namespace {

constexpr fx kGravityY = -ratio(981, 100);
// Overlap up to 0.005 is left uncorrected, so a resting contact stays a contact instead of being
// pushed apart and found again.
constexpr fx kSlop = ratio(1, 200);
// Share of the overlap beyond kSlop that one step tries to remove; step() divides it by dt to get
// a speed.
constexpr fx kBeta = ratio(3, 10);
// Caps the push-out speed, so a deep overlap is resolved over several steps rather than in one
// jump.
constexpr fx kMaxBias = fromInt(5);
constexpr fx kSleepLinSq = ratio(1, 400);  // (0.05 m/s)^2
constexpr fx kSleepAngSq = ratio(1, 400);  // (0.05 rad/s)^2
// Consecutive slow steps before a body sleeps: one second at 60 steps per second.
constexpr int kStillSteps = 60;
constexpr fx kAngularDamping = ratio(1, 20);

// The smaller id goes in the high half, so (7, 3) and (3, 7) give the same key. Sorting keys
// therefore sorts by lower id, then by higher id, and reportEvents() splits the key back into the
// two ids.
uint64_t pairKey(uint32_t a, uint32_t b) {
    return a < b ? (uint64_t(a) << 32) | b : (uint64_t(b) << 32) | a;
}

Vec3 cmul(Vec3 a, Vec3 b) { return {mul(a.x, b.x), mul(a.y, b.y), mul(a.z, b.z)}; }

// Clips the ray's range [0, maxDist] against the box one axis at a time and fails once nothing is
// left. With o.x = 0, d.x = 1 and a box from 2 to 4 on x, the range becomes 2 to 4; with maxDist =
// 1 it is empty, so the ray misses. An origin inside the box passes, because the range starts at
// 0.
bool rayAabb(Vec3 o, Vec3 d, fx maxDist, const Aabb& box) {
    fx tmin = 0, tmax = maxDist;
    for (int i = 0; i < 3; ++i) {
        // A ray parallel to this pair of faces would divide by zero; it can hit only if its origin
        // already lies between them.
        if (d[i] == 0) {
            if (o[i] < box.lo[i] || o[i] > box.hi[i]) return false;
            continue;
        }
        fx t1 = div(box.lo[i] - o[i], d[i]), t2 = div(box.hi[i] - o[i], d[i]);
        if (t1 > t2) std::swap(t1, t2);
        tmin = maxx(tmin, t1);
        tmax = minx(tmax, t2);
        if (tmin > tmax) return false;
    }
    return true;
}

// Builds two unit directions at right angles to the unit normal n. The reference axis changes to x
// when n is close to vertical, since the cross product of nearly parallel vectors is too short to
// normalise well. For n = (0, 1, 0) this gives t1 = (0, 0, -1) and t2 = (-1, 0, 0).
void tangents(Vec3 n, Vec3& t1, Vec3& t2) {
    const Vec3 ref = absx(n.y) < ratio(9, 10) ? Vec3{0, kOne, 0} : Vec3{kOne, 0, 0};
    t1 = normalize(cross(n, ref));
    t2 = cross(n, t1);
}

} // namespace

PhysicsWorld::PhysicsWorld() : mGravity{0, kGravityY, 0} {}

// The pointer aims into mBodies, so it must not be kept across an addBody() or removeBody() call,
// which may move the elements.
PhysicsWorld::Body* PhysicsWorld::find(uint32_t id) {
    const auto it = mIndex.find(id);
    return it == mIndex.end() ? nullptr : &mBodies[it->second];
}

const PhysicsWorld::Body* PhysicsWorld::find(uint32_t id) const {
    const auto it = mIndex.find(id);
    return it == mIndex.end() ? nullptr : &mBodies[it->second];
}

// Throws before anything is stored, so a refused body leaves the old one in place. Adding an id
// that already exists replaces its body in the same slot, which keeps cached slots good.
void PhysicsWorld::addBody(uint32_t id, const BodyDesc& desc, Vec3 pos, Quat rot) {
    mPairsStale = true;
    if (id == 0) throw std::invalid_argument("a body needs a non-zero entity id");
    if (desc.type == BodyType::Dynamic && desc.mass <= 0 && desc.shape.kind != ShapeKind::Mesh)
        throw std::invalid_argument("a dynamic body needs a positive mass");
    Body b;
    b.id = id;
    b.desc = desc;
    b.type = desc.type;
    b.pos = pos;
    b.rot = qnormalize(rot);
    // A rotation that normalises to all zeros cannot turn anything, so the default rotation takes
    // its place.
    if (b.rot == Quat{0, 0, 0, 0}) b.rot = Quat{};
    // What is not copied here, such as velocities, the mass centre and the collider switch, starts
    // again from the new Body's defaults.
    if (Body* old = find(id)) {
        // Replacing keeps what the entity already set on its body.
        b.layer = old->layer;
        b.friction = old->friction;
        b.gravity = old->gravity;
        b.allowSleep = old->allowSleep;
        b.active = old->active;
        std::copy(std::begin(old->freezeRot), std::end(old->freezeRot), b.freezeRot);
        std::copy(std::begin(old->freezePos), std::end(old->freezePos), b.freezePos);
        *old = b;
        setColliderOffset(id, desc.offsetType, desc.offsetValue);
        updateMass(*old);
        return;
    }
    // The index is read before the push, when size() is still the new body's slot. Both must be
    // done before setColliderOffset(), which looks the body up by id.
    mIndex[id] = mBodies.size();
    mBodies.push_back(b);
    // The new slot goes to the end of the sweep order; the insertion sort in step() carries it to
    // its place.
    mSorted.push_back(mBodies.size() - 1);
    setColliderOffset(id, desc.offsetType, desc.offsetValue);
    updateMass(mBodies.back());
}

// Erasing shifts every later body down one slot, so the id index is rebuilt and larger slots in
// the sweep order drop by one. Removing slot 2 from the order {3, 0, 2, 1} leaves {2, 0, 1}. The
// remaining order is kept, so the next sort has little to do.
void PhysicsWorld::removeBody(uint32_t id) {
    mPairsStale = true;
    const auto it = mIndex.find(id);
    if (it == mIndex.end()) return;
    const size_t idx = it->second;
    // Tells holders of slots that theirs may have shifted. An unknown id returns earlier and does
    // not count.
    ++mRemovals;
    mBodies.erase(mBodies.begin() + static_cast<std::ptrdiff_t>(idx));
    mIndex.clear();
    for (size_t i = 0; i < mBodies.size(); ++i) mIndex[mBodies[i].id] = i;
    mSorted.erase(std::remove(mSorted.begin(), mSorted.end(), idx), mSorted.end());
    for (size_t& s : mSorted)
        if (s > idx) --s;
}

// Has to run after a change of type, mass or shape. A body that does not move gets zero inverses,
// which act as infinite mass: impulses leave its velocities alone.
void PhysicsWorld::updateMass(Body& b) {
    if (!moves(b)) {
        b.invMass = 0;
        b.invInertia = 0;
        return;
    }
    const fx m = b.desc.mass;
    b.invMass = div(kOne, m);
    const Shape& s = b.desc.shape;
    fx k = 0; // inertia per unit mass, the same about every axis
    switch (s.kind) {
    case ShapeKind::Sphere:
        k = mul(ratio(2, 5), mul(s.radius, s.radius));
        break;
    case ShapeKind::Capsule:
        k = mul(ratio(2, 5), mul(s.radius, s.radius)) + mul(ratio(1, 3), mul(s.halfSegment, s.halfSegment));
        break;
    case ShapeKind::Box:
        // The mean of a solid box's three moments, each a third of the sum of two squared half
        // sizes. A cube with half sizes 0.5 has lengthSq 0.75, so k = 1/6.
        k = mul(ratio(2, 9), lengthSq(s.half));
        break;
    case ShapeKind::Mesh:
        break;
    }
    // The floor keeps the inverse at about 1000 at most for tiny shapes, and keeps the division
    // below from meeting zero when k stays 0.
    const fx inertia = maxx(mul(m, k), ratio(1, 1000));
    b.invInertia = div(kOne, inertia);
}

// A frozen axis has no inverse mass, so neither force nor impulse can start motion along it. The
// axes are the world's, not the body's own.
Vec3 PhysicsWorld::invMassAxes(const Body& b) const {
    return {b.freezePos[0] ? 0 : b.invMass, b.freezePos[1] ? 0 : b.invMass, b.freezePos[2] ? 0 : b.invMass};
}

Vec3 PhysicsWorld::invInertiaAxes(const Body& b) const {
    return {b.freezeRot[0] ? 0 : b.invInertia, b.freezeRot[1] ? 0 : b.invInertia, b.freezeRot[2] ? 0 : b.invInertia};
}

// The offset is in the body's own axes and turns with it, so the collider's centre need not be at
// pos.
Pose PhysicsWorld::colliderPose(const Body& b) const { return {b.pos + rotate(b.rot, b.colliderOffset), b.rot}; }

Vec3 PhysicsWorld::massCentreWorld(const Body& b) const { return b.pos + rotate(b.rot, b.massCentre); }

// Restarts the stillness count and drops the stored box, so step() makes a new one even for a body
// that was asleep. Setters that shift the pose or the collider depend on that second part.
void PhysicsWorld::wake(Body& b) {
    b.sleeping = false;
    b.still = 0;
    b.boxValid = false;
}

// Needs no stale flag for the pairs: step() compares the new box with the old one and sets it if
// they differ. The moved mark lasts until the end of the next step and makes contacts be tested
// again even when the velocity is zero.
void PhysicsWorld::setPose(uint32_t id, Vec3 pos, Quat rot) {
    if (Body* b = find(id)) {
        b->pos = pos;
        const Quat q = qnormalize(rot);
        b->rot = q == Quat{0, 0, 0, 0} ? Quat{} : q;
        b->moved = true;
        wake(*b);
    }
}

Vec3 PhysicsWorld::position(uint32_t id) const {
    const Body* b = find(id);
    return b ? b->pos : Vec3{};
}

Quat PhysicsWorld::rotation(uint32_t id) const {
    const Body* b = find(id);
    return b ? b->rot : Quat{};
}

void PhysicsWorld::setType(uint32_t id, BodyType type) {
    mPairsStale = true;
    if (Body* b = find(id)) {
        b->type = type;
        // updateMass() divides by the mass, so a body that becomes dynamic without one gets a mass
        // of 1.
        if (type == BodyType::Dynamic && b->desc.mass <= 0) b->desc.mass = kOne;
        // A leftover velocity would make a static body look in motion to resting() and
        // fixedInSolver().
        if (type == BodyType::Static) b->vel = b->angVel = {};
        updateMass(*b);
        wake(*b);
    }
}

BodyType PhysicsWorld::type(uint32_t id) const {
    const Body* b = find(id);
    return b ? b->type : BodyType::Static;
}

void PhysicsWorld::setColliderActive(uint32_t id, bool on) {
    mPairsStale = true;
    if (Body* b = find(id)) {
        b->colliderActive = on;
        wake(*b);
    }
}

void PhysicsWorld::setActive(uint32_t id, bool on) {
    mPairsStale = true;
    if (Body* b = find(id)) {
        b->active = on;
        wake(*b);
    }
}

void PhysicsWorld::setAllowSleep(uint32_t id, bool on) {
    if (Body* b = find(id)) {
        b->allowSleep = on;
        // Only switching sleep off needs a wake; when it is allowed, the stillness count in step()
        // decides.
        if (!on) wake(*b);
    }
}

void PhysicsWorld::setGravityEnabled(uint32_t id, bool on) {
    if (Body* b = find(id)) {
        b->gravity = on;
        wake(*b);
    }
}

// Speed already present about a frozen axis is dropped at once, as the zero inverse inertia stops
// new spin but does not remove old spin.
void PhysicsWorld::freezeRotation(uint32_t id, bool x, bool y, bool z) {
    if (Body* b = find(id)) {
        b->freezeRot[0] = x;
        b->freezeRot[1] = y;
        b->freezeRot[2] = z;
        b->angVel = cmul(b->angVel, {x ? 0 : kOne, y ? 0 : kOne, z ? 0 : kOne});
    }
}

void PhysicsWorld::freezePosition(uint32_t id, bool x, bool y, bool z) {
    if (Body* b = find(id)) {
        b->freezePos[0] = x;
        b->freezePos[1] = y;
        b->freezePos[2] = z;
        b->vel = cmul(b->vel, {x ? 0 : kOne, y ? 0 : kOne, z ? 0 : kOne});
    }
}

// Layers decide which events are reported and not which bodies collide, so the pairs stay valid.
void PhysicsWorld::setLayer(uint32_t id, int layer) {
    if (Body* b = find(id)) b->layer = layer;
}

void PhysicsWorld::setFriction(uint32_t id, fx friction) {
    // step() takes the square root of the product of two frictions, so a negative value is raised
    // to 0.
    if (Body* b = find(id)) b->friction = maxx(friction, 0);
}

void PhysicsWorld::setMassCentre(uint32_t id, Vec3 local) {
    if (Body* b = find(id)) {
        b->massCentre = local;
        wake(*b);
    }
}

// Up is +y, forward is +z and right is +x in the body's axes; another type puts the collider back
// at pos.
void PhysicsWorld::setColliderOffset(uint32_t id, int type, fx value) {
    Body* b = find(id);
    if (!b) return;
    b->desc.offsetType = type;
    b->desc.offsetValue = value;
    switch (type) {
    case OffsetUp: b->colliderOffset = {0, value, 0}; break;
    case OffsetForward: b->colliderOffset = {0, 0, value}; break;
    case OffsetRight: b->colliderOffset = {value, 0, 0}; break;
    default: b->colliderOffset = {}; break;
    }
    wake(*b);
}

// Accepts kinematic bodies, which then move at this speed, and ignores static ones. Parts along
// frozen axes are dropped.
void PhysicsWorld::setVelocity(uint32_t id, Vec3 v) {
    if (Body* b = find(id); b && b->type != BodyType::Static) {
        b->vel = cmul(v, {b->freezePos[0] ? 0 : kOne, b->freezePos[1] ? 0 : kOne, b->freezePos[2] ? 0 : kOne});
        wake(*b);
    }
}

void PhysicsWorld::setAngularVelocity(uint32_t id, Vec3 w) {
    if (Body* b = find(id); b && b->type != BodyType::Static) {
        b->angVel = cmul(w, {b->freezeRot[0] ? 0 : kOne, b->freezeRot[1] ? 0 : kOne, b->freezeRot[2] ? 0 : kOne});
        wake(*b);
    }
}

Vec3 PhysicsWorld::velocity(uint32_t id) const {
    const Body* b = find(id);
    return b ? b->vel : Vec3{};
}

Vec3 PhysicsWorld::angularVelocity(uint32_t id) const {
    const Body* b = find(id);
    return b ? b->angVel : Vec3{};
}

// On false, out is left as it was.
bool PhysicsWorld::state(uint32_t id, State& out) const {
    const Body* b = find(id);
    if (!b) return false;
    out = {b->type, b->pos, b->rot, b->vel, b->angVel};
    return true;
}

// The slot stays good until a body is removed; additions and replacements do not shift it.
size_t PhysicsWorld::slotOf(uint32_t id) const {
    const auto it = mIndex.find(id);
    return it == mIndex.end() ? npos : it->second;
}

// Does no range check: slot must come from slotOf(), not be npos, and no body may have been
// removed since.
void PhysicsWorld::stateAt(size_t slot, State& out) const {
    const Body& b = mBodies[slot];
    out = {b.type, b.pos, b.rot, b.vel, b.angVel};
}

bool PhysicsWorld::sleeping(uint32_t id) const {
    const Body* b = find(id);
    return b && b->sleeping;
}

// Forces add up until the next step() and are then cleared, so a lasting push has to be added
// before each step.
void PhysicsWorld::addForce(uint32_t id, Vec3 f) {
    if (Body* b = find(id); b && moves(*b)) {
        b->force += f;
        wake(*b);
    }
}

void PhysicsWorld::addForceAt(uint32_t id, Vec3 f, Vec3 p) {
    if (Body* b = find(id); b && moves(*b)) {
        b->force += f;
        // Torque is taken about the mass centre, not pos, because step() turns the body about that
        // point.
        b->torque += cross(p - massCentreWorld(*b), f);
        wake(*b);
    }
}

// Unlike a force, an impulse changes the velocity at once. The zero arm means it adds no spin.
void PhysicsWorld::addImpulse(uint32_t id, Vec3 j) {
    if (Body* b = find(id); b && moves(*b)) {
        applyImpulse(*b, j, {}, 1);
        wake(*b);
    }
}

void PhysicsWorld::addImpulseAt(uint32_t id, Vec3 j, Vec3 p) {
    if (Body* b = find(id); b && moves(*b)) {
        applyImpulse(*b, j, p - massCentreWorld(*b), 1);
        wake(*b);
    }
}

// Works out the inverses afresh instead of using invMassAx and invInertiaAx, which date from the
// last step and would miss a later freeze or mass change.
void PhysicsWorld::applyImpulse(Body& b, Vec3 j, Vec3 r, int sign) {
    const Vec3 sj = sign > 0 ? j : -j;
    b.vel += cmul(sj, invMassAxes(b));
    b.angVel += cmul(cross(r, sj), invInertiaAxes(b));
}

// Reads the inverses stored by the first loop of step(), so it is meaningful only after it. A
// moving kinematic body is not fixed: impulses cannot change it, but its speed still counts at the
// contact.
bool PhysicsWorld::fixedInSolver(const Body& x) const {
    return x.invMassAx == Vec3{} && x.invInertiaAx == Vec3{} && x.vel == Vec3{} && x.angVel == Vec3{};
}

// Silences events between two layers while their bodies still collide; ignoreCollision() drops the
// contact itself.
void PhysicsWorld::ignoreLayerEvents(int a, int b, bool ignore) {
    const auto key = std::make_pair(std::min(a, b), std::max(a, b));
    if (ignore)
        mIgnoredLayers.insert(key);
    else
        mIgnoredLayers.erase(key);
}

void PhysicsWorld::ignoreCollision(uint32_t a, uint32_t b, bool ignore) {
    mPairsStale = true;
    if (ignore)
        mIgnoredPairs.insert(pairKey(a, b));
    else
        mIgnoredPairs.erase(pairKey(a, b));
}

// Two bodies that cannot move are paired only if one is a ghost, so a kinematic trigger can still
// notice a static body. The sweep keeps its pairs while nothing changes, so a setter that alters
// something read here must also set mPairsStale.
bool PhysicsWorld::pairAllowed(const Body& a, const Body& b) const {
    if (a.id == b.id || !a.active || !b.active || !a.colliderActive || !b.colliderActive) return false;
    if (a.desc.ghost && b.desc.ghost) return false;
    if (a.type == BodyType::Static && b.type == BodyType::Static) return false;
    if (!moves(a) && !moves(b) && !a.desc.ghost && !b.desc.ghost) return false;
    if (a.desc.shape.kind == ShapeKind::Mesh && b.desc.shape.kind == ShapeKind::Mesh) return false;
    return mIgnoredPairs.count(pairKey(a.id, b.id)) == 0;
}

bool PhysicsWorld::eventsIgnored(const Body& a, const Body& b) const {
    return mIgnoredLayers.count({std::min(a.layer, b.layer), std::max(a.layer, b.layer)}) != 0;
}

namespace {

// The solver's inner terms are velocities far inside the Q32.32 range, so they skip the
// saturation checks; the wrap-around below is defined and the same on every machine.
struct Motion {
    Vec3 v, w;
};

// Speed along a row of one side: v . dir + w . (r x dir), unshifted.
inline i128 sideSpeed(const Vec3& dir, const Vec3& rx, const Motion& m) {
    // Each product of two Q32.32 values carries 64 fraction bits. The caller shifts once, after
    // summing both sides, so the speed is rounded a single time.
    return static_cast<i128>(m.v.x) * dir.x + static_cast<i128>(m.v.y) * dir.y + static_cast<i128>(m.v.z) * dir.z +
           static_cast<i128>(m.w.x) * rx.x + static_cast<i128>(m.w.y) * rx.y + static_cast<i128>(m.w.z) * rx.z;
}

// Adds or subtracts d * lam. The shift rounds down, so subtracting the rounded product can differ
// in the last bit from adding the product of -lam; the flag therefore belongs here and not in the
// sign of lam.
inline void axpy(Vec3& v, const Vec3& d, fx lam, bool plus) {
    auto step = [&](fx& c, fx k) {
        const fx delta = static_cast<fx>((static_cast<i128>(k) * lam) >> 32);
        c = static_cast<fx>(plus ? static_cast<uint64_t>(c) + static_cast<uint64_t>(delta)
                                 : static_cast<uint64_t>(c) - static_cast<uint64_t>(delta));
    };
    step(v.x, d.x);
    step(v.y, d.y);
    step(v.z, d.z);
}

} // namespace

// One round over one manifold. A fixed side (AFixed, BFixed) stands still and takes no impulse:
// it adds nothing to a speed and takes nothing from a push, so its terms are left out, which
// changes no bit. The two bodies differ, so their motions are worked on in locals and stored once.
template <bool AFixed, bool BFixed>
void PhysicsWorld::solveManifold(const Manifold& m, std::vector<Vec3>& pv, std::vector<Vec3>& pw) {
    Body& a = mBodies[m.a];
    Body& b = mBodies[m.b];
    Motion ma{a.vel, a.angVel}, mb{b.vel, b.angVel};
    Motion pa{pv[m.a], pw[m.a]}, pb{pv[m.b], pw[m.b]};
    // Each contact point has three consecutive entries per side: the normal, then the two
    // tangents. Entry k of a side matches row k % 3 of point k / 3.
    const RowSide* sa = AFixed ? nullptr : &mSides[m.sideA];
    const RowSide* sb = BFixed ? nullptr : &mSides[m.sideB];
    // Speed of b relative to a along the row. Normals point from a to b, so a negative value means
    // the bodies are closing in.
    auto speed = [&](const Row& r, int k, const Motion& x, const Motion& y) {
        i128 s = 0;
        if constexpr (!BFixed) s += sideSpeed(r.dir, sb[k].rx, y);
        if constexpr (!AFixed) s -= sideSpeed(r.dir, sa[k].rx, x);
        return sat(s >> 32);
    };
    // lin and ang already contain the inverse mass and inertia, so the impulse only needs scaling.
    // Body a takes it with the opposite sign.
    auto push = [&](int k, fx lam, Motion& x, Motion& y) {
        if constexpr (!AFixed) {
            axpy(x.v, sa[k].lin, lam, false);
            axpy(x.w, sa[k].ang, lam, false);
        }
        if constexpr (!BFixed) {
            axpy(y.v, sb[k].lin, lam, true);
            axpy(y.w, sb[k].ang, lam, true);
        }
    };
    for (int i = 0; i < m.count; ++i) {
        ContactPoint& p = mPoints[static_cast<size_t>(m.first + i)];
        const int k = i * 3;
        // The impulse that would bring the normal speed to zero. With speed -2 and effective mass
        // 1 it is 2.
        fx lam = mul(-speed(p.n, k, ma, mb), p.n.mass);
        // The clamp applies to the running total, not to this round's share. If acc is 2 and the
        // speed is now +0.5, lam = -0.5 takes the total back to 1.5; clamping lam itself would
        // never let an earlier excess be undone.
        const fx accN = maxx(p.n.acc + lam, 0);
        lam = accN - p.n.acc;
        p.n.acc = accN;
        push(k, lam, ma, mb);

        // Friction follows the normal row because its limit uses the total just updated: friction
        // 0.5 and acc 2 allow each tangent between -1 and 1. The tangents are limited separately.
        const fx limit = mul(m.friction, p.n.acc);
        Row* tangent[2] = {&p.t1, &p.t2};
        for (int j = 0; j < 2; ++j) {
            Row& t = *tangent[j];
            fx lt = mul(-speed(t, k + 1 + j, ma, mb), t.mass);
            const fx acc = clampx(t.acc + lt, -limit, limit);
            lt = acc - t.acc;
            t.acc = acc;
            push(k + 1 + j, lt, ma, mb);
        }

        // The same clamped solve on the pseudo velocities, aiming for the speed bias instead of
        // zero and keeping its own total accP.
        fx lp = mul(p.bias - speed(p.n, k, pa, pb), p.n.mass);
        const fx accP = maxx(p.accP + lp, 0);
        lp = accP - p.accP;
        p.accP = accP;
        push(k, lp, pa, pb);
    }
    if constexpr (!AFixed) {
        a.vel = ma.v;
        a.angVel = ma.w;
        pv[m.a] = pa.v;
        pw[m.a] = pa.w;
    }
    if constexpr (!BFixed) {
        b.vel = mb.v;
        b.angVel = mb.w;
        pv[m.b] = pb.v;
        pw[m.b] = pb.w;
    }
}

void PhysicsWorld::step(fx dt) {
    // Nothing is consumed here: gathered forces wait for the next real step. The bias further down
    // also divides by dt.
    if (dt <= 0) return;
    const size_t n = mBodies.size();

    // One walk over the bodies: velocities from gravity and the forces gathered since the last
    // step, then the boxes the sweep reads, copied out in a dense array so it does not walk the
    // whole bodies again.
    mSweep.resize(n);
    for (size_t i = 0; i < n; ++i) {
        Body& b = mBodies[i];
        if (b.active && moves(b) && !b.sleeping) {
            Vec3 acc = cmul(b.force, invMassAxes(b));
            // Gravity is added whole, even along frozen axes, so the masks below must follow to
            // take it out again.
            if (b.gravity) acc += mGravity;
            b.vel += acc * dt;
            b.angVel += cmul(b.torque, invInertiaAxes(b)) * dt;
            // At dt = 0.02 this keeps 0.999 of the spin per step.
            b.angVel -= b.angVel * mul(kAngularDamping, dt);
            b.vel = cmul(b.vel, {b.freezePos[0] ? 0 : kOne, b.freezePos[1] ? 0 : kOne, b.freezePos[2] ? 0 : kOne});
            b.angVel = cmul(b.angVel, {b.freezeRot[0] ? 0 : kOne, b.freezeRot[1] ? 0 : kOne, b.freezeRot[2] ? 0 : kOne});
        }
        // Cleared for sleeping and inactive bodies too, so a force never outlasts one step.
        b.force = b.torque = {};
        // A sleeping body has not moved since its box was made.
        if (b.active && b.colliderActive && !(b.boxValid && b.sleeping && moves(b))) {
            const Aabb box = shapeBounds(b.desc.shape, colliderPose(b));
            // Exact comparison: if no box changes at all, the pair list from the last sweep is
            // reused.
            if (!(box.lo == b.box.lo) || !(box.hi == b.box.hi)) mPairsStale = true;
            b.box = box;
            b.boxValid = true;
        }
        // Stored once per step for the solver and for fixedInSolver(), after the setters have had
        // their say on freezing and mass.
        b.invMassAx = invMassAxes(b);
        b.invInertiaAx = invInertiaAxes(b);
        mSweep[i] = {b.box, b.id, b.active && b.colliderActive};
    }

    // Broad phase: sweep and prune on x over an order kept from the last step. When no box,
    // body or rule that decides a pair changed since the last sweep (a world at rest), its
    // pairs are the same and are kept.
    auto& pairs = mPairs;
    if (mPairsStale) {
        // Equal left edges are ordered by id, so the sweep does not depend on the order in which
        // bodies were added.
        auto before = [&](size_t i, size_t j) {
            const fx xi = mSweep[i].box.lo.x, xj = mSweep[j].box.lo.x;
            return xi < xj || (xi == xj && mSweep[i].id < mSweep[j].id);
        };
        // Insertion sort, because the order from the last sweep is usually almost right and then
        // costs little more than one pass.
        for (size_t i = 1; i < mSorted.size(); ++i) {
            const size_t v = mSorted[i];
            size_t k = i;
            while (k > 0 && before(v, mSorted[k - 1])) {
                mSorted[k] = mSorted[k - 1];
                --k;
            }
            mSorted[k] = v;
        }
        // Only usable entries take part, in sweep order, their x extents apart from the rest so the
        // inner loop reads 16 bytes per candidate.
        mSweepX.clear();
        mSweepYZ.clear();
        mSweepIndex.clear();
        for (const size_t idx : mSorted) {
            const SweepEntry& e = mSweep[idx];
            if (!e.usable) continue;
            mSweepX.push_back({e.box.lo.x, e.box.hi.x});
            mSweepYZ.push_back({e.box.lo.y, e.box.hi.y, e.box.lo.z, e.box.hi.z});
            mSweepIndex.push_back(idx);
        }
        pairs.clear();
        const size_t usable = mSweepX.size();
        for (size_t i = 0; i < usable; ++i) {
            const fx hiX = mSweepX[i].hi;
            const SweepYZ ya = mSweepYZ[i];
            for (size_t j = i + 1; j < usable; ++j) {
                // Left edges only grow from here on, so no later box can reach back to this one.
                // Boxes that just touch still count as overlapping.
                if (mSweepX[j].lo > hiX) break;
                const SweepYZ& yb = mSweepYZ[j];
                if (!(ya.loY <= yb.hiY && ya.hiY >= yb.loY && ya.loZ <= yb.hiZ && ya.hiZ >= yb.loZ)) continue;
                const size_t ia = mSweepIndex[i], ib = mSweepIndex[j];
                const Body& a = mBodies[ia];
                const Body& b = mBodies[ib];
                if (!pairAllowed(a, b)) continue;
                const bool aFirst = a.id < b.id;
                // The lower id is always first, whichever box the sweep met first, so a and b keep
                // their roles from step to step.
                pairs.push_back({pairKey(a.id, b.id), aFirst ? std::make_pair(ia, ib) : std::make_pair(ib, ia)});
            }
        }
        // Key order fixes the order in which the solver visits contacts, and with it the result.
        // It also yields the sorted list that reportEvents() merges.
        std::sort(pairs.begin(), pairs.end());
        mPairsStale = false;
    }

    // Narrow phase.
    auto resting = [&](const Body& b) {
        // A body placed by setPose() may have no velocity, yet its contacts can be different now.
        if (b.moved) return false;
        if (moves(b)) return b.sleeping;
        return b.vel == Vec3{} && b.angVel == Vec3{};
    };
    std::vector<uint64_t>& touching = mNowTouching;
    touching.clear();
    std::set<uint64_t> ghostPairs;
    mPoints.clear();
    mSides.clear();
    mManifolds.clear();
    Contact contacts[kMaxContacts];
    Vec3 lastNormal, lastT1, lastT2;
    // Needed for the first contact, when lastNormal does not yet belong to worked-out tangents.
    bool haveTangents = false;
    for (const auto& [key, idx] : pairs) {
        Body& a = mBodies[idx.first];
        Body& b = mBodies[idx.second];
        const bool ghost = a.desc.ghost || b.desc.ghost;
        if (!ghost && resting(a) && resting(b)) {
            // Nothing moved: the pair keeps its state without being solved.
            if (std::binary_search(mTouching.begin(), mTouching.end(), key)) touching.push_back(key);
            continue;
        }
        const int count = collide(a.desc.shape, colliderPose(a), b.desc.shape, colliderPose(b), contacts);
        if (count == 0) continue;
        // Recorded before the ghost check, as triggers report touching too but take no part in
        // waking or solving.
        touching.push_back(key);
        if (ghost) {
            ghostPairs.insert(key);
            continue;
        }
        // A dynamic body touching a sleeper wakes it to be solved, but the sleeper keeps how
        // long it has been still: two bodies at rest on each other then fall asleep together
        // instead of waking each other in turn for ever; a real push gives it speed, and that
        // restarts the count. A kinematic or teleported body wakes it outright.
        auto wakeBy = [&](Body& x, const Body& by) {
            if (moves(by) && !by.moved) {
                x.sleeping = false;
                x.boxValid = false;
            } else {
                wake(x);
            }
        };
        // Runs before the solver data is built. A body woken here had its turn in the gravity loop
        // while asleep, so gravity acts on it from the next step.
        if (a.sleeping && !resting(b)) wakeBy(a, b);
        if (b.sleeping && !resting(a)) wakeBy(b, a);
        if (!(moves(a) && !a.sleeping) && !(moves(b) && !b.sleeping)) continue;
        const bool aFixed = fixedInSolver(a), bFixed = fixedInSolver(b);
        // The root of the product means a friction of 0 on either body makes the contact
        // frictionless. Side a's rows come first, then side b's: with two contacts, 12 entries
        // already stored and neither body fixed, sideA is 12, sideB is 18 and mSides grows to 24.
        // A fixed side takes no room.
        Manifold m{idx.first, idx.second, sqrtx(mul(a.friction, b.friction)), static_cast<int>(mPoints.size()), count,
                   aFixed, bFixed, mSides.size(), mSides.size() + (aFixed ? 0 : static_cast<size_t>(count) * 3)};
        if (!aFixed) mSides.resize(m.sideB);
        // Both blocks are sized before fillSide() takes references into mSides, since a resize
        // could move the entries.
        if (!bFixed) mSides.resize(mSides.size() + static_cast<size_t>(count) * 3);
        const Vec3 ca = massCentreWorld(a), cb = massCentreWorld(b);
        for (int i = 0; i < count; ++i) {
            const Contact& c = contacts[i];
            // Arms run from each mass centre to the contact and turn an impulse there into spin.
            const Vec3 rA = c.point - ca, rB = c.point - cb;
            // Contacts on one flat face share their normal: its tangents are worked out once.
            if (!(c.normal == lastNormal) || !haveTangents) {
                tangents(c.normal, lastT1, lastT2);
                lastNormal = c.normal;
                haveTangents = true;
            }
            ContactPoint p;
            Row* rows[3] = {&p.n, &p.t1, &p.t2};
            const Vec3 dirs[3] = {c.normal, lastT1, lastT2};
            for (int r = 0; r < 3; ++r) {
                Row& row = *rows[r];
                row.dir = dirs[r];
                // One body's terms, and what they add to the effective mass along the row.
                auto fillSide = [&](size_t first, Vec3 arm, const Body& body) {
                    RowSide& side = mSides[first + static_cast<size_t>(i) * 3 + static_cast<size_t>(r)];
                    side.rx = cross(arm, row.dir);
                    side.lin = cmul(row.dir, body.invMassAx);
                    side.ang = cmul(side.rx, body.invInertiaAx);
                    // This side's inverse effective mass: how much speed along the row a unit
                    // impulse gives at the contact.
                    return dot(side.lin, row.dir) + dot(side.ang, side.rx);
                };
                // A fixed side's terms are all zero and add nothing to the effective mass.
                fx k = 0;
                if (!aFixed) k += fillSide(m.sideA, rA, a);
                if (!bFixed) k += fillSide(m.sideB, rB, b);
                // If freezing leaves neither body able to respond along this row, k is 0, and a
                // mass of 0 makes the row do nothing.
                row.mass = k > 0 ? div(kOne, k) : 0;
            }
            // With dt = 0.02 and depth 0.025 the excess is 0.02 and the bias 15 * 0.02 = 0.3. Over
            // the step that moves 0.006, which is 30 percent of the excess.
            p.bias = minx(mul(div(kBeta, dt), maxx(c.depth - kSlop, 0)), kMaxBias);
            mPoints.push_back(p);
        }
        mManifolds.push_back(m);
    }

    // Sequential impulses; contact pushes out of overlap go to pseudo velocities that move
    // positions only, so resting bodies do not gain speed from the correction.
    mPv.assign(n, Vec3{});
    mPw.assign(n, Vec3{});
    std::vector<Vec3>& pv = mPv;
    std::vector<Vec3>& pw = mPw;
    // Solving one contact disturbs others that share a body, so the rounds repeat to let the
    // impulses settle, as in a stack.
    for (int round = 0; round < kSolverRounds; ++round) {
        for (const Manifold& m : mManifolds) {
            if (m.aFixed)
                m.bFixed ? solveManifold<true, true>(m, pv, pw) : solveManifold<true, false>(m, pv, pw);
            else
                m.bFixed ? solveManifold<false, true>(m, pv, pw) : solveManifold<false, false>(m, pv, pw);
        }
    }

    // Positions.
    for (size_t i = 0; i < n; ++i) {
        Body& b = mBodies[i];
        // Cleared before the skips below, so a moved mark on a static or inactive body also ends
        // with this step.
        b.moved = false;
        if (!b.active || b.type == BodyType::Static) continue;
        if (moves(b)) {
            if (b.sleeping) continue;
            // The mass centre travels in a straight line and the body turns about it. It must be
            // read before rot changes; pos is then worked back from it with the new rotation.
            Vec3 com = massCentreWorld(b);
            com += (b.vel + pv[i]) * dt;
            b.rot = integrate(b.rot, b.angVel + pw[i], dt);
            b.pos = com - rotate(b.rot, b.massCentre);
            // Tests the real velocity without the push-out speed, so a slight overlap being
            // corrected does not keep a body awake.
            if (b.allowSleep && lengthSq(b.vel) < kSleepLinSq && lengthSq(b.angVel) < kSleepAngSq) {
                if (++b.still >= kStillSteps) {
                    b.sleeping = true;
                    // The remainder is dropped so that a later wake starts from rest.
                    b.vel = b.angVel = {};
                }
            } else {
                b.still = 0;
            }
        } else {
            // Kinematic bodies follow their own velocity and do not give way to contacts.
            b.pos += b.vel * dt;
            if (b.angVel != Vec3{}) b.rot = integrate(b.rot, b.angVel, dt);
        }
    }

    // The pairs come in key order, so this is sorted already unless that ever changes.
    if (!std::is_sorted(touching.begin(), touching.end())) std::sort(touching.begin(), touching.end());
    touching.erase(std::unique(touching.begin(), touching.end()), touching.end());
    // Comes after the poses are final and while mTouching still holds the previous step's pairs.
    reportEvents(touching, ghostPairs);
}

// Merges two sorted key lists: the pairs touching now and those of the last step. With old {A, B}
// and new {B, C} it gives an exit for A, nothing for B and an enter for C. Unsorted input would
// produce false enters and exits.
void PhysicsWorld::reportEvents(const std::vector<uint64_t>& now, const std::set<uint64_t>& ghostPairs) {
    struct Event {
        int type;
        uint32_t a, b;
    };
    std::vector<Event> events;
    // A removed body is no longer found, so its pair does not count as ignored and the exit is
    // still sent.
    auto layersIgnored = [&](uint32_t a, uint32_t b) {
        const Body* x = find(a);
        const Body* y = find(b);
        return x && y && eventsIgnored(*x, *y);
    };
    size_t i = 0, j = 0;
    while (i < now.size() || j < mTouching.size()) {
        const bool takeNew = j == mTouching.size() || (i < now.size() && now[i] < mTouching[j]);
        const bool takeOld = i == now.size() || (j < mTouching.size() && mTouching[j] < now[i]);
        if (takeNew) {
            const uint64_t k = now[i++];
            const uint32_t a = static_cast<uint32_t>(k >> 32), b = static_cast<uint32_t>(k);
            if (!layersIgnored(a, b)) events.push_back({ghostPairs.count(k) ? TriggerEnter : CollisionEnter, a, b});
        } else if (takeOld) {
            const uint64_t k = mTouching[j++];
            const uint32_t a = static_cast<uint32_t>(k >> 32), b = static_cast<uint32_t>(k);
            if (!layersIgnored(a, b)) events.push_back({mTouchingGhost.count(k) ? TriggerExit : CollisionExit, a, b});
        } else {
            ++i;
            ++j;
        }
    }
    mTouching = now;
    // A pair that stays touching keeps its kind.
    std::set<uint64_t> ghosts = ghostPairs;
    // A pair that began as a trigger thus ends with TriggerExit even if neither body is a ghost by
    // then.
    for (uint64_t k : now)
        if (mTouchingGhost.count(k)) ghosts.insert(k);
    mTouchingGhost = std::move(ghosts);
    // The touching sets are stored even without a callback, so one set later gets no enter events
    // for pairs already in contact.
    if (!mEvents) return;
    for (const Event& e : events) {
        // Each pair is reported twice with the roles swapped, so both bodies hear of it as the
        // first id; the lower id comes first.
        mEvents(e.type, e.a, e.b);
        mEvents(e.type, e.b, e.a);
    }
}

// Asks for the single nearest hit; on a miss, hit keeps its old value.
bool PhysicsWorld::raycast(Vec3 origin, Vec3 dir, fx maxDist, Hit& hit) const {
    Hit best;
    const int n = raycastAll(origin, dir, maxDist, &best, 1);
    if (n > 0) hit = best;
    return n > 0;
}

// Gives 0 for a zero direction, a negative range or no room for results. The direction is
// normalised first, so distances are true lengths whatever the length of dir.
int PhysicsWorld::raycastAll(Vec3 origin, Vec3 dir, fx maxDist, Hit* hits, int capacity) const {
    const Vec3 d = normalize(dir);
    if (d == Vec3{} || maxDist < 0 || capacity <= 0 || !hits) return 0;
    std::vector<Hit> found;
    for (const Body& b : mBodies) {
        if (!b.active || !b.colliderActive || b.desc.ghost) continue;
        const Pose pose = colliderPose(b);
        // Worked out from the current pose, as the stored box dates from the last step and a
        // setter may have moved the body since.
        const Aabb box = shapeBounds(b.desc.shape, pose);
        if (!rayAabb(origin, d, maxDist, box)) continue;
        RayHit h;
        // The qualifier is needed: inside this class the plain name finds the member raycast().
        if (!phy::raycast(b.desc.shape, pose, origin, d, maxDist, h)) continue;
        found.push_back({b.id, h.point, h.normal, h.distance});
    }
    // Sorting comes before the cut to capacity, so the nearest hits are the ones kept. Equal
    // distances go by id to give a fixed order.
    std::sort(found.begin(), found.end(), [](const Hit& x, const Hit& y) {
        return x.distance < y.distance || (x.distance == y.distance && x.id < y.id);
    });
    const int n = std::min(static_cast<int>(found.size()), capacity);
    std::copy(found.begin(), found.begin() + n, hits);
    return n;
}

// Tests current poses without waiting for a step. It includes ghosts, unlike raycastAll(), and
// skips pairs set by ignoreCollision(). Results are cut to capacity in id order, so the lowest ids
// are kept, not the deepest overlaps.
int PhysicsWorld::overlaps(uint32_t id, Hit* hits, int capacity) const {
    const Body* self = find(id);
    if (!self || !self->active || !self->colliderActive || capacity <= 0 || !hits) return 0;
    const Pose sp = colliderPose(*self);
    const Aabb sb = shapeBounds(self->desc.shape, sp);
    std::vector<Hit> found;
    Contact contacts[kMaxContacts];
    for (const Body& b : mBodies) {
        if (b.id == id || !b.active || !b.colliderActive || mIgnoredPairs.count(pairKey(id, b.id))) continue;
        const Pose bp = colliderPose(b);
        if (!sb.overlaps(shapeBounds(b.desc.shape, bp))) continue;
        if (collide(self->desc.shape, sp, b.desc.shape, bp, contacts) == 0) continue;
        // The distance field holds the depth of the first contact here, not a distance along a
        // ray.
        found.push_back({b.id, contacts[0].point, contacts[0].normal, contacts[0].depth});
    }
    std::sort(found.begin(), found.end(), [](const Hit& x, const Hit& y) { return x.id < y.id; });
    const int n = std::min(static_cast<int>(found.size()), capacity);
    std::copy(found.begin(), found.begin() + n, hits);
    return n;
}

// Slot order, which is the order in which the ids were first added, not numeric order.
std::vector<uint32_t> PhysicsWorld::ids() const {
    std::vector<uint32_t> out;
    out.reserve(mBodies.size());
    for (const Body& b : mBodies) out.push_back(b.id);
    return out;
}

// Also answers for inactive bodies, which bounds() leaves out.
bool PhysicsWorld::bodyBounds(uint32_t id, Aabb& out) const {
    const Body* b = find(id);
    if (!b) return false;
    out = shapeBounds(b->desc.shape, colliderPose(*b));
    return true;
}

// The first usable box starts the union, so an empty default box cannot stretch it. Without such a
// body it returns false and leaves out alone.
bool PhysicsWorld::bounds(Aabb& out) const {
    bool any = false;
    for (const Body& b : mBodies) {
        if (!b.active || !b.colliderActive) continue;
        const Aabb box = shapeBounds(b.desc.shape, colliderPose(b));
        out = any ? Aabb{vmin(out.lo, box.lo), vmax(out.hi, box.hi)} : box;
        any = true;
    }
    return any;
}

size_t PhysicsWorld::sleepingCount() const {
    size_t n = 0;
    for (const Body& b : mBodies) n += b.sleeping;
    return n;
}

// Mixes id, pose and velocities in id order, so two worlds that added the same bodies in a
// different order can still match. Sleep state, pending forces and settings are not covered: equal
// hashes do not mean the next step will be equal.
uint64_t PhysicsWorld::stateHash() const {
    std::vector<const Body*> order;
    for (const Body& b : mBodies) order.push_back(&b);
    std::sort(order.begin(), order.end(), [](const Body* x, const Body* y) { return x->id < y->id; });
    uint64_t h = 1469598103934665603ULL;
    auto mix = [&](int64_t v) {
        for (int i = 0; i < 8; ++i) {
            // Bytes are taken by shifting, lowest first, so the result does not depend on the
            // machine's byte order.
            h ^= static_cast<uint64_t>(v >> (8 * i)) & 0xff;
            h *= 1099511628211ULL;
        }
    };
    for (const Body* b : order) {
        mix(b->id);
        for (fx v : {b->pos.x, b->pos.y, b->pos.z, b->rot.x, b->rot.y, b->rot.z, b->rot.w, b->vel.x, b->vel.y, b->vel.z,
                     b->angVel.x, b->angVel.y, b->angVel.z})
            mix(v);
    }
    return h;
}

} // namespace nex::phy
