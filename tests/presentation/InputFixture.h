// The scene the input controller tests pick in: an orthographic main camera at z = -10
// looking down +z, and the controller's object with the central touch component and the five
// gestures it takes when it wakes.
#pragma once

#include "engine/Camera.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Transform.h"
#include "engine/touch/Gestures.h"
#include "presentation/input/InputController.h"

namespace presentationtest {

inline engine::Camera& makePickCamera(engine::Engine& eng, float orthographicSize = 5) {
    auto camObj = eng.createObject("camera");
    camObj->setTag("MainCamera");
    camObj->transform().setPosition({0, 0, -10});
    auto& cam = camObj->addComponent<engine::Camera>();
    cam.orthographic = true;
    cam.orthographicSize = orthographicSize;
    return cam;
}

inline Client::InputController& makeInputController(engine::Engine& eng) {
    auto go = eng.createObject("input");
    go->addComponent<engine::TouchCentre>();
    go->addComponent<engine::TapGesture>();
    go->addComponent<engine::HoldGesture>();
    go->addComponent<engine::DragGesture>();
    go->addComponent<engine::FingerDownGesture>();
    go->addComponent<engine::FingerUpGesture>();
    return go->addComponent<Client::InputController>();
}

}  // namespace presentationtest
