/*
 * Checks the geometry under the physics world with no bodies or stepping involved: raycast() and
 * collide() over pairs of shape and pose, the closest-point helpers, and the refusal of bad
 * shapes. Most cases are tables with distances, depths and normals worked out by hand. A contact
 * normal points from the first shape to the second, and the first contact is expected to be the
 * deepest. For a hilly mesh, where hand-worked numbers run out, a separate reference in doubles
 * supplies the true distance.
 */
#include "nativeex/physics/Shapes.h"
#include "tests/nativeex/physics/PhyTestScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace nex::phy;
using phytest::d;
using phytest::f;
using phytest::v3;

namespace {

// A quaternion holds the half angle, so degrees are scaled by pi / 360. For 45 degrees h is
// 0.3927, giving z = 0.3827 and w = 0.9239.
Quat aboutZ(double deg) {
    const double h = deg * M_PI / 360.0;
    return {0, 0, f(std::sin(h)), f(std::cos(h))};
}

// Turning by 90 degrees lays a capsule, which stands along Y, down along Z.
Quat aboutX(double deg) {
    const double h = deg * M_PI / 360.0;
    return {f(std::sin(h)), 0, 0, f(std::cos(h))};
}

} // namespace

TEST(Shapes, RaycastTableOverEveryShape) {
    const auto ground = phytest::groundMesh(4);
    struct Case {
        const char* what;
        Shape shape;
        Pose pose;
        Vec3 origin, dir;
        double maxDist;
        bool hit;
        double dist;
        Vec3 normal;
    };
    // Some rows fix a convention. A ray that starts inside a sphere hits at distance 0 with the
    // normal facing back along it. The rotated box is met on an edge sqrt(2) from its centre,
    // where two faces tie, and the row settles which normal wins. A mesh is hit from both sides,
    // with the normal turned toward the ray. The slanted ray drops 2 while moving 2 sideways, so
    // its length is sqrt(8).
    const Case cases[] = {
        {"sphere front", Shape::sphere(f(1)), {v3(0, 0, 5), {}}, v3(0, 0, 0), v3(0, 0, 1), 10, true, 4, v3(0, 0, -1)},
        {"sphere miss aside", Shape::sphere(f(1)), {v3(3, 0, 5), {}}, v3(0, 0, 0), v3(0, 0, 1), 10, false, 0, {}},
        {"sphere too far", Shape::sphere(f(1)), {v3(0, 0, 5), {}}, v3(0, 0, 0), v3(0, 0, 1), 3.5, false, 0, {}},
        {"sphere behind", Shape::sphere(f(1)), {v3(0, 0, -5), {}}, v3(0, 0, 0), v3(0, 0, 1), 10, false, 0, {}},
        {"inside sphere", Shape::sphere(f(1)), {v3(0, 0, 0), {}}, v3(0, 0, 0.5), v3(0, 0, 1), 10, true, 0, v3(0, 0, -1)},
        {"box face", Shape::box(v3(1, 2, 1)), {v3(5, 0, 0), {}}, v3(0, 1, 0), v3(1, 0, 0), 10, true, 4, v3(-1, 0, 0)},
        {"box top", Shape::box(v3(1, 2, 1)), {v3(5, 0, 0), {}}, v3(5, 10, 0), v3(0, -1, 0), 20, true, 8, v3(0, 1, 0)},
        {"box miss", Shape::box(v3(1, 2, 1)), {v3(5, 0, 0), {}}, v3(0, 3, 0), v3(1, 0, 0), 10, false, 0, {}},
        {"rotated box", Shape::box(v3(1, 1, 1)), {v3(5, 0, 0), aboutZ(45)}, v3(0, 0, 0), v3(1, 0, 0), 10, true, 5 - std::sqrt(2.0), v3(-std::sqrt(0.5), -std::sqrt(0.5), 0)},
        {"capsule side", Shape::capsule(f(0.5), f(3)), {v3(0, 0, 4), {}}, v3(0, 0.5, 0), v3(0, 0, 1), 10, true, 3.5, v3(0, 0, -1)},
        {"capsule cap", Shape::capsule(f(0.5), f(3)), {v3(0, 0, 0), {}}, v3(0, 5, 0), v3(0, -1, 0), 10, true, 3.5, v3(0, 1, 0)},
        {"capsule above", Shape::capsule(f(0.5), f(3)), {v3(0, 0, 4), {}}, v3(0, 2.1, 0), v3(0, 0, 1), 10, false, 0, {}},
        {"mesh from above", Shape::triMesh(ground), {v3(0, 0, 0), {}}, v3(0.3, 5, -0.7), v3(0, -1, 0), 10, true, 5, v3(0, 1, 0)},
        {"mesh from below", Shape::triMesh(ground), {v3(0, 0, 0), {}}, v3(0.3, -2, 0.2), v3(0, 1, 0), 10, true, 2, v3(0, -1, 0)},
        {"mesh slanted", Shape::triMesh(ground), {v3(0, 1, 0), {}}, v3(-1.5, 3, 0), v3(1, -1, 0), 10, true, std::sqrt(8.0), v3(0, 1, 0)},
        {"mesh outside", Shape::triMesh(ground), {v3(0, 0, 0), {}}, v3(3, 5, 0), v3(0, -1, 0), 10, false, 0, {}},
        {"mesh short", Shape::triMesh(ground), {v3(0, 0, 0), {}}, v3(0, 5, 0), v3(0, -1, 0), 4, false, 0, {}},
    };
    for (const auto& c : cases) {
        RayHit h;
        // Table directions needn't have length 1, so they are normalised here. The limit and the
        // returned distance are then both in metres.
        const bool got = raycast(c.shape, c.pose, c.origin, normalize(c.dir), f(c.maxDist), h);
        ASSERT_EQ(got, c.hit) << c.what;
        // On a miss there is nothing to compare; the distance and normal in such rows are just
        // fillers.
        if (!got) continue;
        EXPECT_NEAR(d(h.distance), c.dist, 1e-4) << c.what;
        EXPECT_NEAR(d(h.normal.x), d(c.normal.x), 1e-4) << c.what;
        EXPECT_NEAR(d(h.normal.y), d(c.normal.y), 1e-4) << c.what;
        EXPECT_NEAR(d(h.normal.z), d(c.normal.z), 1e-4) << c.what;
        // The hit point must agree with the distance along the ray, so the two can't drift apart.
        const Vec3 expected = c.origin + normalize(c.dir) * h.distance;
        EXPECT_NEAR(d(h.point.x), d(expected.x), 1e-4) << c.what;
        EXPECT_NEAR(d(h.point.y), d(expected.y), 1e-4) << c.what;
    }
}

