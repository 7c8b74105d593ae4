#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/mesh/Mesh.h"
#include "presentation/mesh/NormalSolver.h"

namespace {

using engine::Mesh;
using engine::Vector2;
using engine::Vector3;
using engine::Vector4;
using NR::NormalSolver;
using Key = NR::NormalSolver::VertexKey;

void expectNear(Vector3 got, Vector3 want, const std::string& what, float tol = 1e-5f) {
    EXPECT_NEAR(got.x, want.x, tol) << what;
    EXPECT_NEAR(got.y, want.y, tol) << what;
    EXPECT_NEAR(got.z, want.z, tol) << what;
}

std::shared_ptr<Mesh> makeMesh(std::vector<Vector3> pos, std::vector<std::vector<std::int32_t>> lists,
                               const std::string& name = "m") {
    auto m = std::make_shared<Mesh>();
    m->setName(name);
    m->setIndexFormat(engine::IndexFormat::UInt32);
    std::vector<Vector2> uv;
    for (auto& p : pos) uv.push_back({p.x + p.z, p.y + p.z});
    m->setVertices(std::move(pos));
    m->setUv(std::move(uv));
    m->setSubMeshCount(static_cast<int>(lists.size()));
    for (std::size_t s = 0; s < lists.size(); ++s) m->setTriangles(lists[s], static_cast<int>(s));
    return m;
}

// Unit cube, corner index x + 2y + 4z. Each face is a quad (a, b, c, d) split into (a, b, c)
// and (a, c, d), wound so the face normal points outward. Corner 0 is the split corner of
// the -x and -y faces (two triangles each) and lies on one triangle of the -z face; corner
// 7 is the split corner of all three of its faces.
std::shared_ptr<Mesh> cube() {
    std::vector<Vector3> pos;
    for (int i = 0; i < 8; ++i) pos.push_back({float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)});
    const int quads[6][4] = {{0, 4, 6, 2}, {0, 1, 5, 4}, {2, 3, 1, 0}, {1, 3, 7, 5}, {2, 6, 7, 3}, {4, 5, 7, 6}};
    std::vector<std::int32_t> tris;
    for (auto& q : quads) tris.insert(tris.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
    return makeMesh(std::move(pos), {tris}, "cube");
}

const Vector3 kCubeFace[6] = {{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

TEST(VertexKeyTest, SnapsToTheGridWithTiesToEvenAndHashesFnv) {
    // Coordinates whose single-precision product with the tolerance is exactly the tie.
    auto exactly = [](float want) {
        float c = want / 100000.0f;
        for (int i = 0; i < 64 && c * 100000.0f != want; ++i) c = std::nextafter(c, c * 100000.0f < want ? 1.0f : -1.0f);
        EXPECT_EQ(c * 100000.0f, want);
        return c;
    };
    struct Row {
        float c;
        std::int64_t key;
    };
    const Row rows[] = {{exactly(2.5f), 2},     {exactly(3.5f), 4},    {exactly(-2.5f), -2},
                        {0.000001f, 0},         {0.000004f, 0},        {0.000006f, 1},
                        {1.0f, 100000},         {-0.3f, -30000},       {0.0f, 0}};
    for (const Row& r : rows) {
        Key k(Vector3{r.c, -r.c, 0.5f});
        EXPECT_EQ(k._x, r.key) << r.c;
        EXPECT_EQ(k._y, -r.key) << r.c;
        EXPECT_EQ(k._z, 50000);
    }
    // Welding is a grid snap, not a distance: 0.000004 and 0.000006 are closer than
    // 0.000001 and 0.000004 but fall in different cells.
    EXPECT_TRUE(Key(Vector3{0.000001f, 0, 0}) == Key(Vector3{0.000004f, 0, 0}));
    EXPECT_FALSE(Key(Vector3{0.000004f, 0, 0}) == Key(Vector3{0.000006f, 0, 0}));

    Key k;
    k._x = 1;
    k._y = -2;
    k._z = 3;
    EXPECT_EQ(k.GetHashCode(), -1361627510);  // FNV over the three 64-bit values, halves folded
    EXPECT_EQ(Key().GetHashCode(), -1333795724);
}

TEST(NormalSolverTest, CubeKeepsHardCornersAtSmallAnglesAndAveragesByTriangleAt180) {
    for (float angle : {0.0f, 30.0f}) {
        auto m = cube();
        NormalSolver::RecalculateNormals(*m, angle);
        ASSERT_EQ(m->vertexCount(), 36);
        ASSERT_EQ(m->normals().size(), 36u);
        for (int v = 0; v < 36; ++v)
            expectNear(m->normals()[static_cast<std::size_t>(v)], kCubeFace[v / 6],
                       "angle " + std::to_string(angle) + " vertex " + std::to_string(v));
    }
    for (float angle : {91.0f, 180.0f}) {
        auto m = cube();
        NormalSolver::RecalculateNormals(*m, angle);
        // Corner 0: -x and -y count twice, -z once: (-2, -2, -1) / 3. Corner 7: (1, 1, 1) / sqrt 3.
        const float r3 = 1.0f / std::sqrt(3.0f);
        int seen0 = 0, seen7 = 0;
        for (int v = 0; v < 36; ++v) {
            const Vector3 p = m->vertices()[static_cast<std::size_t>(v)];
            const Vector3 n = m->normals()[static_cast<std::size_t>(v)];
            if (p == Vector3{0, 0, 0}) {
                expectNear(n, {-2.0f / 3, -2.0f / 3, -1.0f / 3}, "corner 0");
                ++seen0;
            } else if (p == Vector3{1, 1, 1}) {
                expectNear(n, {r3, r3, r3}, "corner 7");
                ++seen7;
            }
        }
        EXPECT_EQ(seen0, 5);  // corners of triangles at that position
        EXPECT_EQ(seen7, 6);
    }
}

TEST(NormalSolverTest, TwoQuadsAtThirtyDegreesJoinOnlyAboveTheirAngle) {
    const float c = std::cos(30 * engine::kDeg2Rad), s = std::sin(30 * engine::kDeg2Rad);
    // Quad A in the plane y = 0 (normal +y); quad B rises from the shared edge x = 0 by 30
    // degrees (normal (-s, c, 0)). At (0,0,0) A has one triangle and B two; at (0,0,1) A
    // has two and B one.
    std::vector<Vector3> pos = {{-1, 0, 0}, {0, 0, 0}, {0, 0, 1}, {-1, 0, 1},
                                {0, 0, 0},  {c, s, 0}, {c, s, 1}, {0, 0, 1}};
    std::vector<std::int32_t> a = {0, 3, 2, 0, 2, 1}, b = {4, 7, 6, 4, 6, 5};
    const Vector3 nA{0, 1, 0}, nB{-0.5f, 0.8660254f, 0};
    const Vector3 at0{-0.3437238f, 0.9390708f, 0};  // (nA + 2 nB) normalised
    const Vector3 at1{-0.1718619f, 0.9851210f, 0};  // (2 nA + nB) normalised
    for (float angle : {29.0f, 31.0f}) {
        auto m = makeMesh(pos, {a, b}, "hinge");  // also welds across the two sub-meshes
        NormalSolver::RecalculateNormals(*m, angle);
        ASSERT_EQ(m->vertexCount(), 12);
        for (int v = 0; v < 12; ++v) {
            const Vector3 p = m->vertices()[static_cast<std::size_t>(v)];
            const Vector3 own = v < 6 ? nA : nB;
            Vector3 want = own;
            if (angle > 30 && p == Vector3{0, 0, 0}) want = at0;
            if (angle > 30 && p == Vector3{0, 0, 1}) want = at1;
            expectNear(m->normals()[static_cast<std::size_t>(v)], want,
                       "angle " + std::to_string(angle) + " vertex " + std::to_string(v));
        }
    }
}

TEST(NormalSolverTest, ZeroAreaTriangleGivesZeroNormalsAndDoesNotBendItsNeighbour) {
    // T1 faces +y; T2 is degenerate (collinear) and shares the origin with T1.
    std::vector<Vector3> pos = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 0, 0}, {1, 1, 1}, {2, 2, 2}};
    for (float angle : {0.0f, 180.0f}) {
        auto m = makeMesh(pos, {{0, 1, 2, 3, 4, 5}}, "flat");
        NormalSolver::RecalculateNormals(*m, angle);
        const auto& n = m->normals();
        for (int v = 0; v < 3; ++v) expectNear(n[static_cast<std::size_t>(v)], {0, 1, 0}, "T1");
        // At 180 the degenerate corner at the origin takes T1's normal; at 0 it stays zero.
        expectNear(n[3], angle > 90 ? Vector3{0, 1, 0} : Vector3{0, 0, 0}, "T2 at the origin");
        expectNear(n[4], {0, 0, 0}, "T2");
        expectNear(n[5], {0, 0, 0}, "T2");
    }
}

TEST(NormalSolverTest, UnweldingNumbersCornersInSubMeshOrderAndDropsOtherChannels) {
    auto m = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {3, 2, 1, 0, 2, 1}}, "two");
    m->setUv2(std::vector<Vector2>(4, {9, 9}));
    m->setNormals(std::vector<Vector3>(4, {0, 0, 1}));
    m->setColors32(std::vector<engine::Color32>(4, {1, 2, 3, 4}));
    m->setBounds({{-5, -5, -5}, {5, 5, 5}});
    NormalSolver::UnweldVertices(*m);
    const std::vector<int> from = {0, 1, 2, 3, 2, 1, 0, 2, 1};
    ASSERT_EQ(m->vertexCount(), 9);
    for (std::size_t i = 0; i < from.size(); ++i) {
        const Vector3 p{float(from[i] & 1), float(from[i] >> 1), 0};
        EXPECT_EQ(m->vertices()[i], p) << i;
        EXPECT_EQ(m->uv()[i], (Vector2{p.x, p.y})) << i;
    }
    EXPECT_EQ(m->triangles(0), (std::vector<std::int32_t>{0, 1, 2}));
    EXPECT_EQ(m->triangles(1), (std::vector<std::int32_t>{3, 4, 5, 6, 7, 8}));
    EXPECT_TRUE(m->uv2().empty());
    EXPECT_TRUE(m->normals().empty());
    EXPECT_TRUE(m->colors32().empty());
    EXPECT_EQ(m->tangents().size(), 9u);
    EXPECT_EQ(m->bounds().max.x, 5);  // the triangle lists were set without new bounds
}

