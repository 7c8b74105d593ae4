// NR.NormalSolver: smoothed normals with a smoothing angle, as a modelling tool's smoothing
// angle works: triangle corners at the same welded position share an averaged normal when
// their faces bend by no more than the angle, and keep a hard edge otherwise.
//
// RecalculateNormals(mesh, angle) first unwelds the mesh (one vertex per triangle corner,
// in sub-mesh and corner order, which also recomputes the tangents), then sets each
// corner's normal to its own face normal plus the face normals of the corners at the same
// welded position whose faces lie within the angle of its own (the welding spans sub-mesh
// boundaries). Unwelding rebuilds only positions, first UVs and triangle lists; the second
// UV set, colours and normals of the old vertices are not carried over.
//
// Missing data: a mesh whose triangles use a vertex that has no position or no first UV
// entry is refused with std::invalid_argument naming the mesh, before anything changes;
// so is unwelding a mesh with 16-bit indices into more than 65,536 corners. A vertex
// without a normal (as after unwelding, which drops them) counts, for the tangents, as
// having the normalised sum of the face normals of the triangles that use it: after
// unwelding that is its own face normal. Single-precision arithmetic throughout. Main
// thread only; costs time proportional to the corners plus, per welded position, the
// square of its corners.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/Math.h"

namespace engine {
class Mesh;
}

namespace NR {

class NormalSolver {
public:
    // The welded position of a vertex: a grid snap with a cell of 1 / Tolerance per axis.
    struct VertexKey {
        static constexpr std::int32_t Tolerance = 100000;
        static constexpr std::int64_t FNV32Init = 2166136261LL;
        static constexpr std::int64_t FNV32Prime = 16777619LL;

        std::int64_t _x = 0;
        std::int64_t _y = 0;
        std::int64_t _z = 0;

        VertexKey() = default;
        // Each component rounds c * Tolerance (a single-precision product) to the nearest
        // integer, a tie to the even one.
        explicit VertexKey(engine::Vector3 position);

        bool operator==(const VertexKey& o) const { return _x == o._x && _y == o._y && _z == o._z; }
        std::int32_t GetHashCode() const;
    };

    // One triangle corner at a welded position.
    struct VertexEntry {
        std::int32_t MeshIndex = 0;      // the sub-mesh
        std::int32_t TriangleIndex = 0;  // the triangle within that sub-mesh
        std::int32_t VertexIndex = 0;    // the vertex the corner uses
    };

    static void RecalculateNormals(engine::Mesh& mesh, float angle);
    static void UnweldVertices(engine::Mesh& mesh);
    static void RecalculateTangents(engine::Mesh& mesh);
};

}  // namespace NR
