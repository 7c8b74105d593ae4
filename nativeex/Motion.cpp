// Motion of one logic step, in Q32.32 (see MotionFlag in World.h):
//  1. with an acceleration: speed += acc * dt, clamped to [minSpeed, maxSpeed];
//  2. with a destination: velocity points at it with length speed; an entity that would
//     reach or pass it this step lands on it, and then takes the next waypoint of its route,
//     or stops (velocity 0, speed mode off);
//     without one, in speed mode: velocity = forward * speed; otherwise velocity stays as set;
//  3. pos += velocity * dt;
//  4. rotation: facing the horizontal velocity when rot-by-move is on and the entity moves
//     horizontally, else turned by the angular velocity (axis-angle of angular * dt).
#include "nativeex/World.h"

#include <algorithm>

namespace nx {

namespace {

void arrive(World& world, EntityData& d) {
    d.pos = d.destination;
    auto route = world.routes().find(d.id);
    if ((d.flags & kNavigating) != 0 && route != world.routes().end() && !route->second.empty()) {
        d.destination = route->second.front();
        route->second.erase(route->second.begin());
        return;
    }
    if (route != world.routes().end()) world.routes().erase(route);
    d.flags &= ~(kHasDestination | kNavigating | kSpeedMode);
    d.velocity = {};
}

void moveOne(World& world, EntityData& d, int64_t dt) {
    if ((d.flags & kHasAccel) != 0) {
        d.speed = std::clamp(addSat(d.speed, fx::mul(d.acc, dt)), d.minSpeed, d.maxSpeed);
    }
    if ((d.flags & kHasDestination) != 0) {
        const Vec3 delta = d.destination - d.pos;
        const int64_t dist = length(delta);
        const int64_t reach = fx::mul(std::max<int64_t>(d.speed, 0), dt);
        if (dist <= reach) {
            // Any distance left over is not carried on to the next waypoint: one leg per step.
            arrive(world, d);
            return;
        }
        const int64_t factor = fx::div(std::max<int64_t>(d.speed, 0), dist);
        d.velocity = scale(delta, factor);
    } else if ((d.flags & kSpeedMode) != 0) {
        d.velocity = scale(forwardOf(d.rot), d.speed);
    }
    if (!isZero(d.velocity)) d.pos = d.pos + scale(d.velocity, dt);

    if ((d.flags & kRotByMove) != 0 && (d.velocity.x != 0 || d.velocity.z != 0)) {
        d.rot = lookRotation(Vec3{d.velocity.x, 0, d.velocity.z});
    } else if (!isZero(d.angular)) {
        const int64_t rate = length(d.angular);
        const Quat turn = fromAxisAngle(normalized(d.angular), fx::mul(rate, dt));
        d.rot = normalized(multiply(turn, d.rot));
    }
}

}  // namespace

void stepMotion(World& world, int64_t dt) {
    for (EntityData& d : world.entities()) {
        if (d.flags == 0 && isZero(d.velocity) && isZero(d.angular)) continue;
        moveOne(world, d, dt);
    }
}

void navigateTo(World& world, EntityId e, const Vec3& to) {
    EntityData& d = world.entity(e);
    std::vector<Vec3> waypoints;
    world.routes().erase(e);
    d.flags &= ~kNavigating;
    if (world.navigation() && world.navigation()->route(world, d.dep, d.pos, to, waypoints) && !waypoints.empty()) {
        EntityData& again = world.entity(e);  // the module may not move entities, but stay safe
        again.destination = waypoints.front();
        waypoints.erase(waypoints.begin());
        if (!waypoints.empty()) world.routes()[e] = std::move(waypoints);
        again.flags |= kHasDestination | kNavigating;
        return;
    }
    d.destination = to;
    d.flags |= kHasDestination;
}

}  // namespace nx
