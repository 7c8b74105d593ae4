/*
 * Computes normals and tangents for a mesh in place. RecalculateNormals drives the work: it
 * unwelds the mesh so that each triangle corner owns a vertex, computes one normal per face,
 * groups corners by snapped position and averages the face normals that lie within the angle.
 * UnweldVertices validates its input before it changes the mesh and ends by recomputing tangents,
 * so tangents are derived before the smoothed normals are stored. No state is kept between calls.
 */
#include "presentation/mesh/NormalSolver.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/mesh/Mesh.h"

namespace NR {

using engine::Mesh;
using engine::Vector2;
using engine::Vector3;
using engine::Vector4;

namespace {

// With Tolerance 100000, 0.123456 scales to about 12345.6 and snaps to 12346. Coordinates 1.0 and
// 1.000004 both give 100000 and therefore weld.
std::int64_t snap(float c) {
    const float scaled = c * static_cast<float>(NormalSolver::VertexKey::Tolerance);
    // nearbyint rounds in the current mode, which is to-nearest-even.
    return static_cast<std::int64_t>(std::nearbyint(static_cast<double>(scaled)));
}

[[noreturn]] void refuse(const Mesh& mesh, const std::string& why) {
    throw std::invalid_argument("mesh \"" + mesh.name() + "\": " + why);
}

// Every index of `tris` must name a vertex with a position and a first UV.
void checkIndices(const Mesh& mesh, const std::vector<std::int32_t>& tris) {
    const std::size_t positions = mesh.vertices().size();
    const std::size_t uvs = mesh.uv().size();
    for (std::int32_t i : tris) {
        if (i < 0 || static_cast<std::size_t>(i) >= positions)
            refuse(mesh, "a triangle uses vertex " + std::to_string(i) + " of " + std::to_string(positions));
        // The UV array can be shorter than the position array, so passing the first test is not
        // enough.
        if (static_cast<std::size_t>(i) >= uvs)
            refuse(mesh, "vertex " + std::to_string(i) + " has no first UV (the mesh has " + std::to_string(uvs) +
                             "), which the tangents need");
    }
}

// The order of a, b and c sets the direction: (0,0,0), (1,0,0), (0,1,0) gives (0,0,1). A triangle
// without area returns the zero vector instead of dividing by zero.
Vector3 faceNormal(Vector3 a, Vector3 b, Vector3 c) {
    Vector3 n = Vector3::Cross(b - a, c - a);
    const float len = n.magnitude();
    return len > 0 ? n / len : n;
}

}  // namespace

NormalSolver::VertexKey::VertexKey(Vector3 position)
    : _x(snap(position.x)), _y(snap(position.y)), _z(snap(position.z)) {}

std::int32_t NormalSolver::VertexKey::GetHashCode() const {
    // The arithmetic is unsigned 64-bit, so overflow wraps and negative components convert
    // predictably. The last step folds the upper half into the lower one to keep the influence of
    // both.
    std::uint64_t h = static_cast<std::uint64_t>(FNV32Init);
    for (std::int64_t c : {_x, _y, _z}) h = (h ^ static_cast<std::uint64_t>(c)) * static_cast<std::uint64_t>(FNV32Prime);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(h) ^ static_cast<std::uint32_t>(h >> 32));
}

