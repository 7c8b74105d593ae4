/*
 * Exposes InputController to scripts as an engine component, and supplies the predicate that tells
 * the script layer whether the native object behind a reference has been destroyed.
 */
#include "core/script/Bind.h"
#include "engine/Component.h"
#include "presentation/input/InputController.h"

namespace Client {

void BindInputController(script::Class<InputController>& c) {
    c.Base<engine::Component>()
        .Destroyed([](const InputController& i) { return i.isDestroyed(); })
        .Property("Instance", &InputController::Instance)
        .Property("PinchRatio", &InputController::PinchRatio)
        .Field("LayerMask", &InputController::LayerMask)
        .Field("DownPos", &InputController::DownPos)
        .Field("InputCallback", &InputController::InputCallback);
}

}  // namespace Client