TEST(Shapes, EndlessRayOverAMeshStopsAtItsBounds) {
    const auto ground = phytest::groundMesh(20);
    RayHit h;
    // The ray sinks 0.02 for each unit along X, so from a height of 0.6 it meets the ground after
    // 30 units, at x = 0.
    ASSERT_TRUE(raycast(Shape::triMesh(ground), {{}, {}}, v3(-30, 0.6, 0.3), normalize(v3(1, -0.02, 0)), kMax, h));
    EXPECT_NEAR(d(h.point.x), 0, 1e-3);
    // This ray climbs from height 1 and so has no crossing ahead. The next one sinks but heads
    // away from the mesh, and would reach height 0 only near x = -80.
    EXPECT_FALSE(raycast(Shape::triMesh(ground), {{}, {}}, v3(-30, 1, 0.3), normalize(v3(1, 0.02, 0)), kMax, h));
    EXPECT_FALSE(raycast(Shape::triMesh(ground), {{}, {}}, v3(-30, 1, 0.3), normalize(v3(-1, -0.02, 0)), kMax, h));
}

TEST(Shapes, CollideTableGivesNormalFromFirstToSecond) {
    const auto ground = phytest::groundMesh(4);
    struct Case {
        const char* what;
        Shape a;
        Pose pa;
        Shape b;
        Pose pb;
        bool touch;
        double depth;
        Vec3 normal;
    };
    // Depth is the overlap along the normal: 1 + 1 - 1.5 = 0.5 for the spheres. A centre that lies
    // inside the other shape adds to it: the sphere deep in the box is 0.2 under the top face, so
    // 0.2 + 0.5 = 0.7, and the one sunk in the mesh is pushed back up in the same way. Swapping
    // the two shapes flips the normal. Two meshes give no contact.
    const Case cases[] = {
        {"spheres", Shape::sphere(f(1)), {v3(0, 0, 0), {}}, Shape::sphere(f(1)), {v3(1.5, 0, 0), {}}, true, 0.5, v3(1, 0, 0)},
        {"spheres apart", Shape::sphere(f(1)), {v3(0, 0, 0), {}}, Shape::sphere(f(1)), {v3(2.5, 0, 0), {}}, false, 0, {}},
        {"sphere on box", Shape::sphere(f(0.5)), {v3(0, 1.4, 0), {}}, Shape::box(v3(1, 1, 1)), {v3(0, 0, 0), {}}, true, 0.1, v3(0, -1, 0)},
        {"box under sphere", Shape::box(v3(1, 1, 1)), {v3(0, 0, 0), {}}, Shape::sphere(f(0.5)), {v3(0, 1.4, 0), {}}, true, 0.1, v3(0, 1, 0)},
        {"sphere deep in box", Shape::sphere(f(0.5)), {v3(0, 0.8, 0), {}}, Shape::box(v3(1, 1, 1)), {v3(0, 0, 0), {}}, true, 0.7, v3(0, -1, 0)},
        {"capsules crossed", Shape::capsule(f(0.5), f(4)), {v3(0, 0, 0), {}}, Shape::capsule(f(0.5), f(4)), {v3(0.8, 0, 0), aboutX(90)}, true, 0.2, v3(1, 0, 0)},
        {"capsule on box", Shape::capsule(f(0.5), f(2)), {v3(0, 1.4, 0), {}}, Shape::box(v3(2, 0.5, 2)), {v3(0, 0, 0), {}}, true, 0.1, v3(0, -1, 0)},
        {"boxes stacked", Shape::box(v3(1, 1, 1)), {v3(0, 0, 0), {}}, Shape::box(v3(1, 1, 1)), {v3(0.2, 1.9, 0.1), {}}, true, 0.1, v3(0, 1, 0)},
        {"boxes apart", Shape::box(v3(1, 1, 1)), {v3(0, 0, 0), {}}, Shape::box(v3(1, 1, 1)), {v3(0, 2.1, 0), {}}, false, 0, {}},
        {"sphere on mesh", Shape::sphere(f(0.5)), {v3(0.2, 0.4, 0.3), {}}, Shape::triMesh(ground), {{}, {}}, true, 0.1, v3(0, -1, 0)},
        {"sphere sunk in mesh", Shape::sphere(f(0.5)), {v3(0.2, -0.2, 0.3), {}}, Shape::triMesh(ground), {{}, {}}, true, 0.7, v3(0, -1, 0)},
        {"box on mesh", Shape::box(v3(0.5, 0.5, 0.5)), {v3(0.1, 0.45, 0.1), {}}, Shape::triMesh(ground), {{}, {}}, true, 0.05, v3(0, -1, 0)},
        {"mesh under capsule", Shape::triMesh(ground), {{}, {}}, Shape::capsule(f(0.3), f(2)), {v3(0.5, 0.9, 0.5), {}}, true, 0.1, v3(0, 1, 0)},
        {"sphere above mesh", Shape::sphere(f(0.5)), {v3(0.2, 0.6, 0.3), {}}, Shape::triMesh(ground), {{}, {}}, false, 0, {}},
        {"mesh and mesh", Shape::triMesh(ground), {{}, {}}, Shape::triMesh(ground), {{}, {}}, false, 0, {}},
    };
    for (const auto& c : cases) {
        Contact out[kMaxContacts];
        const int n = collide(c.a, c.pa, c.b, c.pb, out);
        // The ASSERT keeps out[0] from being read when nothing was written to it.
        ASSERT_EQ(n > 0, c.touch) << c.what;
        if (!c.touch) continue;
        EXPECT_LE(n, kMaxContacts);
        // Only the first contact is compared, so the deepest one has to come first. The others may
        // be shallower.
        EXPECT_NEAR(d(out[0].depth), c.depth, 2e-3) << c.what;
        EXPECT_NEAR(d(out[0].normal.x), d(c.normal.x), 1e-3) << c.what;
        EXPECT_NEAR(d(out[0].normal.y), d(c.normal.y), 1e-3) << c.what;
        EXPECT_NEAR(d(out[0].normal.z), d(c.normal.z), 1e-3) << c.what;
    }
}

