// The physics family of the C ABI (26 entry points) over PhysicsModule.
//
// Codes chosen here: collision types 0 static, 1 dynamic, 2 kinematic (entt_set_coltype);
// offsettp 0 none, 1 up, 2 forward, 3 right (the collider sits offsetv along that local axis);
// event types 1 collision enter, 2 collision exit, 3 trigger enter, 4 trigger exit.
#include "nativeex/Boundary.h"
#include "nativeex/NativeEx.h"
#include "nativeex/World.h"
#include "nativeex/physics/PhysicsModule.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace nx;
using nx::phys::PhysicsModule;
using nx::phys::physicsOf;
using nx::phys::toPhy;
namespace phy = nex::phy;

namespace {

// Each limit is 4194304. entt_add_meshphy applies them before MeshData gets the arrays, so an
// absurd count fails before any element is read.
constexpr int32_t kMaxMeshVerts = 1 << 22;
constexpr int32_t kMaxMeshTris = 1 << 22;

// The two references one handle resolves to. It owns nothing and is meant to live only for the
// duration of a call.
struct Ctx {
    World& world;
    PhysicsModule& physics;
};

// physicsOf creates the module on first use, so even a query or a debug call on a fresh world
// brings physics into being.
Ctx ctx(void* handle) {
    World& w = checkedWorld(handle);
    return {w, physicsOf(w)};
}

// Two separate checks: first the entity, then its body, which throws Failure when none was added.
// The world returned is that of the depth recorded when the body was added.
phy::PhysicsWorld& bodyOf(void* handle, uint32_t e) {
    Ctx c = ctx(handle);
    c.world.entity(e);
    return c.physics.bodyWorld(e);
}

// The name travels along only so that deref can tell which argument was at fault.
phy::Vec3 vec(const NxFVector3* v, const char* what) { return toPhy(toVec(deref(v, what))); }
int64_t scalar(const int64_t* v, const char* what) { return deref(v, what); }

// The static flag wins: (1, 1) and (0, 1) are both static, (1, 0) is dynamic and (0, 0) is
// kinematic.
phy::BodyType bodyType(int32_t isrigid, int32_t isstatic) {
    if (isstatic != 0) return phy::BodyType::Static;
    return isrigid != 0 ? phy::BodyType::Dynamic : phy::BodyType::Kinematic;
}

// Common tail of the four add entry points. The description is filled and checked in full before
// the module sees it, so a bad offset type or mass pointer leaves no body behind. The shape is
// taken by value and moved in.
void addBody(void* handle, uint32_t e, phy::Shape shape, int32_t isrigid, int32_t isstatic, const int64_t* mass, int32_t offsettp,
             const int64_t* offsetv, int32_t isghost) {
    Ctx c = ctx(handle);
    c.world.entity(e);
    phy::BodyDesc desc;
    desc.shape = std::move(shape);
    desc.type = bodyType(isrigid, isstatic);
    desc.ghost = isghost != 0;
    desc.mass = scalar(mass, "mass");
    // A range test is enough because the offset codes run without gaps from none (0) to right (3).
    if (offsettp < phy::OffsetNone || offsettp > phy::OffsetRight) throw Failure("collider offset type " + std::to_string(offsettp) + " is unknown");
    desc.offsetType = offsettp;
    desc.offsetValue = scalar(offsetv, "offsetv");
    c.physics.addBody(c.world, e, desc);
}

// Runs a shape factory and turns std::invalid_argument into Failure, the error the rest of this
// code raises, keeping the message. Callers read their pointers before the call, so only the
// shape's own checks are translated.
phy::Shape checkedShape(auto make) {
    try {
        return make();
    } catch (const std::invalid_argument& ex) {
        throw Failure(ex.what());
    }
}

void writeHit(const phy::Hit& h, NxPhyHitInfo& out) {
    out.enttId = h.id;
    out.hitPoint = {h.point.x, h.point.y, h.point.z};
    out.hitNormal = {h.normal.x, h.normal.y, h.normal.z};
}

// Needs n to be no larger than either buffer. Callers get this by passing the scratch list's size,
// which never exceeds their capacity, as the limit of the query.
int32_t writeHits(const std::vector<phy::Hit>& hits, int32_t n, NxPhyHitInfo* out) {
    for (int32_t i = 0; i < n; ++i) writeHit(hits[static_cast<size_t>(i)], out[i]);
    return n;
}

// Hits are gathered into a scratch list first, so nothing beyond capacity is ever touched.
std::vector<phy::Hit>& scratch(int32_t capacity) {
    // One list per thread, so queries on different threads do not share it and repeated queries
    // reuse its storage. The reference is good only until the next call on the same thread, and
    // entries past the returned count may be left over from an earlier query.
    thread_local std::vector<phy::Hit> hits;
    // A capacity of 100000 is cut to 65536, so one query reports at most that many hits; a
    // negative capacity becomes 0.
    hits.resize(static_cast<size_t>(std::clamp(capacity, 0, 1 << 16)));
    return hits;
}

// Divides by 2^32 in double and narrows last, so a raw 6442450944 becomes 1.5. Used for debug
// lines only; the simulation never reads the result.
float toF(int64_t raw) { return static_cast<float>(static_cast<double>(raw) / 4294967296.0); }

} // namespace

