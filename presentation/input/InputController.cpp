/*
 * Routes touch gestures into ray picks and moves the pointer sprites. On waking, the controller
 * looks up the gesture components on its object and subscribes one handler to each; the handlers
 * filter by finger count, distance or screen bounds and then share pick, which casts the ray and
 * calls the script callback. DownPos links the handlers: finger-down writes it and drag measures
 * from it. The pointer sprites work separately, by polling the mouse each frame.
 */
#include "presentation/input/InputController.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "engine/Camera.h"
#include "engine/Collider.h"
#include "engine/FieldReader.h"
#include "engine/GameObject.h"
#include "engine/Input.h"
#include "engine/Screen.h"
#include "engine/Template.h"
#include "engine/Transform.h"
#include "engine/touch/Gestures.h"

namespace Client {

namespace {
engine::Ref<InputController> gInput;
engine::Ref<FingerControl> gFinger;
constexpr float kWheelSensitivity = -0.05f;
}  // namespace

InputController* InputController::Instance() { return gInput.get(); }

void InputController::awake() {
    gInput = engine::Ref<InputController>(this);
    auto& go = gameObject();
    tapGesture = engine::Ref<engine::TapGesture>(go.getComponent<engine::TapGesture>());
    heldGesture = engine::Ref<engine::HoldGesture>(go.getComponent<engine::HoldGesture>());
    dragGesture = engine::Ref<engine::DragGesture>(go.getComponent<engine::DragGesture>());
    touchCentre = engine::Ref<engine::TouchCentre>(go.getComponent<engine::TouchCentre>());
    fingerDownGesture = engine::Ref<engine::FingerDownGesture>(go.getComponent<engine::FingerDownGesture>());
    fingerUpGesture = engine::Ref<engine::FingerUpGesture>(go.getComponent<engine::FingerUpGesture>());

    // The listeners hold the controller weakly: a destroyed controller hears nothing.
    engine::Ref<InputController> self(this);
    // Wraps a member function as a listener. The reference and the member pointer are captured by
    // value because the listeners outlive this call.
    auto bind = [self](void (InputController::*h)(engine::Finger&)) {
        return [self, h](engine::Finger& f) {
            if (InputController* c = self.get()) (c->*h)(f);
        };
    };
    if (auto* g = fingerDownGesture.get()) g->addListener(bind(&InputController::onFingerDown));
    // Fixed at wake, so a later change of screen size does not alter it. A screen 1920 wide gives
    // a threshold of 19.2 and a hold movement limit of 4.8.
    mSwipeThreshold = static_cast<float>(engine::Screen::current().width()) * 0.01f;
    if (auto* c = touchCentre.get()) c->SwipeThreshold = mSwipeThreshold;
    if (auto* h = heldGesture.get()) h->MaximumMovement = mSwipeThreshold * 0.25f;
    if (auto* g = dragGesture.get()) g->addListener(bind(&InputController::onDrag));
    if (auto* g = heldGesture.get()) g->addListener(bind(&InputController::onHeld));
    if (auto* g = tapGesture.get()) g->addListener(bind(&InputController::onTap));
    if (auto* g = fingerUpGesture.get()) g->addListener(bind(&InputController::onFingerUp));
}

// Prefers the component on its own object, then the first in the scene. With neither, it returns
// 1, the ratio that means no change.
float InputController::PinchRatio() const {
    engine::TouchCentre* c = touchCentre.get();
    if (!c) c = engine::TouchCentre::first();
    return c ? c->pinchRatio(true, 2, kWheelSensitivity) : 1.0f;
}

// With no central component this is false, so no gesture picks.
bool InputController::oneFinger() const {
    engine::TouchCentre* c = engine::TouchCentre::first();
    return c && c->allFingers().size() == 1;
}

void InputController::onFingerDown(engine::Finger& f) {
    // Set before the finger count is tested, so a second finger going down also moves the point
    // that drags are measured from.
    DownPos = f.screenPosition;
    if (oneFinger()) pick(f, GIputType::CLICK_DOWN);
}

void InputController::onDrag(engine::Finger& f) {
    if (!oneFinger()) return;
    // Measured from the touch-down point, not from the last event: with a threshold of 19.2, a
    // drag 10 away is ignored and one 20 away picks. Every further drag event at or past the
    // threshold picks again.
    if ((f.screenPosition - DownPos).magnitude() >= mSwipeThreshold) pick(f, GIputType::DRAG);
}

void InputController::onHeld(engine::Finger& f) {
    if (oneFinger()) pick(f, GIputType::LONG_PRESS);
}

void InputController::onTap(engine::Finger& f) {
    if (oneFinger()) pick(f, GIputType::CLICK);
}

void InputController::onFingerUp(engine::Finger& f) {
    if (!oneFinger()) return;
    // Written into the finger itself, because pick reads its point from there.
    f.screenPosition = engine::Input::current().mousePosition();
    const auto& screen = engine::Screen::current();
    const engine::Vector2 p = f.screenPosition;
    // The upper bounds are exclusive: on a screen 1920 wide, x = 1919 picks and x = 1920 does not.
    if (p.x >= 0 && p.x < static_cast<float>(screen.width()) && p.y >= 0 && p.y < static_cast<float>(screen.height()))
        pick(f, GIputType::CLICK_UP);
}

// The UI test comes first, so a finger over the UI never costs a ray cast. A pick that hits
// nothing is dropped, so scripts are not told about touches on empty space.
void InputController::pick(const engine::Finger& f, GIputType kind) {
    if (f.isOverGui()) return;
    engine::Camera* cam = engine::Camera::main();
    if (!cam) return;
    const engine::Ray ray = cam->screenPointToRay({f.screenPosition.x, f.screenPosition.y, 0});
    RaycastHitArray hits = engine::Physics::raycastAll(ray, std::numeric_limits<float>::infinity(), LayerMask);
    if (hits.empty() || !InputCallback) return;
    // Copied: the handler may replace itself.
    auto callback = InputCallback;
    callback(kind, hits);
}

void InputController::readFields(const nlohmann::json& f, engine::TemplateReader&) {
    engine::fields::requireObject(f, "InputController");
    engine::fields::read(f, "LayerMask", LayerMask);
}

FingerControl* FingerControl::Instance() { return gFinger.get(); }

void FingerControl::start() { gFinger = engine::Ref<FingerControl>(this); }

// Without a main camera the whole frame is skipped, button changes included.
void FingerControl::update() {
    engine::Camera* cam = engine::Camera::main();
    if (!cam) return;
    const engine::Input& input = engine::Input::current();
    const engine::Vector2 m = input.mousePosition();
    // A pointer at world (1, 2, 0) puts the sprites at (1.4, -1, -0.45). Both are moved, the
    // hidden one too, so it is already in place when the button swaps them.
    const engine::Vector3 p = cam->screenToWorldPoint({m.x, m.y, 0}) + kOffset;
    if (auto* up = FingerSpriteUp.get()) up->transform().setPosition(p);
    if (auto* down = FingerSpriteDown.get()) down->transform().setPosition(p);
    if (input.mouseButtonDown(0)) {
        if (auto* up = FingerSpriteUp.get()) up->setActive(false);
        if (auto* down = FingerSpriteDown.get()) down->setActive(true);
    }
    // A separate test after the press: if both happen in one frame, the release wins and
    // FingerSpriteUp ends up shown.
    if (input.mouseButtonUp(0)) {
        if (auto* down = FingerSpriteDown.get()) down->setActive(false);
        if (auto* up = FingerSpriteUp.get()) up->setActive(true);
    }
}

void FingerControl::readFields(const nlohmann::json& f, engine::TemplateReader& r) {
    engine::fields::requireObject(f, "FingerControl");
    if (f.contains("FingerSpriteUp")) FingerSpriteUp = r.object(f["FingerSpriteUp"]);
    if (f.contains("FingerSpriteDown")) FingerSpriteDown = r.object(f["FingerSpriteDown"]);
}

// Needed because both sprites come from template fields; InputController has no counterpart, as it
// looks its components up when it wakes.
void FingerControl::remapReferences(const engine::ReferenceMap& map) {
    map.remap(FingerSpriteUp);
    map.remap(FingerSpriteDown);
}

}  // namespace Client
