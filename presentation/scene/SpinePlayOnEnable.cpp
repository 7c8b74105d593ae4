/*
 * Replays a skeleton's animation using only its name, so the component keeps no playback state of
 * its own.
 */
#include "presentation/scene/SpinePlayOnEnable.h"

#include <string>

#include <nlohmann/json.hpp>

#include "engine/FieldReader.h"
#include "engine/Template.h"
#include "engine/skeleton/SkeletonRenderer.h"

namespace Client {

void SpinePlayOnEnable::onEnable() {
    engine::SkeletonAnimation* a = ani.get();
    if (!a) return;
    // Taken as a copy, so clearing the name on the next line cannot change the value that is set
    // back.
    const std::string name = a->AnimationName();
    a->setAnimationName("");
    a->setAnimationName(name);
}

void SpinePlayOnEnable::readFields(const nlohmann::json& f, engine::TemplateReader& r) {
    engine::fields::requireObject(f, "SpinePlayOnEnable");
    if (f.contains("ani")) ani = r.componentAs<engine::SkeletonAnimation>(f["ani"]);
}

void SpinePlayOnEnable::remapReferences(const engine::ReferenceMap& map) { map.remap(ani); }

}  // namespace Client
