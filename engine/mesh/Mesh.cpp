/*
 * Keeps a mesh's vertex data, per-vertex channels and sub-mesh index lists consistent, and
 * converts them to and from a binary form. The setters check their input before storing it, so
 * vertices must be set before the channels and indices that are measured against them. fromBytes
 * builds its mesh through the same setters, so loaded data meets the same rules as data set by
 * code. MeshFilter shares a mesh until someone asks for one of their own.
 */
#include "engine/mesh/Mesh.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "engine/Template.h"

namespace engine {

namespace {

// All eight bytes are compared on reading, so data that differs only in the last two is refused as
// well.
constexpr char kMagic[8] = {'G', 'H', 'M', 'E', 'S', 'H', 1, 0};
// One bit per optional channel. Together they make 31, the highest mask fromBytes accepts; a new
// channel has to raise that check too.
constexpr std::uint32_t kUv = 1, kUv2 = 2, kNormals = 4, kTangents = 8, kColors = 16;

// Numbers go out lowest byte first by shifting, whatever the host's byte order: 0x00010203 becomes
// 03 02 01 00.
class ByteWriter {
public:
    void u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void f32(float f) {
        std::uint32_t v;
        std::memcpy(&v, &f, 4);
        u32(v);
    }
    void bytes(const void* p, std::size_t n) {
        auto* b = static_cast<const std::uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    }
    std::vector<std::uint8_t> out;
};

// Refers to the caller's bytes without copying them, so they must outlive the reader. pos must
// never pass the end, or the subtractions that compute the bytes left would wrap around.
class ByteReader {
public:
    explicit ByteReader(const std::vector<std::uint8_t>& b) : in(b) {}
    void need(std::size_t n) const {
        if (in.size() - pos < n) throw std::runtime_error("mesh data is truncated");
    }
    std::uint32_t u32() {
        need(4);
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= std::uint32_t(in[pos + i]) << (8 * i);
        pos += 4;
        return v;
    }
    float f32() {
        std::uint32_t v = u32();
        float f;
        std::memcpy(&f, &v, 4);
        return f;
    }
    // A count of items of `itemSize` bytes that must still fit in the data.
    std::size_t count(std::size_t itemSize) {
        std::size_t n = u32();
        // Dividing avoids the overflow that n * itemSize could have, and checking here stops a
        // damaged count from causing a huge allocation. With 30 bytes left and items of 12, a
        // count of 2 passes and 3 throws.
        if (itemSize && n > (in.size() - pos) / itemSize) throw std::runtime_error("mesh data is truncated");
        return n;
    }
    const std::vector<std::uint8_t>& in;
    std::size_t pos = 0;
};

}  // namespace

// A channel is either empty, meaning absent, or has exactly one entry per vertex. A mismatch
// throws before the old channel is touched.
template <class T>
void Mesh::setChannel(std::vector<T>& channel, std::vector<T> v, const char* what) {
    if (!v.empty() && v.size() != mVertices.size())
        throw std::invalid_argument("mesh " + name() + ": " + what + " has " + std::to_string(v.size()) +
                                    " entries for " + std::to_string(mVertices.size()) + " vertices");
    channel = std::move(v);
}

void Mesh::setVertices(std::vector<Vector3> v) {
    // Indices are signed 32-bit numbers, so each vertex must be reachable by one.
    if (v.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw std::invalid_argument("mesh " + name() + ": too many vertices");
    // A new vertex count would break the one-entry-per-vertex rule, so the channels are dropped
    // and must be set again. With an equal count they stay, which lets positions be replaced
    // alone.
    if (v.size() != mVertices.size()) {
        mUv.clear();
        mUv2.clear();
        mNormals.clear();
        mTangents.clear();
        mColors.clear();
    }
    mVertices = std::move(v);
}

void Mesh::setUv(std::vector<Vector2> v) { setChannel(mUv, std::move(v), "uv"); }
void Mesh::setUv2(std::vector<Vector2> v) { setChannel(mUv2, std::move(v), "uv2"); }
void Mesh::setNormals(std::vector<Vector3> v) { setChannel(mNormals, std::move(v), "normals"); }
void Mesh::setTangents(std::vector<Vector4> v) { setChannel(mTangents, std::move(v), "tangents"); }
void Mesh::setColors32(std::vector<Color32> v) { setChannel(mColors, std::move(v), "colors"); }

// Growing appends empty sub-meshes; shrinking drops the last ones with their triangles.
void Mesh::setSubMeshCount(int n) {
    if (n < 0) throw std::invalid_argument("mesh " + name() + ": negative sub-mesh count");
    mSubMeshes.resize(static_cast<std::size_t>(n));
}

const std::vector<std::int32_t>& Mesh::triangles(int subMesh) const {
    if (subMesh < 0 || subMesh >= subMeshCount())
        throw std::out_of_range("mesh " + name() + ": no sub-mesh " + std::to_string(subMesh));
    return mSubMeshes[static_cast<std::size_t>(subMesh)];
}

void Mesh::setTriangles(std::vector<std::int32_t> triangles, int subMesh, bool calculateBounds) {
    if (subMesh < 0 || subMesh >= subMeshCount())
        throw std::out_of_range("mesh " + name() + ": no sub-mesh " + std::to_string(subMesh));
    if (triangles.size() % 3 != 0)
        throw std::invalid_argument("mesh " + name() + ": a triangle list needs three indices per triangle");
    // The 32-bit limit lies above any int32 index, so there only the vertex count restricts. With
    // 16-bit indices 65535 is the last one allowed. The list is stored only after every index has
    // passed.
    const std::int64_t limit = mIndexFormat == IndexFormat::UInt16 ? 65536 : std::int64_t(1) << 32;
    for (std::int32_t i : triangles) {
        if (i < 0 || i >= vertexCount())
            throw std::invalid_argument("mesh " + name() + ": index " + std::to_string(i) + " is out of bounds of " +
                                        std::to_string(vertexCount()) + " vertices");
        if (i >= limit) throw std::invalid_argument("mesh " + name() + ": index " + std::to_string(i) +
                                                    " does not fit 16-bit indices");
    }
    mSubMeshes[static_cast<std::size_t>(subMesh)] = std::move(triangles);
    if (calculateBounds) recalculateBounds();
}

// Joins the lists in sub-mesh order. Indices need no offset because all sub-meshes share one
// vertex list.
std::vector<std::int32_t> Mesh::triangles() const {
    std::vector<std::int32_t> all;
    all.reserve(indexCount());
    for (auto& s : mSubMeshes) all.insert(all.end(), s.begin(), s.end());
    return all;
}

std::size_t Mesh::indexCount() const {
    std::size_t n = 0;
    for (auto& s : mSubMeshes) n += s.size();
    return n;
}

// Narrowing to 16 bits scans every index first and throws with the old format still in place;
// widening needs no check.
void Mesh::setIndexFormat(IndexFormat f) {
    if (f == IndexFormat::UInt16)
        for (auto& s : mSubMeshes)
            for (std::int32_t i : s)
                if (i > 65535)
                    throw std::invalid_argument("mesh " + name() + ": index " + std::to_string(i) +
                                                " does not fit 16-bit indices");
    mIndexFormat = f;
}

void Mesh::recalculateBounds() {
    if (mVertices.empty()) {
        mBounds = {};
        return;
    }
    // Starting from the first vertex rather than zero keeps the origin out of the box: a single
    // vertex (5, 5, 5) gives min and max both (5, 5, 5). All vertices count, whether or not a
    // triangle uses them.
    Bounds b{mVertices.front(), mVertices.front()};
    for (const Vector3& v : mVertices) {
        b.min = {std::min(b.min.x, v.x), std::min(b.min.y, v.y), std::min(b.min.z, v.z)};
        b.max = {std::max(b.max.x, v.x), std::max(b.max.y, v.y), std::max(b.max.z, v.z)};
    }
    mBounds = b;
}

void Mesh::clear() {
    mVertices.clear();
    mUv.clear();
    mUv2.clear();
    mNormals.clear();
    mTangents.clear();
    mColors.clear();
    // One empty sub-mesh remains, so setTriangles can fill sub-mesh 0 straight away.
    mSubMeshes.assign(1, {});
    mBounds = {};
}

void Mesh::release() {
    clear();
    mVertices.shrink_to_fit();
    Asset::release();
}

// The order written here must match fromBytes step by step, since nothing but the mask and the
// counts marks where a part begins. A mesh named "a" with three vertices, no channels and one
// triangle takes 105 bytes: 25 up to the mask, 36 for positions, 24 for bounds, 4 for the sub-mesh
// count and 16 for the sub-mesh.
std::vector<std::uint8_t> Mesh::toBytes() const {
    ByteWriter w;
    w.bytes(kMagic, sizeof kMagic);
    w.u32(mIndexFormat == IndexFormat::UInt32 ? 1u : 0u);
    w.u32(static_cast<std::uint32_t>(name().size()));
    w.bytes(name().data(), name().size());
    w.u32(static_cast<std::uint32_t>(mVertices.size()));
    // Uv and normals alone give 1 | 4 = 5. Empty channels write no bytes at all.
    std::uint32_t mask = (mUv.empty() ? 0 : kUv) | (mUv2.empty() ? 0 : kUv2) | (mNormals.empty() ? 0 : kNormals) |
                         (mTangents.empty() ? 0 : kTangents) | (mColors.empty() ? 0 : kColors);
    w.u32(mask);
    for (auto& v : mVertices) w.f32(v.x), w.f32(v.y), w.f32(v.z);
    for (auto& v : mUv) w.f32(v.x), w.f32(v.y);
    for (auto& v : mUv2) w.f32(v.x), w.f32(v.y);
    for (auto& v : mNormals) w.f32(v.x), w.f32(v.y), w.f32(v.z);
    for (auto& v : mTangents) w.f32(v.x), w.f32(v.y), w.f32(v.z), w.f32(v.w);
    for (auto& c : mColors) w.bytes(&c, 4);
    for (float f : {mBounds.min.x, mBounds.min.y, mBounds.min.z, mBounds.max.x, mBounds.max.y, mBounds.max.z}) w.f32(f);
    w.u32(static_cast<std::uint32_t>(mSubMeshes.size()));
    for (auto& s : mSubMeshes) {
        w.u32(static_cast<std::uint32_t>(s.size()));
        for (std::int32_t i : s) w.u32(static_cast<std::uint32_t>(i));
    }
    // A member of a local is not moved implicitly on return, so without std::move the whole buffer
    // would be copied.
    return std::move(w.out);
}

std::shared_ptr<Mesh> Mesh::fromBytes(const std::vector<std::uint8_t>& bytes) {
    ByteReader r(bytes);
    // Must come before memcmp, which would otherwise read past the end of a shorter input.
    r.need(sizeof kMagic);
    if (std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) throw std::runtime_error("not mesh data");
    r.pos = sizeof kMagic;
    auto m = std::make_shared<Mesh>();
    const std::uint32_t flags = r.u32();
    if (flags > 1) throw std::runtime_error("mesh data has unknown flags");
    std::size_t nameLen = r.count(1);
    m->setName(std::string(bytes.begin() + static_cast<std::ptrdiff_t>(r.pos),
                           bytes.begin() + static_cast<std::ptrdiff_t>(r.pos + nameLen)));
    r.pos += nameLen;
    const std::size_t n = r.count(12);
    const std::uint32_t mask = r.u32();
    if (mask > 31) throw std::runtime_error("mesh data has unknown channels");
    std::vector<Vector3> pos(n);
    // Braced initialisers are evaluated left to right, so the three reads fill x, y and z in
    // stored order.
    for (auto& v : pos) v = {r.f32(), r.f32(), r.f32()};
    m->setVertices(std::move(pos));
    // Checks the room for all n entries before allocating them; n is the vertex count, so the
    // setter's length check holds.
    auto vec2 = [&] {
        r.need(n * 8);
        std::vector<Vector2> out(n);
        for (auto& v : out) v.x = r.f32(), v.y = r.f32();
        return out;
    };
    if (mask & kUv) m->setUv(vec2());
    if (mask & kUv2) m->setUv2(vec2());
    if (mask & kNormals) {
        r.need(n * 12);
        std::vector<Vector3> out(n);
        for (auto& v : out) v.x = r.f32(), v.y = r.f32(), v.z = r.f32();
        m->setNormals(std::move(out));
    }
    if (mask & kTangents) {
        r.need(n * 16);
        std::vector<Vector4> out(n);
        for (auto& v : out) v.x = r.f32(), v.y = r.f32(), v.z = r.f32(), v.w = r.f32();
        m->setTangents(std::move(out));
    }
    if (mask & kColors) {
        r.need(n * 4);
        std::vector<Color32> out(n);
        for (auto& c : out) {
            std::memcpy(&c, bytes.data() + r.pos, 4);
            r.pos += 4;
        }
        m->setColors32(std::move(out));
    }
    Bounds b;
    b.min.x = r.f32(), b.min.y = r.f32(), b.min.z = r.f32();
    b.max.x = r.f32(), b.max.y = r.f32(), b.max.z = r.f32();
    // Has to precede setTriangles, whose index limit depends on the format.
    m->setIndexFormat(flags & 1 ? IndexFormat::UInt32 : IndexFormat::UInt16);
    // Each sub-mesh takes at least the 4 bytes of its own index count, which bounds how many can
    // follow.
    const std::size_t subs = r.count(4);
    m->setSubMeshCount(static_cast<int>(subs));
    for (std::size_t s = 0; s < subs; ++s) {
        std::vector<std::int32_t> tris(r.count(4));
        for (auto& i : tris) {
            std::uint32_t v = r.u32();
            // A value such as 0x80000000 has no int32 equivalent, so it is refused before the
            // cast.
            if (v > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
                throw std::runtime_error("mesh data has an index out of bounds");
            i = static_cast<std::int32_t>(v);
        }
        try {
            // Bounds are not recalculated, because the stored ones are put back at the end and may
            // differ from the vertices' box.
            m->setTriangles(std::move(tris), static_cast<int>(s), false);
        } catch (const std::invalid_argument& e) {
            // Bad indices here are damaged data, not a caller's mistake, so they surface as
            // runtime_error like the other format errors.
            throw std::runtime_error(e.what());
        }
    }
    if (r.pos != bytes.size()) throw std::runtime_error("mesh data has trailing bytes");
    m->setBounds(b);
    return m;
}

// The first call replaces a shared mesh with a renamed copy that has no asset path, so changes to
// it leave the shared one alone. Later calls return that same copy; without a mesh the result is
// null.
std::shared_ptr<Mesh> MeshFilter::mesh() {
    if (mMesh && !mOwned) {
        auto copy = std::make_shared<Mesh>(*mMesh);
        copy->setName(mMesh->name() + " Instance");
        copy->setAssetPath({});
        mMesh = std::move(copy);
        mOwned = true;
    }
    return mMesh;
}

void MeshFilter::readFields(const nlohmann::json& fields, TemplateReader& reader) {
    if (!fields.is_object()) throw std::runtime_error("MeshFilter fields must be an object");
    // Unknown names are refused before anything is set, so a misspelt field fails loudly. Without
    // "mesh" the current mesh stays.
    for (auto& [k, v] : fields.items())
        if (k != "mesh") throw std::runtime_error("MeshFilter has no field \"" + k + "\"");
    if (fields.contains("mesh")) setSharedMesh(reader.assetAs<Mesh>(fields["mesh"]));
}

}  // namespace engine
