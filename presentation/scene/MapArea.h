// Map areas: trigger volumes that tell the scripts where the player's body is, and switch the
// area music and the battle background.
//
// MapAreaController is the singleton (Instance is the controller that woke last): it holds
// the scripts' AreaCallback (cleared when the controller is destroyed), the area music's
// audio source, the battle background's sprite renderer and `bodyname`, the name of the
// object whose entry counts. Its static operations act on Instance and do nothing while
// there is no controller (or the part they set is missing): GetAreaName calls the callback
// when one is set, SetAudioSource makes a clip the source's clip (playback is left as it
// is), SetSpriteRenderer makes a sprite the renderer's.
//
// MapArea: when a collider whose object's name is exactly `bodyname` enters the area's
// trigger volume, it reports its own object's name, then sets its clip and its battle
// background when it has them. Others are ignored, leaving does nothing, and without a
// controller nothing happens. Template fields: controller "audioSource", "spriteRenderer"
// (component references), "bodyname"; area "clip", "battlebg" ({"asset": path}).
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/Component.h"
#include "engine/Object.h"

namespace engine {
class AudioClip;
class AudioSource;
class SpriteRenderer;
class Texture2D;
}  // namespace engine

namespace Client {

class MapAreaController final : public engine::ComponentOf<MapAreaController> {
public:
    static MapAreaController* Instance();

    std::function<void(std::string)> AreaCallback;
    engine::Ref<engine::AudioSource> audioSource;
    engine::Ref<engine::SpriteRenderer> spriteRenderer;
    std::string bodyname;

    static void GetAreaName(const std::string& name);
    static void SetAudioSource(std::shared_ptr<engine::AudioClip> clip);
    static void SetSpriteRenderer(std::shared_ptr<engine::Texture2D> sprite);

    void readFields(const nlohmann::json& fields, engine::TemplateReader& reader) override;
    void remapReferences(const engine::ReferenceMap& map) override;

protected:
    void awake() override;
    void onDestroy() override;
};

class MapArea final : public engine::ComponentOf<MapArea> {
public:
    std::shared_ptr<engine::AudioClip> clip;
    std::shared_ptr<engine::Texture2D> battlebg;

    void readFields(const nlohmann::json& fields, engine::TemplateReader& reader) override;

protected:
    void onTriggerEnter(engine::Collider& other) override;
};

}  // namespace Client

namespace script {
template <class T>
class Class;
}

namespace Client {
void BindMapAreaController(script::Class<MapAreaController>& c);
}
