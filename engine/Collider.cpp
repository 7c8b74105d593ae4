/*
 * Gives colliders their world-space volumes, casts rays against them and raises trigger events.
 * Ray casts and the trigger step both start from the engine's current list of colliders and skip
 * inactive ones. TriggerSystem::step keeps the overlapping pairs of the last frame in mPairs, and
 * the difference from the new set decides which exits and enters are raised.
 */
#include "engine/Collider.h"

#include <algorithm>
#include <cmath>

#include "engine/Engine.h"
#include "engine/FieldReader.h"
#include "engine/GameObject.h"
#include "engine/Services.h"
#include "engine/Transform.h"

namespace engine {

// Reads the shared fields, then lets the concrete collider read its own through readOwnFields.
void Collider::readFields(const nlohmann::json& f, TemplateReader&) {
    fields::requireObject(f, "collider");
    fields::read(f, "center", center);
    fields::read(f, "isTrigger", isTrigger);
    readOwnFields(f);
}

void BoxCollider::readOwnFields(const nlohmann::json& f) { fields::read(f, "size", size); }
void SphereCollider::readOwnFields(const nlohmann::json& f) { fields::read(f, "radius", radius); }

Bounds BoxCollider::worldBounds() const {
    Matrix4x4 m = transform().localToWorldMatrix();
    Vector3 h = size * 0.5f;
    // Starts inverted so that the first corner sets both ends. The bits of i pick the signs: i = 5
    // (binary 101) is the corner at +x, -y, +z. For a rotated box the result is larger than the
    // box: a unit cube turned 45 degrees about y spans about 1.41 in x and z.
    Bounds b{{INFINITY, INFINITY, INFINITY}, {-INFINITY, -INFINITY, -INFINITY}};
    for (int i = 0; i < 8; ++i) {
        Vector3 corner{center.x + ((i & 1) ? h.x : -h.x), center.y + ((i & 2) ? h.y : -h.y), center.z + ((i & 4) ? h.z : -h.z)};
        Vector3 w = m.MultiplyPoint3x4(corner);
        b.min = {std::min(b.min.x, w.x), std::min(b.min.y, w.y), std::min(b.min.z, w.z)};
        b.max = {std::max(b.max.x, w.x), std::max(b.max.y, w.y), std::max(b.max.z, w.z)};
    }
    return b;
}

Vector3 SphereCollider::worldCenter() const { return transform().transformPoint(center); }

// The sphere stays round under uneven scale: radius 0.5 with scale (1, -3, 2) gives 1.5.
float SphereCollider::worldRadius() const {
    Vector3 s = transform().lossyScale();
    return radius * std::max({std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)});
}

Bounds SphereCollider::worldBounds() const {
    Vector3 c = worldCenter();
    float r = worldRadius();
    return {{c.x - r, c.y - r, c.z - r}, {c.x + r, c.y + r, c.z + r}};
}

namespace {
// Zero when the point is inside. Each axis adds its squared overshoot: 5 against the range 0 to 3
// adds 4.
float sqrDistanceToBox(Vector3 p, const Bounds& b) {
    auto axis = [](float v, float lo, float hi) {
        float d = v < lo ? lo - v : (v > hi ? v - hi : 0.f);
        return d * d;
    };
    return axis(p.x, b.min.x, b.max.x) + axis(p.y, b.min.y, b.max.y) + axis(p.z, b.min.z, b.max.z);
}
}  // namespace

// Compares squared distances, which saves the square root. Volumes that merely touch count as
// overlapping, in all the cases below.
bool Collider::overlaps(const Collider& o) const {
    auto* sa = dynamic_cast<const SphereCollider*>(this);
    auto* sb = dynamic_cast<const SphereCollider*>(&o);
    if (sa && sb) {
        float r = sa->worldRadius() + sb->worldRadius();
        return (sa->worldCenter() - sb->worldCenter()).sqrMagnitude() <= r * r;
    }
    if (sa) return sqrDistanceToBox(sa->worldCenter(), o.worldBounds()) <= sa->worldRadius() * sa->worldRadius();
    if (sb) return sqrDistanceToBox(sb->worldCenter(), worldBounds()) <= sb->worldRadius() * sb->worldRadius();
    return worldBounds().intersects(o.worldBounds());
}

