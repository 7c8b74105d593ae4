// Script binding of the camera action slot.
#include "core/script/Bind.h"
#include "engine/Component.h"
#include "engine/Math.h"
#include "core/script/bindings/ContainerBinding.h"
#include "presentation/slots/ActionRefCamSlot.h"

// Every slot kind reaches scripts through the slot base: the driver's slot list holds them all.
void BindActionRelfBase(script::Class<ActionRelfBase>& c) {
    // Fields are bound by member pointer, so a script write to counter or playing stores the value
    // alone and neither activates nor closes anything. The slot's own logic runs through play,
    // close and tryStop; their lambdas call through the reference, so a virtual override in the
    // actual slot kind is the one that runs.
    c.Base<engine::Component>()
        .Field("action", &ActionRelfBase::action)
        .Field("autoDisableT", &ActionRelfBase::autoDisableT)
        .Field("counter", &ActionRelfBase::counter)
        .Field("speed", &ActionRelfBase::speed)
        .Field("canBeInterrupted", &ActionRelfBase::canBeInterrupted)
        .Field("delay", &ActionRelfBase::delay)
        .Field("playing", &ActionRelfBase::playing)
        .Method("play", [](ActionRelfBase& s, float spd) { s.play(spd); })
        .Method("setSpeed", [](ActionRelfBase& s, float spd) { s.setSpeed(spd); })
        .Method("close", [](ActionRelfBase& s) { s.close(); })
        .Method("tryStop", [](ActionRelfBase& s, bool interrupt) { s.tryStop(interrupt); })
        .Method("hasAction", [](ActionRelfBase& s, int32_t atype) { return s.hasAction(atype); });
}

// Elements are engine references and may be empty: the template reader keeps null entries in
// place, so indexes match the template's array.
void BindSlotList(script::Class<SlotList>& c) { script::BindList(c); }

namespace Client {

// The script base declared here is engine::Component, not ActionRelfBase, so the common slot
// members are listed again. A member added to BindActionRelfBase has to be added here too if
// scripts should find it on a camera slot.
void BindActionRefCamSlot(script::Class<ActionRefCamSlot>& c) {
    // The common members go through accessor lambdas because a pointer to an inherited member has
    // the type of the class that declares it, while a lambda taking ActionRefCamSlot& works
    // wherever the member is declared.
    c.Base<engine::Component>()
        .Property("action", [](ActionRefCamSlot& s) { return s.action; }, [](ActionRefCamSlot& s, int32_t v) { s.action = v; })
        .Property("autoDisableT", [](ActionRefCamSlot& s) { return s.autoDisableT; },
                  [](ActionRefCamSlot& s, float v) { s.autoDisableT = v; })
        .Property("counter", [](ActionRefCamSlot& s) { return s.counter; }, [](ActionRefCamSlot& s, float v) { s.counter = v; })
        .Property("speed", [](ActionRefCamSlot& s) { return s.speed; }, [](ActionRefCamSlot& s, float v) { s.speed = v; })
        .Property("canBeInterrupted", [](ActionRefCamSlot& s) { return s.canBeInterrupted; },
                  [](ActionRefCamSlot& s, bool v) { s.canBeInterrupted = v; })
        .Property("delay", [](ActionRefCamSlot& s) { return s.delay; }, [](ActionRefCamSlot& s, float v) { s.delay = v; })
        .Property("playing", [](ActionRefCamSlot& s) { return s.playing; }, [](ActionRefCamSlot& s, bool v) { s.playing = v; })
        .Field("angle", &ActionRefCamSlot::angle)
        .Field("dirRefForward", &ActionRefCamSlot::dirRefForward)
        .Field("dist", &ActionRefCamSlot::dist)
        .Method("play", [](ActionRefCamSlot& s, float spd) { s.play(spd); })
        .Method("setSpeed", [](ActionRefCamSlot& s, float spd) { s.setSpeed(spd); })
        .Method("close", [](ActionRefCamSlot& s) { s.close(); })
        .Method("tryStop", [](ActionRefCamSlot& s, bool interrupt) { s.tryStop(interrupt); })
        .Method("hasAction", [](ActionRefCamSlot& s, int32_t atype) { return s.hasAction(atype); });
}

}  // namespace Client
