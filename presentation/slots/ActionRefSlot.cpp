/*
 * Restarts a group of particle systems and sound players on each play and passes the slot's speed
 * on to them.
 */
#include "presentation/slots/ActionRefSlot.h"

#include <nlohmann/json.hpp>

#include "engine/GameObject.h"
#include "engine/ParticleSystem.h"
#include "engine/Template.h"
#include "foundation/Logger.h"
#include "presentation/slots/SlotFields.h"
#include "presentation/sound/SoundPlayer.h"

void ActionRefSlot::play(float spd) {
    // With the object inactive, the base play cannot take its early return for a running slot, so
    // it goes through the full start, delay included.
    gameObject().setActive(false);
    ActionRelfBase::play(spd);
    setSpeed(spd);
    // The full start does not reset the counter, so a replay would otherwise carry over the time
    // already run.
    counter = 0;
}

void ActionRefSlot::setSpeed(float spd) {
    speed = spd;
    for (const auto& p : particles) {
        if (engine::ParticleSystem* ps = p.get()) ps->simulationSpeed = spd;
        else Logger::Error("particle node is null", gameObject().name());
    }
    for (const auto& s : sounds) {
        if (SoundPlayer* sp = s.get()) sp->setSpeed(spd);
        else Logger::Error("sound node is null");
    }
}

void ActionRefSlot::readFields(const nlohmann::json& f, engine::TemplateReader& r) {
    ActionRelfBase::readFields(f, r);
    slotfields::refs(f, "particles", r, particles);
    slotfields::refs(f, "sounds", r, sounds);
}

void ActionRefSlot::remapReferences(const engine::ReferenceMap& map) {
    for (auto& p : particles) map.remap(p);
    for (auto& s : sounds) map.remap(s);
}
