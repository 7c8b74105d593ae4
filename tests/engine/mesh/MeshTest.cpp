/*
 * Checks Mesh in three roles: as a container whose channels and triangle lists are validated
 * against the vertex count, in its byte form, and as a bundle asset that MeshFilter shares or
 * copies. filled() supplies a four-vertex mesh with every channel tested here set, and
 * expectSame() compares two meshes part by part after a round trip. Vector3::OrthoNormalize is
 * covered by a table that includes its degenerate inputs.
 */
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/AssetBundle.h"
#include "engine/BundleFormat.h"
#include "engine/GameObject.h"
#include "engine/Math.h"
#include "engine/mesh/Mesh.h"
#include "tests/engine/EngineFixture.h"

namespace {

using engine::Mesh;
using engine::Vector2;
using engine::Vector3;
using engine::Vector4;

// Order matters: vertices come first because channel lengths are checked against their count, and
// the submesh count comes before the lists because setTriangles() rejects an index beyond it. The
// last vertex has z = -2, so the bounds have depth.
std::shared_ptr<Mesh> filled() {
    auto m = std::make_shared<Mesh>();
    m->setName("quad");
    m->setVertices({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, -2}});
    m->setUv({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    m->setUv2({{0, 0.5f}, {1, 0.5f}, {1, 1.5f}, {0, 1.5f}});
    m->setNormals(std::vector<Vector3>(4, {0, 0, -1}));
    m->setTangents(std::vector<Vector4>(4, {1, 0, 0, -1}));
    m->setColors32({{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 0}, {1, 2, 3, 4}});
    m->setSubMeshCount(2);
    m->setTriangles({0, 1, 2}, 0);
    m->setTriangles({0, 2, 3}, 1);
    return m;
}

void expectSame(const Mesh& a, const Mesh& b) {
    EXPECT_EQ(a.name(), b.name());
    EXPECT_EQ(a.vertices(), b.vertices());
    EXPECT_EQ(a.uv(), b.uv());
    EXPECT_EQ(a.uv2(), b.uv2());
    EXPECT_EQ(a.normals(), b.normals());
    EXPECT_EQ(a.tangents(), b.tangents());
    EXPECT_EQ(a.colors32(), b.colors32());
    // ASSERT rather than EXPECT, because the loop below would otherwise ask b for submeshes it may
    // not have.
    ASSERT_EQ(a.subMeshCount(), b.subMeshCount());
    for (int s = 0; s < a.subMeshCount(); ++s) EXPECT_EQ(a.triangles(s), b.triangles(s));
    EXPECT_EQ(a.indexFormat(), b.indexFormat());
    EXPECT_EQ(a.bounds().min, b.bounds().min);
    EXPECT_EQ(a.bounds().max, b.bounds().max);
}

TEST(MeshTest, ChannelsFollowTheVertexCount) {
    auto m = filled();
    // These bounds were computed by the setTriangles() calls in filled(); setVertices() alone
    // leaves them as they are.
    EXPECT_EQ(m->bounds().min, (Vector3{0, 0, -2}));
    EXPECT_EQ(m->bounds().max, (Vector3{1, 1, 0}));
    // Same count: the other channels stay.
    m->setVertices({{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}});
    EXPECT_EQ(m->normals().size(), 4u);
    EXPECT_EQ(m->colors32().size(), 4u);
    EXPECT_EQ(m->bounds().min.z, -2);  // bounds only on request or with triangles
    // Another count: every other channel is emptied, the lists stay.
    m->setVertices(std::vector<Vector3>(6));
    EXPECT_TRUE(m->uv().empty() && m->uv2().empty() && m->normals().empty() && m->tangents().empty() &&
                m->colors32().empty());
    EXPECT_EQ(m->triangles(1), (std::vector<std::int32_t>{0, 2, 3}));
    EXPECT_THROW(m->setUv(std::vector<Vector2>(5)), std::invalid_argument);
    // An empty list is exempt from the length check and means that the channel is absent.
    EXPECT_NO_THROW(m->setUv({}));
    m->setNormals(std::vector<Vector3>(6, {0, 1, 0}));
    // Without a submesh index the lists are joined in submesh order.
    EXPECT_EQ(m->triangles(), (std::vector<std::int32_t>{0, 1, 2, 0, 2, 3}));
}

TEST(MeshTest, TriangleListsAreCheckedAndIndicesFitTheirFormat) {
    Mesh m;
    m.setName("m");
    // 16-bit indices end at 65535, so vertex 69999 can be reached only with UInt32. It is also the
    // one vertex away from the origin, which makes a recomputed bound visible.
    std::vector<Vector3> many(70000);
    many[69999] = {5, 5, 5};
    m.setVertices(many);
    EXPECT_THROW(m.setTriangles({0, 1}, 0), std::invalid_argument);
    EXPECT_THROW(m.setTriangles({0, 1, 70000}, 0), std::invalid_argument);
    EXPECT_THROW(m.setTriangles({0, 1, -1}, 0), std::invalid_argument);
    EXPECT_THROW(m.setTriangles({0, 1, 69999}, 0), std::invalid_argument);  // past 16 bits
    EXPECT_THROW(m.setTriangles({0, 1, 2}, 1), std::out_of_range);
    m.setIndexFormat(engine::IndexFormat::UInt32);
    m.setTriangles({0, 1, 69999}, 0, false);
    EXPECT_EQ(m.bounds().max, (Vector3{0, 0, 0}));  // not recomputed when told so
    m.setTriangles({0, 1, 69999}, 0);
    EXPECT_EQ(m.bounds().max, (Vector3{5, 5, 5}));
    // Refused because a list still holds 69999, above 65535; the failed call leaves the format as
    // it was.
    EXPECT_THROW(m.setIndexFormat(engine::IndexFormat::UInt16), std::invalid_argument);
    EXPECT_EQ(m.indexFormat(), engine::IndexFormat::UInt32);
    m.clear();
    EXPECT_EQ(m.vertexCount(), 0);
    EXPECT_EQ(m.subMeshCount(), 1);
    EXPECT_EQ(m.name(), "m");
}

TEST(MeshTest, BundleFormRoundTripsAndRefusesDamagedData) {
    auto m = filled();
    // Wider than the vertices, whose own box is (0, 0, -2) to (1, 1, 0), so bounds recomputed on
    // load would fail the comparison.
    m->setBounds({{-9, -9, -9}, {9, 9, 9}});  // stored as given, not recomputed on load
    auto back = Mesh::fromBytes(m->toBytes());
    expectSame(*m, *back);
    Mesh bare;
    // With no indices to hint at it, the format has to be stored in its own right.
    bare.setIndexFormat(engine::IndexFormat::UInt32);
    expectSame(bare, *Mesh::fromBytes(bare.toBytes()));

    auto bytes = m->toBytes();
    // The cuts leave nothing, a part of the first 8 bytes, everything before the vertex count (8 +
    // 4 + 4 + 4 = 20 with the name "quad"), and all but the last byte.
    for (std::size_t cut : {std::size_t(0), std::size_t(7), std::size_t(20), bytes.size() - 1}) {
        std::vector<std::uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_THROW(Mesh::fromBytes(part), std::runtime_error) << cut;
    }
    auto extra = bytes;
    extra.push_back(0);
    EXPECT_THROW(Mesh::fromBytes(extra), std::runtime_error);
    auto badIndex = bytes;
    badIndex[badIndex.size() - 4] = 200;  // the last index now points past the vertices
    EXPECT_THROW(Mesh::fromBytes(badIndex), std::runtime_error);
    auto huge = bytes;
    const std::size_t countAt = 8 + 4 + 4 + m->name().size();
    // Offset 3 is the top byte of the little-endian count, so 4 becomes 0x7f000004, over two
    // billion. Loading has to compare the count with the bytes at hand.
    huge[countAt + 3] = 0x7f;  // a vertex count far beyond the data
    EXPECT_THROW(Mesh::fromBytes(huge), std::runtime_error);
}

TEST(MeshTest, OrthoNormalizeIsDefinedForZeroAndParallelInputs) {
    struct Row {
        Vector3 n, t, wantN, wantT;
    };
    // In the first row n becomes (0, 1, 0); removing that direction from (3, 1, 0) leaves (3, 0,
    // 0), which normalises to (1, 0, 0).
    const Row rows[] = {
        {{0, 2, 0}, {3, 1, 0}, {0, 1, 0}, {1, 0, 0}},    // general: projected and normalised
        {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 0}},    // zero normal: forward
        {{0, 0, 5}, {0, 0, 2}, {0, 0, 1}, {0, 1, 0}},    // parallel: fixed perpendicular (n x right)
        {{1, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}},    // zero tangent: n x up
        {{0, 0, 0}, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}},    // both zero
    };
    for (const Row& r : rows) {
        // OrthoNormalize() writes its results into its arguments, so it gets copies and the row
        // keeps the expected values.
        Vector3 n = r.n, t = r.t;
        Vector3::OrthoNormalize(n, t);
        EXPECT_NEAR((n - r.wantN).magnitude(), 0, 1e-6) << n.x << " " << n.y << " " << n.z;
        EXPECT_NEAR((t - r.wantT).magnitude(), 0, 1e-6) << t.x << " " << t.y << " " << t.z;
        EXPECT_NEAR(Vector3::Dot(n, t), 0, 1e-6);
    }
}

