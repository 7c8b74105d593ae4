/*
 * Registers the normal smoothing types with the script layer. The solver's functions are bound
 * directly, while the key and entry structs get factories with default arguments, so a script can
 * build them with none. Key equality and hashing forward to the native operators, so scripts and
 * the solver agree on which positions are welded.
 */
#include "presentation/mesh/MeshBindings.h"

#include "core/script/Bind.h"
#include "engine/mesh/Mesh.h"
#include "presentation/mesh/SmoothNormals.h"

namespace NR {

void BindNormalSolver(script::Class<NormalSolver>& c) {
    c.Method("RecalculateNormals", &NormalSolver::RecalculateNormals)
        .Method("UnweldVertices", &NormalSolver::UnweldVertices)
        .Method("RecalculateTangents", &NormalSolver::RecalculateTangents);
}

void BindVertexKey(script::Class<NormalSolver::VertexKey>& c) {
    using K = NormalSolver::VertexKey;
    // Called without a position, this yields the key of the zero vector.
    c.Factory([](engine::Vector3 position) { return K(position); }, script::Defaults(engine::Vector3{}))
        .Constant("Tolerance", K::Tolerance)
        .Constant("FNV32Init", K::FNV32Init)
        .Constant("FNV32Prime", K::FNV32Prime)
        .Field("_x", &K::_x)
        .Field("_y", &K::_y)
        .Field("_z", &K::_z)
        .Self("Equals",
              [](const K& k, script::Object other) {
                  // A key never equals a value of another type.
                  if (!other.Is<script::HostRef>()) return false;
                  // A host reference may wrap some other native type; the null test below turns
                  // that case into plain inequality.
                  const K* o = other.As<script::HostRef>().As<K>();
                  return o != nullptr && *o == k;
              })
        .Self("GetHashCode", [](const K& k) { return k.GetHashCode(); });
}

void BindVertexEntry(script::Class<NormalSolver::VertexEntry>& c) {
    using E = NormalSolver::VertexEntry;
    // Omitted arguments become 0, matching the struct's own member defaults.
    c.Factory([](std::int32_t mesh, std::int32_t triangle, std::int32_t vertex) { return E{mesh, triangle, vertex}; },
              script::Defaults(0, 0, 0))
        .Field("MeshIndex", &E::MeshIndex)
        .Field("TriangleIndex", &E::TriangleIndex)
        .Field("VertexIndex", &E::VertexIndex);
}

void BindSmoothNormals(script::Class<SmoothNormals>& c) {
    c.Base<engine::Component>()
        .Ctor<>()
        .Field("angle", &SmoothNormals::angle)
        .Method("CopyMesh", &SmoothNormals::CopyMesh)
        .Method("filters", &SmoothNormals::filters);
}

}  // namespace NR
