// ActionRefSlot: the slot of particle systems and sound players. Every play deactivates the
// slot's object first, so whatever starts on activation below it (particles, sound players
// set to play when enabled) starts again; the slot's speed reaches each particle system's
// simulation speed and each sound player's speed. Empty entries are logged ("particle node
// is null" with the slot object's name, "sound node is null") and skipped. Template fields,
// besides the base's: "particles" [{"ref": path, "component": "ParticleSystem"}, ...],
// "sounds" [{"ref": path, "component": "SoundPlayer"}, ...] (null entries allowed).
// Main thread only.
#pragma once

#include <vector>

#include "engine/Object.h"
#include "presentation/slots/ActionRelfBase.h"

namespace engine {
class ParticleSystem;
}
class SoundPlayer;

class ActionRefSlot final : public engine::ComponentOf<ActionRefSlot, ActionRelfBase> {
public:
    std::vector<engine::Ref<engine::ParticleSystem>> particles;
    std::vector<engine::Ref<SoundPlayer>> sounds;

    void play(float spd) override;
    void setSpeed(float spd) override;

    void readFields(const nlohmann::json& fields, engine::TemplateReader& reader) override;
    void remapReferences(const engine::ReferenceMap& map) override;
};
