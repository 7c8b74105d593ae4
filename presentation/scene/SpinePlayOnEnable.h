// SpinePlayOnEnable: restarts an animated 2D skeleton's current animation from its beginning
// each time it is enabled (the name is read, cleared and set back). A missing or destroyed
// skeleton is left alone. Template fields: "ani" (a reference to a SkeletonAnimation).
// Main thread only.
#pragma once

#include "engine/Component.h"
#include "engine/Object.h"

namespace engine {
class SkeletonAnimation;
}

namespace Client {

class SpinePlayOnEnable final : public engine::ComponentOf<SpinePlayOnEnable> {
public:
    engine::Ref<engine::SkeletonAnimation> ani;

    void readFields(const nlohmann::json& fields, engine::TemplateReader& reader) override;
    void remapReferences(const engine::ReferenceMap& map) override;

protected:
    void onEnable() override;
};

}  // namespace Client
