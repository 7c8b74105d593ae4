// Scripts build meshes, smooth them through NR.NormalSolver and drive NR.SmoothNormals.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/script/JSManager.h"
#include "engine/GameObject.h"
#include "engine/Transform.h"
#include "engine/mesh/Mesh.h"
#include "presentation/PresentationTypes.h"
#include "presentation/mesh/NormalSolver.h"
#include "presentation/mesh/SmoothNormals.h"
#include "tests/engine/EngineFixture.h"

namespace {

using engine::Mesh;
using engine::Vector3;

// A unit cube of 12 triangles, 8 shared corners, built by the script.
const char* const kCube = R"JS(
  function cube(name) {
    const V = (x, y, z) => new engine.Vector3(x, y, z);
    const m = new engine.Mesh();
    m.name = name;
    m.vertices = [V(0,0,0), V(1,0,0), V(1,1,0), V(0,1,0), V(0,0,1), V(1,0,1), V(1,1,1), V(0,1,1)];
    m.uv = [0, 1, 2, 3, 4, 5, 6, 7].map(i => new engine.Vector2((i & 1) * 1, (i >> 1) * 0.5));
    m.setTriangles([0,2,1, 0,3,2,  4,5,6, 4,6,7,  0,1,5, 0,5,4,  3,7,6, 3,6,2,  0,4,7, 0,7,3,  1,2,6, 1,6,5], 0);
    return m;
  }
)JS";

// Gives each test its own script manager on top of the engine fixture. The presentation types are
// registered before that manager is built, and TearDown drops it while the base fixture is still
// alive.
class MeshScriptTest : public enginetest::EngineTest {
protected:
    void SetUp() override {
        Client::RegisterPresentationTypes();
        mJs = std::make_unique<GCore::JSManager>(nullptr, GCore::JSManager::Options{0});
    }
    void TearDown() override {
        mJs->Dispose();
        mJs.reset();
    }
    // The body is wrapped in a function together with cube(), so its const names are local and two
    // runs may reuse them. A value needed by a later run has to go on globalThis, as the smoother
    // does below. The array the body returns comes back as one vector element per entry.
    std::vector<script::Object> run(const std::string& body) {
        return mJs->DoString(std::string("(function () {") + kCube + body + "})");
    }
    // Turns a throw into a string the test can search. A statement that does not throw yields "no
    // error", which has no "c# exception:" in it and so fails the checks made on it.
    std::string error(const std::string& statement) {
        auto r = run("try { " + statement + "; return ['no error']; } catch (e) { return [String(e.message)]; }");
        return r.at(0).ToString();
    }
    // Uses the aliasing constructor of shared_ptr: the result points at the mesh but shares
    // ownership with the script reference's owner, so it stays valid after the script objects are
    // gone. The null check is an EXPECT because gtest's ASSERT macros cannot be used in a function
    // that returns a value.
    static std::shared_ptr<Mesh> meshOf(const script::Object& o) {
        const auto& ref = o.As<script::HostRef>();
        Mesh* m = ref.As<Mesh>();
        EXPECT_NE(m, nullptr);
        return std::shared_ptr<Mesh>(ref.owner, m);
    }
    std::unique_ptr<GCore::JSManager> mJs;
};

void expectNear(Vector3 a, Vector3 b, const std::string& what) {
    EXPECT_NEAR(a.x, b.x, 1e-5f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-5f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-5f) << what;
}

