/*
 * Drives a unit's animator and keeps its effect slots in step with the current action. A play
 * request sets the action number and speed on the animator, stops the slots of the previous action
 * and then starts those of the new one. The frame step passes on the movement speed, serves a
 * pending request and rolls a random idle number at intervals. The last action and the base speed
 * are kept between calls, for stopping slots and for scaling the speed.
 */
#include "presentation/unit/MecaniManager.h"

#include <nlohmann/json.hpp>

#include "engine/Animator.h"
#include "engine/Engine.h"
#include "engine/FieldReader.h"
#include "engine/GameObject.h"
#include "engine/Template.h"
#include "presentation/slots/ActionRelfBase.h"
#include "presentation/slots/SlotFields.h"

MecaniManager::MecaniManager() : mRandom(std::random_device{}()) {}

// Copies the setup but not the running state (pending action, last action, idle timer), and seeds
// its own generator so that copies do not roll the same idle numbers.
MecaniManager::MecaniManager(const MecaniManager& other)
    : ComponentOf(other),
      animator(other.animator),
      allSlots(other.allSlots),
      baseAnimSpd(other.baseAnimSpd),
      moveSpd(other.moveSpd),
      rndIdleTime(other.rndIdleTime),
      mRandom(std::random_device{}()) {}

void MecaniManager::update() {
    engine::Animator* a = animator.get();
    if (!a) return;
    a->setFloat("SPD", moveSpd);
    a->setLayerWeight(2, moveSpd > 0 ? 1.0f : 0.0f);
    // play clears wantPlayAni at its end, so a pending request is served once.
    if (wantPlayAni != 0) play(wantPlayAni, 1);
    if (rndIdleTime > 0) {
        dt += static_cast<float>(engine::Engine::current().deltaTime());
        if (dt >= rndIdleTime) {
            dt = 0;
            a->setInteger("LEISURE", std::uniform_int_distribution<int>(1, 99)(mRandom));
        }
    }
}

void MecaniManager::onDisable() {
    wantPlayAni = 0;
    mLastAni = 0;
    dt = 0;
    for (const auto& ref : allSlots)
        if (ActionRelfBase* s = ref.get()) s->gameObject().setActive(false);
}

// The order matters: setSlotSpd reads the speed back from the animator, so that is set first, and
// stopSlots needs mLastAni before it is overwritten. Playing the same action again also stops and
// restarts its slots, except that a running slot with canBeInterrupted off stays active and only
// has its counter restarted.
void MecaniManager::play(int32_t actid, float speed) {
    engine::Animator& a = *animator;
    wantPlayAni = actid;
    a.setInteger("ID", actid);
    a.speed = speed;
    baseAnimSpd = speed;
    stopSlots(true, mLastAni);
    setSlotSpd(true, actid);
    mLastAni = actid;
    wantPlayAni = 0;
}

void MecaniManager::stopSlots(bool interrupt, int32_t act) {
    // Loops over a copy, so a slot call that changes allSlots cannot invalidate the iteration.
    for (const auto& ref : std::vector(allSlots)) {
        ActionRelfBase* s = ref.get();
        if (s && s->gameObject().activeSelf() && s->hasAction(act)) s->tryStop(interrupt);
    }
}

void MecaniManager::setSlotSpd(bool play, int32_t act) {
    const float spd = animator->speed;
    for (const auto& ref : std::vector(allSlots)) {
        ActionRelfBase* s = ref.get();
        // Action 0 also selects each slot that is playing, whatever its action; SetAnimSpeeddRate
        // relies on this to reach them all.
        if (!s || !(s->hasAction(act) || (act == 0 && s->playing))) continue;
        if (play) s->play(spd);
        else s->setSpeed(spd);
    }
}

void MecaniManager::SetBool(const std::string& name, bool val) { animator->setBool(name, val); }

void MecaniManager::SetInteger(const std::string& name, int32_t val) { animator->setInteger(name, val); }

void MecaniManager::SetAnimSpeeddRate(float rate) {
    // Scaled from the speed of the last play, so rates do not pile up: with a base of 2, a rate of
    // 0.5 gives 1 however often it is set.
    animator->speed = baseAnimSpd * rate;
    setSlotSpd(false, 0);
}

void MecaniManager::readFields(const nlohmann::json& f, engine::TemplateReader& r) {
    engine::fields::requireObject(f, "MecaniManager");
    if (f.contains("animator")) animator = r.componentAs<engine::Animator>(f["animator"]);
    engine::fields::read(f, "rndIdleTime", rndIdleTime);
    slotfields::refs(f, "allSlots", r, allSlots);
}

void MecaniManager::remapReferences(const engine::ReferenceMap& map) {
    map.remap(animator);
    for (auto& s : allSlots) map.remap(s);
}
