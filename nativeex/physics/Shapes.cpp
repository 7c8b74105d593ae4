#include "nativeex/physics/Shapes.h"

#include <algorithm>
#include <stdexcept>

namespace nex::phy {

namespace {

constexpr fx kEps = 64;            // about 1.5e-8: "zero" for squared lengths and divisors
constexpr fx kFaceBias = kOne / 50; // prefer face axes unless another axis is clearly shallower
constexpr fx kRejectMargin = kOne >> 12;
constexpr fx kSameFacing = kOne - (kOne >> 16); // unit normals closer than about 0.2 degrees

Quat conj(const Quat& q) { return {-q.x, -q.y, -q.z, q.w}; }

void coreSegment(const Shape& s, const Pose& p, Vec3& a, Vec3& b) {
    const Vec3 up = rotate(p.rot, {0, s.halfSegment, 0});
    a = p.centre - up;
    b = p.centre + up;
}

Vec3 closestOnBox(Vec3 p, const Pose& box, Vec3 half) {
    Vec3 l = rotateInv(box.rot, p - box.centre);
    l = {clampx(l.x, -half.x, half.x), clampx(l.y, -half.y, half.y), clampx(l.z, -half.z, half.z)};
    return box.centre + rotate(box.rot, l);
}

fx boxRadiusOn(const Basis& bs, Vec3 half, Vec3 axis) {
    return add(add(mul(half.x, absx(dot(bs.axis[0], axis))), mul(half.y, absx(dot(bs.axis[1], axis)))),
               mul(half.z, absx(dot(bs.axis[2], axis))));
}

void boxCorners(const Pose& p, const Basis& bs, Vec3 half, Vec3* out) {
    for (int i = 0; i < 8; ++i) {
        const Vec3 v = bs.axis[0] * ((i & 1) ? half.x : -half.x) + bs.axis[1] * ((i & 2) ? half.y : -half.y) +
                       bs.axis[2] * ((i & 4) ? half.z : -half.z);
        out[i] = p.centre + v;
    }
}

bool insideBox(Vec3 v, const Pose& p, Vec3 half, fx slop) {
    const Vec3 l = rotateInv(p.rot, v - p.centre);
    return absx(l.x) <= half.x + slop && absx(l.y) <= half.y + slop && absx(l.z) <= half.z + slop;
}

// The contacts of a pair, deepest first (ties keep their generation order). Beyond
// kMaxContacts, the deepest is kept with the three that span the widest patch around it: the
// farthest from it, the one making the largest triangle with those two, and the one farthest
// across their line from that triangle. A face lying on a face keeps its outer corners, so it
// stands steady, and the solver gets no crowd of contacts heaped in one spot.
int keepDeepest(const std::vector<Contact>& all, Contact* out) {
    thread_local std::vector<Contact> sorted;
    sorted.clear();
    for (const Contact& c : all) {
        size_t k = sorted.size();
        sorted.push_back(c);
        while (k > 0 && c.depth > sorted[k - 1].depth) {
            sorted[k] = sorted[k - 1];
            --k;
        }
        sorted[k] = c;
    }
    const int total = static_cast<int>(sorted.size());
    if (total <= kMaxContacts) {
        for (int i = 0; i < total; ++i) out[i] = sorted[static_cast<size_t>(i)];
        return total;
    }
    bool taken[64] = {};
    const int considered = std::min(total, 64);
    auto pick = [&](auto score) {
        int best = -1;
        fx bestScore = 0;
        for (int i = 1; i < considered; ++i) {
            if (taken[i]) continue;
            const fx sc = score(sorted[static_cast<size_t>(i)].point);
            if (best < 0 || sc > bestScore) {
                best = i;
                bestScore = sc;
            }
        }
        taken[best] = true;
        return sorted[static_cast<size_t>(best)].point;
    };
    taken[0] = true;
    const Vec3 p0 = sorted[0].point;
    const Vec3 p1 = pick([&](Vec3 p) { return lengthSq(p - p0); });
    const Vec3 side = p1 - p0;
    const Vec3 p2 = pick([&](Vec3 p) { return lengthSq(cross(side, p - p0)); });
    const Vec3 up = cross(side, p2 - p0);
    pick([&](Vec3 p) {
        // Across the line p0-p1 from p2 first; then the one farthest out of the triangle.
        const Vec3 c = cross(side, p - p0);
        if (dot(c, up) < 0) return add(lengthSq(c), kMax / 2);
        return maxx(lengthSq(cross(p2 - p1, p - p1)), lengthSq(cross(p0 - p2, p - p2))) / 2;
    });
    int n = 0;
    for (int i = 0; i < considered; ++i)
        if (taken[i]) out[n++] = sorted[static_cast<size_t>(i)];
    return n;
}

bool insideTriangle(Vec3 p, Vec3 t0, Vec3 t1, Vec3 t2, const Vec3* edgeNormals) {
    return dot(p - t0, edgeNormals[0]) >= 0 && dot(p - t1, edgeNormals[1]) >= 0 && dot(p - t2, edgeNormals[2]) >= 0;
}

// Whether both ends of a segment lie beyond the same edge of the triangle, farther than reach
// from the upright plane through it (the triangle lies wholly on the inner side of that plane).
bool beyondAnEdge(Vec3 a, Vec3 b, Vec3 t0, Vec3 t1, Vec3 t2, fx reach, const MeshData& mesh, int t) {
    const Vec3 from[3] = {t0, t1, t2};
    const Vec3* en = mesh.edgeNormals(t);
    for (int i = 0; i < 3; ++i) {
        const fx limit = -mul(reach, mesh.edgeLength(t, i));
        if (dot(a - from[i], en[i]) < limit && (a == b || dot(b - from[i], en[i]) < limit)) return true;
    }
    return false;
}

// Closest points between a segment and a triangle; returns the distance.
fx segmentTriangle(Vec3 a, Vec3 b, Vec3 t0, Vec3 t1, Vec3 t2, Vec3 n, const Vec3* edgeNormals, Vec3& onSeg, Vec3& onTri) {
    // Segment through the face: distance 0 at the crossing point.
    const fx da = dot(a - t0, n), db = dot(b - t0, n);
    if ((da > 0 && db < 0) || (da < 0 && db > 0)) {
        const fx t = div(da, da - db);
        const Vec3 x = a + (b - a) * t;
        const Vec3 q = closestOnTriangle(x, t0, t1, t2);
        if (lengthSq(x - q) <= kEps) {
            onSeg = x;
            onTri = q;
            return 0;
        }
    }
    fx best = kMax;
    u128 bestSq = static_cast<u128>(kMax) * static_cast<u128>(kMax);
    auto consider = [&](Vec3 s, Vec3 t) {
        // length(v) < best exactly when the sum of squares is below best^2: the root is taken
        // only for a nearer pair.
        const Vec3 v = s - t;
        const u128 sq = static_cast<u128>(static_cast<i128>(v.x) * v.x) + static_cast<u128>(static_cast<i128>(v.y) * v.y) +
                        static_cast<u128>(static_cast<i128>(v.z) * v.z);
        if (sq < bestSq) {
            best = length(v);
            bestSq = static_cast<u128>(best) * static_cast<u128>(best);
            onSeg = s;
            onTri = t;
        }
    };
    consider(a, closestOnTriangle(a, t0, t1, t2));
    // A sphere's core is one point, and the triangle's closest point to it is already found.
    if (b == a) return best;
    consider(b, closestOnTriangle(b, t0, t1, t2));
    // A segment wholly on one side of the plane is nearest to the plane at its nearer end; when
    // that end stands over the triangle, no point of an edge can be nearer than its foot.
    if ((da >= 0 && db >= 0) || (da <= 0 && db <= 0)) {
        const bool aNearer = absx(da) <= absx(db);
        if (insideTriangle(aNearer ? a : b, t0, t1, t2, edgeNormals)) return best;
    }
    const Vec3 e[3][2] = {{t0, t1}, {t1, t2}, {t2, t0}};
    for (const auto& edge : e) {
        Vec3 c1, c2;
        closestSegmentSegment(a, b, edge[0], edge[1], c1, c2);
        consider(c1, c2);
    }
    return best;
}

int coreCore(const Shape& a, const Pose& pa, const Shape& b, const Pose& pb, Contact* out) {
    Vec3 a0, a1, b0, b1, c1, c2;
    coreSegment(a, pa, a0, a1);
    coreSegment(b, pb, b0, b1);
    closestSegmentSegment(a0, a1, b0, b1, c1, c2);
    const fx d = length(c2 - c1);
    const fx rr = add(a.radius, b.radius);
    if (d >= rr) return 0;
    const Vec3 n = d > 0 ? divv(c2 - c1, d) : Vec3{0, kOne, 0};
    out[0].normal = n;
    out[0].depth = rr - d;
    out[0].point = c1 + n * (a.radius - out[0].depth / 2);
    return 1;
}

int coreBox(const Shape& core, const Pose& pc, const Shape& box, const Pose& pb, Contact* out) {
    Vec3 s0, s1;
    coreSegment(core, pc, s0, s1);
    Vec3 x = closestOnSegment(pb.centre, s0, s1);
    Vec3 y = closestOnBox(x, pb, box.half);
    for (int i = 0; i < 8; ++i) {
        x = closestOnSegment(y, s0, s1);
        y = closestOnBox(x, pb, box.half);
    }
    const fx d = length(y - x);
    if (d > kEps) {
        if (d >= core.radius) return 0;
        out[0].normal = divv(y - x, d);
        out[0].depth = core.radius - d;
        out[0].point = y;
        return 1;
    }
    // The segment reaches inside the box: leave through the face needing the least travel.
    const Vec3 la = rotateInv(pb.rot, s0 - pb.centre), lb = rotateInv(pb.rot, s1 - pb.centre);
    const Basis bs = basisOf(pb.rot);
    fx best = kMax;
    Vec3 n;
    Vec3 deepest;
    for (int i = 0; i < 3; ++i) {
        const fx lo = minx(la[i], lb[i]), hi = maxx(la[i], lb[i]);
        const fx outPos = add(add(box.half[i], -lo), core.radius); // core leaves through +i
        const fx outNeg = add(add(hi, box.half[i]), core.radius);  // core leaves through -i
        if (outPos < best) {
            best = outPos;
            n = -bs.axis[i];
            deepest = la[i] < lb[i] ? s0 : s1;
        }
        if (outNeg < best) {
            best = outNeg;
            n = bs.axis[i];
            deepest = la[i] > lb[i] ? s0 : s1;
        }
    }
    out[0].normal = n;
    out[0].depth = best;
    out[0].point = closestOnBox(deepest, pb, box.half);
    return 1;
}

// Separating-axis test between a box (world pose) and a convex set given by its vertices, on
// axes already normalised (zero ones are skipped).
// On overlap returns true with the shallowest axis (pointing from the set to the box) and depth.
// proj, when given, holds each axis' box radius and centre projection already worked out.
struct BoxOnAxis {
    fx radius, centre;
};
bool satBoxPoints(const Pose& pb, const Basis& bs, Vec3 half, const Vec3* pts, int npts, const Vec3* axes, int naxes,
                  int preferred, Vec3& bestAxis, fx& bestDepth, int& bestIndex, const BoxOnAxis* proj = nullptr) {
    bestDepth = kMax;
    bestIndex = -1;
    for (int i = 0; i < naxes; ++i) {
        const Vec3& axis = axes[i];
        if (axis == Vec3{}) continue;
        const fx r = proj ? proj[i].radius : boxRadiusOn(bs, half, axis);
        const fx c = proj ? proj[i].centre : dot(pb.centre, axis);
        fx lo = kMax, hi = kMin;
        for (int k = 0; k < npts; ++k) {
            const fx p = dot(pts[k], axis);
            lo = minx(lo, p);
            hi = maxx(hi, p);
        }
        const fx overA = (hi - (c - r));  // box pushed along +axis
        const fx overB = ((c + r) - lo);  // box pushed along -axis
        if (overA <= 0 || overB <= 0) return false;
        const bool plus = overA <= overB;
        fx depth = plus ? overA : overB;
        const fx ranked = i == preferred ? depth - kFaceBias : depth;
        const fx bestRanked = bestIndex == preferred ? bestDepth - kFaceBias : bestDepth;
        if (bestIndex < 0 || ranked < bestRanked) {
            bestDepth = depth;
            bestAxis = plus ? axis : -axis;
            bestIndex = i;
        }
    }
    return bestIndex >= 0;
}

// Whether one of the axes parts the box (radius and centre given per axis) from the points,
// by the same overlap rule as satBoxPoints.
bool separatedOn(const Vec3* pts, const Vec3* axes, const BoxOnAxis* proj, int naxes) {
    for (int i = 0; i < naxes; ++i) {
        const Vec3& axis = axes[i];
        if (axis == Vec3{}) continue;
        const fx p0 = dot(pts[0], axis), p1 = dot(pts[1], axis), p2 = dot(pts[2], axis);
        const fx lo = minx(minx(p0, p1), p2), hi = maxx(maxx(p0, p1), p2);
        if (hi - (proj[i].centre - proj[i].radius) <= 0 || (proj[i].centre + proj[i].radius) - lo <= 0) return true;
    }
    return false;
}

int boxBox(const Shape& a, const Pose& pa, const Shape& b, const Pose& pb, Contact* out) {
    const Basis ba = basisOf(pa.rot), bb = basisOf(pb.rot);
    Vec3 ca[8], cb[8];
    boxCorners(pa, ba, a.half, ca);
    boxCorners(pb, bb, b.half, cb);
    Vec3 axes[15];
    int n = 0;
    for (int i = 0; i < 3; ++i) axes[n++] = ba.axis[i];
    for (int i = 0; i < 3; ++i) axes[n++] = bb.axis[i];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) axes[n++] = cross(ba.axis[i], bb.axis[j]);
    for (Vec3& axis : axes) axis = normalize(axis);
    // Box b against the corners of a: the axis points from a towards b.
    Vec3 axis;
    fx depth;
    int idx;
    if (!satBoxPoints(pb, bb, b.half, ca, 8, axes, 15, -1, axis, depth, idx)) return 0;
    thread_local std::vector<Contact> all;
    all.clear();
    const fx slop = kOne / 100;
    const fx topA = dot(pa.centre, axis) + boxRadiusOn(ba, a.half, axis);
    const fx botB = dot(pb.centre, axis) - boxRadiusOn(bb, b.half, axis);
    for (const Vec3& v : cb)
        if (insideBox(v, pa, a.half, slop)) all.push_back({v, axis, maxx(topA - dot(v, axis), 1)});
    for (const Vec3& v : ca)
        if (insideBox(v, pb, b.half, slop)) all.push_back({v, axis, maxx(dot(v, axis) - botB, 1)});
    if (all.empty()) {
        // Edge against edge: one contact between the two supporting points.
        const Vec3 sa = pa.centre + axis * boxRadiusOn(ba, a.half, axis);
        const Vec3 sb = pb.centre - axis * boxRadiusOn(bb, b.half, axis);
        all.push_back({closestOnBox(closestOnBox(sa + (sb - sa) * kHalf, pb, b.half), pa, a.half), axis, depth});
    }
    for (auto& c : all) c.depth = minx(c.depth, depth);
    return keepDeepest(all, out);
}

// Normalised axes of one shape-mesh test: neighbouring triangles share their normals and edge
// directions, so most axes repeat and their roots are taken once.
class UnitCache {
public:
    UnitCache(const Pose& box, const Basis& bs, Vec3 half) : mBox(box), mBasis(bs), mHalf(half) {}

