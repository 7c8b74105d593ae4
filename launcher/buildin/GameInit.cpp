/*
 * Fills the start-up component from template JSON and gives its fonts to the UI. readFields checks
 * and stores the three fields, remapReferences passes the light reference through the map, and
 * RegisterFont works from the fontdata stored by then, so an empty list registers nothing.
 */
#include "launcher/buildin/GameInit.h"

#include <nlohmann/json.hpp>

#include "engine/FieldReader.h"
#include "engine/Template.h"
#include "engine/ui/Font.h"
#include "launcher/buildin/SceneConfig.h"

void GameInit::RegisterFont(const std::string& lang) const {
    for (const auto& entry : fontdata) {
        // GetFontBy throws when the default font is missing, so entry.font can be dereferenced
        // below; entries already handled stay registered.
        auto font = entry.GetFontBy(lang);
        engine::ui::FontManager::registerFont(font, entry.font->name());
    }
}

void GameInit::readFields(const nlohmann::json& f, engine::TemplateReader& r) {
    engine::fields::requireObject(f, "GameInit");
    if (f.contains("alwaysIncludeShaders")) {
        const auto& list = f["alwaysIncludeShaders"];
        if (!list.is_array()) engine::fields::fail("alwaysIncludeShaders", "an array of shader names");
        // Filled aside and moved in whole, so an exception on a later element leaves the member as
        // it was.
        std::vector<std::string> shaders;
        for (const auto& s : list) {
            if (!s.is_string()) engine::fields::fail("alwaysIncludeShaders", "an array of shader names");
            shaders.push_back(s.get<std::string>());
        }
        alwaysIncludeShaders = std::move(shaders);
    }
    if (f.contains("globalLight")) globalLight = r.componentAs<engine::Light2D>(f["globalLight"]);
    if (f.contains("fontdata")) {
        const auto& list = f["fontdata"];
        if (!list.is_array()) engine::fields::fail("fontdata", "an array");
        std::vector<FontData> data;
        for (const auto& d : list) data.push_back(FontData::fromJson(d, r));
        fontdata = std::move(data);
    }
}

void GameInit::remapReferences(const engine::ReferenceMap& map) { map.remap(globalLight); }

namespace Client {

void registerBuildinComponents() {
    if (!engine::ComponentRegistry::has("GameInit")) engine::ComponentRegistry::add<GameInit>("GameInit");
    if (!engine::ComponentRegistry::has("SceneConfig")) engine::ComponentRegistry::add<SceneConfig>("SceneConfig");
}

}  // namespace Client
