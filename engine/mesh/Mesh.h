// Meshes: vertex channels, sub-meshes with triangle lists, and the mesh filter that puts a
// mesh on a scene object (its MeshRenderer draws it with one material per sub-mesh).
//
// Channels: positions (vertices), first and second UV sets, normals, tangents (xyz and the
// handedness sign in w) and 8-bit colours. Positions decide the vertex count; each other
// channel is either empty (the mesh lacks it) or holds one entry per vertex. Setting a
// channel of another length throws std::invalid_argument. Setting positions of a new
// length empties every other channel (a mesh never carries values that belonged to other
// vertices); the same length keeps them. Triangle lists stay as they are, and since they
// may then point past the vertices, readers check indices before using them.
//
// Sub-meshes: setSubMeshCount keeps the lists of the sub-meshes that stay and adds empty
// ones. setTriangles checks the list (a multiple of 3, every index below the vertex count,
// and below 65536 with 16-bit indices) and recomputes the bounds from the positions unless
// told not to. Setting the index format to 16 bits while a list uses a larger index
// throws std::invalid_argument. Bounds are otherwise recomputed only on request.
//
// Bundle form (the data of a "mesh" asset): toBytes/fromBytes, little-endian:
//   "GHMESH" 0x01 0x00, u32 flags (bit 0: 32-bit indices), name (u32 length + UTF-8),
//   u32 vertex count, u32 channel mask (bits 0..4: uv, uv2, normals, tangents, colours),
//   positions (3 floats each), then each present channel in that order (2, 2, 3, 4 floats;
//   colours 4 bytes r, g, b, a), bounds (6 floats: min, max), u32 sub-mesh count, then per
//   sub-mesh u32 index count and u32 indices.
// fromBytes throws std::runtime_error for bytes of another shape. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/Asset.h"
#include "engine/Collider.h"
#include "engine/Component.h"
#include "engine/Math.h"

namespace engine {

struct Color32 {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    constexpr bool operator==(const Color32&) const = default;
};

enum class IndexFormat { UInt16, UInt32 };

class Mesh final : public Asset {
public:
    Mesh() = default;
    Mesh(const Mesh& other) = default;

    int vertexCount() const { return static_cast<int>(mVertices.size()); }
    const std::vector<Vector3>& vertices() const { return mVertices; }
    void setVertices(std::vector<Vector3> v);
    const std::vector<Vector2>& uv() const { return mUv; }
    void setUv(std::vector<Vector2> v);
    const std::vector<Vector2>& uv2() const { return mUv2; }
    void setUv2(std::vector<Vector2> v);
    const std::vector<Vector3>& normals() const { return mNormals; }
    void setNormals(std::vector<Vector3> v);
    const std::vector<Vector4>& tangents() const { return mTangents; }
    void setTangents(std::vector<Vector4> v);
    const std::vector<Color32>& colors32() const { return mColors; }
    void setColors32(std::vector<Color32> v);

    int subMeshCount() const { return static_cast<int>(mSubMeshes.size()); }
    // Throws std::invalid_argument for a negative count.
    void setSubMeshCount(int n);
    // Throws std::out_of_range for a sub-mesh that does not exist.
    const std::vector<std::int32_t>& triangles(int subMesh) const;
    void setTriangles(std::vector<std::int32_t> triangles, int subMesh, bool calculateBounds = true);
    // Every sub-mesh's list, in sub-mesh order.
    std::vector<std::int32_t> triangles() const;
    std::size_t indexCount() const;

    IndexFormat indexFormat() const { return mIndexFormat; }
    void setIndexFormat(IndexFormat f);

    const Bounds& bounds() const { return mBounds; }
    void setBounds(const Bounds& b) { mBounds = b; }
    // The box of every position; an empty mesh gives a zero box.
    void recalculateBounds();

    // Empties every channel and sub-mesh list (one empty sub-mesh stays, as a new mesh has)
    // and the bounds; the name and the index format stay.
    void clear();

    std::vector<std::uint8_t> toBytes() const;
    static std::shared_ptr<Mesh> fromBytes(const std::vector<std::uint8_t>& bytes);

    void release() override;

private:
    template <class T>
    void setChannel(std::vector<T>& channel, std::vector<T> v, const char* what);

    std::vector<Vector3> mVertices;
    std::vector<Vector2> mUv;
    std::vector<Vector2> mUv2;
    std::vector<Vector3> mNormals;
    std::vector<Vector4> mTangents;
    std::vector<Color32> mColors;
    std::vector<std::vector<std::int32_t>> mSubMeshes{1};
    IndexFormat mIndexFormat = IndexFormat::UInt16;
    Bounds mBounds;
};

template <class T>
struct AssetTypeOf;
template <>
struct AssetTypeOf<Mesh> {
    static constexpr AssetType value = AssetType::Mesh;
};

// The mesh of a scene object. sharedMesh may be held by other filters too; mesh() gives
// this filter a copy of its own the first time it is asked (the copy is named
// "<name> Instance") and from then on the same copy. Template field (optional): "mesh":
// {"asset": path}.
class MeshFilter final : public ComponentOf<MeshFilter> {
public:
    MeshFilter() = default;
    // A copy shares the original's current mesh; it makes its own copy when asked.
    MeshFilter(const MeshFilter& other) : ComponentOf(other), mMesh(other.mMesh) {}

    const std::shared_ptr<Mesh>& sharedMesh() const { return mMesh; }
    void setSharedMesh(std::shared_ptr<Mesh> m) {
        mMesh = std::move(m);
        mOwned = false;
    }
    // This filter's own mesh; null while there is no mesh at all.
    std::shared_ptr<Mesh> mesh();
    // Makes `m` this filter's own mesh (mesh() then returns it without copying).
    void setMesh(std::shared_ptr<Mesh> m) {
        mMesh = std::move(m);
        mOwned = mMesh != nullptr;
    }

    void readFields(const nlohmann::json& fields, TemplateReader& reader) override;

private:
    std::shared_ptr<Mesh> mMesh;
    bool mOwned = false;
};

}  // namespace engine