TEST(Shapes, BoxRestingFlatOnMeshGetsFourCorners) {
    const auto ground = phytest::groundMesh(4);
    Contact out[kMaxContacts];
    // The box's underside is at 0.48 - 0.5 = -0.02, just under the ground, so each contact point
    // has to lie close to height 0.
    const int n = collide(Shape::box(v3(0.4, 0.5, 0.4)), {v3(0.5, 0.48, 0.5), {}}, Shape::triMesh(ground), {{}, {}}, out);
    EXPECT_GE(n, 4);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(d(out[i].point.y), 0.0, 0.03);
}

// A slab over many triangles of a flat ground keeps its four corners, not points heaped inside
// the patch, so it stands steady.
TEST(Shapes, SlabOnManyTrianglesKeepsItsCorners) {
    const auto ground = phytest::groundMesh(10);
    Contact out[kMaxContacts];
    // The slab reaches 0.25 - 0.24 = 0.01 into the ground, and its corners lie 2 away from its
    // centre (0.3, 0.2) on both axes.
    const int n = collide(Shape::box(v3(2, 0.25, 2)), {v3(0.3, 0.24, 0.2), {}}, Shape::triMesh(ground), {{}, {}}, out);
    ASSERT_EQ(n, 4);
    for (int i = 0; i < n; ++i) {
        // Taking the absolute offset lets one check serve the corners on either side, whatever
        // order they come in.
        EXPECT_NEAR(std::abs(d(out[i].point.x) - 0.3), 2, 1e-3) << i;
        EXPECT_NEAR(std::abs(d(out[i].point.z) - 0.2), 2, 1e-3) << i;
        EXPECT_NEAR(d(out[i].depth), 0.01, 1e-3) << i;
        EXPECT_NEAR(d(out[i].normal.y), -1, 1e-6) << i;
    }
}

