// ActionChangeMat: the slot that puts back the materials the skinned mesh renderers on its
// `target` object had when it was initialised.
//
// It is initialised once (when its object first starts, or at the first play): each
// renderer's material list is recorded and a copy of beChangeMat is prepared for it. play
// initialises and deactivates the slot's object; disabling the object (after initialisation)
// gives each renderer back its recorded list. The prepared copies are for SetDestNewMat /
// GetDestNewMat / OverrideMatProperty; no host path puts one on a renderer. Destroying the
// slot frees them. Template fields, besides the base's: "beChangeMat" ({"asset": path} or
// inline), "target" (a reference). Main thread only.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "engine/Object.h"
#include "presentation/slots/ActionRelfBase.h"

namespace engine {
class GameObject;
class Material;
class SkinnedMeshRenderer;
}  // namespace engine

class ActionChangeMat final : public engine::ComponentOf<ActionChangeMat, ActionRelfBase> {
public:
    ActionChangeMat() = default;
    ActionChangeMat(const ActionChangeMat& other);

    std::shared_ptr<engine::Material> beChangeMat;
    engine::Ref<engine::GameObject> target;

    void play(float spd) override;
    void setSpeed(float) override {}

    // Stores a new copy of beChangeMat for the renderer; std::runtime_error when it has one.
    void SetDestNewMat(engine::SkinnedMeshRenderer* renderer);
    // The copy stored for the renderer, or null.
    std::shared_ptr<engine::Material> GetDestNewMat(engine::SkinnedMeshRenderer* renderer) const;
    // Copies every property of `material` into newDestMat, then gives it beChangeMat's shader.
    void OverrideMatProperty(engine::Material* newDestMat, engine::Material* material);

    void readFields(const nlohmann::json& fields, engine::TemplateReader& reader) override;
    void remapReferences(const engine::ReferenceMap& map) override;

protected:
    void start() override;
    void onDisable() override;
    void onDestroy() override;

private:
    void init();

    std::vector<engine::Ref<engine::SkinnedMeshRenderer>> allrenders;
    bool isInited = false;
    std::map<const engine::SkinnedMeshRenderer*, std::vector<std::shared_ptr<engine::Material>>> renderToMats;
    std::map<const engine::SkinnedMeshRenderer*, std::shared_ptr<engine::Material>> mNewMatDir;
};
