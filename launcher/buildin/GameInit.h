// GameInit: the component of the start-up template "prefabs/init" (its values come with the
// template). alwaysIncludeShaders and globalLight are what the template keeps referenced;
// the host never reads them. fontdata holds one entry per default font of the UI.
//
// RegisterFont(lang) registers, for each entry of fontdata in order, entry.GetFontBy(lang)
// with the UI toolkit's font manager under the name of the entry's default font: UI texts
// that name a default font are then drawn with the language's font, and an entry without
// an item for the language registers its default font again (FontData.h).
//
// Template fields: "alwaysIncludeShaders" (array of shader names), "globalLight" (a
// reference {"ref": path, "component": "Light2D"} to a 2D light of the template),
// "fontdata" (array of FontData, FontData.h). Main thread only.
//
// registerBuildinComponents() registers "GameInit" and "SceneConfig" for templates; safe to
// repeat.
#pragma once

#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Object.h"
#include "engine/ui/Light2D.h"
#include "launcher/buildin/FontData.h"

class GameInit : public engine::ComponentOf<GameInit> {
public:
    std::vector<std::string> alwaysIncludeShaders;
    engine::Ref<engine::Light2D> globalLight;
    std::vector<FontData> fontdata;

    void RegisterFont(const std::string& lang) const;

    void readFields(const nlohmann::json& fields, engine::TemplateReader& reader) override;
    void remapReferences(const engine::ReferenceMap& map) override;
};

namespace Client {
void registerBuildinComponents();
}