// A box lying across a ridge touches it with no corner under either slope: the slopes still
// hold it up.
TEST(Shapes, BoxAcrossARidgeTouchesWithNoCornerUnderIt) {
    const int64_t verts[] = {f(-2), 0, f(-2), f(2), 0, f(-2), f(-2), f(1), 0, f(2), f(1), 0, f(-2), 0, f(2), f(2), 0, f(2)};
    // Vertices 2 and 3 form the ridge at height 1, and two triangles make each slope. The order 0,
    // 2, 3 gives a normal along (0, 8, -4), which faces up and outward.
    const int32_t tris[] = {0, 2, 3, 0, 3, 1, 2, 4, 5, 2, 5, 3};
    const auto roof = std::make_shared<MeshData>(verts, 6, tris, 4);
    // Checks the test's own mesh first: triangles 0 and 2 belong to different slopes, and both
    // must face up for the contact normals to make sense.
    ASSERT_GT(d(roof->normal(0).y), 0.5);
    ASSERT_GT(d(roof->normal(2).y), 0.5);
    Contact out[kMaxContacts];
    // The underside is at 0.98, so the ridge reaches 0.02 into it. At the corners, half a metre to
    // the side, the roof is down at 0.75, so they hang free.
    const int n = collide(Shape::box(v3(0.5, 0.2, 0.5)), {v3(0.1, 1.18, 0), {}}, Shape::triMesh(roof), {{}, {}}, out);
    ASSERT_GE(n, 1);
    EXPECT_NEAR(d(out[0].depth), 0.02, 0.01);
    EXPECT_LT(d(out[0].normal.y), -0.5);
    EXPECT_NEAR(d(out[0].point.y), 1, 0.03);
    // Lifted clear of the ridge, it touches nothing.
    EXPECT_EQ(collide(Shape::box(v3(0.5, 0.2, 0.5)), {v3(0.1, 1.25, 0), {}}, Shape::triMesh(roof), {{}, {}}, out), 0);
}