    // The unit vector along v, with the box's radius and centre on it.
    Vec3 unit(Vec3 v, BoxOnAxis& proj) {
        // Direct-mapped on a mix of the raw bits: one compare per lookup instead of a scan; a
        // collision only costs a root taken again.
        const uint64_t h = static_cast<uint64_t>(v.x) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(v.y) * 0xC2B2AE3D27D4EB4Full ^
                           static_cast<uint64_t>(v.z) * 0x165667B19E3779F9ull;
        const auto slot = static_cast<size_t>((h ^ (h >> 29)) >> (64 - kBits));
        Slot& e = mSlots[slot];
        if (!mFull[slot] || e.key[0] != v.x || e.key[1] != v.y || e.key[2] != v.z) {
            const Vec3 u = normalize(v);
            e = {{v.x, v.y, v.z}, {u.x, u.y, u.z}, {boxRadiusOn(mBasis, mHalf, u), dot(mBox.centre, u)}};
            mFull[slot] = true;
        }
        proj = e.proj;
        return {e.unit[0], e.unit[1], e.unit[2]};
    }

private:
    const Pose& mBox;
    const Basis& mBasis;
    Vec3 mHalf;
    static constexpr int kBits = 6;
    static constexpr size_t kSize = size_t(1) << kBits;
    // Plain values, left unset until filled: a cache made for a sphere is never read.
    struct Slot {
        fx key[3], unit[3];
        BoxOnAxis proj;
    };
    Slot mSlots[kSize];
    bool mFull[kSize] = {};
};

// Shape (sphere, capsule or box) against a mesh; the shape is the first of the pair.
int shapeMesh(const Shape& s, const Pose& ps, const Shape& m, const Pose& pm, Contact* out) {
    // Work in the mesh's frame.
    const Pose local{rotateInv(pm.rot, ps.centre - pm.centre), qmul(conj(pm.rot), ps.rot)};
    Aabb box = shapeBounds(s, local);
    thread_local std::vector<int> candidates;
    m.mesh->query(box, candidates);
    thread_local std::vector<Contact> all;
    all.clear();
    thread_local std::vector<int> cornerless;
    cornerless.clear();
    Vec3 s0, s1;
    const bool isCore = s.kind != ShapeKind::Box;
    Basis bs{};
    Vec3 corners[8];
    Vec3 boxAxes[3];
    BoxOnAxis boxProj[3];
    if (isCore) {
        coreSegment(s, local, s0, s1);
    } else {
        bs = basisOf(local.rot);
        boxCorners(local, bs, s.half, corners);
        for (int i = 0; i < 3; ++i) {
            boxAxes[i] = normalize(bs.axis[i]);
            boxProj[i] = {boxRadiusOn(bs, s.half, boxAxes[i]), dot(local.centre, boxAxes[i])};
        }
    }
    UnitCache unitAxes(local, bs, s.half);
    for (int t : candidates) {
        Vec3 t0, t1, t2;
        m.mesh->triangle(t, t0, t1, t2);
        const Vec3 n = m.mesh->normal(t);
        if (n == Vec3{}) continue;
        if (isCore) {
            // Far above the face, or far behind it, the triangle cannot touch the core: the
            // margin is far wider than the rounding of the distances worked out below.
            const fx ha = dot(s0 - t0, n), hb = dot(s1 - t0, n);
            if (minx(ha, hb) > add(s.radius, kRejectMargin) || maxx(ha, hb) < -add(2 * s.radius, kRejectMargin)) continue;
            // Likewise wholly beyond one edge, sideways, by more than the radius. The edge test is
            // insideTriangle's own, scaled by the edge's length.
            if (beyondAnEdge(s0, s1, t0, t1, t2, add(s.radius, kRejectMargin), *m.mesh, t)) continue;
            Vec3 x, y;
            const fx d = segmentTriangle(s0, s1, t0, t1, t2, n, m.mesh->edgeNormals(t), x, y);
            const fx side = dot(x - t0, n);
            if (side > 0 && d > kEps) {
                if (d >= s.radius) continue;
                // Normal from the shape towards the mesh.
                all.push_back({y, divv(y - x, d), s.radius - d});
            } else {
                const fx deepest = minx(dot(s0 - t0, n), dot(s1 - t0, n));
                const fx depth = s.radius - deepest;
                if (depth <= 0 || depth > s.radius * 3) continue;
                const Vec3 under = dot(s0 - t0, n) <= dot(s1 - t0, n) ? s0 : s1;
                if (!insideTriangle(under, t0, t1, t2, m.mesh->edgeNormals(t)) && d > kEps) continue;
                all.push_back({y, -n, depth});
            }
        } else {
            // One-sided face: a box whose centre is far behind it is not pushed through.
            if (dot(local.centre - t0, n) < -s.half.x - s.half.y - s.half.z) continue;
            // Box corners under the face, inside the triangle.
            bool any = false;
            const Vec3* en = m.mesh->edgeNormals(t);
            for (const Vec3& v : corners) {
                const fx under = dot(t0 - v, n);
                if (under > 0 && insideTriangle(v, t0, t1, t2, en)) {
                    all.push_back({v, -n, under});
                    any = true;
                }
            }
            if (!any) cornerless.push_back(t);
        }
    }
    // A triangle holding no corner of the box touches it, if at all, with its nearest point to
    // the box, found by separating axes. Where corners already rest on faces turned the same way
    // (a flat stretch cut into triangles), that point only repeats their support from inside the
    // patch, or is an edge inside the flat stretch: it is not looked for.
    const size_t onFaces = all.size();
    for (const int t : cornerless) {
        const Vec3 n = m.mesh->normal(t);
        bool covered = false;
        for (size_t i = 0; i < onFaces && !covered; ++i) covered = -dot(all[i].normal, n) > kSameFacing;
        if (covered) continue;
        Vec3 t0, t1, t2;
        m.mesh->triangle(t, t0, t1, t2);
        const Vec3 tri[3] = {t0, t1, t2};
        Vec3 axes[13];
        BoxOnAxis proj[13];
        int na = 0;
        axes[na] = unitAxes.unit(n, proj[na]);
        ++na;
        for (int i = 0; i < 3; ++i, ++na) {
            axes[na] = boxAxes[i];
            proj[na] = boxProj[i];
        }
        // Most candidates already part on the face normal or one of the box's axes: the
        // nine edge axes are built only for the rest.
        if (separatedOn(tri, axes, proj, na)) continue;
        const Vec3 edges[3] = {t1 - t0, t2 - t1, t0 - t2};
        for (const Vec3& e : edges)
            for (const Vec3& ax : bs.axis) {
                axes[na] = unitAxes.unit(cross(e, ax), proj[na]);
                ++na;
            }
        Vec3 axis;
        fx depth;
        int idx;
        if (!satBoxPoints(local, bs, s.half, tri, 3, axes, na, 0, axis, depth, idx, proj)) continue;
        if (idx == 0) {
            axis = n;
            depth = dot(t0, n) - (dot(local.centre, n) - boxRadiusOn(bs, s.half, n));
            if (depth <= 0) continue;
        }
        const Vec3 support = local.centre - axis * boxRadiusOn(bs, s.half, axis);
        all.push_back({closestOnTriangle(support, t0, t1, t2), -axis, depth});
    }
    // A corner on an edge shared by two triangles shows up once per triangle: keep one.
    thread_local std::vector<Contact> unique;
    unique.clear();
    for (const Contact& c : all) {
        bool seen = false;
        for (const Contact& u : unique) seen = seen || lengthSq(u.point - c.point) < ratio(1, 1000000);
        if (!seen) unique.push_back(c);
    }
    const int k = keepDeepest(unique, out);
    for (int i = 0; i < k; ++i) {
        out[i].point = pm.centre + rotate(pm.rot, out[i].point);
        out[i].normal = rotate(pm.rot, out[i].normal);
    }
    return k;
}

bool raySphere(Vec3 c, fx r, Vec3 o, Vec3 d, fx maxDist, RayHit& hit) {
    const Vec3 m = o - c;
    const fx b = dot(m, d);
    const fx cc = dot(m, m) - mul(r, r);
    if (cc > 0 && b > 0) return false;
    const fx disc = mul(b, b) - cc;
    if (disc < 0) return false;
    fx t = -b - sqrtx(disc);
    if (t < 0) {
        hit = {0, o, -d};
        return true;
    }
    if (t > maxDist) return false;
    hit.distance = t;
    hit.point = o + d * t;
    hit.normal = normalize(hit.point - c);
    return true;
}

bool rayBoxLocal(Vec3 o, Vec3 d, Vec3 half, fx maxDist, RayHit& hit) {
    fx tmin = 0, tmax = maxDist;
    int axis = -1;
    fx sign = 0;
    for (int i = 0; i < 3; ++i) {
        if (absx(d[i]) < kEps) {
            if (o[i] < -half[i] || o[i] > half[i]) return false;
            continue;
        }
        fx t1 = div(-half[i] - o[i], d[i]);
        fx t2 = div(half[i] - o[i], d[i]);
        fx s = -kOne; // entering through the -i face
        if (t1 > t2) {
            std::swap(t1, t2);
            s = kOne;
        }
        if (t1 > tmin) {
            tmin = t1;
            axis = i;
            sign = s;
        }
        tmax = minx(tmax, t2);
        if (tmin > tmax) return false;
    }
    hit.distance = tmin;
    hit.point = o + d * tmin;
    if (axis < 0) {
        hit.normal = -d; // started inside
    } else {
        hit.normal = {};
        hit.normal.at(axis) = sign;
    }
    return true;
}

bool rayTriangle(Vec3 o, Vec3 d, Vec3 a, Vec3 b, Vec3 c, fx maxDist, RayHit& hit) {
    const Vec3 e1 = b - a, e2 = c - a;
    const Vec3 p = cross(d, e2);
    const fx det = dot(e1, p);
    if (absx(det) < kEps) return false;
    const Vec3 s = o - a;
    const fx u = div(dot(s, p), det);
    if (u < 0 || u > kOne) return false;
    const Vec3 q = cross(s, e1);
    const fx v = div(dot(d, q), det);
    if (v < 0 || u + v > kOne) return false;
    const fx t = div(dot(e2, q), det);
    if (t < 0 || t > maxDist) return false;
    hit.distance = t;
    hit.point = o + d * t;
    Vec3 n = normalize(cross(e1, e2));
    if (dot(n, d) > 0) n = -n;
    hit.normal = n;
    return true;
}

bool rayMeshLocal(const MeshData& mesh, Vec3 o, Vec3 d, fx maxDist, RayHit& hit) {
    // Clip to the mesh bounds, then walk the ray in chunks so near triangles are tried first.
    const Aabb& bb = mesh.bounds();
    const Vec3 centre = (bb.lo + bb.hi) * kHalf;
    const Vec3 half = (bb.hi - bb.lo) * kHalf + Vec3{kOne / 100, kOne / 100, kOne / 100};
    // The part of the ray inside the bounds, so a long ray costs no more than a short one.
    const Vec3 lo = centre - half, hi = centre + half;
    fx start = 0, stop = maxDist;
    for (int i = 0; i < 3; ++i) {
        if (absx(d[i]) < kEps) {
            if (o[i] < lo[i] || o[i] > hi[i]) return false;
            continue;
        }
        fx t1 = div(lo[i] - o[i], d[i]), t2 = div(hi[i] - o[i], d[i]);
        if (t1 > t2) std::swap(t1, t2);
        start = maxx(start, t1);
        stop = minx(stop, t2);
        if (start > stop) return false;
    }
    maxDist = stop;
    const fx span = maxx(maxx(half.x, half.z), kOne) / 8;
    thread_local std::vector<int> candidates;
    bool found = false;
    while (start <= maxDist) {
        const fx end = minx(add(start, span), maxDist);
        const Vec3 p0 = o + d * start, p1 = o + d * end;
        const Vec3 pad{kOne / 100, kOne / 100, kOne / 100};
        mesh.query({vmin(p0, p1) - pad, vmax(p0, p1) + pad}, candidates);
        for (int t : candidates) {
            Vec3 a, b, c;
            mesh.triangle(t, a, b, c);
            RayHit h;
            if (rayTriangle(o, d, a, b, c, found ? hit.distance : maxDist, h) && (!found || h.distance < hit.distance)) {
                hit = h;
                found = true;
            }
        }
        // A hit inside this stretch is the nearest; one further on may still be beaten.
        if ((found && hit.distance <= end) || end >= maxDist) break;
        start = end;
    }
    return found;
}

} // namespace

