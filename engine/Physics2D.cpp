/*
 * Casts a moving circle against circle and box colliders by growing each shape by the circle's
 * radius and tracing the circle's centre as a ray. circleCastAll() filters the colliders, sends
 * each to castCircle() or castBox(), drops hits beyond the distance and sorts the rest; the other
 * two casts take their results from its list. Poses are read from the transforms at every call, so
 * nothing is cached between casts.
 */
#include "engine/Physics2D.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/Engine.h"
#include "engine/FieldReader.h"
#include "engine/GameObject.h"
#include "engine/Transform.h"

namespace engine {

// Reads the fields shared by all shapes, then lets the concrete collider read its own through
// readOwnFields().
void Collider2D::readFields(const nlohmann::json& f, TemplateReader&) {
    fields::requireObject(f, "collider");
    fields::read(f, "offset", offset);
    fields::read(f, "isTrigger", isTrigger);
    readOwnFields(f);
}

void CircleCollider2D::readOwnFields(const nlohmann::json& f) { fields::read(f, "radius", radius); }
void BoxCollider2D::readOwnFields(const nlohmann::json& f) { fields::read(f, "size", size); }

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

struct Hit {
    float t;
    Vector2 normal;   // at the moving circle's centre side
    Vector2 point;    // contact point
};

// Takes the cosine and sine of the angle; passing -s applies the inverse rotation, which castBox()
// uses to enter the box's frame.
Vector2 rot(Vector2 v, float c, float s) { return {v.x * c - v.y * s, v.x * s + v.y * c}; }

// First t >= 0 where |o + t d - c| = r; d is unit length. Returns kInf when missed.
float rayCircle(Vector2 o, Vector2 d, Vector2 c, float r) {
    Vector2 m = o - c;
    float b = Vector2::Dot(m, d);
    float cc = m.sqrMagnitude() - r * r;
    // Outside the circle and heading away from it, so both roots would lie behind the origin.
    if (cc > 0 && b > 0) return kInf;
    float disc = b * b - cc;
    if (disc < 0) return kInf;
    // The smaller root is the entry point. With o = (0, 0), d = (1, 0), c = (5, 0) and r = 1.5, b
    // is -5, disc is 25 - 22.75 = 2.25 and t is 5 - 1.5 = 3.5.
    float t = -b - std::sqrt(disc);
    // A negative root here means the origin is already inside, which counts as a hit at 0.
    return t < 0 ? 0 : t;
}

// Ray against an axis-aligned box centred at 0 with half extents h; entry t and the face
// normal, kInf when missed.
float rayBox(Vector2 o, Vector2 d, Vector2 h, Vector2& n) {
    float tmin = -kInf, tmax = kInf;
    Vector2 nmin;
    const float oa[2] = {o.x, o.y}, da[2] = {d.x, d.y}, ha[2] = {h.x, h.y};
    for (int i = 0; i < 2; ++i) {
        // Parallel to this pair of faces: dividing would blow up, so the ray either stays between
        // them throughout or misses.
        if (std::fabs(da[i]) < 1e-12f) {
            if (oa[i] < -ha[i] || oa[i] > ha[i]) return kInf;
            continue;
        }
        // Distances to the two faces on this axis. For origin -5, half extent 1 and direction +1
        // they are 4 and 6, and the normal faces -1; moving the other way swaps both the order and
        // the sign.
        float t1 = (-ha[i] - oa[i]) / da[i], t2 = (ha[i] - oa[i]) / da[i];
        float sign = -1;
        if (t1 > t2) {
            std::swap(t1, t2);
            sign = 1;
        }
        // The ray is inside the box only while inside both axis ranges, so the latest entry and
        // the earliest exit count, and the latest entry's face gives the normal.
        if (t1 > tmin) {
            tmin = t1;
            nmin = i == 0 ? Vector2{sign, 0} : Vector2{0, sign};
        }
        tmax = std::min(tmax, t2);
        if (tmin > tmax) return kInf;
    }
    if (tmax < 0) return kInf;
    n = nmin;
    return tmin;
}

bool castCircle(const CircleCollider2D& c, Vector2 o, float r, Vector2 d, Hit& out) {
    const Transform& t = c.transform();
    Vector3 s = t.lossyScale();
    float ang = t.eulerAngles().z * kDeg2Rad;
    float cs = std::cos(ang), sn = std::sin(ang);
    Vector3 p = t.position();
    Vector2 centre = Vector2{p.x, p.y} + rot({c.offset.x * s.x, c.offset.y * s.y}, cs, sn);
    // A circle stays a circle under uneven scale by taking the larger factor; the absolute values
    // keep mirrored scales from making it negative.
    float cr = c.radius * std::max(std::fabs(s.x), std::fabs(s.y));
    float tt = rayCircle(o, d, centre, cr + r);
    if (tt == kInf) return false;
    Vector2 at = o + d * tt;
    Vector2 n = (at - centre).normalized();
    // Coincident centres leave no direction between them, so the normal falls back to facing
    // against the cast.
    if (n.sqrMagnitude() == 0) n = -d;
    // The small tolerance tells real overlap from mere touching, which keeps the normal between
    // the centres.
    if (tt == 0 && (o - centre).magnitude() < cr + r - 1e-6f) n = -d;  // started overlapping
    out = {tt, n, centre + (at - centre).normalized() * cr};
    if (tt == 0) out.point = o;
    return true;
}

bool castBox(const BoxCollider2D& b, Vector2 o, float r, Vector2 d, Hit& out) {
    const Transform& t = b.transform();
    Vector3 s = t.lossyScale();
    float ang = t.eulerAngles().z * kDeg2Rad;
    float cs = std::cos(ang), sn = std::sin(ang);
    Vector3 p = t.position();
    Vector2 centre = Vector2{p.x, p.y} + rot({b.offset.x * s.x, b.offset.y * s.y}, cs, sn);
    // Half extents use absolute values because a mirrored scale would otherwise turn the box
    // inside out.
    Vector2 h{std::fabs(b.size.x * s.x) * 0.5f, std::fabs(b.size.y * s.y) * 0.5f};
    // Into the box's frame.
    Vector2 lo = rot(o - centre, cs, -sn), ld = rot(d, cs, -sn);
    // Overlapping the rounded box already: a hit at distance 0.
    Vector2 q{std::fabs(lo.x) - h.x, std::fabs(lo.y) - h.y};
    // Distance from the centre to the plain box. With h = (1, 1) and lo = (1.3, 1.4), q is (0.3,
    // 0.4) and the distance 0.5, so a radius of 0.6 overlaps and 0.5 only touches.
    float outside = Vector2{std::max(q.x, 0.f), std::max(q.y, 0.f)}.magnitude();
    // The first test is needed for a zero radius, where a distance of 0 is not less than r.
    if ((q.x <= 0 && q.y <= 0) || outside < r) {
        out = {0, -d, o};
        return true;
    }
    float best = kInf;
    Vector2 bn, bp;
    Vector2 n;
    // Faces: the box grown by r along one axis at a time.
    float t1 = rayBox(lo, ld, {h.x + r, h.y}, n);
    // n is copied only for a nearer entry, since a farther one may have overwritten it.
    if (t1 < best) {
        best = t1;
        bn = n;
    }
    float t2 = rayBox(lo, ld, {h.x, h.y + r}, n);
    if (t2 < best) {
        best = t2;
        bn = n;
    }
    // Corners.
    const Vector2 corners[4] = {{h.x, h.y}, {-h.x, h.y}, {h.x, -h.y}, {-h.x, -h.y}};
    for (auto& c : corners) {
        float tc = rayCircle(lo, ld, c, r);
        if (tc < best) {
            best = tc;
            bn = (lo + ld * tc - c).normalized();
        }
    }
    if (best == kInf) return false;
    Vector2 at = lo + ld * best;
    // The circle's centre is r away from the surface along the normal, so stepping back by r gives
    // the contact point.
    bp = at - bn * r;
    out = {best, rot(bn, cs, sn), centre + rot(bp, cs, sn)};
    return true;
}

}  // namespace