void NormalSolver::UnweldVertices(Mesh& mesh) {
    const std::vector<Vector3>& positions = mesh.vertices();
    const std::vector<Vector2>& uvs = mesh.uv();
    std::size_t corners = 0;
    // All sub-meshes are checked and counted before the first setter runs, so a refusal leaves the
    // mesh untouched.
    for (int s = 0; s < mesh.subMeshCount(); ++s) {
        checkIndices(mesh, mesh.triangles(s));
        corners += mesh.triangles(s).size();
    }
    // Each corner becomes a vertex, so the corner count is the new vertex count. At the accepted
    // maximum of 65535 the highest index is 65534.
    if (mesh.indexFormat() == engine::IndexFormat::UInt16 && corners > 65535)
        refuse(mesh, "unwelding gives " + std::to_string(corners) + " vertices, more than 16-bit indices reach");
    if (corners > static_cast<std::size_t>(INT32_MAX)) refuse(mesh, "too many triangle corners");

    std::vector<Vector3> newPositions;
    std::vector<Vector2> newUvs;
    newPositions.reserve(corners);
    newUvs.reserve(corners);
    std::vector<std::vector<std::int32_t>> newLists(static_cast<std::size_t>(mesh.subMeshCount()));
    // Index of the current sub-mesh's first new vertex. Sub-meshes with 6 and 3 corners get
    // indices 0 to 5 and 6 to 8.
    std::int32_t offset = 0;
    for (int s = 0; s < mesh.subMeshCount(); ++s) {
        const std::vector<std::int32_t>& t = mesh.triangles(s);
        auto& list = newLists[static_cast<std::size_t>(s)];
        list.reserve(t.size());
        for (std::size_t i = 0; i < t.size(); ++i) {
            newPositions.push_back(positions[static_cast<std::size_t>(t[i])]);
            newUvs.push_back(uvs[static_cast<std::size_t>(t[i])]);
            list.push_back(offset + static_cast<std::int32_t>(i));
        }
        offset += static_cast<std::int32_t>(t.size());
    }
    // The positions and uvs references point into the mesh, so they must not be read once these
    // setters have replaced the data.
    mesh.setVertices(std::move(newPositions));
    mesh.setUv(std::move(newUvs));
    for (int s = 0; s < mesh.subMeshCount(); ++s)
        mesh.setTriangles(std::move(newLists[static_cast<std::size_t>(s)]), s, false);
    RecalculateTangents(mesh);
}

void NormalSolver::RecalculateTangents(Mesh& mesh) {
    const std::vector<std::int32_t> tris = mesh.triangles();
    checkIndices(mesh, tris);
    const std::vector<Vector3>& p = mesh.vertices();
    const std::vector<Vector2>& q = mesh.uv();
    const std::size_t n = p.size();
    // Normals count only when there is exactly one per vertex; otherwise face normals are summed
    // as a substitute.
    const bool haveNormals = mesh.normals().size() == n;
    std::vector<Vector3> tan1(n), tan2(n), faces;
    if (!haveNormals) faces.assign(n, Vector3::zero());
    // The bound skips an incomplete triangle at the end of the list.
    for (std::size_t k = 0; k + 2 < tris.size(); k += 3) {
        const auto i1 = static_cast<std::size_t>(tris[k]), i2 = static_cast<std::size_t>(tris[k + 1]),
                   i3 = static_cast<std::size_t>(tris[k + 2]);
        const Vector3 p1 = p[i1], p2 = p[i2], p3 = p[i3];
        const Vector2 q1 = q[i1], q2 = q[i2], q3 = q[i3];
        const float x1 = p2.x - p1.x, x2 = p3.x - p1.x;
        const float y1 = p2.y - p1.y, y2 = p3.y - p1.y;
        const float z1 = p2.z - p1.z, z2 = p3.z - p1.z;
        const float s1 = q2.x - q1.x, s2 = q3.x - q1.x;
        const float t1 = q2.y - q1.y, t2 = q3.y - q1.y;
        const float d = s1 * t2 - s2 * t1;
        // A triangle whose UVs span no area has d equal to 0. Setting r to 0 makes it add nothing,
        // where a division would spread infinities or NaN to its vertices.
        const float r = d == 0.0f ? 0.0f : 1.0f / d;
        // sdir is the direction in which u grows and tdir the one in which v grows. For positions
        // (0,0,0), (1,0,0), (0,1,0) with UVs (0,0), (1,0), (0,1), d is 1, sdir is (1,0,0) and tdir
        // is (0,1,0).
        const Vector3 sdir((t2 * x1 - t1 * x2) * r, (t2 * y1 - t1 * y2) * r, (t2 * z1 - t1 * z2) * r);
        const Vector3 tdir((s1 * x2 - s2 * x1) * r, (s1 * y2 - s2 * y1) * r, (s1 * z2 - s2 * z1) * r);
        for (std::size_t v : {i1, i2, i3}) {
            tan1[v] += sdir;
            tan2[v] += tdir;
        }
        if (!haveNormals) {
            // Each face normal has unit length or is zero, so large triangles weigh no more than
            // small ones.
            const Vector3 f = faceNormal(p1, p2, p3);
            for (std::size_t v : {i1, i2, i3}) faces[v] += f;
        }
    }
    const std::vector<Vector3>& normals = haveNormals ? mesh.normals() : faces;
    std::vector<Vector4> out(n);
    for (std::size_t a = 0; a < n; ++a) {
        // nn and t are local copies because OrthoNormalize rewrites both. It also normalises the
        // summed face normals, which are not unit length here.
        Vector3 nn = normals[a];
        Vector3 t = tan1[a];
        Vector3::OrthoNormalize(nn, t);
        // w records handedness. In the example above the cross product is (0,1,0) and agrees with
        // tan2, giving 1; with u mirrored, t becomes (-1,0,0), the dot product is -1 and so is w.
        const float w = Vector3::Dot(Vector3::Cross(nn, t), tan2[a]) < 0.0f ? -1.0f : 1.0f;
        out[a] = Vector4{t.x, t.y, t.z, w};
    }
    mesh.setTangents(std::move(out));
}

