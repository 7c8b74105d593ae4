/*
 * Registers the map area controller, the split map and the world component with the script layer.
 * Engine references cross as raw pointers and are wrapped in a Ref again when a script assigns
 * them. The shared instances are reached through properties whose getters take no object, and
 * those of SplitMap and World can also be assigned.
 */
#include "core/script/Bind.h"
#include "engine/Component.h"
#include "engine/Audio.h"
#include "engine/GameObject.h"
#include "engine/Renderer.h"
#include "engine/Texture.h"
#include "presentation/scene/MapArea.h"
#include "presentation/scene/SplitMap.h"

namespace Client {

void BindMapAreaController(script::Class<MapAreaController>& c) {
    // Instance has a getter only, so scripts cannot put another controller in its place; that
    // happens in awake.
    c.Base<engine::Component>()
        .Destroyed([](const MapAreaController& m) { return m.isDestroyed(); })
        .Property("Instance", &MapAreaController::Instance)
        .Field("AreaCallback", &MapAreaController::AreaCallback)
        .Property("audioSource", [](MapAreaController& m) { return m.audioSource.get(); },
                  [](MapAreaController& m, engine::AudioSource* s) { m.audioSource = engine::Ref<engine::AudioSource>(s); })
        .Property("spriteRenderer", [](MapAreaController& m) { return m.spriteRenderer.get(); },
                  [](MapAreaController& m, engine::SpriteRenderer* r) {
                      // Assigning here changes which renderer later SetSpriteRenderer calls act
                      // on.
                      m.spriteRenderer = engine::Ref<engine::SpriteRenderer>(r);
                  })
        .Field("bodyname", &MapAreaController::bodyname)
        .Method("GetAreaName", &MapAreaController::GetAreaName)
        .Method("SetAudioSource", &MapAreaController::SetAudioSource)
        .Method("SetSpriteRenderer", &MapAreaController::SetSpriteRenderer);
}

void BindSplitMap(script::Class<SplitMap>& c) {
    c.Base<engine::Component>()
        .Destroyed([](const SplitMap& s) { return s.isDestroyed(); })
        .Property("inst", [] { return SplitMap::inst.get(); }, [](SplitMap* s) { SplitMap::inst = engine::Ref<SplitMap>(s); })
        .Property("splits",
                  [](SplitMap& s) {
                      // Scripts get a new list on each read, so editing it does not touch the
                      // split map until it is assigned back. An empty reference comes through as
                      // null, which keeps the indexes aligned with splits.
                      std::vector<engine::GameObject*> out;
                      for (auto& r : s.splits) out.push_back(r.get());
                      return out;
                  },
                  [](SplitMap& s, std::vector<engine::GameObject*> v) {
                      // Assignment replaces the whole list, keeping order and length. The argument
                      // is a separate vector, so clearing splits first cannot empty it.
                      s.splits.clear();
                      for (auto* g : v) s.splits.emplace_back(g);
                  })
        .Method("SetActive", &SplitMap::SetActive);
}

void BindWorld(script::Class<World>& c) {
    // The component's only own property is the shared instance, which a script may read or
    // replace.
    c.Base<engine::Component>()
        .Destroyed([](const World& w) { return w.isDestroyed(); })
        .Property("Inst", [] { return World::Inst.get(); }, [](World* w) { World::Inst = engine::Ref<World>(w); });
}

}  // namespace Client
