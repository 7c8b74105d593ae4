/*
 * Publishes the camera rig to scripts by chaining registrations on one class object, which map
 * script names to members of CameraController. Plain values are bound as fields, computed values
 * as read-only properties, and object references as getter and setter pairs. Scripts therefore
 * write the same state that Fresh reads on the next late frame, with no notification in between.
 */
#include "core/script/Bind.h"
#include "engine/Component.h"
#include "engine/Animator.h"
#include "engine/Camera.h"
#include "engine/touch/CameraZoom.h"
#include "engine/GameObject.h"
#include "presentation/camera/CameraController.h"

namespace Client {

// The strings are the names scripts use, so renaming a C++ member must leave them alone.
// RenderTarget, CurrentAngle and CurrentDist are not registered and stay with C++ callers.
void BindCameraController(script::Class<CameraController>& c) {
    // The reference properties unwrap the Ref to a raw pointer on reading and build a new Ref on
    // writing, so scripts see null once the object is gone. Field and property writes bypass the
    // rig's methods: setting mTarget to null leaves the rig without a target, whereas SetTarget
    // with null returns to the default one. Likewise, a new rtHeight resizes nothing until
    // SetRtWidthAndHeight is called, and a new cam does not refresh the aspect ratio read at
    // start.
    c.Base<engine::Component>()
        .Destroyed([](const CameraController& r) { return r.isDestroyed(); })
        .Property("Instance", &CameraController::Instance)
        .Property("CamSize", &CameraController::CamSize)
        .Property("ViewWorldWidth", &CameraController::ViewWorldWidth)
        .Property("mTarget", [](CameraController& r) { return r.mTarget.get(); },
                  [](CameraController& r, engine::GameObject* go) { r.mTarget = engine::Ref<engine::GameObject>(go); })
        .Field("DstDist", &CameraController::DstDist)
        .Field("DefaultDistance", &CameraController::DefaultDistance)
        .Field("maxDist", &CameraController::maxDist)
        .Field("minDist", &CameraController::minDist)
        .Field("defaultFOV", &CameraController::defaultFOV)
        .Field("lerpSpd", &CameraController::lerpSpd)
        .Field("rtHeight", &CameraController::rtHeight)
        .Field("IsLimit", &CameraController::IsLimit)
        .Field("LookTarget", &CameraController::LookTarget)
        .Field("DstAngle", &CameraController::DstAngle)
        .Field("DefaultAngle", &CameraController::DefaultAngle)
        .Field("FocusOffset", &CameraController::FocusOffset)
        .Field("PosOffset", &CameraController::PosOffset)
        .Field("mLimitRect", &CameraController::mLimitRect)
        .Property("cam", [](CameraController& r) { return r.cam.get(); },
                  [](CameraController& r, engine::Camera* v) { r.cam = engine::Ref<engine::Camera>(v); })
        .Property("rtCam", [](CameraController& r) { return r.rtCam.get(); },
                  [](CameraController& r, engine::Camera* v) { r.rtCam = engine::Ref<engine::Camera>(v); })
        .Property("animator", [](CameraController& r) { return r.animator.get(); },
                  [](CameraController& r, engine::Animator* v) { r.animator = engine::Ref<engine::Animator>(v); })
        .Property("camZoom", [](CameraController& r) { return r.camZoom.get(); },
                  [](CameraController& r, engine::CameraZoom* v) { r.camZoom = engine::Ref<engine::CameraZoom>(v); })
        .Method("SetLimit", &CameraController::SetLimit)
        .Method("SetTargetPos", &CameraController::SetTargetPos)
        .Method("ClampPos", &CameraController::ClampPos)
        .Method("SetTarget", &CameraController::SetTarget)
        .Method("ResetDefaultTarget", &CameraController::ResetDefaultTarget)
        .Method("Reset2Dft", &CameraController::Reset2Dft)
        .Method("SetDirection", &CameraController::SetDirection)
        .Method("SetAngle", &CameraController::SetAngle)
        .Method("Fresh", &CameraController::Fresh)
        .Method("LookAtTarget", &CameraController::LookAtTarget)
        .Method("Shake", &CameraController::Shake)
        .Method("DoAnimation", &CameraController::DoAnimation)
        .Method("CloseAnimator", &CameraController::CloseAnimator)
        .Method("OpenAnimator", &CameraController::OpenAnimator)
        .Method("SetRtWidthAndHeight", &CameraController::SetRtWidthAndHeight)
        .Method("ShowRtCam", &CameraController::ShowRtCam)
        .Method("ShowScreenBg", &CameraController::ShowScreenBg)
        .Method("SetCamSize", &CameraController::SetCamSize)
        .Method("SetCamSizeRange", &CameraController::SetCamSizeRange)
        .Method("SetCamZoomActive", &CameraController::SetCamZoomActive);
}

}  // namespace Client
