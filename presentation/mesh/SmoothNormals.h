// NR.SmoothNormals: gives the meshes under its object smoothed normals with `angle`
// (degrees), on private copies, so the source meshes are never modified.
//
// On wake it takes the mesh filters of its object and its active children; each filter's
// shared mesh is remembered and replaced by a copy with 32-bit indices (unwelding triples
// the vertex count), then every copy is smoothed. Each frame, an `angle` that is not
// approximately equal to the previous frame's (see update) smooths again. On destroy each
// filter gets its source mesh back and the copy is destroyed. A filter without a mesh is
// left alone. Template field: "angle". Main thread only, synchronous.
#pragma once

#include <memory>
#include <vector>

#include "engine/Component.h"
#include "engine/Object.h"

namespace engine {
class Mesh;
class MeshFilter;
}  // namespace engine

namespace NR {

class SmoothNormals final : public engine::ComponentOf<SmoothNormals> {
public:
    SmoothNormals() = default;
    // A copy takes the angle; it makes copies of its own meshes when it wakes.
    SmoothNormals(const SmoothNormals& other) : ComponentOf(other), angle(other.angle) {}

    float angle = 0;

    // Copies every channel of source into destination (cleared first, then named like the
    // source). std::invalid_argument naming "source" or "destination" when one is missing.
    static void CopyMesh(const engine::Mesh* source, engine::Mesh* destination);

    // The filters handled, in the order taken.
    std::vector<engine::MeshFilter*> filters() const;

    void readFields(const nlohmann::json& fields, engine::TemplateReader& reader) override;

protected:
    void awake() override;
    void update() override;
    void onDestroy() override;

private:
    void smooth();

    std::vector<engine::Ref<engine::MeshFilter>> mfs;
    std::vector<std::shared_ptr<engine::Mesh>> originalMeshes;
    std::vector<std::shared_ptr<engine::Mesh>> mCopies;
    float _lastAngle = 0;
};

}  // namespace NR
