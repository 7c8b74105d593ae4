/*
 * Switches map objects on and off by their index in a list read from template data, with the
 * latest enabled map reachable through a static reference.
 */
#include "presentation/scene/SplitMap.h"

#include <nlohmann/json.hpp>

#include "engine/FieldReader.h"
#include "engine/GameObject.h"
#include "engine/Template.h"

namespace Client {

engine::Ref<SplitMap> SplitMap::inst;
engine::Ref<World> World::Inst;

void SplitMap::onEnable() { inst = engine::Ref<SplitMap>(this); }

void SplitMap::SetActive(int32_t idx, bool active) {
    if (idx < 0 || static_cast<std::size_t>(idx) >= splits.size()) return;
    if (engine::GameObject* go = splits[static_cast<std::size_t>(idx)].get()) go->setActive(active);
}

void SplitMap::readFields(const nlohmann::json& f, engine::TemplateReader& r) {
    engine::fields::requireObject(f, "SplitMap");
    if (!f.contains("splits")) return;
    if (!f["splits"].is_array()) engine::fields::fail("splits", "an array of object references");
    // Reading replaces the list instead of adding to it, and the order in the template sets the
    // index SetActive takes.
    splits.clear();
    for (const auto& ref : f["splits"]) splits.push_back(r.object(ref));
}

void SplitMap::remapReferences(const engine::ReferenceMap& map) {
    for (auto& s : splits) map.remap(s);
}

}  // namespace Client
