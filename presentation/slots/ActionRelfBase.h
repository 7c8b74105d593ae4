// ActionRelfBase: an action slot, a component on a child object of an animated unit that
// shows one effect while one action (`action`) of the unit runs, by activating its own
// object, and ends it by deactivating that object. The unit's animator driver plays the
// slots of a new action and asks those of the previous one to stop (MecaniManager.h).
//
// Timing: play(spd) on a slot already running (playing, object active) only restarts its
// counter; otherwise it marks the slot playing at speed spd and activates the object, at once
// or after `delay` seconds (at speed 1) of real time, which the engine's timer counts off the
// main thread and ends on it (RealtimeTimer.h). A wait is never cancelled: when it ends the
// object activates only if the slot still plays and still exists, so a slot closed and played
// again during a wait activates when the first wait ends. At a speed of 0 or less a wait never
// ends (the slot stays waiting until it is played again at a positive speed). Each frame while
// the object is active, with autoDisableT > 0, the counter grows by frame time x speed and the
// slot closes once it reaches autoDisableT. close() deactivates the object when the slot plays
// and clears `playing` and the counter; tryStop(interrupt) closes unless interrupt is set and
// canBeInterrupted is not. Template fields (all optional): "action", "autoDisableT",
// "canBeInterrupted", "delay". Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Component.h"

class ActionRelfBase : public engine::ComponentOf<ActionRelfBase> {
public:
    ActionRelfBase() = default;
    ActionRelfBase(const ActionRelfBase& other) = default;

    int32_t action = 0;
    float autoDisableT = 0;
    float counter = 0;
    float speed = 1;
    bool canBeInterrupted = true;
    float delay = 0;
    bool playing = false;

    virtual void play(float spd);
    virtual void setSpeed(float spd) { speed = spd; }
    virtual void close();
    void tryStop(bool interrupt);
    bool hasAction(int32_t atype) const { return atype == action; }

    void readFields(const nlohmann::json& fields, engine::TemplateReader& reader) override;

protected:
    // The per-frame step: the auto-disable counter.
    void update() override;

private:
    void awaitSeconds(float sec);
};

using SlotList = std::vector<engine::Ref<ActionRelfBase>>;

namespace script { template <class T> class Class; }
void BindActionRelfBase(script::Class<ActionRelfBase>& c);
void BindSlotList(script::Class<SlotList>& c);
