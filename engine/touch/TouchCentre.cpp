/*
 * Keeps a list of fingers up to date from touches or the mouse, recognises taps, and passes the
 * result to the gestures. Each live centre adds a frame task, but only the one that first()
 * returns runs process(). That method ages the known fingers, merges in this frame's input,
 * decides which lifted fingers were taps, and last calls the gestures, so they see finished
 * states. Centres and gestures meet through two static lists that enabling and disabling maintain.
 */
#include "engine/touch/TouchCentre.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "engine/Engine.h"
#include "engine/FieldReader.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/Template.h"
#include "engine/touch/Gestures.h"
#include "engine/ui/UIRoot.h"

namespace engine {

namespace {

// Live centres and gestures, in the order they became live. Weak, so an engine torn down
// without disabling its components leaves nothing dangling.
std::vector<Ref<TouchCentre>>& centres() {
    static std::vector<Ref<TouchCentre>> v;
    return v;
}
std::vector<Ref<TouchGesture>>& gestures() {
    static std::vector<Ref<TouchGesture>> v;
    return v;
}

template <class T>
void prune(std::vector<Ref<T>>& v) {
    std::erase_if(v, [](const Ref<T>& r) { return !r; });
}

}  // namespace

bool Finger::isOverGui() const { return TouchCentre::pointOverGui(screenPosition); }

TouchCentre* TouchCentre::first() {
    prune(centres());
    for (auto& c : centres())
        if (c->isActiveAndEnabled()) return c.get();
    return nullptr;
}

bool TouchCentre::pointOverGui(Vector2 screenPoint) {
    // Without a running engine nothing counts as over the UI, and the UI root is not asked for.
    if (!Engine::tryCurrent()) return false;
    ui::UIRoot& root = ui::UIRoot::inst();
    return root.hitTest(root.screenToUI(screenPoint)) != nullptr;
}

float TouchCentre::pinchRatio(const std::vector<const Finger*>& fingers, float wheelSensitivity) {
    float ratio = 1;
    if (fingers.size() == 2) {
        const float last = (fingers[0]->lastScreenPosition - fingers[1]->lastScreenPosition).magnitude();
        const float now = (fingers[0]->screenPosition - fingers[1]->screenPosition).magnitude();
        // Fingers going from 100 to 200 pixels apart give 0.5, which halves a zoom value passed
        // through CameraZoom::applyPinch().
        if (last > 0 && now > 0) ratio = last / now;
    }
    if (wheelSensitivity != 0 && Engine::tryCurrent()) {
        const float turn = Input::current().mouseScrollDelta().y;
        // The exponential keeps the factor positive and makes opposite turns cancel: exp(0.1)
        // times exp(-0.1) is 1.
        if (turn != 0) ratio *= std::exp(wheelSensitivity * turn);
    }
    return ratio;
}

std::vector<const Finger*> TouchCentre::fingers(bool ignoreStartedOverGui, int requiredCount) const {
    std::vector<const Finger*> out;
    // The result holds plain pointers into mFingers, which still owns the fingers; they should not
    // be kept past the frame, since lifted fingers are dropped by the next process().
    for (auto& f : mFingers)
        if (!f->isUp && !(ignoreStartedOverGui && f->startedOverGui)) out.push_back(f.get());
    if (requiredCount > 0 && static_cast<int>(out.size()) != requiredCount) out.clear();
    return out;
}

float TouchCentre::pinchRatio(bool ignoreStartedOverGui, int requiredCount, float wheelSensitivity) const {
    return pinchRatio(fingers(ignoreStartedOverGui, requiredCount), wheelSensitivity);
}

Finger& TouchCentre::fingerFor(int index, Vector2 at) {
    for (auto& f : mFingers)
        if (f->index == index && !f->isUp) return *f;
    auto f = std::make_shared<Finger>();
    f->index = index;
    // All three points start equal, so a new finger has no movement in its first frame.
    f->startScreenPosition = f->lastScreenPosition = f->screenPosition = at;
    f->isDown = true;
    f->startedOverGui = pointOverGui(at);
    mFingers.push_back(f);
    return *f;
}

void TouchCentre::process() {
    Engine& engine = Engine::current();
    // A second call in the same frame must not age the fingers again or repeat the notifications.
    if (mFrame == engine.frameCount()) return;
    mFrame = engine.frameCount();
    const float dt = static_cast<float>(engine.deltaTime());

    // Fingers that lifted last frame were kept for the gestures to see and go now, before the rest
    // are aged.
    std::erase_if(mFingers, [](const std::shared_ptr<Finger>& f) { return f->isUp; });
    for (auto& f : mFingers) {
        f->isDown = false;
        f->tap = false;
        f->lastScreenPosition = f->screenPosition;
        f->age += dt;
    }

    // What touches the screen this frame: index, point, lifting.
    struct Seen {
        int index;
        Vector2 at;
        bool lifts;
    };
    std::vector<Seen> seen;
    const Input& input = Input::current();
    if (input.touchCount() > 0) {
        for (const Touch& t : input.touches())
            seen.push_back({t.fingerId, t.position,
                            t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled});
    } else if (UseMouse && (input.mouseButton(0) || input.mouseButtonUp(0))) {
        // The release frame is included so that the finger lifts at the pointer's position. A
        // press and release within one frame still yields a finger, with isDown and isUp both set.
        seen.push_back({-1, input.mousePosition(), !input.mouseButton(0)});
    }

    for (auto& f : mFingers) {
        auto it = std::find_if(seen.begin(), seen.end(), [&](const Seen& s) { return s.index == f->index; });
        // A finger that is no longer reported lifted where it was last seen.
        if (it == seen.end()) f->isUp = true;
    }
    for (const Seen& s : seen) {
        Finger& f = fingerFor(s.index, s.at);
        f.screenPosition = s.at;
        f.maxDistance = std::max(f.maxDistance, (s.at - f.startScreenPosition).magnitude());
        if (s.lifts) f.isUp = true;
    }
    for (auto& f : mFingers) {
        if (!f->isUp) continue;
        // The limits differ at the edge: an age equal to TapThreshold still counts, a distance
        // equal to SwipeThreshold does not.
        if (f->age <= TapThreshold && f->maxDistance < SwipeThreshold) {
            f->tap = true;
            const double now = engine.time();
            // Measured from lift to lift. With a TapThreshold of 0.2, a tap lifting 0.15 s after
            // the last one and 10 pixels away gets tapCount 2; one lifting 0.3 s later starts
            // again at 1. A negative mLastTapTime means no tap yet.
            const bool follows = mLastTapTime >= 0 && now - mLastTapTime <= TapThreshold &&
                                 (f->screenPosition - mLastTapPoint).magnitude() < SwipeThreshold;
            f->tapCount = follows ? mLastTapCount + 1 : 1;
            mLastTapTime = now;
            mLastTapPoint = f->screenPosition;
            mLastTapCount = f->tapCount;
        }
    }

    prune(gestures());
    // Works on a copy because a listener may enable or disable gestures, which changes the list.
    // One destroyed or disabled on the way is skipped by the check below.
    for (auto& g : std::vector(gestures())) {
        TouchGesture* gesture = g.get();
        if (!gesture || !gesture->isActiveAndEnabled()) continue;
        try {
            gesture->onFingers(*this);
        } catch (...) {
            Log::exception(std::current_exception(), gesture->describe() + " in onFingers");
        }
    }
}

void TouchCentre::onEnable() {
    centres().push_back(Ref<TouchCentre>(this));
    Engine& engine = Engine::current();
    mTaskEngine = &engine;
    Ref<TouchCentre> self(this);
    // The task holds a weak reference, so it does nothing if the centre is gone when it runs.
    mTask = engine.addFrameTask([self] {
        TouchCentre* c = self.get();
        if (c && c == first()) c->process();
    });
}

void TouchCentre::onDisable() {
    Ref<TouchCentre> self(this);
    std::erase(centres(), self);
    // The task id belongs to the engine that issued it, so it is removed only if that engine is
    // still current. mTaskEngine is only compared, never dereferenced.
    if (Engine* e = Engine::tryCurrent(); e && e == mTaskEngine) e->removeFrameTask(mTask);
    mTaskEngine = nullptr;
    mFingers.clear();
}

void TouchCentre::addGesture(TouchGesture& g) { gestures().push_back(Ref<TouchGesture>(&g)); }

void TouchCentre::removeGesture(TouchGesture& g) { std::erase(gestures(), Ref<TouchGesture>(&g)); }

void TouchCentre::readFields(const nlohmann::json& f, TemplateReader&) {
    fields::requireObject(f, "TouchCentre");
    fields::read(f, "TapThreshold", TapThreshold);
    fields::read(f, "SwipeThreshold", SwipeThreshold);
    fields::read(f, "UseMouse", UseMouse);
}

}  // namespace engine