namespace {

// The welding map in flat form: corners grouped by welded position, each group's entries in
// the order they were added. Keys go through an open-addressing table sized for every
// corner, so a run allocates a fixed number of arrays whatever the mesh looks like.
class WeldingMap {
public:
    // The capacity is a power of two, so masking replaces a modulo, and at least twice the corner
    // count, so probing always meets a free slot. For 100 corners it is 256. The caller must not
    // add more corners than announced.
    explicit WeldingMap(std::size_t corners) {
        std::size_t cap = 16;
        while (cap < corners * 2) cap <<= 1;
        mMask = cap - 1;
        mSlots.assign(cap, -1);
        mKeys.reserve(corners);
        mGroupOf.reserve(corners);
        mEntries.reserve(corners);
    }
    void add(const NormalSolver::VertexKey& key, const NormalSolver::VertexEntry& e) {
        // Linear probing: step on until the slot is free or holds an equal key. Comparing full
        // keys keeps positions with colliding hashes apart.
        std::size_t i = static_cast<std::uint32_t>(key.GetHashCode()) & mMask;
        while (mSlots[i] >= 0 && !(mKeys[static_cast<std::size_t>(mSlots[i])] == key)) i = (i + 1) & mMask;
        if (mSlots[i] < 0) {
            // Groups are numbered in order of first appearance, and the slot stores that number.
            mSlots[i] = static_cast<std::int32_t>(mKeys.size());
            mKeys.push_back(key);
        }
        mGroupOf.push_back(mSlots[i]);
        mEntries.push_back(e);
    }
    // Calls f(first, last) once per welded position with its entries in insertion order.
    template <class F>
    void forEachGroup(F&& f) {
        const std::size_t groups = mKeys.size();
        std::vector<std::int32_t> start(groups + 1, 0);
        // A counting sort that keeps insertion order. For corners in groups 0, 1, 0 the counts are
        // 0, 2, 1 and the running sums 0, 2, 3, so group 0 fills places 0 and 1 and group 1 fills
        // place 2.
        for (std::int32_t g : mGroupOf) ++start[static_cast<std::size_t>(g) + 1];
        for (std::size_t g = 0; g < groups; ++g) start[g + 1] += start[g];
        std::vector<NormalSolver::VertexEntry> sorted(mEntries.size());
        std::vector<std::int32_t> fill(start.begin(), start.end() - 1);
        for (std::size_t c = 0; c < mEntries.size(); ++c)
            sorted[static_cast<std::size_t>(fill[static_cast<std::size_t>(mGroupOf[c])]++)] = mEntries[c];
        // The pointers refer to the local sorted array and are valid only during the call.
        for (std::size_t g = 0; g < groups; ++g)
            f(sorted.data() + start[g], sorted.data() + start[g + 1]);
    }

private:
    std::size_t mMask = 0;
    // Group number per table slot, or -1 for a free one.
    std::vector<std::int32_t> mSlots;
    std::vector<NormalSolver::VertexKey> mKeys;
    // Runs parallel to mEntries: the group of each added corner.
    std::vector<std::int32_t> mGroupOf;
    std::vector<NormalSolver::VertexEntry> mEntries;
};

}  // namespace

