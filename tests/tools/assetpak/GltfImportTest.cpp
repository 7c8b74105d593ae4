/*
 * Feeds the glTF importer small documents that are built in memory. GltfBuilder gathers vertex and
 * index arrays into one buffer, embeds it as a base64 data URI and hands out accessor indices,
 * which the tests place in their mesh descriptions. The fixture writes each document to a scratch
 * folder for the importer to read. One test follows a model through packing and loading and
 * compares its channels; the other breaks one thing per document and checks the error. Accessors
 * must be added before doc is called, since doc copies the state of that moment.
 */
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/AssetBundle.h"
#include "engine/mesh/Mesh.h"
#include "tests/engine/EngineFixture.h"
#include "tools/assetpak/GltfImport.h"
#include "tools/assetpak/Packer.h"

namespace {

namespace fs = std::filesystem;
using engine::Color32;
using engine::Mesh;
using engine::Vector2;
using engine::Vector3;
using engine::Vector4;

// Joins three bytes into 24 bits and cuts them into four 6-bit indices into the alphabet. A short
// last group is filled with zero bits and padded with '='. The single byte 0x4D gives v =
// 0x4D0000, indices 19 and 16, and so "TQ==".
std::string base64(const std::vector<std::uint8_t>& in) {
    static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < in.size(); i += 3) {
        std::uint32_t v = std::uint32_t(in[i]) << 16;
        if (i + 1 < in.size()) v |= std::uint32_t(in[i + 1]) << 8;
        if (i + 2 < in.size()) v |= in[i + 2];
        out += k[(v >> 18) & 63];
        out += k[(v >> 12) & 63];
        // The conditional binds tighter than +=, so exactly one character is appended here, either
        // a digit or the padding.
        out += i + 1 < in.size() ? k[(v >> 6) & 63] : '=';
        out += i + 2 < in.size() ? k[v & 63] : '=';
    }
    return out;
}

// A glTF document with one buffer; each accessor gets a buffer view of its own.
class GltfBuilder {
public:
    // comps is the number of values per element and has to agree with type, as nothing compares
    // them. Nine floats with comps 3 make a count of 3. The code 5126 is glTF's FLOAT.
    int floats(const std::vector<float>& v, int comps, const char* type) {
        std::vector<std::uint8_t> b(v.size() * 4);
        // glTF buffers are little-endian, which is what this copy yields on a little-endian host.
        std::memcpy(b.data(), v.data(), b.size());
        return add(b, 5126, v.size() / static_cast<std::size_t>(comps), type, false);
    }
    // Marked as normalized, so that 255 stands for 1.0. That is how glTF stores colours in
    // unsigned bytes.
    int bytes(const std::vector<std::uint8_t>& v, int comps, const char* type) {
        return add(v, 5121, v.size() / static_cast<std::size_t>(comps), type, true);
    }
    // Meant for indices: unsigned 16-bit scalars whose values are taken as they are, hence not
    // normalized.
    int shorts(const std::vector<std::uint16_t>& v) {
        std::vector<std::uint8_t> b(v.size() * 2);
        std::memcpy(b.data(), v.data(), b.size());
        return add(b, 5123, v.size(), "SCALAR", false);
    }
    // The extra braces around the buffer make a one-element array rather than an object. The
    // builder stays unchanged, so several documents can be made from the same accessors.
    nlohmann::json doc(const nlohmann::json& meshes) const {
        return {{"asset", {{"version", "2.0"}}},
                {"buffers", {{{"byteLength", data.size()},
                              {"uri", "data:application/octet-stream;base64," + base64(data)}}}},
                {"bufferViews", views},
                {"accessors", accessors},
                {"meshes", meshes}};
    }
    // Set to an empty array because a default json value is null and would be written out as null
    // if nothing were added.
    nlohmann::json views = nlohmann::json::array();
    nlohmann::json accessors = nlohmann::json::array();

private:
    // Each view starts on a multiple of four, as glTF wants accessors aligned to their component
    // size. In the crate test the six index bytes fill offsets 180 to 185, so two zeros are added
    // and the next view starts at 188.
    int add(std::vector<std::uint8_t> b, int componentType, std::size_t count, const char* type, bool normalized) {
        while (data.size() % 4) data.push_back(0);
        // The view is recorded before the bytes are appended, because its offset is the buffer's
        // size at this point.
        views.push_back({{"buffer", 0}, {"byteOffset", data.size()}, {"byteLength", b.size()}});
        data.insert(data.end(), b.begin(), b.end());
        nlohmann::json a = {{"bufferView", views.size() - 1}, {"componentType", componentType}, {"count", count}, {"type", type}};
        if (normalized) a["normalized"] = true;
        accessors.push_back(a);
        // This is the number that a primitive's attributes and indices refer to.
        return static_cast<int>(accessors.size() - 1);
    }
    std::vector<std::uint8_t> data;
};

