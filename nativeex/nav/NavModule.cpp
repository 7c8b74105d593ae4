/*
 * Steers entities with Detour crowds and answers route requests, converting between the world's
 * fixed-point vectors and Detour's floats at this boundary. Each depth has its own navigation
 * mesh, loaded up front, and a crowd created on first use. An agent record ties an entity to a
 * slot in one depth's crowd and remembers the position and velocity last written to the entity.
 * step() compares the entity with that record to tell crowd motion from outside changes, runs the
 * crowds, then copies their results back.
 */
#include "nativeex/nav/NavModule.h"

#include "nativeex/Boundary.h"
#include "nativeex/nav/NavConvert.h"

#include <DetourCommon.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace nx::nav {

namespace {

std::unique_ptr<WorldModule> makeNavigation(World& world, const uint8_t* blob, int32_t len) {
    return std::make_unique<NavModule>(world, blob, len);
}

// Initialising this constant is what registers the factory, before any code asks it for a module.
const bool gRegistered = [] {
    registerNavigationFactory(&makeNavigation);
    return true;
}();

void toFloat3(const Vec3& v, float* out) {
    out[0] = toFloat(v.x);
    out[1] = toFloat(v.y);
    out[2] = toFloat(v.z);
}

Vec3 toVec3(const float* v) { return {toRaw(v[0]), toRaw(v[1]), toRaw(v[2])}; }

// Avoidance settings for quality 0 (cheapest) to 3 (best), as in Detour's own samples.
void setAvoidance(dtCrowd& c) {
    // One struct is reused for all four slots, so whatever a block does not set carries over:
    // velBias is set once and holds for every quality.
    dtObstacleAvoidanceParams p = *c.getObstacleAvoidanceParams(0);
    p.velBias = 0.5f;
    p.adaptiveDivs = 5;
    p.adaptiveRings = 2;
    p.adaptiveDepth = 1;
    c.setObstacleAvoidanceParams(0, &p);
    p.adaptiveDivs = 5;
    p.adaptiveRings = 2;
    p.adaptiveDepth = 2;
    c.setObstacleAvoidanceParams(1, &p);
    p.adaptiveDivs = 7;
    p.adaptiveRings = 2;
    p.adaptiveDepth = 3;
    c.setObstacleAvoidanceParams(2, &p);
    p.adaptiveDivs = 7;
    p.adaptiveRings = 3;
    p.adaptiveDepth = 3;
    c.setObstacleAvoidanceParams(3, &p);
}

} // namespace

NavModule::NavModule(World& world, const uint8_t* blob, int32_t len) {
    (void)gRegistered;
    if (!blob || len <= 0) throw Failure("navigation blob is empty");
    // Every depth parses the same blob into a mesh of its own, so obstacles carved into one depth
    // leave the others unchanged.
    for (int32_t i = 0; i < world.depths(); ++i) {
        Depth d;
        try {
            d.mesh = nex::nav::NavMesh::load(blob, static_cast<size_t>(len));
        } catch (const std::exception& ex) {
            throw Failure(ex.what());
        }
        mDepths.push_back(std::move(d));
    }
}

NavModule::~NavModule() {
    // Runs before the members are destroyed, so each crowd goes while the mesh it points into
    // still exists. Depths that never had an agent hold null, which dtFreeCrowd accepts.
    for (Depth& d : mDepths) dtFreeCrowd(d.crowd);
}

nex::nav::NavMesh& NavModule::mesh(int32_t dep) {
    if (dep < 0 || dep >= static_cast<int32_t>(mDepths.size()))
        throw Failure("depth index " + std::to_string(dep) + " is out of range");
    return *mDepths[static_cast<size_t>(dep)].mesh;
}

// Does not check dep: callers pass either an index that mesh() has accepted or one stored in an
// agent record.
dtCrowd& NavModule::crowd(int32_t dep) {
    Depth& d = mDepths[static_cast<size_t>(dep)];
    if (!d.crowd) {
        d.crowd = dtAllocCrowd();
        if (!d.crowd || !d.crowd->init(kMaxAgents, kMaxAgentRadius, d.mesh->detour()))
            throw Failure("could not set up the crowd");
        setAvoidance(*d.crowd);
    }
    return *d.crowd;
}

