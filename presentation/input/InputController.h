// InputController: turns single-finger gestures into scene picks for the scripts. It sits on
// an object that also carries the touch layer's central component and its tap, hold, drag,
// finger-down and finger-up gestures (engine/touch), takes them when it wakes, sets the swipe
// threshold to 1% of the screen width and the hold's movement limit to a quarter of that,
// and listens to them for ever.
//
// Each gesture with exactly one finger on the screen (the fingers of the frame, the lifting
// one included) picks: unless the finger is over the UI, the main camera's ray through the
// finger's point is cast against every collider on LayerMask and, when anything is hit and
// InputCallback is set, the callback gets the gesture kind and every hit in the cast's order.
// A finger going down always sets DownPos first; a drag picks only once the finger is the
// swipe threshold from DownPos; a finger lifting takes the pointer's position and picks only
// inside the screen. PinchRatio is the central component's ratio over exactly two fingers
// that did not start over the UI, with the wheel at sensitivity -0.05. Instance is the
// controller that woke last, never cleared. Template fields (all optional): "LayerMask".
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/Object.h"
#include "presentation/input/GIputType.h"

namespace engine {
struct Finger;
class TouchCentre;
class TapGesture;
class HoldGesture;
class DragGesture;
class FingerDownGesture;
class FingerUpGesture;
}  // namespace engine

namespace Client {

class InputController final : public engine::ComponentOf<InputController> {
public:
    static InputController* Instance();

    engine::Ref<engine::TapGesture> tapGesture;
    engine::Ref<engine::HoldGesture> heldGesture;
    engine::Ref<engine::DragGesture> dragGesture;
    engine::Ref<engine::TouchCentre> touchCentre;
    engine::Ref<engine::FingerDownGesture> fingerDownGesture;
    engine::Ref<engine::FingerUpGesture> fingerUpGesture;
    int32_t LayerMask = -5;
    engine::Vector2 DownPos{0, 0};
    GInputCallback InputCallback;

    float PinchRatio() const;
    // The threshold set on the central component when the controller woke (0 before).
    float swipeThreshold() const { return mSwipeThreshold; }

    void readFields(const nlohmann::json& fields, engine::TemplateReader& reader) override;

protected:
    void awake() override;

private:
    bool oneFinger() const;
    void onFingerDown(engine::Finger& f);
    void onDrag(engine::Finger& f);
    void onHeld(engine::Finger& f);
    void onTap(engine::Finger& f);
    void onFingerUp(engine::Finger& f);
    void pick(const engine::Finger& f, GIputType kind);
    float mSwipeThreshold = 0;
};

// Shows a pointer sprite that follows the pointer: every frame with a main camera both
// sprites move to the pointer's world point (depth 0) shifted by (0.4, -3, -0.45); the
// primary button going down shows FingerSpriteDown instead of FingerSpriteUp, going up the
// other way round. Instance is set when it starts. Template fields: "FingerSpriteUp",
// "FingerSpriteDown" (object references).
class FingerControl final : public engine::ComponentOf<FingerControl> {
public:
    static FingerControl* Instance();
    engine::Ref<engine::GameObject> FingerSpriteUp;
    engine::Ref<engine::GameObject> FingerSpriteDown;
    static constexpr engine::Vector3 kOffset{0.4f, -3, -0.45f};

    void readFields(const nlohmann::json& fields, engine::TemplateReader& reader) override;
    void remapReferences(const engine::ReferenceMap& map) override;

protected:
    void start() override;
    void update() override;
};

}  // namespace Client

namespace script {
template <class T>
class Class;
}

namespace Client {
void BindInputController(script::Class<InputController>& c);
void BindRaycastHit(script::Class<engine::RaycastHit>& c);
void BindRaycastHitList(script::Class<RaycastHitArray>& c);
}