TEST(NormalSolverTest, TangentHandednessFollowsMirroredUvs) {
    struct Row {
        float u2;
        Vector4 want;
    };
    // Hand-computed: sdir = (+-1, 0, 0), tdir = (0, 0, 1), n = +y, cross(n, t) = -+z.
    const Row rows[] = {{1.0f, {1, 0, 0, -1}}, {-1.0f, {-1, 0, 0, 1}}};
    for (const Row& r : rows) {
        Mesh m;
        m.setVertices({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}});
        m.setUv({{0, 0}, {r.u2, 0}, {0, 1}});
        m.setNormals(std::vector<Vector3>(3, {0, 1, 0}));
        m.setTriangles({0, 1, 2}, 0);
        NormalSolver::RecalculateTangents(m);
        for (const Vector4& t : m.tangents()) EXPECT_EQ(t, r.want) << r.u2;
    }
    // Degenerate UVs (d = 0) and missing normals still give unit tangents perpendicular to
    // the face normal that stands in for the missing one.
    Mesh m;
    m.setVertices({{0, 0, 0}, {0, 0, 1}, {1, 0, 0}});
    m.setUv(std::vector<Vector2>(3, {0.5f, 0.5f}));
    m.setTriangles({0, 1, 2}, 0);
    NormalSolver::RecalculateTangents(m);
    for (const Vector4& t : m.tangents()) {
        EXPECT_NEAR(Vector3(t.x, t.y, t.z).magnitude(), 1.0f, 1e-6f);
        EXPECT_NEAR(t.y, 0.0f, 1e-6f);
        EXPECT_TRUE(t.w == 1 || t.w == -1);
    }
}