MeshData::MeshData(const int64_t* verts, int nverts, const int32_t* tris, int ntris) {
    if (!verts || !tris || nverts <= 0 || ntris <= 0) throw std::invalid_argument("a mesh collider needs vertices and triangles");
    mVerts.reserve(static_cast<size_t>(nverts));
    for (int i = 0; i < nverts; ++i) mVerts.push_back({verts[i * 3], verts[i * 3 + 1], verts[i * 3 + 2]});
    mTris.assign(tris, tris + static_cast<size_t>(ntris) * 3);
    for (int32_t idx : mTris)
        if (idx < 0 || idx >= nverts) throw std::invalid_argument("a mesh collider triangle index is outside its vertices");
    mBounds = {mVerts[0], mVerts[0]};
    for (const Vec3& v : mVerts) {
        mBounds.lo = vmin(mBounds.lo, v);
        mBounds.hi = vmax(mBounds.hi, v);
    }
    int side = 1;
    while (side * side < ntris && side < 256) ++side;
    mNx = mNz = side;
    mCellX = maxx((mBounds.hi.x - mBounds.lo.x) / mNx + 1, 1);
    mCellZ = maxx((mBounds.hi.z - mBounds.lo.z) / mNz + 1, 1);
    mCells.resize(static_cast<size_t>(mNx) * mNz);
    mNormals.reserve(static_cast<size_t>(ntris));
    mEdgeLengths.reserve(static_cast<size_t>(ntris) * 3);
    mEdgeNormals.reserve(static_cast<size_t>(ntris) * 3);
    mTriBounds.reserve(static_cast<size_t>(ntris));
    for (int t = 0; t < ntris; ++t) {
        Vec3 a, b, c;
        triangle(t, a, b, c);
        mNormals.push_back(normalize(cross(b - a, c - a)));
        mEdgeLengths.insert(mEdgeLengths.end(), {length(b - a), length(c - b), length(a - c)});
        const Vec3& n = mNormals.back();
        mEdgeNormals.insert(mEdgeNormals.end(), {cross(n, b - a), cross(n, c - b), cross(n, a - c)});
        const Vec3 lo = vmin(vmin(a, b), c), hi = vmax(vmax(a, b), c);
        mTriBounds.push_back({lo, hi});
        const int x0 = static_cast<int>((lo.x - mBounds.lo.x) / mCellX), x1 = static_cast<int>((hi.x - mBounds.lo.x) / mCellX);
        const int z0 = static_cast<int>((lo.z - mBounds.lo.z) / mCellZ), z1 = static_cast<int>((hi.z - mBounds.lo.z) / mCellZ);
        for (int z = std::max(z0, 0); z <= std::min(z1, mNz - 1); ++z)
            for (int x = std::max(x0, 0); x <= std::min(x1, mNx - 1); ++x) mCells[static_cast<size_t>(z * mNx + x)].push_back(t);
    }
}