void NavModule::addAgent(World& world, EntityId e, int32_t group, int64_t maxSpeed, int64_t radius, int64_t height,
                         int64_t maxAccel, int32_t quality) {
    const EntityData& d = world.entity(e);
    // Called only for its range check, since crowd() indexes without one.
    mesh(d.dep);
    const float r = toFloat(radius), h = toFloat(height), spd = toFloat(maxSpeed), acc = toFloat(maxAccel);
    if (!(r > 0) || r > kMaxAgentRadius || !(h > 0) || !(spd >= 0) || !(acc >= 0))
        throw Failure("crowd agent needs a radius up to 2, a positive height and no negative speed or acceleration");
    dtCrowd& c = crowd(d.dep);
    dtCrowdAgentParams p{};
    p.radius = r;
    p.height = h;
    p.maxAcceleration = acc;
    p.maxSpeed = spd;
    // Both ranges grow with the agent: a radius of 0.5 looks 6 units around for neighbours and
    // walls and optimises its path over 15.
    p.collisionQueryRange = r * 12.0f;
    p.pathOptimizationRange = r * 30.0f;
    p.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO | DT_CROWD_OBSTACLE_AVOIDANCE |
                    DT_CROWD_SEPARATION;
    // Selects one of the slots filled by setAvoidance(); out-of-range values are clamped, so 7
    // becomes 3 and -1 becomes 0.
    p.obstacleAvoidanceType = static_cast<unsigned char>(std::clamp(quality, 0, 3));
    p.separationWeight = 2.0f;
    p.queryFilterType = 0;
    auto it = mAgents.find(e);
    // Same depth: the slot, target and last position survive, and only the parameters and group
    // change.
    if (it != mAgents.end() && it->second.dep == d.dep) {
        it->second.params = p;
        it->second.group = group;
        c.updateAgentParameters(it->second.idx, &p);
        return;
    }
    // A slot belongs to one crowd, so an agent whose entity changed depth leaves the old crowd
    // before joining the new one.
    if (it != mAgents.end()) {
        crowd(it->second.dep).removeAgent(it->second.idx);
        mAgents.erase(it);
    }
    float pos[3];
    toFloat3(d.pos, pos);
    const int idx = c.addAgent(pos, &p);
    if (idx < 0) throw Failure("the crowd is full");
    Agent a;
    a.dep = d.dep;
    a.idx = idx;
    a.group = group;
    a.params = p;
    // Starting from the current position keeps the next step() from taking the entity for one
    // moved by a script.
    a.lastPos = d.pos;
    a.lastVel = {};
    mAgents[e] = a;
}

void NavModule::requestTarget(Agent& a, const Vec3& target) {
    dtCrowd& c = crowd(a.dep);
    float t[3], pt[3];
    toFloat3(target, t);
    // Stored before the lookup, so step() can ask again after re-adding the agent even if no
    // polygon is near the target now. In that case the crowd gets no new request.
    a.hasTarget = true;
    a.target = target;
    dtPolyRef ref = 0;
    if (!mDepths[static_cast<size_t>(a.dep)].mesh->nearest(t, c.getQueryExtents(), pt, &ref)) return;
    c.requestMoveTarget(a.idx, ref, pt);
}

void NavModule::resetAgent(EntityId e) {
    auto it = mAgents.find(e);
    if (it == mAgents.end()) throw Failure("entity " + std::to_string(e) + " is not a crowd agent");
    // Without this, a later re-add in step() would bring the cancelled target back.
    it->second.hasTarget = false;
    crowd(it->second.dep).resetMoveTarget(it->second.idx);
}

const NavModule::Agent& NavModule::agent(EntityId e) const {
    auto it = mAgents.find(e);
    if (it == mAgents.end()) throw Failure("entity " + std::to_string(e) + " is not a crowd agent");
    return it->second;
}

int32_t NavModule::agentState(EntityId e) const {
    const Agent& a = agent(e);
    const dtCrowdAgent* ag = mDepths[static_cast<size_t>(a.dep)].crowd->getAgent(a.idx);
    // 0 is Detour's invalid state.
    return ag ? ag->state : 0;
}

int32_t NavModule::targetState(EntityId e) const {
    const Agent& a = agent(e);
    const dtCrowdAgent* ag = mDepths[static_cast<size_t>(a.dep)].crowd->getAgent(a.idx);
    // 0 is Detour's value for having no target.
    return ag ? ag->targetState : 0;
}