void NormalSolver::RecalculateNormals(Mesh& mesh, float angle) {
    // This must come first: with one vertex per corner, each corner can store its own normal,
    // which a hard edge requires.
    UnweldVertices(mesh);
    // Converts degrees to radians. Cosine falls as the angle grows up to 180, so "within the
    // angle" becomes "dot product at least the threshold": 60 degrees gives 0.5.
    const float threshold = std::cos(angle * 0.017453292f);
    const std::vector<Vector3>& p = mesh.vertices();
    std::vector<Vector3> newNormals(p.size(), Vector3::zero());
    std::vector<std::vector<Vector3>> triNormals(static_cast<std::size_t>(mesh.subMeshCount()));
    // One map serves all sub-meshes, which lets smoothing cross their boundaries.
    WeldingMap map(p.size());
    for (int s = 0; s < mesh.subMeshCount(); ++s) {
        const std::vector<std::int32_t>& t = mesh.triangles(s);
        auto& normals = triNormals[static_cast<std::size_t>(s)];
        normals.resize(t.size() / 3);
        for (std::size_t i = 0; i + 2 < t.size(); i += 3) {
            const std::int32_t corners[3] = {t[i], t[i + 1], t[i + 2]};
            const auto tri = static_cast<std::int32_t>(i / 3);
            normals[static_cast<std::size_t>(tri)] =
                faceNormal(p[static_cast<std::size_t>(corners[0])], p[static_cast<std::size_t>(corners[1])],
                           p[static_cast<std::size_t>(corners[2])]);
            for (std::int32_t v : corners) map.add(VertexKey(p[static_cast<std::size_t>(v)]), VertexEntry{s, tri, v});
        }
    }
    auto normalOf = [&](const VertexEntry& e) {
        return triNormals[static_cast<std::size_t>(e.MeshIndex)][static_cast<std::size_t>(e.TriangleIndex)];
    };
    map.forEachGroup([&](const VertexEntry* first, const VertexEntry* last) {
        for (const VertexEntry* l = first; l != last; ++l) {
            const Vector3 nl = normalOf(*l);
            Vector3 sum = Vector3::zero();
            for (const VertexEntry* r = first; r != last; ++r) {
                const Vector3 nr = normalOf(*r);
                // A corner's own face is counted without the test, since rounding or a zero normal
                // could fail it. With a 60 degree limit, faces bent by 30 degrees (dot 0.87) blend
                // and faces bent by 90 (dot 0) stay hard. Each corner sums for itself, so
                // neighbours at one position may end up with different normals.
                if (r->VertexIndex == l->VertexIndex || Vector3::Dot(nl, nr) >= threshold) sum += nr;
            }
            const float len = sum.magnitude();
            // Normals that cancel out leave almost no length; dividing by it would magnify
            // rounding noise, so zero is stored.
            newNormals[static_cast<std::size_t>(l->VertexIndex)] = len > 0.00001f ? sum / len : Vector3::zero();
        }
    });
    mesh.setNormals(std::move(newNormals));
}

}  // namespace NR
