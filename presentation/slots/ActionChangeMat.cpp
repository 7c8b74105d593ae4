/*
 * Records the material lists of a target's skinned mesh renderers once and puts them back when the
 * slot is disabled. Both start and play go through init, so whichever comes first takes the
 * record. A second table, filled in the same pass, holds one prepared material copy per renderer;
 * the restore path does not use it.
 */
#include "presentation/slots/ActionChangeMat.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "engine/GameObject.h"
#include "engine/Material.h"
#include "engine/Renderer.h"
#include "engine/Template.h"
#include "presentation/slots/SlotFields.h"

// Leaves out the records and isInited, so a copied slot starts uninitialised and records its own
// target's renderers.
ActionChangeMat::ActionChangeMat(const ActionChangeMat& o)
    : ComponentOf(o), beChangeMat(o.beChangeMat), target(o.target) {}

void ActionChangeMat::init() {
    if (isInited) return;
    // Set before the target is looked up, so a slot without a target is not searched again later.
    isInited = true;
    engine::GameObject* t = target.get();
    if (!t) return;
    for (engine::SkinnedMeshRenderer* r : t->getComponents<engine::SkinnedMeshRenderer>()) {
        allrenders.emplace_back(r);
        renderToMats[r] = r->sharedMaterials();
        SetDestNewMat(r);
    }
}

void ActionChangeMat::start() { init(); }

void ActionChangeMat::play(float) {
    init();
    gameObject().setActive(false);
}

void ActionChangeMat::onDisable() {
    if (!isInited) return;
    for (const auto& ref : allrenders)
        if (engine::SkinnedMeshRenderer* r = ref.get())
            if (auto it = renderToMats.find(r); it != renderToMats.end()) r->setSharedMaterials(it->second);
}

void ActionChangeMat::onDestroy() {
    for (auto& [r, m] : mNewMatDir)
        if (m) m->release();
    mNewMatDir.clear();
}

void ActionChangeMat::SetDestNewMat(engine::SkinnedMeshRenderer* r) {
    if (!r) throw std::invalid_argument("renderer is null");
    if (mNewMatDir.count(r)) throw std::runtime_error("renderer " + r->describe() + " already has a new material");
    // Without beChangeMat a null entry is stored; it still counts as taken, so a second call for
    // the same renderer throws.
    mNewMatDir[r] = beChangeMat ? std::make_shared<engine::Material>(*beChangeMat) : nullptr;
}

std::shared_ptr<engine::Material> ActionChangeMat::GetDestNewMat(engine::SkinnedMeshRenderer* r) const {
    auto it = mNewMatDir.find(r);
    return it == mNewMatDir.end() ? nullptr : it->second;
}

void ActionChangeMat::OverrideMatProperty(engine::Material* dest, engine::Material* material) {
    if (!dest || !material) throw std::invalid_argument("material is null");
    dest->copyPropertiesFrom(*material);
    if (beChangeMat) dest->setShaderName(beChangeMat->shaderName());
}

void ActionChangeMat::readFields(const nlohmann::json& f, engine::TemplateReader& r) {
    ActionRelfBase::readFields(f, r);
    beChangeMat = slotfields::material(f, "beChangeMat", r);
    if (f.contains("target")) target = r.object(f["target"]);
}

void ActionChangeMat::remapReferences(const engine::ReferenceMap& map) { map.remap(target); }