TEST_F(MeshScriptTest, SmoothingFromAScriptGivesTheSolversNormalsAndTangents) {
    struct Case {
        float angle;
        Vector3 atOrigin;  // the normal of every corner at (0, 0, 0)
    };
    const float r3 = 1.0f / std::sqrt(3.0f);
    // With this cube the three faces at the origin add up to (-2, -2, -2), which normalises to
    // -0.577 on each axis. The atOrigin value of the 30 degree row is not read, since that
    // comparison runs only above 90 degrees.
    const Case cases[] = {
        {30, {0, 0, 0}},          // hard: each corner keeps its face (checked below)
        {180, {-r3, -r3, -r3}},   // -x, -y and -z each have both their triangles there
    };
    for (const Case& c : cases) {
        const std::string angle = std::to_string(c.angle);
        // CopyMesh leaves the destination's index format alone, so the UInt32 set before the copy
        // is still there when the solver runs. The angle is pasted in as decimal text such as
        // "30.000000", which reads back exactly.
        auto r = run("const src = cube('box'); const m = new engine.Mesh(); m.indexFormat = engine.IndexFormat.UInt32;"
                     "NR.SmoothNormals.CopyMesh(src, m);"
                     "NR.NormalSolver.RecalculateNormals(m, " + angle + ");"
                     "const n = m.normals; return [src, m, m.vertexCount, n.Count, m.tangents.Count, m.name,"
                     " m.triangles(0).Count, src.normals.Count];");
        ASSERT_EQ(r.size(), 8u);
        auto source = meshOf(r[0]);
        auto smoothed = meshOf(r[1]);
        // Smoothing gives every triangle corner its own vertex: 12 triangles times 3 corners make
        // 36, where the source has 8 shared ones.
        EXPECT_EQ(r[2].As<double>(), 36);
        EXPECT_EQ(r[3].As<double>(), 36);
        EXPECT_EQ(r[4].As<double>(), 36);
        EXPECT_EQ(r[5].ToString(), "box");
        EXPECT_EQ(r[6].As<double>(), 36);
        EXPECT_EQ(r[7].As<double>(), 0) << "the source is left as it was";

        // The same source smoothed by the host gives the same bits.
        Mesh host = *source;
        // The host mesh is a separate copy of the source, given the same index format as the
        // script's mesh so that both solver runs start alike.
        host.setIndexFormat(engine::IndexFormat::UInt32);
        NR::NormalSolver::RecalculateNormals(host, c.angle);
        // Compared exactly, without a tolerance: the angle and the mesh must come through the
        // script unchanged for the results to match.
        EXPECT_EQ(smoothed->normals(), host.normals()) << "angle " << angle;
        EXPECT_EQ(smoothed->tangents(), host.tangents()) << "angle " << angle;
        EXPECT_EQ(smoothed->vertices(), host.vertices()) << "angle " << angle;

        for (int v = 0; v < 36; ++v) {
            const auto i = static_cast<std::size_t>(v);
            const Vector3 n = smoothed->normals()[i];
            // Exact comparison of positions works here because the cube's coordinates are all 0 or
            // 1.
            if (c.angle > 90 && smoothed->vertices()[i] == Vector3{0, 0, 0}) expectNear(n, c.atOrigin, "origin");
            // At 30 degrees every normal is an axis: one component of length 1.
            if (c.angle < 90) {
                // For a unit vector the absolute components add up to 1 only when it lies on an
                // axis. An averaged corner such as (-0.577, -0.577, -0.577) would give about 1.73.
                EXPECT_NEAR(std::fabs(n.x) + std::fabs(n.y) + std::fabs(n.z), 1.0f, 1e-6f) << "vertex " << v;
            }
        }
    }
}

TEST_F(MeshScriptTest, SolverKeysEntriesAndErrorsAsScriptsSeeThem) {
    struct Case {
        const char* expression;
        std::string expected;
    };
    // Key fields are the coordinate times 100000, rounded to a whole number: 0.000006 gives 0.6
    // and so 1, while 0.000001 and 0.000004 give 0.1 and 0.4 and share cell 0. That is why a
    // equals b but b does not equal c. In the unwelding row, new vertex 1 is the second corner of
    // the first triangle (0, 2, 1), which is cube corner 2 at (1, 1, 0), hence the final 1; the
    // normals count is 0 because unwelding leaves none.
    const Case cases[] = {
        {"const k = new NR.NormalSolver.VertexKey(new engine.Vector3(1, -0.3, 0.000006));"
         "return [k._x + ',' + k._y + ',' + k._z];",
         "100000,-30000,1"},
        {"const k = new NR.NormalSolver.VertexKey(); k._x = 1n; k._y = -2n; k._z = 3n; return [k.GetHashCode()];", "-1361627510"},
        {"return [new NR.NormalSolver.VertexKey().GetHashCode()];", "-1333795724"},
        {"const a = new NR.NormalSolver.VertexKey(new engine.Vector3(0.000001, 0, 0));"
         "const b = new NR.NormalSolver.VertexKey(new engine.Vector3(0.000004, 0, 0));"
         "const c = new NR.NormalSolver.VertexKey(new engine.Vector3(0.000006, 0, 0));"
         "return [a.Equals(b) + ',' + b.Equals(c) + ',' + a.Equals(5)];",
         "true,false,false"},
        {"const K = NR.NormalSolver.VertexKey; return [K.Tolerance + ',' + K.FNV32Init + ',' + K.FNV32Prime];",
         "100000,2166136261,16777619"},
        {"const e = new NR.NormalSolver.VertexEntry(1, 2, 3); e.VertexIndex = 9;"
         "return [e.MeshIndex + ',' + e.TriangleIndex + ',' + e.VertexIndex];",
         "1,2,9"},
        // Unwelding: one vertex per corner in corner order; tangents come with it.
        {"const m = cube('u'); m.indexFormat = engine.IndexFormat.UInt32; NR.NormalSolver.UnweldVertices(m);"
         "const t = m.triangles(0); return [m.vertexCount + ',' + t.get_Item(0) + ',' + t.get_Item(35) + ','"
         " + m.tangents.Count + ',' + m.normals.Count + ',' + m.vertices.get_Item(1).x];",
         "36,0,35,36,0,1"},
        {"const m = cube('t'); NR.NormalSolver.RecalculateTangents(m); const t = m.tangents.get_Item(0);"
         "return [m.tangents.Count + ',' + Math.abs(t.w)];",
         "8,1"},
    };
    // Most rows join several values with commas, so one string comparison covers them all and
    // shows every value when it fails.
    for (const Case& c : cases) {
        auto r = run(c.expression);
        ASSERT_FALSE(r.empty()) << c.expression;
        EXPECT_EQ(r[0].ToString(), c.expected) << c.expression;
    }
    struct Failure {
        const char* statement;
        const char* needle;
    };
    // The solver's error has to carry the mesh name, here "nouv". The last row fails in
    // setTriangles itself, because indices 1 and 2 have no vertex, and only the prefix is looked
    // for.
    const Failure failures[] = {
        {"NR.SmoothNormals.CopyMesh(null, new engine.Mesh())", "source"},
        {"NR.SmoothNormals.CopyMesh(cube('c'), null)", "destination"},
        {"const m = cube('nouv'); m.uv = []; NR.NormalSolver.RecalculateNormals(m, 30)", "nouv"},
        {"const m = new engine.Mesh(); m.vertices = [new engine.Vector3(1, 2, 3)]; m.setTriangles([0, 1, 2], 0)", "c# exception:"},
    };
    for (const Failure& f : failures) {
        const std::string e = error(f.statement);
        // A host exception reaches the script as an Error whose message contains this prefix.
        EXPECT_NE(e.find("c# exception:"), std::string::npos) << f.statement << ": " << e;
        EXPECT_NE(e.find(f.needle), std::string::npos) << f.statement << ": " << e;
    }
}

