// Collision shapes, their placement, contact generation and ray casts (Q32.32).
//
// Contract:
// - A shape sits at a world pose (centre, rotation). Spheres and capsules are "cores": a segment
//   along the local Y axis (zero length for a sphere) swept by a radius. Boxes are oriented.
//   Triangle meshes are given in local coordinates; a triangle's front face is the side of
//   cross(b - a, c - a), and a shape that sinks behind a face is pushed back out through it.
// - collide() fills at most kMaxContacts contacts whose normal points from the first shape to
//   the second (the way the second must move to separate), with a positive depth.
// - Mesh against mesh gives no contacts.
#pragma once

#include "nativeex/physics/Fixed.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace nex::phy {

enum class ShapeKind : uint8_t { Sphere = 0, Capsule = 1, Box = 2, Mesh = 3 };

struct Aabb {
    Vec3 lo, hi;
    bool overlaps(const Aabb& o) const {
        return lo.x <= o.hi.x && hi.x >= o.lo.x && lo.y <= o.hi.y && hi.y >= o.lo.y && lo.z <= o.hi.z && hi.z >= o.lo.z;
    }
};

// Triangles with a uniform grid over the local x/z plane for candidate lookups.
class MeshData {
public:
    // verts: 3 raw values per vertex; tris: 3 indices per triangle (checked; throws invalid_argument).
    MeshData(const int64_t* verts, int nverts, const int32_t* tris, int ntris);

    int triangleCount() const { return static_cast<int>(mTris.size() / 3); }
    void triangle(int t, Vec3& a, Vec3& b, Vec3& c) const {
        a = mVerts[static_cast<size_t>(mTris[static_cast<size_t>(t) * 3])];
        b = mVerts[static_cast<size_t>(mTris[static_cast<size_t>(t) * 3 + 1])];
        c = mVerts[static_cast<size_t>(mTris[static_cast<size_t>(t) * 3 + 2])];
    }
    // Unit normal of the front face (zero for a degenerate triangle).
    const Vec3& normal(int t) const { return mNormals[static_cast<size_t>(t)]; }
    // Length of edge i of triangle t: from its vertex i to the next.
    fx edgeLength(int t, int i) const { return mEdgeLengths[static_cast<size_t>(t) * 3 + static_cast<size_t>(i)]; }
    // The three edges' inward normals in the face's plane, each as long as its edge: a point p
    // is on the inner side of edge i when dot(p - vertex i, edgeNormals(t)[i]) >= 0.
    const Vec3* edgeNormals(int t) const { return &mEdgeNormals[static_cast<size_t>(t) * 3]; }
    const Aabb& bounds() const { return mBounds; }
    // Triangles whose cell range meets the local box, each once, in ascending order.
    void query(const Aabb& box, std::vector<int>& out) const;

private:
    std::vector<Vec3> mVerts;
    std::vector<int32_t> mTris;
    std::vector<Vec3> mNormals;
    std::vector<fx> mEdgeLengths;
    std::vector<Vec3> mEdgeNormals;
    std::vector<Aabb> mTriBounds;  // each triangle's own bounds, for the query's last filter
    Aabb mBounds;
    int mNx = 1, mNz = 1;
    fx mCellX = kOne, mCellZ = kOne;
    std::vector<std::vector<int>> mCells;
};

struct Shape {
    ShapeKind kind = ShapeKind::Sphere;
    fx radius = 0;     // sphere, capsule
    fx halfSegment = 0; // capsule: half the distance between the cap centres
    Vec3 half;         // box half extents
    std::shared_ptr<const MeshData> mesh;

    static Shape sphere(fx r);
    // height: the whole capsule, caps included, along local Y.
    static Shape capsule(fx r, fx height);
    static Shape box(Vec3 halfExtents);
    static Shape triMesh(std::shared_ptr<const MeshData> m);
};

struct Pose {
    Vec3 centre;
    Quat rot;
};

struct Contact {
    Vec3 point;  // world, on the surface between the two shapes
    Vec3 normal; // unit, from the first shape towards the second
    fx depth = 0;
};

// A pair keeps at most this many contacts, the deepest and three spread around it.
constexpr int kMaxContacts = 4;

Aabb shapeBounds(const Shape& s, const Pose& p);
// Returns the number of contacts written into out (at most kMaxContacts).
int collide(const Shape& a, const Pose& pa, const Shape& b, const Pose& pb, Contact* out);

struct RayHit {
    fx distance = 0;
    Vec3 point, normal;
};
// dir must be unit length. Hits with 0 <= distance <= maxDist only; starting inside a solid shape
// hits at distance 0 with the normal against the ray.
bool raycast(const Shape& s, const Pose& p, Vec3 origin, Vec3 dir, fx maxDist, RayHit& hit);

// Closest-point helpers (world space), exposed for tests.
Vec3 closestOnSegment(Vec3 p, Vec3 a, Vec3 b);
Vec3 closestOnTriangle(Vec3 p, Vec3 a, Vec3 b, Vec3 c);
void closestSegmentSegment(Vec3 p1, Vec3 q1, Vec3 p2, Vec3 q2, Vec3& c1, Vec3& c2);

} // namespace nex::phy
