/*
 * Runs a slot's life cycle: play switches the object on at once or after a delay, update counts
 * time scaled by speed, and close switches the object off. The playing flag ties these together,
 * since a pending delay checks it before switching the object on.
 */
#include "presentation/slots/ActionRelfBase.h"

#include <chrono>
#include <cmath>

#include <nlohmann/json.hpp>

#include "engine/Engine.h"
#include "engine/FieldReader.h"
#include "engine/GameObject.h"
#include "engine/RealtimeTimer.h"

namespace {
// Longer waits than this (about 24 days) are taken as never ending.
constexpr double kLongestWaitMs = 2147483647.0;
}  // namespace

void ActionRelfBase::play(float spd) {
    // A running slot only starts its time over: the new spd is not stored and the delay is not
    // waited again.
    if (playing && gameObject().activeSelf()) {
        counter = 0;
        return;
    }
    playing = true;
    speed = spd;
    if (delay <= 0) gameObject().setActive(true);
    else awaitSeconds(delay);
}

void ActionRelfBase::awaitSeconds(float sec) {
    // Truncated toward zero to whole milliseconds. A speed of 0 or less, or one so small that
    // the wait overflows, never ends the wait.
    if (!(speed > 0)) return;
    // A delay of 1.5 at speed 2 waits 750 ms.
    const double ms = std::trunc(static_cast<double>(sec) / static_cast<double>(speed) * 1000.0);
    if (!std::isfinite(ms) || ms > kLongestWaitMs) return;
    engine::Ref<ActionRelfBase> self(this);
    engine::RealtimeTimer::current().after(std::chrono::milliseconds(static_cast<std::int64_t>(ms)), [self] {
        ActionRelfBase* s = self.get();
        // The slot may have been closed or destroyed during the wait.
        if (s && s->playing && s->hasGameObject()) s->gameObject().setActive(true);
    });
}

void ActionRelfBase::update() {
    if (autoDisableT > 0) {
        counter += static_cast<float>(engine::Engine::current().deltaTime()) * speed;
        if (counter >= autoDisableT) close();
    }
}

void ActionRelfBase::close() {
    if (playing) {
        gameObject().setActive(false);
        playing = false;
    }
    counter = 0;
}

void ActionRelfBase::tryStop(bool interrupt) {
    // Only an interrupting stop can be refused; tryStop(false) closes the slot whatever
    // canBeInterrupted says.
    if (interrupt && !canBeInterrupted) return;
    close();
}

void ActionRelfBase::readFields(const nlohmann::json& f, engine::TemplateReader&) {
    engine::fields::requireObject(f, "action slot");
    engine::fields::read(f, "action", action);
    engine::fields::read(f, "autoDisableT", autoDisableT);
    engine::fields::read(f, "canBeInterrupted", canBeInterrupted);
    engine::fields::read(f, "delay", delay);
}