TEST_F(MeshScriptTest, SmoothNormalsAddedByAScriptSmoothsCopiesAndRestoresOnDestroy) {
    auto source = std::make_shared<Mesh>();
    source->setName("ridge");
    source->setVertices({{-1, 0, 0}, {0, 1, 0}, {0, 1, 1}, {1, 0, 0}});
    source->setUv({{0, 0}, {0.5f, 1}, {0.5f, 0}, {1, 0}});
    source->setNormals(std::vector<Vector3>(4, {0, 0, -1}));
    source->setTriangles({0, 1, 2, 3, 2, 1}, 0);
    // A byte snapshot of the whole source, compared again after smoothing and after the component
    // is destroyed.
    const auto before = source->toBytes();
    auto model = eng.createObject("model");
    auto part = eng.createObject("part");
    // The filter sits on a child while the component goes on the parent, so the test also covers
    // the search through descendants.
    part->transform().setParent(&model->transform());
    auto& filter = part->addComponent<engine::MeshFilter>();
    filter.setSharedMesh(source);

    // The component smooths as soon as it is added, so the same script can already read the copy
    // through the filter without a frame in between.
    auto r = run("const go = engine.GameObject.find('model'); const s = go.addComponent(NR.SmoothNormals);"
                 "globalThis.smoother = s; const f = s.filters(); const mesh = f.get_Item(0).sharedMesh;"
                 "return [s.angle, f.Count, mesh.vertexCount, mesh.indexFormat === engine.IndexFormat.UInt32,"
                 " mesh.name, mesh.normals.get_Item(1).z];");
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(r[0].As<double>(), 0);
    EXPECT_EQ(r[1].As<double>(), 1);
    EXPECT_EQ(r[2].As<double>(), 6) << "the copy is unwelded";
    EXPECT_TRUE(r[3].As<bool>());
    EXPECT_EQ(r[4].ToString(), "ridge");
    ASSERT_NE(filter.sharedMesh(), source);
    const auto copy = filter.sharedMesh();
    // The two faces bend by 90 degrees: at 0 every corner keeps its own face normal.
    const Vector3 left = copy->normals()[1];
    // The first triangle has edges (1, 1, 0) and (1, 1, 1) from its first corner, and their cross
    // product is (1, -1, 0).
    expectNear(left, Vector3{1, -1, 0}.normalized(), "first face at 0 degrees");
    // The source normals all have z = -1, so a 0 here shows that the copy's normals were computed
    // anew.
    EXPECT_EQ(r[5].As<double>(), 0);

    // A new angle from the script smooths again on the next frame: the ridge corners average.
    run("smoother.angle = 120; return [];");
    // Setting the angle only stores it; the component acts on it during the step. The copy is
    // smoothed in place, so the filter keeps the same mesh object.
    eng.step(1.0 / 60);
    EXPECT_EQ(filter.sharedMesh(), copy);
    // The face normals (1, -1, 0) and (-1, -1, 0) cancel in x, leaving -y.
    expectNear(copy->normals()[1], {0, -1, 0}, "ridge corner at 120 degrees");
    EXPECT_EQ(source->toBytes(), before) << "the source mesh is never modified";

    run("engine.Object.destroy(smoother); return [];");
    eng.step(1.0 / 60);
    EXPECT_EQ(filter.sharedMesh(), source);
    EXPECT_EQ(source->toBytes(), before);
    // The shared pointer held by the test keeps the copy readable after the component has let go
    // of it, so its destroyed state can be checked.
    EXPECT_TRUE(copy->isDestroyed());
}

}  // namespace