void MeshData::query(const Aabb& box, std::vector<int>& out) const {
    out.clear();
    if (!box.overlaps(mBounds)) return;
    auto cell = [](fx v, fx lo, fx size, int n) {
        const fx c = (v - lo) / size;
        return static_cast<int>(clampx(c, 0, n - 1));
    };
    const int x0 = cell(box.lo.x, mBounds.lo.x, mCellX, mNx), x1 = cell(box.hi.x, mBounds.lo.x, mCellX, mNx);
    const int z0 = cell(box.lo.z, mBounds.lo.z, mCellZ, mNz), z1 = cell(box.hi.z, mBounds.lo.z, mCellZ, mNz);
    for (int z = z0; z <= z1; ++z)
        for (int x = x0; x <= x1; ++x) {
            const auto& c = mCells[static_cast<size_t>(z * mNx + x)];
            out.insert(out.end(), c.begin(), c.end());
        }
    // Each cell lists its triangles in ascending order, so one cell's list needs no sort.
    if (x0 != x1 || z0 != z1) {
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
    }
    // Drop triangles whose own bounds miss the box.
    out.erase(std::remove_if(out.begin(), out.end(),
                             [&](int t) { return !mTriBounds[static_cast<size_t>(t)].overlaps(box); }),
              out.end());
}

