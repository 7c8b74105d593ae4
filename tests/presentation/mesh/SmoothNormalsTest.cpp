/*
 * Tests the smoothing component and its mesh copy directly from C++. The copy is checked channel
 * by channel on a bare mesh, while the component is run on a small object tree: it swaps each
 * filter's mesh for a smoothed copy on waking, smooths that copy again in a later frame when the
 * angle has changed, and hands the sources back once destroyed. Frames are stepped by hand, so a
 * test decides when the component gets to notice a change. Byte snapshots of the sources show that
 * only the copies are altered.
 */
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/Transform.h"
#include "engine/mesh/Mesh.h"
#include "presentation/mesh/SmoothNormals.h"
#include "tests/engine/EngineFixture.h"

namespace {

using engine::Mesh;
using engine::MeshFilter;
using engine::Vector2;
using engine::Vector3;
using NR::SmoothNormals;

// A tent: two triangles sharing the ridge, bent by 90 degrees, with every channel filled.
std::shared_ptr<Mesh> tent(const std::string& name) {
    auto m = std::make_shared<Mesh>();
    m->setName(name);
    m->setVertices({{-1, 0, 0}, {0, 1, 0}, {0, 1, 1}, {1, 0, 0}});
    m->setUv({{0, 0}, {0.5f, 1}, {0.5f, 0}, {1, 0}});
    m->setUv2({{1, 1}, {2, 2}, {3, 3}, {4, 4}});
    m->setNormals(std::vector<Vector3>(4, {0, 0, -1}));
    m->setTangents(std::vector<engine::Vector4>(4, {1, 0, 0, 1}));
    m->setColors32({{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}});
    // Each face has its own sub-mesh, so joining the normals along the ridge, vertices 1 and 2,
    // has to work across sub-meshes.
    m->setSubMeshCount(2);
    m->setTriangles({0, 1, 2}, 0);
    m->setTriangles({3, 2, 1}, 1);
    return m;
}

class SmoothNormalsTest : public enginetest::EngineTest {
protected:
    void frame() { eng.step(1.0 / 60); }
};

TEST_F(SmoothNormalsTest, CopyMeshCopiesEveryChannelAndNamesAMissingArgument) {
    auto src = tent("src");
    Mesh dst;
    dst.setIndexFormat(engine::IndexFormat::UInt32);
    // Starts with more vertices than the source's four, so the comparison below shows that old
    // data is replaced and not kept or appended to.
    dst.setVertices(std::vector<Vector3>(9));
    SmoothNormals::CopyMesh(src.get(), &dst);
    EXPECT_EQ(dst.name(), "src");
    EXPECT_EQ(dst.vertices(), src->vertices());
    EXPECT_EQ(dst.subMeshCount(), 2);
    EXPECT_EQ(dst.triangles(0), src->triangles(0));
    EXPECT_EQ(dst.triangles(1), src->triangles(1));
    EXPECT_EQ(dst.uv(), src->uv());
    EXPECT_EQ(dst.uv2(), src->uv2());
    EXPECT_EQ(dst.normals(), src->normals());
    EXPECT_EQ(dst.tangents(), src->tangents());
    EXPECT_EQ(dst.colors32(), src->colors32());
    // The index format is the exception: the source still has the default 16-bit one, and the
    // destination keeps its own.
    EXPECT_EQ(dst.indexFormat(), engine::IndexFormat::UInt32);
    struct Row {
        const Mesh* s;
        Mesh* d;
        const char* name;
    };
    // Each row leaves out one argument, and the message must name that one.
    for (const Row& r : {Row{nullptr, &dst, "source"}, Row{src.get(), nullptr, "destination"}}) {
        try {
            SmoothNormals::CopyMesh(r.s, r.d);
            ADD_FAILURE() << r.name;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(r.name), std::string::npos) << e.what();
        }
    }
}