TEST(NormalSolverTest, RefusesMeshesItCannotReadAndLeavesThemAsTheyWere) {
    struct Row {
        const char* name;
        std::function<std::shared_ptr<Mesh>()> make;
        const char* text;
    };
    const Row rows[] = {
        {"no first UV",
         [] {
             auto m = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, "bare");
             m->setUv({});
             return m;
         },
         "no first UV"},
        {"16-bit past 65535 corners",
         [] {
             auto m = std::make_shared<Mesh>();
             m->setName("big");
             m->setVertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
             m->setUv(std::vector<Vector2>(3));
             std::vector<std::int32_t> t;
             for (int i = 0; i < 21846; ++i) t.insert(t.end(), {0, 1, 2});  // 65538 corners
             m->setTriangles(t, 0);
             return m;
         },
         "16-bit"},
        {"triangles past the vertices",
         [] {
             auto m = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{1, 2, 3}}, "shrunk");
             m->setVertices({{0, 0, 0}, {1, 0, 0}});  // the list now points past the end
             m->setUv(std::vector<Vector2>(2));
             return m;
         },
         "uses vertex"},
    };
    for (const Row& r : rows) {
        auto m = r.make();
        const auto before = m->toBytes();
        try {
            NormalSolver::RecalculateNormals(*m, 60);
            ADD_FAILURE() << r.name << ": accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find("\"" + m->name() + "\""), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(r.text), std::string::npos) << e.what();
        }
        EXPECT_EQ(m->toBytes(), before) << r.name;
    }
    // As many corners fit a 32-bit mesh (triangles apart, so the welding stays small).
    std::vector<Vector3> pos;
    std::vector<std::int32_t> t;
    for (int i = 0; i < 21846; ++i) {
        pos.insert(pos.end(), {{float(i), 0, 0}, {float(i), 1, 0}, {float(i), 0, 1}});
        t.insert(t.end(), {3 * i, 3 * i + 1, 3 * i + 2});
    }
    auto big = makeMesh(std::move(pos), {t}, "big32");
    NormalSolver::RecalculateNormals(*big, 60);
    EXPECT_EQ(big->vertexCount(), 65538);
    EXPECT_EQ(big->normals()[65537], (Vector3{1, 0, 0}));
}

}  // namespace
