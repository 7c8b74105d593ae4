// World navigation, obstacles (6) and crowd (4) entry points over NavModule.
//
// Codes chosen here: a path is x, y, z values per corner; entt_nav_raycast returns 1 when it
// wrote a distance; crowd states are Detour's agent states (0 invalid, 1 walking, 2 off-mesh)
// and target states (0 none, 1 failed, 2 valid, 3 requesting, 4 waiting for queue, 5 waiting
// for path, 6 velocity), 0 for an entity that is no agent.
#include "nativeex/Boundary.h"
#include "nativeex/NativeEx.h"
#include "nativeex/World.h"
#include "nativeex/nav/NavConvert.h"
#include "nativeex/nav/NavModule.h"

#include <algorithm>
#include <vector>

using namespace nx;
using nx::nav::NavModule;
using nx::nav::navigationOf;
using nx::nav::toFloat;
using nx::nav::toFloat3;
using nx::nav::toRaw;
using nx::nav::toRaw3;

namespace {

// Throws Failure until entt_build_nav has built the navigation; unlike physicsOf on the physics
// side, nothing is created here on demand.
NavModule& navOf(void* world) { return navigationOf(checkedWorld(world)); }

} // namespace

extern "C" {

// Returns the number of values written, not corners: a path of 2 corners returns 6. The result 0
// covers no path, no room and a caught failure alike.
NX_API int32_t entt_find_path(void* world, int32_t dep, const NxFVector3* frompos, const NxFVector3* topos, int64_t* path,
                              int32_t capacity) {
    return guard<int32_t>("entt_find_path", 0, [&]() -> int32_t {
        nex::nav::NavMesh& m = navOf(world).mesh(dep);
        float from[3], to[3];
        toFloat3(deref(frompos, "frompos"), from);
        toFloat3(deref(topos, "topos"), to);
        // One corner needs three values, so a smaller buffer gets nothing. The depth and both
        // positions are resolved first, so a bad argument still fails when there is no room.
        if (!path || capacity < 3) return 0;
        // Integer division drops a partial corner: capacity 8 gives 2 corners, and the last two
        // values stay untouched. The upper cap keeps the scratch buffer small however large a
        // capacity the caller names.
        const int maxPoints = std::min(capacity / 3, nex::nav::NavMesh::kMaxPathPolys);
        std::vector<float> pts(static_cast<size_t>(maxPoints) * 3);
        const int n = m.straightPath(from, to, pts.data(), maxPoints).points;
        for (int i = 0; i < n * 3; ++i) path[i] = toRaw(pts[static_cast<size_t>(i)]);
        return n * 3;
    });
}

NX_API int32_t entt_get_nearest_pos(void* world, int32_t dep, const NxFVector3* v, NxFVector3* out, const NxFVector3* ext) {
    return guard<int32_t>("entt_get_nearest_pos", 0, [&]() -> int32_t {
        nex::nav::NavMesh& m = navOf(world).mesh(dep);
        float from[3], half[3], pt[3];
        toFloat3(deref(v, "v"), from);
        toFloat3(deref(ext, "ext"), half);
        NxFVector3& o = deref(out, "out");
        // On a miss the caller's vector keeps its old value, so it may be read only after a return
        // of 1.
        if (!m.nearest(from, half, pt)) return 0;
        o = toRaw3(pt);
        return 1;
    });
}

NX_API int32_t entt_nav_raycast(void* world, int32_t dep, const NxFVector3* frompos, const NxFVector3* endpos, int64_t* outd) {
    return guard<int32_t>("entt_nav_raycast", 0, [&]() -> int32_t {
        nex::nav::NavMesh& m = navOf(world).mesh(dep);
        float from[3], to[3];
        toFloat3(deref(frompos, "frompos"), from);
        toFloat3(deref(endpos, "endpos"), to);
        int64_t& d = deref(outd, "outd");
        float dist = 0;
        // A Detour status can carry detail bits beside the success bit. The exact comparison turns
        // those away too, so a distance is written only for a plain success.
        if (m.raycast(from, to, &dist) != DT_SUCCESS) return 0;
        d = toRaw(dist);
        return 1;
    });
}

NX_API uint32_t entt_add_obstacle(void* world, int32_t dep, const NxFVector3* pos, const int64_t* radius, const int64_t* hel,
                                  int32_t updatetimes) {
    return guard<uint32_t>("entt_add_obstacle", 0, [&]() -> uint32_t {
        nex::nav::NavMesh& m = navOf(world).mesh(dep);
        float p[3];
        toFloat3(deref(pos, "pos"), p);
        // A negative updatetimes counts as 0 here and in entt_remove_obstacle.
        const uint32_t id = m.addObstacle(p, toFloat(deref(radius, "radius")), toFloat(deref(hel, "hel")), std::max(updatetimes, 0));
        // Id 0 is reserved for failure: it becomes a Failure with a message here, and guard's
        // fallback hands the caller 0 again.
        if (id == 0) throw Failure("obstacle could not be added (bad size or too many obstacles)");
        return id;
    });
}

NX_API int32_t entt_remove_obstacle(void* world, int32_t dep, uint32_t id, int32_t updatetimes) {
    return guardStatus("entt_remove_obstacle", [&] {
        if (!navOf(world).mesh(dep).removeObstacle(id, std::max(updatetimes, 0))) throw Failure("no such obstacle");
    });
}

NX_API int32_t entt_get_bounds(void* world, int32_t dep, NxFVector3* rmin, NxFVector3* rmax) {
    return guardStatus("entt_get_bounds", [&] {
        nex::nav::NavMesh& m = navOf(world).mesh(dep);
        NxFVector3& lo = deref(rmin, "rmin");
        NxFVector3& hi = deref(rmax, "rmax");
        float a[3], b[3];
        // Bounds land in locals after both outputs are resolved, so a failure before this point
        // leaves neither output half written.
        m.bounds(a, b);
        lo = toRaw3(a);
        hi = toRaw3(b);
    });
}

NX_API int32_t entt_add_crowd(void* world, uint32_t e, int32_t group, const int64_t* maxspd, const int64_t* radius,
                              const int64_t* hel, const int64_t* axacc, int32_t quality) {
    return guardStatus("entt_add_crowd", [&] {
        World& w = checkedWorld(world);
        // The four sizes and rates go on as raw Q32.32, whereas entt_add_obstacle converts to
        // float before its call.
        navigationOf(w).addAgent(w, e, group, deref(maxspd, "maxspd"), deref(radius, "radius"), deref(hel, "hel"),
                                 deref(axacc, "axacc"), quality);
    });
}

NX_API int32_t entt_reset_crowd(void* world, uint32_t e) {
    return guardStatus("entt_reset_crowd", [&] {
        World& w = checkedWorld(world);
        // The returned data is dropped; the call is made for its lookup, so the entity itself is
        // checked before the agent map.
        w.entity(e);
        navigationOf(w).resetAgent(e);
    });
}

NX_API int32_t entt_get_crowd_state(void* world, uint32_t e) {
    return guard<int32_t>("entt_get_crowd_state", 0, [&]() -> int32_t {
        World& w = checkedWorld(world);
        w.entity(e);
        // agentState throws Failure for an entity that is no agent, so the 0 promised for that
        // case comes from guard's fallback. A caller cannot tell it from Detour's own invalid
        // state; entt_get_crowd_target_state works the same way.
        return navigationOf(w).agentState(e);
    });
}

NX_API int32_t entt_get_crowd_target_state(void* world, uint32_t e) {
    return guard<int32_t>("entt_get_crowd_target_state", 0, [&]() -> int32_t {
        World& w = checkedWorld(world);
        w.entity(e);
        return navigationOf(w).targetState(e);
    });
}

} // extern "C"
