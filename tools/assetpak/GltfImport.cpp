/*
 * Reads a glTF file with tinygltf and joins its triangle primitives into one engine mesh. Reader
 * checks an accessor's references, layout and extent before it hands out a View, and the View then
 * turns stored elements into numbers. importGltf walks the primitives in file order, appends to
 * shared vertex arrays and shifts each primitive's indices by the number of vertices before it.
 * The engine mesh is created only after the last primitive has passed its checks, so a fault never
 * leaves a half-filled one.
 */
#include "tools/assetpak/GltfImport.h"

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include <tiny_gltf.h>

#include "engine/BundleFormat.h"

namespace assetpak {

namespace {

using engine::Color32;
using engine::Vector2;
using engine::Vector3;
using engine::Vector4;

// Borrows the model and the file name, so both must outlive it. The model must also outlive each
// View, which points straight into a buffer's bytes.
struct Reader {
    const tinygltf::Model& model;
    const std::string& file;

    [[noreturn]] void fail(const std::string& why) const { throw std::runtime_error("glTF " + file + ": " + why); }

    // The accessor's element i, component c, as a float (normalised integers mapped to
    // [0, 1] or [-1, 1]).
    struct View {
        const unsigned char* base = nullptr;
        // Bytes from the start of one element to the next; larger than the element itself when
        // several attributes are interleaved in one buffer view.
        std::size_t stride = 0;
        std::size_t count = 0;
        int components = 0;
        int type = 0;
        bool normalized = false;

        // Gives the stored number without normalising and without a bounds check; view() has
        // checked the extent, and callers keep i below count. The result is a double because a
        // float cannot hold every 32-bit index exactly: above 16,777,216 it starts to skip
        // integers.
        double raw(std::size_t i, int c) const {
            const unsigned char* p = base + i * stride;
            switch (type) {
            case TINYGLTF_COMPONENT_TYPE_FLOAT: {
                float f;
                // Copied rather than read through a cast pointer, since the address need not be
                // aligned for the type.
                std::memcpy(&f, p + 4 * c, 4);
                return f;
            }
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return p[c];
            case TINYGLTF_COMPONENT_TYPE_BYTE: return static_cast<signed char>(p[c]);
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
                std::uint16_t v;
                std::memcpy(&v, p + 2 * c, 2);
                return v;
            }
            case TINYGLTF_COMPONENT_TYPE_SHORT: {
                std::int16_t v;
                std::memcpy(&v, p + 2 * c, 2);
                return v;
            }
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
                std::uint32_t v;
                std::memcpy(&v, p + 4 * c, 4);
                return v;
            }
            }
            return 0;
        }
        float value(std::size_t i, int c) const {
            const double v = raw(i, c);
            // Without the normalized flag an integer passes through unchanged: an unsigned byte
            // 255 gives 255, but 1 with the flag.
            if (!normalized || type == TINYGLTF_COMPONENT_TYPE_FLOAT) return static_cast<float>(v);
            switch (type) {
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return static_cast<float>(v / 255.0);
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return static_cast<float>(v / 65535.0);
            // Signed bytes run from -128 to 127, so -128 / 127 would give about -1.008; the
            // maximum raises it to -1, the same result as for -127.
            case TINYGLTF_COMPONENT_TYPE_BYTE: return static_cast<float>(std::max(v / 127.0, -1.0));
            case TINYGLTF_COMPONENT_TYPE_SHORT: return static_cast<float>(std::max(v / 32767.0, -1.0));
            }
            return static_cast<float>(v);
        }
    };

    // Follows accessor, buffer view and buffer, checking each index before it is used. `what`
    // names the attribute in the error text.
    View view(int accessorIndex, const char* what) const {
        if (accessorIndex < 0 || static_cast<std::size_t>(accessorIndex) >= model.accessors.size())
            fail(std::string(what) + " names no accessor");
        const tinygltf::Accessor& a = model.accessors[static_cast<std::size_t>(accessorIndex)];
        // A sparse accessor replaces some elements from a second table, which a plain base and
        // stride cannot express.
        if (a.sparse.isSparse) fail(std::string(what) + " uses a sparse accessor");
        if (a.bufferView < 0 || static_cast<std::size_t>(a.bufferView) >= model.bufferViews.size())
            fail(std::string(what) + " has no buffer view");
        const tinygltf::BufferView& bv = model.bufferViews[static_cast<std::size_t>(a.bufferView)];
        if (bv.buffer < 0 || static_cast<std::size_t>(bv.buffer) >= model.buffers.size())
            fail(std::string(what) + " has no buffer");
        const tinygltf::Buffer& buf = model.buffers[static_cast<std::size_t>(bv.buffer)];
        const int stride = a.ByteStride(bv);
        const int compSize = tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(a.componentType));
        const int comps = tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(a.type));
        if (stride <= 0 || compSize <= 0 || comps <= 0 || a.componentType == TINYGLTF_COMPONENT_TYPE_DOUBLE)
            fail(std::string(what) + " has an unsupported layout");
        const std::size_t elem = static_cast<std::size_t>(compSize) * static_cast<std::size_t>(comps);
        // Written as a subtraction because byteOffset + byteLength could wrap round; byteOffset is
        // known by then to be no larger than the buffer.
        if (bv.byteOffset > buf.data.size() || bv.byteLength > buf.data.size() - bv.byteOffset)
            fail(std::string(what) + ": its buffer view lies outside its buffer");
        if (a.count > 0) {
            // The last element needs only its own bytes, not a whole stride: 3 elements of 12
            // bytes at stride 16 from offset 0 need 2 * 16 + 12 = 44 bytes.
            const std::size_t need = a.byteOffset + (a.count - 1) * static_cast<std::size_t>(stride) + elem;
            // The offset and the count are also tested on their own, since a huge value of either
            // could wrap the sum to a small number.
            if (a.byteOffset > bv.byteLength || need > bv.byteLength || (a.count - 1) > bv.byteLength)
                fail(std::string(what) + " reads past its buffer view");
        }
        View v;
        v.base = buf.data.data() + bv.byteOffset + a.byteOffset;
        v.stride = static_cast<std::size_t>(stride);
        v.count = a.count;
        v.components = comps;
        v.type = a.componentType;
        v.normalized = a.normalized;
        return v;
    }
};

