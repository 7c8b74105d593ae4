/*
 * Tracks the current instance through awake and onDestroy, and applies skyboxes by index from the
 * material list that readFields replaces.
 */
#include "launcher/buildin/SceneConfig.h"

#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/FieldReader.h"
#include "engine/RenderSettings.h"
#include "engine/Template.h"

namespace Client {

SceneConfig* SceneConfig::sInstance = nullptr;

void SceneConfig::awake() { sInstance = this; }

void SceneConfig::onDestroy() {
    // If A wakes and then B, destroying A finds B here and must not clear it.
    if (sInstance == this) sInstance = nullptr;
}

void SceneConfig::SetSkyBoxIndex(int index) {
    // Tested before the cast: -1 would turn into a huge size_t and be ignored as past the end.
    if (index < 0) throw std::invalid_argument("skybox index " + std::to_string(index) + " is negative");
    if (static_cast<std::size_t>(index) >= mAllSkyBox.size()) return;
    engine::RenderSettings::current().setSkybox(mAllSkyBox[static_cast<std::size_t>(index)]);
}

void SceneConfig::readFields(const nlohmann::json& f, engine::TemplateReader& r) {
    engine::fields::requireObject(f, "SceneConfig");
    if (!f.contains("mAllSkyBox")) return;
    const auto& list = f["mAllSkyBox"];
    if (!list.is_array()) engine::fields::fail("mAllSkyBox", "an array of materials");
    // An exception on a later entry leaves the old list in place, since the new one is moved in
    // last.
    std::vector<std::shared_ptr<engine::Material>> materials;
    for (const auto& m : list) {
        if (!m.is_object()) engine::fields::fail("mAllSkyBox", "an array of materials");
        materials.push_back(m.contains("asset") ? r.assetAs<engine::Material>(m) : engine::Material::fromJson(m, r));
    }
    mAllSkyBox = std::move(materials);
}

}  // namespace Client