class MeshBundleTest : public enginetest::EngineTest {};

TEST_F(MeshBundleTest, MeshesLoadFromBundlesAndFiltersCopyOnDemand) {
    auto m = filled();
    engine::BundleWriter w("models.assetpak");
    w.addMesh("assets/models/quad.mesh", *m);
    w.add("assets/models/again.mesh", engine::AssetType::Mesh, m->toBytes());
    // Mesh bytes are checked when they are added, so damaged data never gets as far as the
    // finished bundle.
    EXPECT_THROW(w.add("assets/models/bad.mesh", engine::AssetType::Mesh, {1, 2, 3}), std::runtime_error);
    w.addTemplate("assets/models/box.prefab", nlohmann::json::parse(R"({"name": "box", "components": [
        {"type": "MeshFilter", "fields": {"mesh": {"asset": "assets/models/quad.mesh"}}}]})"));
    EXPECT_EQ(engine::assetTypeFromName("mesh"), engine::AssetType::Mesh);
    auto b = engine::AssetBundle::loadFromMemory(w.finish());
    auto loaded = b->loadAsset<Mesh>("quad");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->name(), "quad");  // the asset's name
    EXPECT_EQ(loaded->assetPath(), "assets/models/quad.mesh");
    EXPECT_EQ(loaded->vertices(), m->vertices());
    EXPECT_EQ(loaded->triangles(1), m->triangles(1));

    auto box = b->loadAsset<engine::GameObject>("box");
    auto obj = eng.instantiate(*box);
    auto& f = *obj->getComponent<engine::MeshFilter>();
    EXPECT_EQ(f.sharedMesh(), loaded);  // the template's mesh is the bundle's asset
    // The first mesh() call copies the shared mesh and puts the copy in its place, so from here
    // both getters return the same private object.
    auto own = f.mesh();
    EXPECT_NE(own, loaded);
    EXPECT_EQ(own->name(), "quad Instance");
    EXPECT_EQ(f.mesh(), own);
    EXPECT_EQ(f.sharedMesh(), own);
    own->setNormals({});
    EXPECT_EQ(loaded->normals().size(), 4u);  // the asset itself is untouched
}

}  // namespace