Shape Shape::sphere(fx r) {
    if (r <= 0) throw std::invalid_argument("a sphere collider needs a positive radius");
    Shape s;
    s.kind = ShapeKind::Sphere;
    s.radius = r;
    return s;
}

Shape Shape::capsule(fx r, fx height) {
    if (r <= 0 || height < 0) throw std::invalid_argument("a capsule collider needs a positive radius and a height");
    Shape s;
    s.kind = ShapeKind::Capsule;
    s.radius = r;
    s.halfSegment = maxx(height / 2 - r, 0);
    return s;
}

Shape Shape::box(Vec3 h) {
    if (h.x <= 0 || h.y <= 0 || h.z <= 0) throw std::invalid_argument("a box collider needs positive half sizes");
    Shape s;
    s.kind = ShapeKind::Box;
    s.half = h;
    return s;
}

Shape Shape::triMesh(std::shared_ptr<const MeshData> m) {
    if (!m) throw std::invalid_argument("a mesh collider needs its triangles");
    Shape s;
    s.kind = ShapeKind::Mesh;
    s.mesh = std::move(m);
    return s;
}

Aabb shapeBounds(const Shape& s, const Pose& p) {
    switch (s.kind) {
    case ShapeKind::Sphere:
    case ShapeKind::Capsule: {
        Vec3 a, b;
        coreSegment(s, p, a, b);
        const Vec3 r{s.radius, s.radius, s.radius};
        return {vmin(a, b) - r, vmax(a, b) + r};
    }
    case ShapeKind::Box: {
        const Basis bs = basisOf(p.rot);
        const Vec3 e{boxRadiusOn(bs, s.half, {kOne, 0, 0}), boxRadiusOn(bs, s.half, {0, kOne, 0}),
                     boxRadiusOn(bs, s.half, {0, 0, kOne})};
        return {p.centre - e, p.centre + e};
    }
    case ShapeKind::Mesh: {
        const Aabb& lb = s.mesh->bounds();
        const Vec3 c = (lb.lo + lb.hi) * kHalf, h = (lb.hi - lb.lo) * kHalf;
        const Basis bs = basisOf(p.rot);
        const Vec3 wc = p.centre + rotate(p.rot, c);
        const Vec3 e{boxRadiusOn(bs, h, {kOne, 0, 0}), boxRadiusOn(bs, h, {0, kOne, 0}), boxRadiusOn(bs, h, {0, 0, kOne})};
        return {wc - e, wc + e};
    }
    }
    return {};
}