extern "C" {

NX_API int32_t entt_add_boxphy(void* world, uint32_t e, const NxFVector3* halfsize, int32_t isrigd, int32_t isstatic,
                               const int64_t* mass, int32_t offsettp, const int64_t* offsetv, int32_t isghost) {
    return guardStatus("entt_add_boxphy", [&] {
        const phy::Vec3 h = vec(halfsize, "halfsize");
        addBody(world, e, checkedShape([&] { return phy::Shape::box(h); }), isrigd, isstatic, mass, offsettp, offsetv, isghost);
    });
}

NX_API int32_t entt_add_capsulephy(void* world, uint32_t e, const int64_t* radius, const int64_t* hel, int32_t isrigd,
                                   int32_t isstatic, const int64_t* mass, int32_t offsettp, const int64_t* offsetv,
                                   int32_t isghost) {
    return guardStatus("entt_add_capsulephy", [&] {
        const int64_t r = scalar(radius, "radius"), hh = scalar(hel, "hel");
        addBody(world, e, checkedShape([&] { return phy::Shape::capsule(r, hh); }), isrigd, isstatic, mass, offsettp, offsetv,
                isghost);
    });
}

NX_API int32_t entt_add_spherephy(void* world, uint32_t e, const int64_t* radius, int32_t isrigd, int32_t isstatic,
                                  const int64_t* mass, int32_t offsettp, const int64_t* offsetv, int32_t isghost) {
    return guardStatus("entt_add_spherephy", [&] {
        const int64_t r = scalar(radius, "radius");
        addBody(world, e, checkedShape([&] { return phy::Shape::sphere(r); }), isrigd, isstatic, mass, offsettp, offsetv, isghost);
    });
}

// Success is a non-null pointer rather than a status: the world handle itself comes back, and null
// means failure. The caller gains nothing to release.
NX_API void* entt_add_meshphy(void* world, uint32_t e, const int64_t* values, int32_t nvert, const int32_t* indices,
                              int32_t ntri, int32_t offsettp, const int64_t* offsetv, int32_t isrigid, int32_t isstatic,
                              const int64_t* mass, int32_t isghost) {
    return guard<void*>("entt_add_meshphy", nullptr, [&]() -> void* {
        if (!values || !indices) throw Failure("mesh vertices or indices are null");
        // At least one vertex and one triangle are required, and both counts are bounded before
        // the arrays are handed over.
        if (nvert < 1 || nvert > kMaxMeshVerts || ntri < 1 || ntri > kMaxMeshTris) throw Failure("mesh vertex or triangle count is out of range");
        std::shared_ptr<const phy::MeshData> mesh;
        try {
            // Held through a pointer to const, so the mesh cannot be altered through this handle
            // once it is built.
            mesh = std::make_shared<phy::MeshData>(values, nvert, indices, ntri);
        } catch (const std::invalid_argument& ex) {
            throw Failure(ex.what());
        }
        // Mass is optional for a mesh only: null means 0, while the other shapes pass their
        // pointer straight to the check in addBody. The local outlives its use, since addBody
        // reads the value at once.
        const int64_t noMass = 0;
        addBody(world, e, phy::Shape::triMesh(mesh), isrigid, isstatic, mass ? mass : &noMass, offsettp, offsetv, isghost);
        return world; // non-null: done
    });
}

NX_API int32_t entt_set_coltype(void* world, uint32_t e, int32_t coltype) {
    return guardStatus("entt_set_coltype", [&] {
        if (coltype < 0 || coltype > 2) throw Failure("collision type " + std::to_string(coltype) + " is unknown");
        // The cast relies on the range check above and on BodyType's values being the codes 0 to
        // 2; renumbering that enum would change the ABI.
        bodyOf(world, e).setType(e, static_cast<phy::BodyType>(coltype));
    });
}

NX_API int32_t entt_set_collider_active(void* world, uint32_t e, int32_t isactive) {
    return guardStatus("entt_set_collider_active", [&] { bodyOf(world, e).setColliderActive(e, isactive != 0); });
}

NX_API int32_t entt_freeze_bodyrot(void* world, uint32_t e, int32_t x, int32_t y, int32_t z) {
    return guardStatus("entt_freeze_bodyrot", [&] { bodyOf(world, e).freezeRotation(e, x != 0, y != 0, z != 0); });
}

NX_API int32_t entt_set_phylayer(void* world, uint32_t e, int32_t layer) {
    return guardStatus("entt_set_phylayer", [&] { bodyOf(world, e).setLayer(e, layer); });
}

NX_API int32_t entt_ignore_collideevt(void* world, int32_t dep, int32_t layera, int32_t layerb) {
    return guardStatus("entt_ignore_collideevt", [&] { ctx(world).physics.depth(dep).ignoreLayerEvents(layera, layerb); });
}

NX_API int32_t entt_ignore_collision(void* world, uint32_t ea, uint32_t eb, int32_t ignore) {
    return guardStatus("entt_ignore_collision", [&] {
        Ctx c = ctx(world);
        const EntityData& a = c.world.entity(ea);
        const EntityData& b = c.world.entity(eb);
        // The depth comes from the entity, not from a body record, so the pair can be set before
        // either entity has a body.
        c.physics.depth(a.dep).ignoreCollision(ea, eb, ignore != 0);
        // Entities in different depths get the rule in both worlds; in the same depth one call is
        // enough.
        if (b.dep != a.dep) c.physics.depth(b.dep).ignoreCollision(ea, eb, ignore != 0);
    });
}

NX_API int32_t entt_add_force(void* world, uint32_t e, const NxFVector3* force) {
    return guardStatus("entt_add_force", [&] { bodyOf(world, e).addForce(e, vec(force, "force")); });
}

NX_API int32_t entt_add_pointforce(void* world, uint32_t e, const NxFVector3* force, const NxFVector3* center) {
    return guardStatus("entt_add_pointforce", [&] { bodyOf(world, e).addForceAt(e, vec(force, "force"), vec(center, "center")); });
}

NX_API int32_t entt_add_impulse(void* world, uint32_t e, const NxFVector3* force) {
    return guardStatus("entt_add_impulse", [&] {
        Ctx c = ctx(world);
        EntityData& d = c.world.entity(e);
        phy::PhysicsWorld& pw = c.physics.bodyWorld(e);
        pw.addImpulse(e, vec(force, "force"));
        // The body's new velocity is copied to the entity at once. Otherwise a script that next
        // adjusts the entity's velocity would start from the old value, and the following step
        // would write that over the body and lose the impulse.
        d.velocity = phys::fromPhy(pw.velocity(e));
    });
}

NX_API int32_t entt_add_pointimpulse(void* world, uint32_t e, const NxFVector3* force, const NxFVector3* center) {
    return guardStatus("entt_add_pointimpulse", [&] {
        Ctx c = ctx(world);
        EntityData& d = c.world.entity(e);
        phy::PhysicsWorld& pw = c.physics.bodyWorld(e);
        pw.addImpulseAt(e, vec(force, "force"), vec(center, "center"));
        d.velocity = phys::fromPhy(pw.velocity(e));
        // An impulse away from the centre can also change the spin, so the angular velocity is
        // copied back for the same reason as the linear one.
        d.angular = phys::fromPhy(pw.angularVelocity(e));
    });
}

NX_API int32_t entt_phy_raycast(void* world, int32_t dep, const NxFVector3* origin, const NxFVector3* dir, NxPhyHitInfo* hit,
                                const int64_t* maxdist) {
    return guard<int32_t>("entt_phy_raycast", 0, [&]() -> int32_t {
        phy::PhysicsWorld& pw = ctx(world).physics.depth(dep);
        NxPhyHitInfo& out = deref(hit, "hit");
        phy::Hit h;
        // On a miss the caller's hit record is left as it was.
        if (!pw.raycast(vec(origin, "origin"), vec(dir, "dir"), scalar(maxdist, "maxdist"), h)) return 0;
        writeHit(h, out);
        return 1;
    });
}

NX_API int32_t entt_phy_raycastall(void* world, int32_t dep, const NxFVector3* origin, const NxFVector3* dir, NxPhyHitInfo* hits,
                                   int32_t capacity, const int64_t* maxdist) {
    return guard<int32_t>("entt_phy_raycastall", 0, [&]() -> int32_t {
        phy::PhysicsWorld& pw = ctx(world).physics.depth(dep);
        // Tested after the depth is resolved, so a bad depth index is still a failure even when
        // there is no room for hits.
        if (!hits || capacity <= 0) return 0;
        auto& found = scratch(capacity);
        // The limit is the list's size, not capacity: the list may have been cut to 65536 entries,
        // and a larger limit would let the query write past its end.
        const int32_t n = pw.raycastAll(vec(origin, "origin"), vec(dir, "dir"), scalar(maxdist, "maxdist"), found.data(),
                                        static_cast<int32_t>(found.size()));
        return writeHits(found, n, hits);
    });
}

NX_API int32_t entt_do_phytest(void* world, uint32_t e, NxPhyHitInfo* hits, int32_t capacity) {
    return guard<int32_t>("entt_do_phytest", 0, [&]() -> int32_t {
        phy::PhysicsWorld& pw = bodyOf(world, e);
        if (!hits || capacity <= 0) return 0;
        auto& found = scratch(capacity);
        const int32_t n = pw.overlaps(e, found.data(), static_cast<int32_t>(found.size()));
        return writeHits(found, n, hits);
    });
}

NX_API void* entt_set_phy_friction(void* world, uint32_t e, const int64_t* fric) {
    return guard<void*>("entt_set_phy_friction", nullptr, [&]() -> void* {
        bodyOf(world, e).setFriction(e, scalar(fric, "fric"));
        return world; // non-null: done
    });
}

NX_API int32_t ett_phy_debug(void* world, int32_t dep, void* ud, NxDebugLineCallback cb) {
    return guardStatus("ett_phy_debug", [&] {
        Ctx c = ctx(world);
        phy::PhysicsWorld& pw = c.physics.depth(dep);
        if (!cb) throw Failure("debug line callback is null");
        for (uint32_t id : pw.ids()) {
            // Unit 0 means no filter, so every body of the depth is drawn; otherwise only the
            // chosen one is.
            if (c.physics.debugUnit != 0 && id != c.physics.debugUnit) continue;
            phy::Aabb b;
            if (!pw.bodyBounds(id, b)) continue;
            const float lo[3] = {toF(b.lo.x), toF(b.lo.y), toF(b.lo.z)}, hi[3] = {toF(b.hi.x), toF(b.hi.y), toF(b.hi.z)};
            // Bits 0, 1 and 2 of the index pick the high side on x, y and z: corner 5 is high x,
            // low y, high z.
            auto corner = [&](int i, float* p) {
                p[0] = (i & 1) ? hi[0] : lo[0];
                p[1] = (i & 2) ? hi[1] : lo[1];
                p[2] = (i & 4) ? hi[2] : lo[2];
            };
            // The twelve edges of the collider's bounds: corners differing in one bit.
            for (int i = 0; i < 8; ++i)
                for (int bit = 1; bit < 8; bit <<= 1) {
                    // Each edge is drawn from its corner with the bit clear. This halves the 24
                    // corner and bit pairs to 12; corner 1, for example, skips bit 1 and draws to
                    // corners 3 and 5.
                    if (i & bit) continue;
                    float p[3], q[3];
                    corner(i, p);
                    corner(i | bit, q);
                    cb(ud, p[0], p[1], p[2], q[0], q[1], q[2]);
                }
        }
    });
}

NX_API int32_t ett_phy_debugunit(void* world, uint32_t e) {
    return guardStatus("ett_phy_debugunit", [&] {
        Ctx c = ctx(world);
        // 0 skips the lookup because it clears the filter instead of naming an entity. The filter
        // is a single value for the whole module, shared by all depths.
        if (e != 0) c.world.entity(e);
        c.physics.debugUnit = e;
    });
}

NX_API int32_t entt_set_masscenter(void* world, uint32_t e, const NxFVector3* ct) {
    return guardStatus("entt_set_masscenter", [&] { bodyOf(world, e).setMassCentre(e, vec(ct, "ct")); });
}

NX_API int32_t entt_phy_active(void* world, uint32_t e, int32_t isactive) {
    return guardStatus("entt_phy_active", [&] { bodyOf(world, e).setActive(e, isactive != 0); });
}

NX_API int32_t entt_phy_allowsleep(void* world, uint32_t e, int32_t allow) {
    return guardStatus("entt_phy_allowsleep", [&] { bodyOf(world, e).setAllowSleep(e, allow != 0); });
}

NX_API int32_t entt_enable_gravity(void* world, uint32_t e, int32_t enable) {
    return guardStatus("entt_enable_gravity", [&] { bodyOf(world, e).setGravityEnabled(e, enable != 0); });
}

NX_API int32_t entt_freeze_bodypos(void* world, uint32_t e, int32_t x, int32_t y, int32_t z) {
    return guardStatus("entt_freeze_bodypos", [&] { bodyOf(world, e).freezePosition(e, x != 0, y != 0, z != 0); });
}

NX_API int32_t entt_set_colideroffset(void* world, uint32_t e, int32_t offsettp, const int64_t* offsetv) {
    return guardStatus("entt_set_colideroffset", [&] {
        // Same rule as in addBody, tested before the body lookup, so an unknown type is reported
        // even for an entity without a body.
        if (offsettp < phy::OffsetNone || offsettp > phy::OffsetRight) throw Failure("collider offset type " + std::to_string(offsettp) + " is unknown");
        bodyOf(world, e).setColliderOffset(e, offsettp, scalar(offsetv, "offsetv"));
    });
}

} // extern "C"
