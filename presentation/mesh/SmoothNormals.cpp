/*
 * Swaps the meshes under an object for private copies and keeps those smoothed. awake fills three
 * parallel lists (filter, source mesh, copy), smooth reruns the solver on the copies, update
 * triggers that when the angle changes, and onDestroy uses the same lists to restore the sources.
 * The solver rewrites a mesh in place, so it is only ever given the copies.
 */
#include "presentation/mesh/SmoothNormals.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "engine/FieldReader.h"
#include "engine/GameObject.h"
#include "engine/Template.h"
#include "engine/mesh/Mesh.h"
#include "presentation/mesh/NormalSolver.h"

namespace NR {

namespace {

// Equal within a millionth of the larger magnitude, or within eight of the smallest
// positive float near zero.
bool approximately(float a, float b) {
    const float margin = std::max(1e-6f * std::max(std::fabs(a), std::fabs(b)),
                                  std::numeric_limits<float>::denorm_min() * 8);
    // The comparison is strict, and the tiny floor in the margin makes 0 equal to 0. For 30 the
    // margin is about 0.00003, so 30 and 30.00001 count as equal.
    return std::fabs(b - a) < margin;
}

}  // namespace

void SmoothNormals::CopyMesh(const engine::Mesh* source, engine::Mesh* destination) {
    if (!source) throw std::invalid_argument("CopyMesh: the argument source is missing");
    if (!destination) throw std::invalid_argument("CopyMesh: the argument destination is missing");
    // Everything is read first, so a mesh copied onto itself comes out unchanged.
    auto positions = source->vertices();
    std::vector<std::vector<std::int32_t>> lists;
    for (int s = 0; s < source->subMeshCount(); ++s) lists.push_back(source->triangles(s));
    auto uv = source->uv();
    auto uv2 = source->uv2();
    auto normals = source->normals();
    auto tangents = source->tangents();
    auto colors = source->colors32();
    std::string name = source->name();

    destination->clear();
    destination->setName(std::move(name));
    destination->setVertices(std::move(positions));
    // The sub-mesh count is set before the lists, because each list is stored by sub-mesh index.
    destination->setSubMeshCount(static_cast<int>(lists.size()));
    for (std::size_t s = 0; s < lists.size(); ++s) destination->setTriangles(std::move(lists[s]), static_cast<int>(s));
    destination->setUv(std::move(uv));
    destination->setUv2(std::move(uv2));
    destination->setTangents(std::move(tangents));
    destination->setNormals(std::move(normals));
    destination->setColors32(std::move(colors));
}

std::vector<engine::MeshFilter*> SmoothNormals::filters() const {
    std::vector<engine::MeshFilter*> out;
    // References that no longer yield a filter are skipped, so positions in the result need not
    // match those in mfs.
    for (auto& f : mfs)
        if (auto* p = f.get()) out.push_back(p);
    return out;
}

void SmoothNormals::awake() {
    for (engine::MeshFilter* mf : gameObject().getComponentsInChildren<engine::MeshFilter>()) {
        if (!mf->sharedMesh()) continue;
        auto copy = std::make_shared<engine::Mesh>();
        // CopyMesh does not transfer the index format. With 32-bit indices, unwelding is not held
        // to the 65535 corner limit.
        copy->setIndexFormat(engine::IndexFormat::UInt32);
        CopyMesh(mf->sharedMesh().get(), copy.get());
        mfs.emplace_back(mf);
        // The source must be remembered before setSharedMesh below replaces it. The three lists
        // grow together, so one index names the same filter in each.
        originalMeshes.push_back(mf->sharedMesh());
        mCopies.push_back(copy);
        mf->setSharedMesh(copy);
    }
    smooth();
}

void SmoothNormals::smooth() {
    for (std::size_t i = 0; i < mfs.size(); ++i)
        if (mfs[i].get()) NormalSolver::RecalculateNormals(*mCopies[i], angle);
}

void SmoothNormals::update() {
    // _lastAngle starts at 0, so a first frame with an angle of 30 smooths once more after awake.
    if (!approximately(angle, _lastAngle)) smooth();
    _lastAngle = angle;
}

void SmoothNormals::onDestroy() {
    for (std::size_t i = 0; i < mfs.size(); ++i) {
        // The copy is released even when its filter is gone; only the restoring step needs a live
        // filter.
        mCopies[i]->release();
        if (engine::MeshFilter* mf = mfs[i].get()) mf->setSharedMesh(originalMeshes[i]);
    }
}

void SmoothNormals::readFields(const nlohmann::json& fields, engine::TemplateReader&) {
    if (!fields.is_object()) throw std::runtime_error("SmoothNormals fields must be an object");
    // Unknown names are rejected before angle is read, so a misspelt field fails loudly instead of
    // leaving the default.
    for (auto& [k, v] : fields.items())
        if (k != "angle") throw std::runtime_error("SmoothNormals has no field \"" + k + "\"");
    engine::fields::read(fields, "angle", angle);
}

}  // namespace NR
