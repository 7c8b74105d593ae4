// ActionRelMat: the slot that adds an extra material to the skinned mesh renderers on its
// `target` object while its own object is active.
//
// It is initialised once (when its object first starts, or at the first play): a copy of
// beAddMat is made, kept for every later play, and the skinned mesh renderers on `target`
// itself are collected. play appends the copy to each renderer that does not hold it yet
// (one whose list has an entry named like beAddMat, or containing that name) and activates
// the object; it never marks the slot playing, so only deactivation from outside ends it:
// disabling the object takes the material out of each renderer that holds it, the other
// entries keeping their order. setSpeed sets the playback speed of the animator on or below
// the slot's object (when there is one) and leaves `speed` alone. Destroying the slot frees
// the copy. Template fields, besides the base's: "beAddMat" ({"asset": path} or inline),
// "target" (a reference). Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "engine/Object.h"
#include "presentation/slots/ActionRelfBase.h"

namespace engine {
class Animator;
class GameObject;
class Material;
class SkinnedMeshRenderer;
}  // namespace engine

class ActionRelMat final : public engine::ComponentOf<ActionRelMat, ActionRelfBase> {
public:
    ActionRelMat() = default;
    ActionRelMat(const ActionRelMat& other);

    std::shared_ptr<engine::Material> beAddMat;
    engine::Ref<engine::GameObject> target;

    void play(float spd) override;
    void setSpeed(float spd) override;

    // The copy of beAddMat in use (null before initialisation).
    const std::shared_ptr<engine::Material>& addedMaterial() const { return newMat; }

    void readFields(const nlohmann::json& fields, engine::TemplateReader& reader) override;
    void remapReferences(const engine::ReferenceMap& map) override;

protected:
    void start() override;
    void onDisable() override;
    void onDestroy() override;

private:
    void init();
    // Index of the entry that is the added material, or -1.
    int heldAt(const engine::SkinnedMeshRenderer& r) const;

    std::vector<engine::Ref<engine::SkinnedMeshRenderer>> allrenders;
    std::shared_ptr<engine::Material> newMat;
    bool isInited = false;
    engine::Ref<engine::Animator> _animator;
};
