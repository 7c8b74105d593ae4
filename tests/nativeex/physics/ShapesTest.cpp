#include "nativeex/physics/Shapes.h"
#include "tests/nativeex/physics/PhyTestScene.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace nex::phy;
using phytest::d;
using phytest::f;
using phytest::v3;

namespace {

Quat aboutZ(double deg) {
    const double h = deg * M_PI / 360.0;
    return {0, 0, f(std::sin(h)), f(std::cos(h))};
}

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
        const bool got = raycast(c.shape, c.pose, c.origin, normalize(c.dir), f(c.maxDist), h);
        ASSERT_EQ(got, c.hit) << c.what;
        if (!got) continue;
        EXPECT_NEAR(d(h.distance), c.dist, 1e-4) << c.what;
        EXPECT_NEAR(d(h.normal.x), d(c.normal.x), 1e-4) << c.what;
        EXPECT_NEAR(d(h.normal.y), d(c.normal.y), 1e-4) << c.what;
        EXPECT_NEAR(d(h.normal.z), d(c.normal.z), 1e-4) << c.what;
        const Vec3 expected = c.origin + normalize(c.dir) * h.distance;
        EXPECT_NEAR(d(h.point.x), d(expected.x), 1e-4) << c.what;
        EXPECT_NEAR(d(h.point.y), d(expected.y), 1e-4) << c.what;
    }
}

TEST(Shapes, EndlessRayOverAMeshStopsAtItsBounds) {
    const auto ground = phytest::groundMesh(20);
    RayHit h;
    ASSERT_TRUE(raycast(Shape::triMesh(ground), {{}, {}}, v3(-30, 0.6, 0.3), normalize(v3(1, -0.02, 0)), kMax, h));
    EXPECT_NEAR(d(h.point.x), 0, 1e-3);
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
        ASSERT_EQ(n > 0, c.touch) << c.what;
        if (!c.touch) continue;
        EXPECT_LE(n, kMaxContacts);
        EXPECT_NEAR(d(out[0].depth), c.depth, 2e-3) << c.what;
        EXPECT_NEAR(d(out[0].normal.x), d(c.normal.x), 1e-3) << c.what;
        EXPECT_NEAR(d(out[0].normal.y), d(c.normal.y), 1e-3) << c.what;
        EXPECT_NEAR(d(out[0].normal.z), d(c.normal.z), 1e-3) << c.what;
    }
}

TEST(Shapes, BoxRestingFlatOnMeshGetsFourCorners) {
    const auto ground = phytest::groundMesh(4);
    Contact out[kMaxContacts];
    const int n = collide(Shape::box(v3(0.4, 0.5, 0.4)), {v3(0.5, 0.48, 0.5), {}}, Shape::triMesh(ground), {{}, {}}, out);
    EXPECT_GE(n, 4);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(d(out[i].point.y), 0.0, 0.03);
}

TEST(Shapes, ClosestPointHelpers) {
    const Vec3 p = closestOnTriangle(v3(0.2, 5, 0.2), v3(0, 0, 0), v3(0, 0, 1), v3(1, 0, 0));
    EXPECT_NEAR(d(p.y), 0, 1e-9);
    EXPECT_NEAR(d(p.x), 0.2, 1e-6);
    const Vec3 corner = closestOnTriangle(v3(-3, 0, -3), v3(0, 0, 0), v3(0, 0, 1), v3(1, 0, 0));
    EXPECT_EQ(corner, Vec3{});
    Vec3 c1, c2;
    closestSegmentSegment(v3(-1, 0, 0), v3(1, 0, 0), v3(0, 1, -1), v3(0, 1, 1), c1, c2);
    EXPECT_NEAR(d(length(c2 - c1)), 1.0, 1e-6);
    const Vec3 s = closestOnSegment(v3(5, 1, 0), v3(0, 0, 0), v3(2, 0, 0));
    EXPECT_NEAR(d(s.x), 2.0, 1e-9);
}

TEST(Shapes, BadShapesAreRefused) {
    EXPECT_THROW(Shape::sphere(0), std::invalid_argument);
    EXPECT_THROW(Shape::box(v3(1, 0, 1)), std::invalid_argument);
    EXPECT_THROW(Shape::capsule(f(-1), f(2)), std::invalid_argument);
    const int64_t verts[] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    const int32_t bad[] = {0, 1, 3};
    EXPECT_THROW(MeshData(verts, 3, bad, 1), std::invalid_argument);
    EXPECT_THROW(MeshData(verts, 0, bad, 0), std::invalid_argument);
}
