// The engine's mesh and mesh filter as scripts see them: vertex channels as host lists (a
// script array of values serves too), sub-mesh triangle lists, index format and bounds.
#include "core/script/bindings/EngineTypes.h"

#include "core/script/Bind.h"
#include "core/script/bindings/ContainerBinding.h"
#include "engine/mesh/Mesh.h"

#include <limits>

namespace script {

void BindColor32(Class<engine::Color32>& c) {
    using engine::Color32;
    // Alpha defaults to 255 while the other channels default to 0, so (10, 20, 30) is opaque and
    // the empty form is opaque black, unlike the empty Color, which is transparent. The defaults
    // are cast so that they have the same type as the parameters.
    c.Factory([](std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) { return Color32{r, g, b, a}; },
              Defaults(std::uint8_t(0), std::uint8_t(0), std::uint8_t(0), std::uint8_t(255)))
        .Field("r", &Color32::r)
        .Field("g", &Color32::g)
        .Field("b", &Color32::b)
        .Field("a", &Color32::a)
        .Method("op_Equality", [](Color32 a, Color32 b) { return a == b; });
}

void BindBounds(Class<engine::Bounds>& c) {
    using engine::Bounds;
    // The arguments are two corners, the minimum first, not a centre and a size. Both default to a
    // value-initialised Vector3.
    c.Factory([](engine::Vector3 min, engine::Vector3 max) { return Bounds{min, max}; },
              Defaults(engine::Vector3{}, engine::Vector3{}))
        .Field("min", &Bounds::min)
        .Field("max", &Bounds::max)
        .Method("intersects", &Bounds::intersects);
}

void BindIndexFormat(Class<engine::IndexFormat>& c) {
    // These are values of the same enum that the indexFormat property of a mesh accepts.
    c.Constant("UInt16", engine::IndexFormat::UInt16).Constant("UInt32", engine::IndexFormat::UInt32);
}

void BindListVector2(Class<std::vector<engine::Vector2>>& c) { BindList(c); }
void BindListVector3(Class<std::vector<engine::Vector3>>& c) { BindList(c); }
void BindListVector4(Class<std::vector<engine::Vector4>>& c) { BindList(c); }
void BindListColor32(Class<std::vector<engine::Color32>>& c) { BindList(c); }
// The list holds raw pointers: it does not keep the mesh filters alive, and its searches compare
// addresses.
void BindListMeshFilter(Class<std::vector<engine::MeshFilter*>>& c) { BindList(c); }

void BindMesh(Class<engine::Mesh>& c) {
    using engine::Mesh;
    // The declared base lets a mesh reach parameters of type engine::Object and leads HostRef to
    // that type's destroyed hook. The channel getters return by value, so a script that edits one
    // element of vertices must assign the list back for the mesh to change. The setters take their
    // list by value and move it on, which avoids a second copy.
    c.Base<engine::Object>()
        .Ctor<>()
        .Property("assetPath", [](const Mesh& m) { return m.assetPath(); },
                  [](Mesh& m, std::string p) { m.setAssetPath(std::move(p)); })
        .Property("vertexCount", [](const Mesh& m) { return int32_t(m.vertexCount()); })
        .Property("vertices", [](const Mesh& m) { return m.vertices(); },
                  [](Mesh& m, std::vector<engine::Vector3> v) { m.setVertices(std::move(v)); })
        .Property("uv", [](const Mesh& m) { return m.uv(); },
                  [](Mesh& m, std::vector<engine::Vector2> v) { m.setUv(std::move(v)); })
        .Property("uv2", [](const Mesh& m) { return m.uv2(); },
                  [](Mesh& m, std::vector<engine::Vector2> v) { m.setUv2(std::move(v)); })
        .Property("normals", [](const Mesh& m) { return m.normals(); },
                  [](Mesh& m, std::vector<engine::Vector3> v) { m.setNormals(std::move(v)); })
        .Property("tangents", [](const Mesh& m) { return m.tangents(); },
                  [](Mesh& m, std::vector<engine::Vector4> v) { m.setTangents(std::move(v)); })
        .Property("colors32", [](const Mesh& m) { return m.colors32(); },
                  [](Mesh& m, std::vector<engine::Color32> v) { m.setColors32(std::move(v)); })
        .Property("subMeshCount", [](const Mesh& m) { return int32_t(m.subMeshCount()); },
                  [](Mesh& m, int32_t n) { m.setSubMeshCount(n); })
        .Method("triangles", [](const Mesh& m, int32_t subMesh) { return m.triangles(subMesh); })
        .Method("triangles", [](const Mesh& m) { return m.triangles(); })
        .Method("setTriangles",
                [](Mesh& m, std::vector<int32_t> triangles, int32_t subMesh, bool calculateBounds) {
                    // The lambda already owns the list, so it can be moved. The script must name
                    // the sub-mesh; only calculateBounds may be left out, and it is then true.
                    m.setTriangles(std::move(triangles), subMesh, calculateBounds);
                },
                Defaults(true))
        .Property("indexCount", [](const Mesh& m) {
            // The script sees a signed 32-bit number, so a larger count is capped: 3000000000
            // reads as 2147483647 rather than turning negative.
            return int32_t(std::min<std::size_t>(m.indexCount(), std::numeric_limits<int32_t>::max()));
        })
        .Property("indexFormat", [](const Mesh& m) { return m.indexFormat(); },
                  [](Mesh& m, engine::IndexFormat f) { m.setIndexFormat(f); })
        .Property("bounds", [](const Mesh& m) { return m.bounds(); },
                  [](Mesh& m, engine::Bounds b) { m.setBounds(b); })
        .Method("recalculateBounds", &Mesh::recalculateBounds)
        .Method("clear", &Mesh::clear)
        .Method("toBytes", &Mesh::toBytes)
        .Method("fromBytes", &Mesh::fromBytes)
        .Method("release", &Mesh::release);
}

void BindMeshFilter(Class<engine::MeshFilter>& c) {
    using engine::MeshFilter;
    // Both setters take a shared pointer by value and move it on, so the caller's own reference
    // stays valid. The getter of sharedMesh works on a const filter, whereas the one of mesh needs
    // a mutable filter.
    c.Base<engine::Component>()
        .Ctor<>()
        .Property("sharedMesh", [](const MeshFilter& f) { return f.sharedMesh(); },
                  [](MeshFilter& f, std::shared_ptr<engine::Mesh> m) { f.setSharedMesh(std::move(m)); })
        .Property("mesh", [](MeshFilter& f) { return f.mesh(); },
                  [](MeshFilter& f, std::shared_ptr<engine::Mesh> m) { f.setMesh(std::move(m)); });
}

} // namespace script
