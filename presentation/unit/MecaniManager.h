// MecaniManager: the animator driver of a unit, a component on the unit's animated object.
//
// Each frame while the game runs it writes the float parameter "SPD" (the normalised move
// speed), weighs animator layer 2 (the movement layer) 1 while moving and 0 otherwise, plays
// a wanted action, and every rndIdleTime seconds sets "LEISURE" to a random integer 1..99.
// play(actid, speed) writes "ID" and the animator's playback speed, asks the active slots of
// the previous action to stop as an interruption and plays the slots of the new one at the
// animator's speed (slots: presentation/slots/ActionRelfBase.h); SetAnimSpeeddRate re-speeds
// every playing slot and every slot of action 0. When disabled it forgets the wanted and last
// actions and the idle timer and deactivates every slot's object directly (the slots' own
// `playing` flags stay). Template fields (all optional): "animator" (a reference),
// "rndIdleTime", "allSlots" [{"ref": path, "component": "<slot type>"} | null, ...].
// Main thread only.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Object.h"

namespace engine {
class Animator;
}
class ActionRelfBase;

class MecaniManager final : public engine::ComponentOf<MecaniManager> {
public:
    MecaniManager();
    MecaniManager(const MecaniManager& other);

    engine::Ref<engine::Animator> animator;
    // The unit's action slots; entries may be empty.
    std::vector<engine::Ref<ActionRelfBase>> allSlots;
    // Action to play at the next frame with speed 1; 0 = none.
    int32_t wantPlayAni = 0;
    // The speed given to the last play.
    float baseAnimSpd = 1;
    // Normalised movement speed (VUnit.SetSpeed).
    float moveSpd = 0;
    // Idle-variation period in seconds; 0 or less turns it off.
    float rndIdleTime = 0;

    // These need an animator (std::runtime_error without one).
    void play(int32_t actid, float speed);
    void SetBool(const std::string& name, bool val);
    void SetInteger(const std::string& name, int32_t val);
    void SetAnimSpeeddRate(float rate);
    // tryStop(interrupt) on each present slot of action `act` whose object is active itself.
    void stopSlots(bool interrupt, int32_t act);
    // play (or setSpeed) at the animator's speed on each present slot of action `act`, or on
    // every playing slot when act is 0.
    void setSlotSpd(bool play, int32_t act);

    int32_t LastAni() const { return mLastAni; }

    void readFields(const nlohmann::json& fields, engine::TemplateReader& reader) override;
    void remapReferences(const engine::ReferenceMap& map) override;

protected:
    void update() override;
    void onDisable() override;

private:
    int32_t mLastAni = 0;
    float dt = 0;
    std::mt19937 mRandom;
};

namespace script {
template <class T>
class Class;
}

void BindMecaniManager(script::Class<MecaniManager>& c);
