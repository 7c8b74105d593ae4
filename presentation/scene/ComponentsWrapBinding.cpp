/*
 * Exposes ComponentsWrap to scripts, with its component references passed as raw pointers and its
 * material as the member itself.
 */
#include "core/script/Bind.h"
#include "engine/Component.h"
#include "engine/Material.h"
#include "engine/Renderer.h"
#include "presentation/scene/ComponentsWrap.h"
#include "presentation/sound/SoundPlayer.h"

namespace Client {

void BindComponentsWrap(script::Class<ComponentsWrap>& c) {
    // Each reference needs a getter that unwraps the Ref and a setter that builds a new one;
    // assigning null passes a null pointer to that Ref.
    c.Base<engine::Component>()
        .Destroyed([](const ComponentsWrap& w) { return w.isDestroyed(); })
        .Property("render", [](ComponentsWrap& w) { return w.render.get(); },
                  [](ComponentsWrap& w, engine::Renderer* r) { w.render = engine::Ref<engine::Renderer>(r); })
        .Field("mat", &ComponentsWrap::mat)
        .Property("soundPlayer", [](ComponentsWrap& w) { return w.soundPlayer.get(); },
                  [](ComponentsWrap& w, SoundPlayer* p) { w.soundPlayer = engine::Ref<SoundPlayer>(p); });
}

}  // namespace Client