void NavModule::step(World& world) {
    const int64_t logicDt = std::max<int64_t>(world.logicStep(), 0);
    const float dt = toFloat(logicDt);
    for (Depth& d : mDepths) d.mesh->update(dt);

    for (auto& [e, a] : mAgents) {
        EntityData* d = world.find(e);
        if (!d) continue;
        dtCrowd& c = crowd(a.dep);
        const bool driven = (d->flags & (kHasDestination | kSpeedMode)) != 0;
        if ((d->flags & kHasDestination) != 0) {
            // Sent somewhere: the crowd walks it there instead of the straight motion.
            auto route = world.routes().find(e);
            // Only the end of a planned route matters, because the crowd finds its own corners.
            const Vec3 target = route != world.routes().end() && !route->second.empty() ? route->second.back() : d->destination;
            if (route != world.routes().end()) world.routes().erase(route);
            requestTarget(a, target);
        }
        if (driven) {
            // The motion step moved it this update; the agent alone moves a crowd member.
            d->flags &= ~(kHasDestination | kNavigating | kSpeedMode);
            // Discards the straight motion already applied, returning the entity to where the
            // crowd left it.
            d->pos = a.lastPos;
            d->velocity = a.lastVel;
        } else if (d->pos != a.lastPos && d->pos != a.lastPos + scale(d->velocity, logicDt)) {
            // Moved by a script: the agent starts again where the entity now stands.
            c.removeAgent(a.idx);
            float pos[3];
            toFloat3(d->pos, pos);
            a.idx = c.addAgent(pos, &a.params);
            if (a.idx < 0) throw Failure("the crowd is full");
            // A newly added agent has no target, so the remembered one is requested again.
            if (a.hasTarget) requestTarget(a, a.target);
        }
    }
    for (Depth& d : mDepths)
        if (d.crowd) d.crowd->update(dt, nullptr);
    for (auto& [e, a] : mAgents) {
        EntityData* d = world.find(e);
        const dtCrowdAgent* ag = mDepths[static_cast<size_t>(a.dep)].crowd->getAgent(a.idx);
        if (!d || !ag || !ag->active) continue;
        d->pos = toVec3(ag->npos);
        d->velocity = toVec3(ag->vel);
        // Keeps the converted fixed-point values, not the crowd's floats, so the exact comparison
        // in the next step() holds.
        a.lastPos = d->pos;
        a.lastVel = d->velocity;
    }
}

void NavModule::entityDestroyed(World&, EntityId e) {
    auto it = mAgents.find(e);
    if (it == mAgents.end()) return;
    crowd(it->second.dep).removeAgent(it->second.idx);
    mAgents.erase(it);
}

// A partial path still counts as a route and ends as close as the mesh allows. Returns false for
// an unknown depth, leaving waypoints untouched, or when no corner follows the start.
bool NavModule::route(World&, int32_t dep, const Vec3& from, const Vec3& to, std::vector<Vec3>& waypoints) {
    if (dep < 0 || dep >= static_cast<int32_t>(mDepths.size())) return false;
    float a[3], b[3];
    toFloat3(from, a);
    toFloat3(to, b);
    std::vector<float> pts(static_cast<size_t>(nex::nav::NavMesh::kMaxPathPolys) * 3);
    const int n = mDepths[static_cast<size_t>(dep)].mesh->straightPath(a, b, pts.data(), nex::nav::NavMesh::kMaxPathPolys).points;
    waypoints.clear();
    // The first corner is the start itself.
    for (int i = 1; i < n; ++i) waypoints.push_back(toVec3(&pts[static_cast<size_t>(i) * 3]));
    return !waypoints.empty();
}

void NavModule::hashInto(Hasher& h) const {
    for (const auto& [e, a] : mAgents) {
        h.value(e);
        h.value(a.lastPos);
        h.value(a.lastVel);
    }
}

uint64_t NavModule::memoryBytes() const {
    uint64_t total = sizeof(*this) + mAgents.size() * sizeof(Agent);
    // An estimate: each mesh is serialised just to measure it, so calls are costly, and an
    // existing crowd counts at full capacity however few agents it holds.
    for (const Depth& d : mDepths) total += d.mesh->dump().size() + (d.crowd ? kMaxAgents * sizeof(dtCrowdAgent) : 0);
    return total;
}

NavModule& navigationOf(World& world) {
    // The cast gives null both for a missing module and for one of another type, so one test
    // covers both.
    auto* m = dynamic_cast<NavModule*>(world.navigation().get());
    if (!m) throw Failure("the world has no navigation (entt_build_nav first)");
    return *m;
}

} // namespace nx::nav
