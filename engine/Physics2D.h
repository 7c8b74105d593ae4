// 2D colliders in the x-y plane and circle casts against them.
//
// A collider's shape follows its transform: world position (x, y), rotation about z, and
// lossy scale (a circle's radius scales by the larger of |x| and |y| scale). Casts move a
// circle from `origin` along `direction` (normalised; a zero direction gives no hits) up to
// `distance` and report each collider touched, nearest first: the contact point on the
// collider, the surface normal there (unit, pointing out of the collider), the distance
// travelled (0 when the circle starts overlapping; the normal then points back along the
// cast), the fraction of `distance`, and the collider and its transform. Only enabled
// colliders of active objects on a layer in `layerMask` count; kDefaultCastLayers is every
// layer but 2 (the ignore-casts layer). Triggers are hit too. Main thread only.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/Object.h"

namespace engine {

class Transform;

class Collider2D : public Component {
public:
    Vector2 offset;
    bool isTrigger = false;
    void readFields(const nlohmann::json& fields, TemplateReader& reader) override;

protected:
    Collider2D() = default;
    Collider2D(const Collider2D&) = default;
    virtual void readOwnFields(const nlohmann::json&) {}
};

class CircleCollider2D final : public ComponentOf<CircleCollider2D, Collider2D> {
public:
    float radius = 0.5f;

protected:
    void readOwnFields(const nlohmann::json& f) override;
};

class BoxCollider2D final : public ComponentOf<BoxCollider2D, Collider2D> {
public:
    Vector2 size{1, 1};

protected:
    void readOwnFields(const nlohmann::json& f) override;
};

struct RaycastHit2D {
    Vector2 point;
    Vector2 normal;
    float distance = 0;
    float fraction = 0;
    Vector2 centroid;  // centre of the cast circle at contact
    Ref<Collider2D> collider;
    Ref<Transform> transform;
    explicit operator bool() const { return static_cast<bool>(collider); }
};

namespace Physics2D {

inline constexpr int kDefaultCastLayers = ~(1 << 2);

// The nearest hit, or an empty record.
RaycastHit2D circleCast(Vector2 origin, float radius, Vector2 direction, float distance = 1e30f,
                        int layerMask = kDefaultCastLayers);
// Writes up to results.size() hits, nearest first; returns how many were written.
int circleCastNonAlloc(Vector2 origin, float radius, Vector2 direction, std::span<RaycastHit2D> results,
                       float distance = 1e30f, int layerMask = kDefaultCastLayers);
std::vector<RaycastHit2D> circleCastAll(Vector2 origin, float radius, Vector2 direction, float distance = 1e30f,
                                        int layerMask = kDefaultCastLayers);

}  // namespace Physics2D

}  // namespace engine
