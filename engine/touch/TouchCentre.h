// The touch gesture layer: fingers tracked from the engine's input, and the gestures the
// scene's components listen to (Gestures.h).
//
// TouchCentre is the central component: the first live one in the scene tracks the fingers
// once per frame, before any component's update (it runs as a frame task), and then hands
// the frame's fingers to every live gesture component, in the order they became live. Its
// fingers are the input's touches, or, when there are none and UseMouse is set, the pointer
// while the primary button is held (finger index -1).
//
// A finger keeps where it went down, its last and current points, its age (seconds since it
// went down) and the largest distance it has been from where it went down. It is a tap when
// it lifts within TapThreshold seconds having never gone SwipeThreshold pixels from where it
// went down; taps that follow each other within TapThreshold seconds, near the last one,
// count up tapCount. A finger that lifted is listed for the frame in which it lifted
// (isUp) and dropped the frame after.
//
// Over the UI: a point is over the UI when the UI toolkit's root has a displayed object
// there. startedOverGui is the test made when the finger went down; isOverGui() tests the
// finger's current point.
//
// Pinch ratio over a set of fingers: with exactly two, their distance in the last frame over
// their distance now (below 1 when they spread, which zooms in), 1 when either is 0; the
// wheel then multiplies it by exp(sensitivity x wheel turn) (a sensitivity of 0 ignores the
// wheel). Template fields (all optional): "TapThreshold", "SwipeThreshold", "UseMouse".
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/Object.h"

namespace engine {

class TouchGesture;

struct Finger {
    int index = 0;
    Vector2 startScreenPosition;
    Vector2 lastScreenPosition;
    Vector2 screenPosition;
    float age = 0;
    float maxDistance = 0;
    bool isDown = false;  // went down this frame
    bool isUp = false;    // lifted this frame
    bool tap = false;     // lifted this frame as a tap
    int tapCount = 0;
    bool startedOverGui = false;

    Vector2 screenDelta() const { return screenPosition - lastScreenPosition; }
    bool isOverGui() const;
};

class TouchCentre final : public ComponentOf<TouchCentre> {
public:
    float TapThreshold = 0.2f;
    float SwipeThreshold = 50;
    bool UseMouse = true;

    // The first live centre, or null.
    static TouchCentre* first();
    static bool pointOverGui(Vector2 screenPoint);
    static float pinchRatio(const std::vector<const Finger*>& fingers, float wheelSensitivity);

    // Every finger this frame (lifted ones included).
    const std::vector<std::shared_ptr<Finger>>& allFingers() const { return mFingers; }
    // The fingers touching now (not the lifted ones); with ignoreStartedOverGui, without
    // those that went down over the UI; with requiredCount > 0, empty unless exactly that
    // many remain.
    std::vector<const Finger*> fingers(bool ignoreStartedOverGui = false, int requiredCount = 0) const;
    float pinchRatio(bool ignoreStartedOverGui, int requiredCount, float wheelSensitivity) const;

    // Tracks the fingers for the current frame and notifies the gestures; the frame task
    // calls it on the first centre.
    void process();

    void readFields(const nlohmann::json& fields, TemplateReader& reader) override;

    // Internal: gesture components register while live.
    static void addGesture(TouchGesture& g);
    static void removeGesture(TouchGesture& g);

protected:
    void onEnable() override;
    void onDisable() override;

public:
    TouchCentre() = default;
    // A copy takes the settings, not the fingers.
    TouchCentre(const TouchCentre& o)
        : ComponentOf(o), TapThreshold(o.TapThreshold), SwipeThreshold(o.SwipeThreshold), UseMouse(o.UseMouse) {}

private:
    Finger& fingerFor(int index, Vector2 at);
    std::vector<std::shared_ptr<Finger>> mFingers;
    std::int64_t mFrame = -1;
    std::uint64_t mTask = 0;
    void* mTaskEngine = nullptr;
    double mLastTapTime = -1;
    Vector2 mLastTapPoint;
    int mLastTapCount = 0;
};

}  // namespace engine