class GltfImportTest : public enginetest::EngineTest {
protected:
    // The folder is handled in the constructor and destructor, which leaves the base fixture's
    // SetUp and TearDown in force.
    GltfImportTest() {
        dir = fs::temp_directory_path() / ("gltf-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "models");
    }
    ~GltfImportTest() override { fs::remove_all(dir); }
    std::string write(const std::string& name, const nlohmann::json& j) {
        const fs::path p = dir / "models" / name;
        // The unnamed stream closes at the end of the statement, so the file is complete when its
        // path is returned.
        std::ofstream(p) << j.dump();
        return p.string();
    }
    fs::path dir;
};

TEST_F(GltfImportTest, ModelPacksIntoTheBundleMeshFormAndLoadsBackChannelByChannel) {
    GltfBuilder g;
    const int pos0 = g.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, 3, "VEC3");
    // The second normal has a non-zero x and still has unit length (0.36 + 0.64 = 1), so the sign
    // change of x is visible.
    const int nrm0 = g.floats({0, 0, 1, 0.6f, 0, 0.8f, 0, 0, 1}, 3, "VEC3");
    const int tan0 = g.floats({1, 0, 0, 1, 1, 0, 0, -1, 0, 1, 0, 1}, 4, "VEC4");
    const int uv0 = g.floats({0, 0, 1, 0, 0, 0.25f}, 2, "VEC2");
    const int uv1 = g.floats({0.5f, 0.5f, 1, 1, 0, 1}, 2, "VEC2");
    const int col0 = g.bytes({255, 0, 0, 255, 0, 255, 0, 128, 10, 20, 30, 40}, 4, "VEC4");
    const int idx0 = g.shorts({0, 1, 2});
    const int pos1 = g.floats({2, 0, 0, 3, 0, 0, 2, 1, 5}, 3, "VEC3");
    const int uv01 = g.floats({0, 1, 1, 1, 0, 0}, 2, "VEC2");
    // Two meshes go into one file to show that they become one Mesh with two submeshes. The lid
    // has no indices and only two channels; its mode 4 means triangles, which is also the default
    // that the crate relies on.
    nlohmann::json meshes = {
        {{"name", "Crate"},
         {"primitives",
          {{{"attributes", {{"POSITION", pos0}, {"NORMAL", nrm0}, {"TANGENT", tan0}, {"TEXCOORD_0", uv0},
                            {"TEXCOORD_1", uv1}, {"COLOR_0", col0}}},
            {"indices", idx0}}}}},
        {{"name", "Lid"}, {"primitives", {{{"attributes", {{"POSITION", pos1}, {"TEXCOORD_0", uv01}}}, {"mode", 4}}}}}};
    write("crate.gltf", g.doc(meshes));

