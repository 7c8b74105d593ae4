/*
 * Loads the holder's renderer, sound player and material from a template and passes its component
 * references through a reference map.
 */
#include "presentation/scene/ComponentsWrap.h"

#include <nlohmann/json.hpp>

#include "engine/FieldReader.h"
#include "engine/Material.h"
#include "engine/Renderer.h"
#include "engine/Template.h"
#include "presentation/sound/SoundPlayer.h"

namespace Client {

void ComponentsWrap::readFields(const nlohmann::json& f, engine::TemplateReader& r) {
    engine::fields::requireObject(f, "ComponentsWrap");
    if (f.contains("render")) {
        auto* c = r.component(f["render"]);
        // The cast accepts subclasses of Renderer; a missing component or one of another kind ends
        // up null and is refused.
        auto* renderer = dynamic_cast<engine::Renderer*>(c);
        if (!renderer) throw std::runtime_error("field \"render\" must refer to a renderer");
        render = engine::Ref<engine::Renderer>(renderer);
    }
    if (f.contains("soundPlayer")) soundPlayer = r.componentAs<SoundPlayer>(f["soundPlayer"]);
    if (f.contains("mat")) {
        const auto& m = f["mat"];
        // An "asset" key selects the asset lookup; otherwise the object itself describes the
        // material.
        mat = m.contains("asset") ? r.assetAs<engine::Material>(m) : engine::Material::fromJson(m, r);
    }
}

void ComponentsWrap::remapReferences(const engine::ReferenceMap& map) {
    // mat is no component reference, so it stays as it is.
    map.remap(render);
    map.remap(soundPlayer);
}

}  // namespace Client