namespace {

// Entry distance of a ray into an oriented box, kInf-like (negative) when missed or when
// the ray starts inside.
bool rayBox(const BoxCollider& b, const Ray& ray, float& t, Vector3& normal) {
    Matrix4x4 inv;
    try {
        inv = b.transform().localToWorldMatrix().inverse();
    } catch (const std::runtime_error&) {
        return false;  // a flattened box has no volume to hit
    }
    // In the box's local space its faces line up with the axes. The direction is deliberately not
    // normalised again, so t remains a world distance: for a unit box at the origin scaled by 2
    // and a ray from z = -5 along +z, the local origin is -2.5 and the step 0.5, so t = (-0.5 +
    // 2.5) / 0.5 = 4.
    Vector3 o = inv.MultiplyPoint3x4(ray.origin);
    Vector3 d = inv.MultiplyVector(ray.direction);
    Vector3 lo = b.center - b.size * 0.5f, hi = b.center + b.size * 0.5f;
    const float oa[3] = {o.x, o.y, o.z}, da[3] = {d.x, d.y, d.z}, la[3] = {lo.x, lo.y, lo.z}, ha[3] = {hi.x, hi.y, hi.z};
    float tmin = -INFINITY, tmax = INFINITY;
    int axis = -1;
    float sign = 0;
    // Each axis gives an interval of t between two faces. tmin is the latest entry and tmax the
    // earliest exit; once they cross, the ray misses.
    for (int i = 0; i < 3; ++i) {
        // A ray parallel to these faces would divide by almost zero. It misses if it starts
        // outside them, otherwise this axis sets no limit.
        if (std::fabs(da[i]) < 1e-12f) {
            if (oa[i] < la[i] || oa[i] > ha[i]) return false;
            continue;
        }
        float t1 = (la[i] - oa[i]) / da[i], t2 = (ha[i] - oa[i]) / da[i];
        // Sign of the outward normal: -1 when entering by the low face, 1 when the ray runs the
        // other way and the distances are swapped.
        float s = -1;
        if (t1 > t2) {
            std::swap(t1, t2);
            s = 1;
        }
        if (t1 > tmin) {
            tmin = t1;
            axis = i;
            sign = s;
        }
        tmax = std::min(tmax, t2);
        if (tmin > tmax) return false;
    }
    if (axis < 0 || tmin < 0) return false;  // parallel inside, or starting inside
    float n[3] = {0, 0, 0};
    n[axis] = sign;
    // Normals go to world space through the inverse transpose.
    Vector3 wn{inv.m[0][0] * n[0] + inv.m[1][0] * n[1] + inv.m[2][0] * n[2],
               inv.m[0][1] * n[0] + inv.m[1][1] * n[1] + inv.m[2][1] * n[2],
               inv.m[0][2] * n[0] + inv.m[1][2] * n[1] + inv.m[2][2] * n[2]};
    t = tmin;
    normal = wn.normalized();
    return true;
}

// Needs a unit direction, because the quadratic leaves out its squared length; raycastAll provides
// one. With the centre 5 ahead and radius 1, b = -5, cc = 24 and disc = 1, so t = 4.
bool raySphere(const SphereCollider& s, const Ray& ray, float& t, Vector3& normal) {
    Vector3 c = s.worldCenter();
    float r = s.worldRadius();
    Vector3 m = ray.origin - c;
    float b = Vector3::Dot(m, ray.direction);
    float cc = m.sqrMagnitude() - r * r;
    if (cc <= 0) return false;  // starts inside
    // The origin is outside and the centre lies behind it, so the ray moves away.
    if (b > 0) return false;
    float disc = b * b - cc;
    if (disc < 0) return false;
    t = -b - std::sqrt(disc);
    normal = (ray.GetPoint(t) - c).normalized();
    return true;
}

}  // namespace