namespace {

// Plain doubles, so that the reference shares no arithmetic with the fixed-point code it checks.
struct D3 {
    double x, y, z;
};
D3 operator-(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3 operator+(D3 a, D3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
D3 operator*(D3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dotD(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Closest point of a triangle to p, in doubles (Voronoi regions of the vertices, edges, face).
D3 closestOnTriangleD(D3 p, D3 a, D3 b, D3 c) {
    // Corners are tested before the edges next to them, and the face comes last. Each later case
    // relies on the earlier ones having been ruled out.
    const D3 ab = b - a, ac = c - a, ap = p - a;
    const double d1 = dotD(ab, ap), d2 = dotD(ac, ap);
    if (d1 <= 0 && d2 <= 0) return a;
    const D3 bp = p - b;
    const double d3 = dotD(ab, bp), d4 = dotD(ac, bp);
    if (d3 >= 0 && d4 <= d3) return b;
    const double vc = d1 * d4 - d3 * d2;
    // d1 - d3 equals the squared length of ab, so the quotient is the position along the edge.
    // With ab 4 long and p one unit along it, d1 = 4 and d3 = -12, giving 4 / 16 = 0.25.
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + ab * (d1 / (d1 - d3));
    const D3 cp = p - c;
    const double d5 = dotD(ab, cp), d6 = dotD(ac, cp);
    if (d6 >= 0 && d5 <= d6) return c;
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * (d2 / (d2 - d6));
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    // What is left lies over the face. va, vb and vc are the weights of the corners, and dividing
    // by their sum makes them add up to 1.
    const double sum = va + vb + vc;
    return a + ab * (vb / sum) + ac * (vc / sum);
}

// Height of the hills: gentle slopes, a different height at every vertex.
double hill(int x, int z) { return ((x * 7 + z * 3) % 5) * 0.12; }

} // namespace

// Spheres and capsules in many poses over a hilly mesh: whether they touch and how deep the
// deepest contact is follow the true distance between the core and the triangles (found by
// sampling the core densely in doubles), edges, corners and tilted faces included.
TEST(Shapes, CoresOverHillsTouchAsDeepAsTheirTrueDistance) {
    const int cells = 6, side = cells + 1;
    std::vector<int64_t> verts;
    std::vector<int32_t> tris;
    // The same vertices in doubles and in the same order, so the indices in tris serve both the
    // mesh and the reference.
    std::vector<D3> vd;
    for (int z = 0; z < side; ++z)
        for (int x = 0; x < side; ++x) {
            vd.push_back({x - 3.0, hill(x, z), z - 3.0});
            verts.insert(verts.end(), {f(x - 3.0), f(hill(x, z)), f(z - 3.0)});
        }
    for (int z = 0; z < cells; ++z)
        for (int x = 0; x < cells; ++x) {
            // Splits a cell into two triangles with upward normals. The first cell has a = 0, b =
            // 7, c = 8 and e = 1, as a row holds seven vertices.
            const int a = z * side + x, b = (z + 1) * side + x, c = (z + 1) * side + x + 1, e = z * side + x + 1;
            tris.insert(tris.end(), {a, b, c, a, c, e});
        }
    const auto mesh = std::make_shared<MeshData>(verts.data(), side * side, tris.data(), cells * cells * 2);
    const Shape ground = Shape::triMesh(mesh);
    auto trueDistance = [&](D3 p0, D3 p1) {
        double best = 1e9;
        // A capsule's core is 0.9 long, so samples are about 0.002 apart, well below the 0.01
        // margin used further down. A sphere's core is a single point and gets sampled repeatedly
        // at the same place.
        const int samples = 400;
        for (int k = 0; k <= samples; ++k) {
            const D3 p = p0 + (p1 - p0) * (static_cast<double>(k) / samples);
            for (size_t t = 0; t < tris.size(); t += 3) {
                const D3 q = closestOnTriangleD(p, vd[static_cast<size_t>(tris[t])], vd[static_cast<size_t>(tris[t + 1])],
                                                vd[static_cast<size_t>(tris[t + 2])]);
                best = std::min(best, std::sqrt(dotD(p - q, p - q)));
            }
        }
        return best;
    };
    // A fixed seed makes a failing pose come up again on the next run.
    std::mt19937 rng(24);
    // Within 1.8 of the middle, a capsule's ends reach 1.8 + 0.45 = 2.25 at most. That stays
    // inside the mesh, which ends at 3, and keeps the cell lookup below within the grid.
    std::uniform_real_distribution<double> across(-1.8, 1.8), up(0.35, 1.1), unit(-1, 1);
    int touching = 0, apart = 0;
    for (int i = 0; i < 400; ++i) {
        const bool sphere = i % 4 == 0;
        const double r = sphere ? 0.4 : 0.3, half = sphere ? 0 : 0.45;
        // A random tilt: the axis of the core, normalised, from a random direction.
        D3 axis{unit(rng), unit(rng) + 1.2, unit(rng)};
        // The 1.2 added to Y keeps that component at 0.2 or more, so the length can't be zero and
        // the axis leans upward.
        axis = axis * (1 / std::sqrt(dotD(axis, axis)));
        const D3 centre{across(rng), up(rng), across(rng)};
        const D3 p0 = centre - axis * half, p1 = centre + axis * half;
        // Only poses whose core stays above the hills: a core that sank is pushed back out by
        // a rule of its own.
        bool above = true;
        for (const D3& p : {p0, p1, centre}) {
            const int cx = static_cast<int>(std::floor(p.x + 3)), cz = static_cast<int>(std::floor(p.z + 3));
            // Compares with the highest corner of the cell below the point, which is stricter than
            // the surface itself needs.
            above = above && p.y > 0.05 + std::max({hill(cx, cz), hill(cx + 1, cz), hill(cx, cz + 1), hill(cx + 1, cz + 1)});
        }
        if (!above) continue;
        const double dist = trueDistance(p0, p1);
        // The capsule's own Y axis turned onto the axis: the half-angle quaternion from Y.
        const D3 y{0, 1, 0};
        // The vector part is the cross product of Y and the axis, and w is one plus their dot
        // product. Scaled to length 1, this is the half-angle rotation. It breaks down for an axis
        // pointing straight down, which the upward lean rules out.
        D3 q{y.y * axis.z - y.z * axis.y, y.z * axis.x - y.x * axis.z, y.x * axis.y - y.y * axis.x};
        double w = 1 + dotD(y, axis);
        const double len = std::sqrt(dotD(q, q) + w * w);
        q = q * (1 / len);
        w /= len;
        // A capsule is given by its full height with both caps: 2 * (0.45 + 0.3) = 1.5.
        const Shape core = sphere ? Shape::sphere(f(r)) : Shape::capsule(f(r), f(2 * (half + r)));
        Contact out[kMaxContacts];
        const int n = collide(core, {v3(centre.x, centre.y, centre.z), {f(q.x), f(q.y), f(q.z), f(w)}}, ground, {{}, {}}, out);
        // Poses within 0.01 of just touching are left undecided, since sampling and rounding could
        // tip them either way.
        if (dist > r + 0.01) {
            EXPECT_EQ(n, 0) << "pose " << i << " at distance " << dist;
            ++apart;
        } else if (dist < r - 0.01) {
            ASSERT_GT(n, 0) << "pose " << i << " at distance " << dist;
            EXPECT_NEAR(d(out[0].depth), r - dist, 0.01) << "pose " << i;
            // No contact may be deeper than the true overlap, which also confirms that the first
            // is the deepest.
            for (int k = 0; k < n; ++k) EXPECT_LE(d(out[k].depth), r - dist + 0.01) << "pose " << i;
            ++touching;
        }
    }
    // Both sides of the question were asked often.
    EXPECT_GE(touching, 40);
    EXPECT_GE(apart, 40);
}

TEST(Shapes, ClosestPointHelpers) {
    // The point hangs over the inside of the triangle, so it drops straight down onto the face and
    // keeps its X.
    const Vec3 p = closestOnTriangle(v3(0.2, 5, 0.2), v3(0, 0, 0), v3(0, 0, 1), v3(1, 0, 0));
    EXPECT_NEAR(d(p.y), 0, 1e-9);
    EXPECT_NEAR(d(p.x), 0.2, 1e-6);
    const Vec3 corner = closestOnTriangle(v3(-3, 0, -3), v3(0, 0, 0), v3(0, 0, 1), v3(1, 0, 0));
    EXPECT_EQ(corner, Vec3{});
    Vec3 c1, c2;
    // The segments cross at right angles, one a unit above the other, so the closest points lie at
    // both middles.
    closestSegmentSegment(v3(-1, 0, 0), v3(1, 0, 0), v3(0, 1, -1), v3(0, 1, 1), c1, c2);
    EXPECT_NEAR(d(length(c2 - c1)), 1.0, 1e-6);
    // The point projects to x = 5, past the end of the segment, and is held at the end, x = 2.
    const Vec3 s = closestOnSegment(v3(5, 1, 0), v3(0, 0, 0), v3(2, 0, 0));
    EXPECT_NEAR(d(s.x), 2.0, 1e-9);
}

TEST(Shapes, BadShapesAreRefused) {
    EXPECT_THROW(Shape::sphere(0), std::invalid_argument);
    // One extent of zero is enough for a box to be refused.
    EXPECT_THROW(Shape::box(v3(1, 0, 1)), std::invalid_argument);
    EXPECT_THROW(Shape::capsule(f(-1), f(2)), std::invalid_argument);
    const int64_t verts[] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    // With three vertices the valid indices are 0 to 2, so 3 is just past the end. The last check
    // passes no vertices and no triangles at all.
    const int32_t bad[] = {0, 1, 3};
    EXPECT_THROW(MeshData(verts, 3, bad, 1), std::invalid_argument);
    EXPECT_THROW(MeshData(verts, 0, bad, 0), std::invalid_argument);
}
