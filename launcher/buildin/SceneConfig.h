// SceneConfig: a component of scene content that carries the scene's skybox materials.
//
// The newest one to wake is Instance(); when it is destroyed Instance() reads absent again,
// while a newer instance stays current. SetSkyBoxIndex(i) makes mAllSkyBox[i] the engine's
// skybox; an index at or past the end changes nothing, a negative one throws
// std::invalid_argument. Template fields: "mAllSkyBox", an array of materials, each an asset
// reference {"asset": path} or inline material JSON (engine/Material.h). Registered for
// templates as "SceneConfig" by registerBuildinComponents() (GameInit.h). Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "engine/Component.h"
#include "engine/Material.h"

namespace Client {

class SceneConfig : public engine::ComponentOf<SceneConfig> {
public:
    static SceneConfig* Instance() { return sInstance; }

    std::vector<std::shared_ptr<engine::Material>> mAllSkyBox;

    void SetSkyBoxIndex(int index);
    void clear() {}

    void readFields(const nlohmann::json& fields, engine::TemplateReader& reader) override;

    // Public, as the scripts see them; the engine calls them when the component wakes and
    // when it is destroyed.
    void awake() override;
    void onDestroy() override;

private:
    static SceneConfig* sInstance;
};

}  // namespace Client
