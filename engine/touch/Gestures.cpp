/*
 * Turns the per-frame finger states of a TouchCentre into listener calls. A gesture registers with
 * the centre while enabled; the centre then calls onFingers(), which picks the matching fingers
 * and passes each to raise(). The loops run over copies of the finger list, whose shared pointers
 * keep the fingers alive even if a listener disables the centre and so clears its list.
 */
#include "engine/touch/Gestures.h"

#include <nlohmann/json.hpp>

#include "engine/FieldReader.h"
#include "engine/Log.h"
#include "engine/Template.h"

namespace engine {

void TouchGesture::onEnable() { TouchCentre::addGesture(*this); }

void TouchGesture::onDisable() { TouchCentre::removeGesture(*this); }

void TouchGesture::raise(Finger& f) {
    // Iterates over a copy, so a listener may add another one during the call; the new one is
    // first called at the next raise.
    for (auto& l : std::vector(mListeners)) {
        try {
            l(f);
        } catch (...) {
            Log::exception(std::current_exception(), describe() + " listener");
        }
    }
}

void TouchGesture::readFields(const nlohmann::json& f, TemplateReader&) {
    fields::requireObject(f, typeName().c_str());
    fields::read(f, "IgnoreStartedOverGui", IgnoreStartedOverGui);
    readOwnFields(f);
}

void FingerDownGesture::onFingers(TouchCentre& centre) {
    for (auto& f : std::vector(centre.allFingers()))
        if (f->isDown && !skips(*f)) raise(*f);
}

void FingerUpGesture::onFingers(TouchCentre& centre) {
    for (auto& f : std::vector(centre.allFingers()))
        if (f->isUp && !skips(*f)) raise(*f);
}

void TapGesture::onFingers(TouchCentre& centre) {
    for (auto& f : std::vector(centre.allFingers()))
        if (f->tap && !skips(*f) && (RequiredTapCount <= 0 || f->tapCount == RequiredTapCount)) raise(*f);
}

void TapGesture::readOwnFields(const nlohmann::json& f) { fields::read(f, "RequiredTapCount", RequiredTapCount); }

void HoldGesture::onFingers(TouchCentre& centre) {
    std::map<int, bool> seen;
    for (auto& f : std::vector(centre.allFingers())) {
        if (f->isUp) continue;
        bool& done = mDone[f->index];
        // An index can be used again by a later finger, so a new touch starts with a clean mark.
        if (f->isDown) done = false;
        seen[f->index] = true;
        if (done || skips(*f)) continue;
        if (f->maxDistance > MaximumMovement) {
            done = true;
            continue;
        }
        if (f->age >= MinimumAge) {
            // Marked before raising: a listener that disables this gesture clears mDone, after
            // which the reference must not be touched.
            done = true;
            raise(*f);
        }
    }
    // Forgets fingers that lifted or vanished, so the map holds only indexes still touching.
    std::erase_if(mDone, [&](const auto& kv) { return !seen.count(kv.first); });
}

void HoldGesture::readOwnFields(const nlohmann::json& f) {
    fields::read(f, "MinimumAge", MinimumAge);
    fields::read(f, "MaximumMovement", MaximumMovement);
}

void HoldGesture::onDisable() {
    TouchGesture::onDisable();
    mDone.clear();
}

void DragGesture::onFingers(TouchCentre& centre) {
    for (auto& f : std::vector(centre.allFingers()))
        if (!f->isDown && !f->isUp && !skips(*f) && !(f->screenDelta() == Vector2{})) raise(*f);
}

}  // namespace engine
