/*
 * Adds one shared material copy to a target's renderers on play and takes it out on disable. init
 * makes the copy and gathers the renderers once; play and onDisable then both ask heldAt whether a
 * renderer has the material, so no separate record of changed renderers is kept.
 */
#include "presentation/slots/ActionRelMat.h"

#include <nlohmann/json.hpp>

#include "engine/Animator.h"
#include "engine/GameObject.h"
#include "engine/Material.h"
#include "engine/Renderer.h"
#include "engine/Template.h"
#include "presentation/slots/SlotFields.h"

// Only the settings are copied, so a copied slot makes its own material and does not share one
// that the other slot releases.
ActionRelMat::ActionRelMat(const ActionRelMat& o) : ComponentOf(o), beAddMat(o.beAddMat), target(o.target) {}

void ActionRelMat::init() {
    if (isInited) return;
    isInited = true;
    if (beAddMat) newMat = std::make_shared<engine::Material>(*beAddMat);
    allrenders.clear();
    if (engine::GameObject* t = target.get())
        for (engine::SkinnedMeshRenderer* r : t->getComponents<engine::SkinnedMeshRenderer>())
            allrenders.emplace_back(r);
}

// Matches by name, not by pointer: with beAddMat named Glow, an entry named Glow (Instance) counts
// as held. The first match wins.
int ActionRelMat::heldAt(const engine::SkinnedMeshRenderer& r) const {
    if (!beAddMat) return -1;
    const auto& list = r.sharedMaterials();
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i] && list[i]->name().find(beAddMat->name()) != std::string::npos) return static_cast<int>(i);
    return -1;
}

void ActionRelMat::start() { init(); }

void ActionRelMat::play(float) {
    init();
    // playing stays false here, so when the base's timer runs out, close only zeroes the counter
    // and leaves the object active.
    gameObject().setActive(true);
    if (!newMat) return;
    for (const auto& ref : allrenders) {
        engine::SkinnedMeshRenderer* r = ref.get();
        if (!r || heldAt(*r) >= 0) continue;
        auto list = r->sharedMaterials();
        list.push_back(newMat);
        r->setSharedMaterials(std::move(list));
    }
}

void ActionRelMat::setSpeed(float spd) {
    // Looked up again on each call until an animator is found, then kept.
    if (!_animator) _animator = engine::Ref<engine::Animator>(gameObject().getComponentInChildren<engine::Animator>(true));
    if (engine::Animator* a = _animator.get()) a->speed = spd;
}

void ActionRelMat::onDisable() {
    if (!isInited) return;
    for (const auto& ref : allrenders) {
        engine::SkinnedMeshRenderer* r = ref.get();
        if (!r) continue;
        const int at = heldAt(*r);
        if (at < 0) continue;
        auto list = r->sharedMaterials();
        list.erase(list.begin() + at);
        r->setSharedMaterials(std::move(list));
    }
}

void ActionRelMat::onDestroy() {
    if (newMat) newMat->release();
    newMat.reset();
}

void ActionRelMat::readFields(const nlohmann::json& f, engine::TemplateReader& r) {
    ActionRelfBase::readFields(f, r);
    beAddMat = slotfields::material(f, "beAddMat", r);
    if (f.contains("target")) target = r.object(f["target"]);
}

void ActionRelMat::remapReferences(const engine::ReferenceMap& map) { map.remap(target); }