std::vector<RaycastHit> Physics::raycastAll(const Ray& rayIn, float maxDistance, int layerMask, bool hitTriggers) {
    std::vector<RaycastHit> out;
    Ray ray{rayIn.origin, rayIn.direction.normalized()};
    if (ray.direction.sqrMagnitude() == 0 || maxDistance < 0) return out;
    for (Collider* c : Engine::current().findObjectsOfType<Collider>()) {
        if (!c->isActiveAndEnabled() || (c->isTrigger && !hitTriggers)) continue;
        // The mask keeps the shift within 0 to 31. A collider on layer 2 is tested against bit
        // value 4, which the default mask clears.
        if (!((layerMask >> (c->gameObject().layer() & 31)) & 1)) continue;
        float t = 0;
        Vector3 n;
        bool hit = false;
        if (auto* b = dynamic_cast<BoxCollider*>(c)) hit = rayBox(*b, ray, t, n);
        else if (auto* s = dynamic_cast<SphereCollider*>(c)) hit = raySphere(*s, ray, t, n);
        if (!hit || t > maxDistance) continue;
        out.push_back({ray.GetPoint(t), n, t, Ref<Collider>(c), Ref<Transform>(&c->transform())});
    }
    // Stable, so hits at equal distance keep the order in which the colliders were found.
    std::stable_sort(out.begin(), out.end(), [](const RaycastHit& a, const RaycastHit& b) { return a.distance < b.distance; });
    return out;
}

// Leaves hit untouched when nothing is struck.
bool Physics::raycast(const Ray& ray, RaycastHit& hit, float maxDistance, int layerMask, bool hitTriggers) {
    auto all = raycastAll(ray, maxDistance, layerMask, hitTriggers);
    if (all.empty()) return false;
    hit = all.front();
    return true;
}

TriggerSystem& TriggerSystem::current() { return Engine::current().services().triggers(); }

void TriggerSystem::raise(Collider& a, Collider& b, bool enter) {
    // Both sides hear of it; each object's live components in order.
    auto tell = [enter](Collider& self, Collider& other) {
        if (!self.hasGameObject() || self.isDestroyed()) return;
        // Walks a copy of the list, so a handler that adds or removes components does not disturb
        // the loop. Each component's state is checked just before its turn.
        for (auto& c : std::vector(self.gameObject().components()))
            if (c->isActiveAndEnabled()) c->runTrigger(enter, other);
    };
    tell(a, b);
    tell(b, a);
}

void TriggerSystem::raiseEnter(Collider& a, Collider& b) { raise(a, b, true); }
void TriggerSystem::raiseExit(Collider& a, Collider& b) { raise(a, b, false); }

void TriggerSystem::step(Engine& engine) {
    // While switched off, mPairs stays as it was, and the next automatic step compares against it.
    if (!mAutomatic) return;
    std::vector<Collider*> live;
    for (Collider* c : engine.findObjectsOfType<Collider>())
        if (c->isActiveAndEnabled()) live.push_back(c);
    std::map<std::pair<std::int64_t, std::int64_t>, std::pair<Ref<Collider>, Ref<Collider>>> now;
    // Visits each pair once: 4 live colliders make 6 tests.
    for (std::size_t i = 0; i < live.size(); ++i)
        for (std::size_t j = i + 1; j < live.size(); ++j) {
            Collider* a = live[i];
            Collider* b = live[j];
            if (!a->isTrigger && !b->isTrigger) continue;
            if (&a->gameObject() == &b->gameObject()) continue;
            if (!a->overlaps(*b)) continue;
            // Putting the smaller id first gives a pair the same key in each frame, whatever order
            // the search returns.
            if (a->instanceId() > b->instanceId()) std::swap(a, b);
            now.emplace(std::make_pair(a->instanceId(), b->instanceId()), std::make_pair(Ref<Collider>(a), Ref<Collider>(b)));
        }
    // mPairs gets its own copy before any handler runs, and the loops below use only the two local
    // maps.
    auto old = std::exchange(mPairs, now);
    for (auto& [key, refs] : old) {
        if (now.count(key)) continue;
        // Null when the collider has been destroyed; the pair then ends without an event.
        Collider* a = refs.first.get();
        Collider* b = refs.second.get();
        if (a && b) raise(*a, *b, false);
    }
    // Runs after all exits, whose handlers may have destroyed a collider, so the references are
    // resolved again here.
    for (auto& [key, refs] : now) {
        if (old.count(key)) continue;
        Collider* a = refs.first.get();
        Collider* b = refs.second.get();
        if (a && b) raise(*a, *b, true);
    }
}

}  // namespace engine