    assetpak::PackOptions opts;
    opts.bundleName = "models.assetpak";
    auto bytes = assetpak::packFolder((dir / "models").string(), "assets/models/", opts);
    auto bundle = engine::AssetBundle::loadFromMemory(std::move(bytes));
    auto m = bundle->loadAsset<Mesh>("crate");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->assetPath(), "assets/models/crate.gltf");

    // Right-handed with top-left UVs in, left-handed with bottom-left UVs out: x negated,
    // v flipped, windings reversed; the lid lacks channels, filled with defaults.
    EXPECT_EQ(m->vertices(), (std::vector<Vector3>{{-0.0f, 0, 0}, {-1, 0, 0}, {-0.0f, 1, 0}, {-2, 0, 0}, {-3, 0, 0}, {-2, 1, 5}}));
    // The lid has no normals, so its three vertices get zero vectors, keeping this array as long
    // as the vertex array.
    EXPECT_EQ(m->normals(), (std::vector<Vector3>{{-0.0f, 0, 1}, {-0.6f, 0, 0.8f}, {-0.0f, 0, 1}, {}, {}, {}}));
    // Mirroring x also reverses the handedness stored in w: (1, 0, 0, 1) becomes (-1, 0, 0, -1).
    // Vertices without a tangent get (0, 0, 0, 1).
    EXPECT_EQ(m->tangents(), (std::vector<Vector4>{{-1, 0, 0, -1}, {-1, 0, 0, 1}, {-0.0f, 1, 0, -1},
                                                   {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}}));
    // The flip is 1 - v, so the crate's 0.25 becomes 0.75.
    EXPECT_EQ(m->uv(), (std::vector<Vector2>{{0, 1}, {1, 1}, {0, 0.75f}, {0, 0}, {1, 0}, {0, 1}}));
    // Coordinates that are filled in stay (0, 0) and are not flipped to (0, 1).
    EXPECT_EQ(m->uv2(), (std::vector<Vector2>{{0.5f, 0.5f}, {1, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}));
    // A missing colour becomes opaque white.
    EXPECT_EQ(m->colors32(), (std::vector<Color32>{{255, 0, 0, 255}, {0, 255, 0, 128}, {10, 20, 30, 40},
                                                   {255, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}}));
    ASSERT_EQ(m->subMeshCount(), 2);
    // Mirroring turns the triangle round, so its last two indices are swapped to restore the
    // facing.
    EXPECT_EQ(m->triangles(0), (std::vector<std::int32_t>{0, 2, 1}));
    // Without indices the lid counts 0, 1, 2. Adding the crate's three vertices and swapping the
    // last two gives 3, 5, 4.
    EXPECT_EQ(m->triangles(1), (std::vector<std::int32_t>{3, 5, 4}));
    EXPECT_EQ(m->indexFormat(), engine::IndexFormat::UInt16);
    // The box covers both submeshes after mirroring: the crate spans x from -1 to 0 and the lid
    // from -3 to -2.
    EXPECT_EQ(m->bounds().min, (Vector3{-3, 0, 0}));
    EXPECT_EQ(m->bounds().max, (Vector3{0, 1, 5}));
    // The importer's own result is what the bundle holds.
    auto direct = assetpak::importGltf((dir / "models" / "crate.gltf").string());
    // The name comes from the first mesh in the document, not from the file crate.gltf.
    EXPECT_EQ(direct->name(), "Crate");
    // Only the lengths of the two serialized forms are compared.
    EXPECT_EQ(direct->toBytes().size(), m->toBytes().size());
}

TEST_F(GltfImportTest, MalformedModelsAreRefusedNamingTheFile) {
    GltfBuilder g;
    const int pos = g.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, 3, "VEC3");
    // There are three vertices, so index 7 points at none of them.
    const int idx = g.shorts({0, 1, 7});
    struct Row {
        const char* name;
        nlohmann::json doc;
        const char* text;
    };
    // Wraps one primitive in an array holding a single mesh; the nested braces build both arrays.
    auto prim = [&](nlohmann::json p) { return nlohmann::json{{{"name", "m"}, {"primitives", {p}}}}; };
    nlohmann::json pastBuffer = g.doc(prim({{"attributes", {{"POSITION", pos}}}}));
    // 1000 positions of 12 bytes would need 12000 bytes, while the view holds 36.
    pastBuffer["accessors"][0]["count"] = 1000;
    // All documents carry both accessors, but only badindex.gltf refers to idx, so its wrong value
    // cannot affect the other rows. The row without positions uses the valid position data as
    // normals.
    const Row rows[] = {
        {"points.gltf", g.doc(prim({{"attributes", {{"POSITION", pos}}}, {"mode", 0}})), "not a triangle list"},
        {"noposition.gltf", g.doc(prim({{"attributes", {{"NORMAL", pos}}}})), "without positions"},
        {"badindex.gltf", g.doc(prim({{"attributes", {{"POSITION", pos}}}, {"indices", idx}})), "out of bounds"},
        {"pastbuffer.gltf", pastBuffer, "past"},
        {"nomesh.gltf", g.doc(nlohmann::json::array()), "no mesh"},
    };
    for (const Row& r : rows) {
        const std::string file = write(r.name, r.doc);
        try {
            assetpak::importGltf(file);
            // Reached only when nothing was thrown. It records a failure and lets the loop go on
            // to the next row.
            ADD_FAILURE() << r.name << " accepted";
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(r.name), std::string::npos) << what;
            EXPECT_NE(what.find(r.text), std::string::npos) << r.name << ": " << what;
        }
    }
    EXPECT_THROW(assetpak::importGltf((dir / "missing.gltf").string()), std::runtime_error);
}

}  // namespace