int collide(const Shape& a, const Pose& pa, const Shape& b, const Pose& pb, Contact* out) {
    if (a.kind > b.kind) {
        const int n = collide(b, pb, a, pa, out);
        for (int i = 0; i < n; ++i) out[i].normal = -out[i].normal;
        return n;
    }
    const bool coreA = a.kind != ShapeKind::Box && a.kind != ShapeKind::Mesh;
    const bool coreB = b.kind != ShapeKind::Box && b.kind != ShapeKind::Mesh;
    if (coreA && coreB) return coreCore(a, pa, b, pb, out);
    if (b.kind == ShapeKind::Mesh) return a.kind == ShapeKind::Mesh ? 0 : shapeMesh(a, pa, b, pb, out);
    if (coreA) return coreBox(a, pa, b, pb, out);
    return boxBox(a, pa, b, pb, out);
}

bool raycast(const Shape& s, const Pose& p, Vec3 o, Vec3 d, fx maxDist, RayHit& hit) {
    switch (s.kind) {
    case ShapeKind::Sphere:
        return raySphere(p.centre, s.radius, o, d, maxDist, hit);
    case ShapeKind::Capsule: {
        Vec3 a, b;
        coreSegment(s, p, a, b);
        bool found = false;
        RayHit h;
        for (const Vec3& c : {a, b})
            if (raySphere(c, s.radius, o, d, maxDist, h) && (!found || h.distance < hit.distance)) {
                hit = h;
                found = true;
            }
        // The side: a circle in the capsule's x/z plane.
        const Vec3 lo = rotateInv(p.rot, o - p.centre), ld = rotateInv(p.rot, d);
        const fx aa = add(mul(ld.x, ld.x), mul(ld.z, ld.z));
        if (aa > kEps) {
            const fx bb = add(mul(lo.x, ld.x), mul(lo.z, ld.z));
            const fx cc = add(mul(lo.x, lo.x), mul(lo.z, lo.z)) - mul(s.radius, s.radius);
            const fx disc = mul(bb, bb) - mul(aa, cc);
            if (disc >= 0) {
                fx t = div(-bb - sqrtx(disc), aa);
                if (cc < 0) t = 0;
                const fx y = add(lo.y, mul(ld.y, t));
                if (t >= 0 && t <= maxDist && y >= -s.halfSegment && y <= s.halfSegment && (!found || t < hit.distance)) {
                    hit.distance = t;
                    hit.point = o + d * t;
                    const Vec3 lp = lo + ld * t;
                    hit.normal = cc < 0 ? -d : rotate(p.rot, normalize({lp.x, 0, lp.z}));
                    found = true;
                }
            }
        }
        return found;
    }
    case ShapeKind::Box: {
        RayHit h;
        if (!rayBoxLocal(rotateInv(p.rot, o - p.centre), rotateInv(p.rot, d), s.half, maxDist, h)) return false;
        hit.distance = h.distance;
        hit.point = o + d * h.distance;
        hit.normal = rotate(p.rot, h.normal);
        return true;
    }
    case ShapeKind::Mesh: {
        RayHit h;
        if (!rayMeshLocal(*s.mesh, rotateInv(p.rot, o - p.centre), rotateInv(p.rot, d), maxDist, h)) return false;
        hit.distance = h.distance;
        hit.point = o + d * h.distance;
        hit.normal = rotate(p.rot, h.normal);
        return true;
    }
    }
    return false;
}