// Reports success without decoding anything, so images in the file do not stop the model from
// loading.
bool noImages(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int, void*) {
    return true;
}

}  // namespace

bool isGltfFile(const std::string& fileName) {
    const std::string n = engine::toLowerAscii(fileName);
    auto ends = [&](const std::string& e) { return n.size() > e.size() && n.compare(n.size() - e.size(), e.size(), e) == 0; };
    return ends(".gltf") || ends(".glb");
}

std::shared_ptr<engine::Mesh> importGltf(const std::string& file) {
    tinygltf::TinyGLTF loader;
    loader.SetImageLoader(&noImages, nullptr);
    tinygltf::Model model;
    std::string err, warn;
    // The extension alone picks the loader: a name that does not end in ".glb" is parsed as JSON
    // text, whatever the file holds.
    const bool binary = engine::toLowerAscii(file).ends_with(".glb");
    const bool ok = binary ? loader.LoadBinaryFromFile(&model, &err, &warn, file)
                           : loader.LoadASCIIFromFile(&model, &err, &warn, file);
    if (!ok) throw std::runtime_error("glTF " + file + ": " + (err.empty() ? "cannot be read" : err));
    Reader r{model, file};

    // Parallel arrays over the vertices of all primitives. After each primitive an optional
    // channel is either still empty, with its flag false, or exactly as long as pos.
    std::vector<Vector3> pos, nrm;
    std::vector<Vector4> tan;
    std::vector<Vector2> uv, uv2;
    std::vector<Color32> col;
    bool hasN = false, hasT = false, hasUv = false, hasUv2 = false, hasC = false;
    std::vector<std::vector<std::int32_t>> lists;
    for (const tinygltf::Mesh& m : model.meshes) {
        for (const tinygltf::Primitive& p : m.primitives) {
            // A tinygltf primitive whose mode was not set holds -1, and glTF's default mode is
            // triangles.
            if (p.mode != TINYGLTF_MODE_TRIANGLES && p.mode != -1) r.fail("mesh \"" + m.name + "\" has a primitive that is not a triangle list");
            auto attr = [&](const char* name) {
                auto it = p.attributes.find(name);
                return it == p.attributes.end() ? -1 : it->second;
            };
            if (attr("POSITION") < 0) r.fail("mesh \"" + m.name + "\" has a primitive without positions");
            const auto P = r.view(attr("POSITION"), "POSITION");
            if (P.components != 3) r.fail("POSITION must have three components");
            // The number of vertices before this primitive: the shift for its indices, and the
            // length to backfill when a channel first appears.
            const std::size_t base = pos.size();
            const std::size_t n = P.count;
            // Indices are stored as signed 32-bit integers, so the joined vertex count must fit in
            // one.
            if (base + n > static_cast<std::size_t>(INT32_MAX)) r.fail("too many vertices");
            for (std::size_t i = 0; i < n; ++i) pos.push_back({-P.value(i, 0), P.value(i, 1), P.value(i, 2)});

            // Reads an optional channel of `comps` components for this primitive's vertices,
            // or fills it with `fill`; `has` tells whether any primitive so far had it.
            auto channel = [&](const char* name, int minComps, auto& out, bool& has, auto fill, auto make) {
                const int idx = attr(name);
                if (idx < 0) {
                    // Pads only when an earlier primitive had the channel. Otherwise the array
                    // stays empty, and the mesh does not get the channel at all if no later
                    // primitive brings it.
                    if (has) out.resize(base + n, fill);
                    return;
                }
                const auto V = r.view(idx, name);
                // A different count would shift the values of all later vertices against their
                // positions.
                if (V.count != n) r.fail(std::string(name) + " has another count than POSITION");
                if (V.components < minComps) r.fail(std::string(name) + " has too few components");
                // The first primitive with the channel makes up for those before it: with
                // primitives of 4 and 3 vertices and UVs only on the second, the array gets 4 fill
                // values and then the 3 read ones.
                if (!has) out.assign(base, fill);
                has = true;
                for (std::size_t i = 0; i < n; ++i) out.push_back(make(V, i));
            };
            channel("NORMAL", 3, nrm, hasN, Vector3{},
                    [](const Reader::View& V, std::size_t i) { return Vector3{-V.value(i, 0), V.value(i, 1), V.value(i, 2)}; });
            channel("TANGENT", 4, tan, hasT, Vector4{0, 0, 0, 1}, [](const Reader::View& V, std::size_t i) {
                // The bitangent is cross(normal, tangent) * w. Mirroring one axis flips the sign
                // of the cross product, so w flips too and the bitangent is mirrored like the
                // other vectors.
                return Vector4{-V.value(i, 0), V.value(i, 1), V.value(i, 2), -V.value(i, 3)};
            });
            channel("TEXCOORD_0", 2, uv, hasUv, Vector2{},
                    [](const Reader::View& V, std::size_t i) { return Vector2{V.value(i, 0), 1.0f - V.value(i, 1)}; });
            channel("TEXCOORD_1", 2, uv2, hasUv2, Vector2{},
                    [](const Reader::View& V, std::size_t i) { return Vector2{V.value(i, 0), 1.0f - V.value(i, 1)}; });
            channel("COLOR_0", 3, col, hasC, Color32{255, 255, 255, 255}, [](const Reader::View& V, std::size_t i) {
                auto byte = [](float f) {
                    // Clamped first because converting a float beyond the byte's range is
                    // undefined. Adding 0.5 then rounds to the nearest: 0.5 becomes 127.5 + 0.5 =
                    // 128.
                    f = f < 0 ? 0 : (f > 1 ? 1 : f);
                    return static_cast<std::uint8_t>(f * 255.0f + 0.5f);
                };
                return Color32{byte(V.value(i, 0)), byte(V.value(i, 1)), byte(V.value(i, 2)),
                               V.components > 3 ? byte(V.value(i, 3)) : std::uint8_t(255)};
            });

            std::vector<std::int32_t> list;
            if (p.indices >= 0) {
                const auto I = r.view(p.indices, "indices");
                if (I.components != 1 || I.type == TINYGLTF_COMPONENT_TYPE_FLOAT) r.fail("indices must be scalar integers");
                list.reserve(I.count);
                for (std::size_t i = 0; i < I.count; ++i) {
                    const double v = I.raw(i, 0);
                    // Tested against this primitive's own count, not the joined one, so that an
                    // index cannot reach another primitive's vertices.
                    if (v < 0 || v >= static_cast<double>(n)) r.fail("an index is out of bounds of its primitive");
                    // With 100 vertices before this primitive, its index 2 becomes 102.
                    list.push_back(static_cast<std::int32_t>(base + static_cast<std::size_t>(v)));
                }
            } else {
                for (std::size_t i = 0; i < n; ++i) list.push_back(static_cast<std::int32_t>(base + i));
            }
            if (list.size() % 3 != 0) r.fail("a triangle list needs three indices per triangle");
            // Triangle (0, 1, 2) becomes (0, 2, 1). Negating x turned the faces round, and this
            // turns them back. The step of three relies on the size test above.
            for (std::size_t i = 0; i < list.size(); i += 3) std::swap(list[i + 1], list[i + 2]);
            lists.push_back(std::move(list));
        }
    }
    // Also reached when the file has meshes but none has a primitive. Past this point there is at
    // least one mesh, which front() below needs.
    if (lists.empty()) r.fail("the file has no mesh");

    auto mesh = std::make_shared<engine::Mesh>();
    std::string name = model.meshes.front().name;
    if (name.empty()) name = std::filesystem::path(file).stem().string();
    mesh->setName(name);
    // Must run before pos is moved away on the next line. At 65,535 vertices the highest index is
    // 65,534; one vertex more selects 32-bit.
    mesh->setIndexFormat(pos.size() > 65535 ? engine::IndexFormat::UInt32 : engine::IndexFormat::UInt16);
    mesh->setVertices(std::move(pos));
    if (hasUv) mesh->setUv(std::move(uv));
    if (hasUv2) mesh->setUv2(std::move(uv2));
    if (hasN) mesh->setNormals(std::move(nrm));
    if (hasT) mesh->setTangents(std::move(tan));
    if (hasC) mesh->setColors32(std::move(col));
    mesh->setSubMeshCount(static_cast<int>(lists.size()));
    for (std::size_t s = 0; s < lists.size(); ++s) mesh->setTriangles(std::move(lists[s]), static_cast<int>(s), false);
    mesh->recalculateBounds();
    return mesh;
}

}  // namespace assetpak
