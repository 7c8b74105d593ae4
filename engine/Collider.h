// 3D trigger volumes: box and sphere colliders whose overlaps raise enter and exit events.
//
// Once per frame (Engine.h step 3) the trigger system finds every pair of enabled colliders
// of active objects, at least one of them a trigger, whose volumes overlap, compares with
// the previous frame, and raises exits first, then enters: onTriggerExit(other) /
// onTriggerEnter(other) on every live component of each of the two objects. A pair also
// exits when one of its colliders is disabled or its object deactivated or moved away; a
// pair whose collider was destroyed just ends (there is no other collider to report). Spheres are exact
// (centre moved by the transform, radius scaled by the largest |scale|); boxes use their
// world-space axis-aligned bounds. Tests can also raise events directly without any
// overlap (raiseEnter / raiseExit). Template fields: "center" [x, y, z], "isTrigger",
// BoxCollider "size" [x, y, z], SphereCollider "radius". Main thread only.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/Object.h"

namespace engine {

class Engine;
class Transform;

struct Bounds {
    Vector3 min;
    Vector3 max;
    bool intersects(const Bounds& o) const {
        return min.x <= o.max.x && max.x >= o.min.x && min.y <= o.max.y && max.y >= o.min.y && min.z <= o.max.z &&
               max.z >= o.min.z;
    }
};

class Collider : public Component {
public:
    Vector3 center;
    bool isTrigger = false;
    virtual Bounds worldBounds() const = 0;
    // Exact overlap test of the two volumes (see the file header).
    bool overlaps(const Collider& other) const;
    void readFields(const nlohmann::json& fields, TemplateReader& reader) override;

protected:
    Collider() = default;
    Collider(const Collider&) = default;
    virtual void readOwnFields(const nlohmann::json&) {}
};

class BoxCollider final : public ComponentOf<BoxCollider, Collider> {
public:
    Vector3 size{1, 1, 1};
    Bounds worldBounds() const override;

protected:
    void readOwnFields(const nlohmann::json& f) override;
};

class SphereCollider final : public ComponentOf<SphereCollider, Collider> {
public:
    float radius = 0.5f;
    Vector3 worldCenter() const;
    float worldRadius() const;
    Bounds worldBounds() const override;

protected:
    void readOwnFields(const nlohmann::json& f) override;
};

// A 3D ray hit: point on the collider's surface, outward unit normal there, distance along
// the ray, the collider and its transform.
struct RaycastHit {
    Vector3 point;
    Vector3 normal;
    float distance = 0;
    Ref<Collider> collider;
    Ref<Transform> transform;
    explicit operator bool() const { return static_cast<bool>(collider); }
};

// Ray casts against the box and sphere colliders of active objects (enabled, on a layer in
// the mask). Boxes are exact oriented boxes (rotation and scale of their transform). A ray
// that starts inside a collider does not hit it. A zero direction hits nothing.
namespace Physics {

inline constexpr int kDefaultRaycastLayers = ~(1 << 2);

bool raycast(const Ray& ray, RaycastHit& hit, float maxDistance = 1e30f, int layerMask = kDefaultRaycastLayers,
             bool hitTriggers = true);
// Every hit, nearest first.
std::vector<RaycastHit> raycastAll(const Ray& ray, float maxDistance = 1e30f, int layerMask = kDefaultRaycastLayers,
                                   bool hitTriggers = true);

}  // namespace Physics

class TriggerSystem {
public:
    static TriggerSystem& current();
    // On by default; tests that only raise events by hand may turn the overlap search off.
    void setAutomatic(bool on) { mAutomatic = on; }
    bool automatic() const { return mAutomatic; }
    void raiseEnter(Collider& a, Collider& b);
    void raiseExit(Collider& a, Collider& b);
    // Called by the engine once per frame.
    void step(Engine& engine);
    std::size_t trackedPairs() const { return mPairs.size(); }

private:
    void raise(Collider& a, Collider& b, bool enter);
    bool mAutomatic = true;
    // Overlapping pairs by instance ids (smaller first).
    std::map<std::pair<std::int64_t, std::int64_t>, std::pair<Ref<Collider>, Ref<Collider>>> mPairs;
};

}  // namespace engine
