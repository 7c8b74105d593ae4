/*
 * Reacts to a named body entering a trigger volume by telling a callback and swapping a clip and a
 * sprite. MapArea::onTriggerEnter starts the work and hands each part to a static operation of
 * MapAreaController, which finds the current controller through gController. A controller must
 * therefore have woken before an entry has any effect.
 */
#include "presentation/scene/MapArea.h"

#include <nlohmann/json.hpp>

#include "engine/Audio.h"
#include "engine/Collider.h"
#include "engine/FieldReader.h"
#include "engine/GameObject.h"
#include "engine/Renderer.h"
#include "engine/Template.h"
#include "engine/Texture.h"

namespace Client {

namespace {
// Only awake writes this, so readers must still check what get returns.
engine::Ref<MapAreaController> gController;
}

MapAreaController* MapAreaController::Instance() { return gController.get(); }

void MapAreaController::awake() { gController = engine::Ref<MapAreaController>(this); }

void MapAreaController::onDestroy() { AreaCallback = nullptr; }

void MapAreaController::GetAreaName(const std::string& name) {
    MapAreaController* c = Instance();
    if (!c || !c->AreaCallback) return;
    // The copy keeps the running function alive if the script replaces or clears AreaCallback from
    // inside the call.
    auto callback = c->AreaCallback;
    callback(name);
}

void MapAreaController::SetAudioSource(std::shared_ptr<engine::AudioClip> clip) {
    MapAreaController* c = Instance();
    if (!c) return;
    if (engine::AudioSource* s = c->audioSource.get()) s->clip = std::move(clip);
}

void MapAreaController::SetSpriteRenderer(std::shared_ptr<engine::Texture2D> sprite) {
    MapAreaController* c = Instance();
    if (!c) return;
    if (engine::SpriteRenderer* r = c->spriteRenderer.get()) r->sprite = std::move(sprite);
}

void MapAreaController::readFields(const nlohmann::json& f, engine::TemplateReader& r) {
    engine::fields::requireObject(f, "MapAreaController");
    if (f.contains("audioSource")) audioSource = r.componentAs<engine::AudioSource>(f["audioSource"]);
    if (f.contains("spriteRenderer")) spriteRenderer = r.componentAs<engine::SpriteRenderer>(f["spriteRenderer"]);
    engine::fields::read(f, "bodyname", bodyname);
}

void MapAreaController::remapReferences(const engine::ReferenceMap& map) {
    map.remap(audioSource);
    map.remap(spriteRenderer);
}

void MapArea::onTriggerEnter(engine::Collider& other) {
    MapAreaController* c = MapAreaController::Instance();
    // The name is compared with the object that owns the collider, so a body part on a differently
    // named child object does not count.
    if (!c || other.gameObject().name() != c->bodyname) return;
    // The callback runs first and may change the controller; the calls after it look Instance up
    // again instead of using c.
    MapAreaController::GetAreaName(gameObject().name());
    // An area without a clip leaves the previous area's clip in place, and likewise for the
    // background.
    if (clip) MapAreaController::SetAudioSource(clip);
    if (battlebg) MapAreaController::SetSpriteRenderer(battlebg);
}

void MapArea::readFields(const nlohmann::json& f, engine::TemplateReader& r) {
    engine::fields::requireObject(f, "MapArea");
    if (f.contains("clip")) clip = r.assetAs<engine::AudioClip>(f["clip"]);
    if (f.contains("battlebg")) battlebg = r.assetAs<engine::Texture2D>(f["battlebg"]);
}

}  // namespace Client