std::vector<RaycastHit2D> Physics2D::circleCastAll(Vector2 origin, float radius, Vector2 direction, float distance,
                                                   int layerMask) {
    std::vector<RaycastHit2D> out;
    Vector2 d = direction.normalized();
    if (d.sqrMagnitude() == 0 || radius < 0 || distance < 0) return out;
    for (Collider2D* c : Engine::current().findObjectsOfType<Collider2D>()) {
        if (!c->isActiveAndEnabled()) continue;
        // Masking with 31 keeps the shift within the int's width. Layer 2 under the default mask
        // selects a cleared bit and is skipped.
        if (!((layerMask >> (c->gameObject().layer() & 31)) & 1)) continue;
        Hit h;
        bool hit = false;
        if (auto* cc = dynamic_cast<CircleCollider2D*>(c)) hit = castCircle(*cc, origin, radius, d, h);
        else if (auto* bc = dynamic_cast<BoxCollider2D*>(c)) hit = castBox(*bc, origin, radius, d, h);
        // The shape tests trace an unlimited ray, so the length limit is applied here.
        if (!hit || h.t > distance) continue;
        RaycastHit2D r;
        r.point = h.point;
        r.normal = h.normal;
        r.distance = h.t;
        // A hit at 2.5 in a cast of 10 gives 0.25; zero-length casts and the default 1e30 give 0.
        r.fraction = distance > 0 && distance < 1e30f ? h.t / distance : 0;
        r.centroid = origin + d * h.t;
        r.collider = Ref<Collider2D>(c);
        r.transform = Ref<Transform>(&c->transform());
        out.push_back(r);
    }
    // Stable, so hits at equal distance keep the order in which the colliders were found.
    std::stable_sort(out.begin(), out.end(), [](const RaycastHit2D& a, const RaycastHit2D& b) { return a.distance < b.distance; });
    return out;
}

RaycastHit2D Physics2D::circleCast(Vector2 origin, float radius, Vector2 direction, float distance, int layerMask) {
    auto all = circleCastAll(origin, radius, direction, distance, layerMask);
    return all.empty() ? RaycastHit2D{} : all.front();
}

int Physics2D::circleCastNonAlloc(Vector2 origin, float radius, Vector2 direction, std::span<RaycastHit2D> results,
                                  float distance, int layerMask) {
    auto all = circleCastAll(origin, radius, direction, distance, layerMask);
    // The list is already sorted, so a short span loses the farthest hits.
    std::size_t n = std::min(all.size(), results.size());
    for (std::size_t i = 0; i < n; ++i) results[i] = all[i];
    return static_cast<int>(n);
}

}  // namespace engine