Vec3 closestOnSegment(Vec3 p, Vec3 a, Vec3 b) {
    const Vec3 ab = b - a;
    const fx len2 = dot(ab, ab);
    if (len2 <= kEps) return a;
    const fx t = clampx(div(dot(p - a, ab), len2), 0, kOne);
    return a + ab * t;
}

Vec3 closestOnTriangle(Vec3 p, Vec3 a, Vec3 b, Vec3 c) {
    const Vec3 ab = b - a, ac = c - a, ap = p - a;
    const fx d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) return a;
    const Vec3 bp = p - b;
    const fx d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return b;
    const fx vc = mul(d1, d4) - mul(d3, d2);
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + ab * div(d1, d1 - d3);
    const Vec3 cp = p - c;
    const fx d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return c;
    const fx vb = mul(d5, d2) - mul(d1, d6);
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * div(d2, d2 - d6);
    const fx va = mul(d3, d6) - mul(d5, d4);
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) return b + (c - b) * div(d4 - d3, (d4 - d3) + (d5 - d6));
    const fx sum = va + vb + vc;
    if (sum <= 0) return a;
    const fx v = div(vb, sum), w = div(vc, sum);
    return a + ab * v + ac * w;
}

void closestSegmentSegment(Vec3 p1, Vec3 q1, Vec3 p2, Vec3 q2, Vec3& c1, Vec3& c2) {
    const Vec3 d1 = q1 - p1, d2 = q2 - p2, r = p1 - p2;
    const fx a = dot(d1, d1), e = dot(d2, d2), f = dot(d2, r);
    fx s = 0, t = 0;
    if (a <= kEps && e <= kEps) {
        c1 = p1;
        c2 = p2;
        return;
    }
    if (a <= kEps) {
        t = clampx(div(f, e), 0, kOne);
    } else {
        const fx c = dot(d1, r);
        if (e <= kEps) {
            s = clampx(div(-c, a), 0, kOne);
        } else {
            const fx b = dot(d1, d2);
            const fx denom = mul(a, e) - mul(b, b);
            s = denom > kEps ? clampx(div(mul(b, f) - mul(c, e), denom), 0, kOne) : 0;
            t = div(mul(b, s) + f, e);
            if (t < 0) {
                t = 0;
                s = clampx(div(-c, a), 0, kOne);
            } else if (t > kOne) {
                t = kOne;
                s = clampx(div(b - c, a), 0, kOne);
            }
        }
    }
    c1 = p1 + d1 * s;
    c2 = p2 + d2 * t;
}

} // namespace nex::phy