TEST_F(SmoothNormalsTest, SmoothsCopiesResmoothsOnAngleChangesAndGivesTheSourcesBack) {
    auto shared = tent("shared");
    auto own = tent("own");
    const auto sharedBytes = shared->toBytes();
    const auto ownBytes = own->toBytes();

    auto root = eng.createObject("model");
    // The object stays inactive until the angle is set. On an active object the component would
    // wake inside addComponent and smooth with its initial angle of 0.
    root->setActive(false);
    root->addComponent<MeshFilter>().setSharedMesh(shared);
    auto child = eng.createObject("part");
    child->transform().setParent(&root->transform());
    child->addComponent<MeshFilter>().setSharedMesh(own);
    auto empty = eng.createObject("nothing");
    empty->transform().setParent(&root->transform());
    empty->addComponent<MeshFilter>();  // no mesh: left alone
    auto& smooth = root->addComponent<SmoothNormals>();
    smooth.angle = 100;
    root->setActive(true);  // wakes

    auto filters = smooth.filters();
    // Two and not three, because the filter without a mesh is not listed.
    ASSERT_EQ(filters.size(), 2u);
    for (MeshFilter* f : filters) {
        ASSERT_NE(f->sharedMesh(), nullptr);
        EXPECT_NE(f->sharedMesh(), shared);
        EXPECT_NE(f->sharedMesh(), own);
        EXPECT_EQ(f->sharedMesh()->indexFormat(), engine::IndexFormat::UInt32);
        EXPECT_EQ(f->sharedMesh()->vertexCount(), 6);
    }
    EXPECT_EQ(filters[0]->sharedMesh()->name(), "shared");
    EXPECT_EQ(empty->getComponent<MeshFilter>()->sharedMesh(), nullptr);
    // The faces (1, -1, 0) and (-1, -1, 0) over root 2 meet at 90 degrees; 100 joins them
    // at the ridge.
    auto copy = filters[0]->sharedMesh();
    // Vertex 1 of the copy is the second corner of the first triangle, the ridge point (0, 1, 0).
    // The x parts of the two face normals cancel there, which leaves (0, -1, 0).
    const Vector3 ridge = copy->normals()[1];
    EXPECT_NEAR(ridge.x, 0, 1e-6);
    EXPECT_NEAR(ridge.y, -1, 1e-6);

    // A change below the approximate-equality margin does not smooth again; a real one
    // does. Spoilt normals show which happened.
    frame();  // the first frame smooths again (100 differs from the initial 0)
    // A component of 9 cannot come out of the solver, whose normals have length 1 or 0, so finding
    // it later proves that no smoothing took place.
    auto spoil = [&] { copy->setNormals(std::vector<Vector3>(6, {9, 9, 9})); };
    spoil();
    frame();
    EXPECT_EQ(copy->normals()[0], (Vector3{9, 9, 9}));
    // Near 100 a float moves in steps of about 0.0000076, so this is a different value from 100
    // and an exact comparison would smooth again.
    smooth.angle = 100.00001f;  // within a millionth of 100
    frame();
    EXPECT_EQ(copy->normals()[0], (Vector3{9, 9, 9}));
    smooth.angle = 60;
    frame();
    EXPECT_NE(copy->normals()[0], (Vector3{9, 9, 9}));
    // 60 degrees keeps the 90-degree ridge hard: each corner has its own face normal.
    EXPECT_NEAR(copy->normals()[1].x, std::sqrt(0.5f), 1e-5);

    eng.destroy(smooth);
    frame();
    // Each filter must get back its own source, which is why the two meshes are separate objects.
    EXPECT_EQ(root->getComponent<MeshFilter>()->sharedMesh(), shared);
    EXPECT_EQ(child->getComponent<MeshFilter>()->sharedMesh(), own);
    EXPECT_TRUE(copy->isDestroyed());
    EXPECT_EQ(shared->toBytes(), sharedBytes);
    EXPECT_EQ(own->toBytes(), ownBytes);
}

TEST_F(SmoothNormalsTest, AMeshWithoutUvsIsRefusedWithItsNameAndLeftAlone) {
    auto obj = eng.createObject("bad");
    auto m = std::make_shared<Mesh>();
    m->setName("no-uv");
    m->setVertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    m->setTriangles({0, 1, 2}, 0);
    obj->addComponent<MeshFilter>().setSharedMesh(m);
    obj->addComponent<SmoothNormals>();  // wakes: the solver refuses the mesh, logged
    // The solver's exception does not reach the test: it ends up in the log, with the mesh name to
    // tell which mesh was refused.
    EXPECT_TRUE(log.contains(engine::LogType::Exception, "no-uv"));
    EXPECT_EQ(m->vertexCount(), 3);  // the source is untouched
}

}  // namespace
