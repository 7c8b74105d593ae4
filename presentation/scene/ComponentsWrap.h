// ComponentsWrap: a holder of three references of its object for the scripts, a renderer,
// a material and a sound player, all set with the content. Script behaviours list their
// holders and scripts find one by its object's name. It has no behaviour of its own (its
// per-frame step does nothing) and also runs while a scene is edited. Template fields (all
// optional): "render" and "soundPlayer" (component references), "mat" (a material asset or
// an inline material). Main thread only.
#pragma once

#include <memory>

#include "engine/Component.h"
#include "engine/Object.h"

namespace engine {
class Material;
class Renderer;
}  // namespace engine

class SoundPlayer;

namespace Client {

class ComponentsWrap final : public engine::ComponentOf<ComponentsWrap> {
public:
    engine::Ref<engine::Renderer> render;
    std::shared_ptr<engine::Material> mat;
    engine::Ref<SoundPlayer> soundPlayer;

    void readFields(const nlohmann::json& fields, engine::TemplateReader& reader) override;
    void remapReferences(const engine::ReferenceMap& map) override;
    bool runsInEditMode() const override { return true; }

protected:
    void update() override {}
};

}  // namespace Client

namespace script {
template <class T>
class Class;
}

namespace Client {
void BindComponentsWrap(script::Class<ComponentsWrap>& c);
}
