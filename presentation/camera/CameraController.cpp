/*
 * Steers the camera rig in two stages: setters write destination values, then each late frame
 * Fresh copies them into the current ones, works out an orbit position round the target and eases
 * the transform toward it. The start step fills in the camera, the aspect ratio and the default
 * target, which the texture, background and reset calls rely on, so it has to run before them. The
 * second camera reuses that aspect ratio, so its texture has the shape of the main view.
 */
#include "presentation/camera/CameraController.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "engine/Animator.h"
#include "engine/Camera.h"
#include "engine/Engine.h"
#include "engine/FieldReader.h"
#include "engine/GameObject.h"
#include "engine/Material.h"
#include "engine/Renderer.h"
#include "engine/Template.h"
#include "engine/Texture.h"
#include "engine/Transform.h"
#include "engine/touch/CameraZoom.h"
#include "launcher/UExtensions.h"

namespace Client {

namespace {
// Degrees to radians (pi / 180), since std::sin and std::cos take radians: 180 degrees becomes
// about 3.1416.
constexpr float kDegToRad = 0.017453292f;
}  // namespace

engine::Ref<CameraController> CameraController::sInstance;

CameraController* CameraController::Instance() { return sInstance.get(); }

void CameraController::awake() { sInstance = engine::Ref<CameraController>(this); }

void CameraController::start() {
    if (!cam) {
        if (engine::GameObject* main = engine::Engine::current().findWithTag("MainCamera"))
            cam = engine::Ref<engine::Camera>(main->getComponent<engine::Camera>());
    }
    // Read before the texture is built below, because the texture's width is radio times its
    // height and radio is 0 until this line.
    if (engine::Camera* c = cam.get()) radio = c->aspect();
    // Without a render-texture camera there is nothing to build; the rig still works.
    if (rtCam) SetRtWidthAndHeight(rtHeight);
    if (!camZoom) camZoom = engine::Ref<engine::CameraZoom>(gameObject().getComponent<engine::CameraZoom>());
    // The target set by now is the one ResetDefaultTarget and Reset2Dft go back to.
    mDefaultTarget = mTarget;
    // Destination and current values start equal; a DstDist or DstAngle written before this point
    // is overwritten by the defaults.
    DstDist = mCurrentDist = DefaultDistance;
    mCurrentAngle = DstAngle = DefaultAngle;
}

void CameraController::lateUpdate() { Fresh(lerpSpd); }

float CameraController::CamSize() const { return cam->orthographicSize; }

// Measures between the left and right edges at mid-height. Only the world x difference counts, so
// the result is the full width when the view's horizontal runs along world x, as at the default
// yaw of 180; fabs drops the sign, which depends on the side the camera looks from.
float CameraController::ViewWorldWidth() const {
    const engine::Vector3 a = cam->viewportToWorldPoint({0, 0.5f, DstDist});
    const engine::Vector3 b = cam->viewportToWorldPoint({1, 0.5f, DstDist});
    return std::fabs(b.x - a.x);
}

void CameraController::SetTarget(engine::GameObject* go) {
    if (!go) {
        ResetDefaultTarget();
        return;
    }
    mTarget = engine::Ref<engine::GameObject>(go);
}

// Needs a live target. The rig itself does not move here: the next Fresh reads the new position
// and eases toward it.
void CameraController::SetTargetPos(engine::Vector3 pos, bool ani) {
    mTarget->transform().setPosition(pos);
    if (engine::Animator* a = animator.get()) a->setEnabled(ani);
}

// Keeps the visible area, not just the camera point, inside the rectangle by shrinking it by half
// the view on each side. With x = 0, width = 100 and a view 20 wide, halfW is 10 and pos.x is held
// to 10..90. Height (pos.y) passes through unchanged, and a rectangle with no width or no height
// means no limit.
engine::Vector3 CameraController::ClampPos(engine::Vector3 pos) const {
    const engine::Rect& r = mLimitRect;
    if (r.width == 0 || r.height == 0) return pos;
    // Only the difference between the two corners is used, so the camera's own position cancels
    // out.
    const engine::Vector3 p0 = cam->viewportToWorldPoint({0, 0, mCurrentDist});
    const engine::Vector3 p1 = cam->viewportToWorldPoint({1, 1, mCurrentDist});
    const float halfW = (p1.x - p0.x) * 0.5f;
    const float halfD = (p1.z - p0.z) * 0.5f;
    // UExtensions::clamp takes its bounds in either order, so a view wider than the
    // rectangle is held between them instead of failing.
    pos.x = UExtensions::clamp(pos.x, r.x + halfW, r.x + r.width - halfW);
    pos.z = UExtensions::clamp(pos.z, r.y + halfD, r.y + r.height - halfD);
    return pos;
}

// Writes destinations only, so the camera eases back over the following Fresh calls, while the
// field of view changes at once. The limit is switched off but mLimitRect keeps its value.
void CameraController::Reset2Dft() {
    mTarget = mDefaultTarget;
    DstAngle = DefaultAngle;
    DstDist = DefaultDistance;
    IsLimit = false;
    PosOffset = engine::Vector3::zero();
    cam->fieldOfView = static_cast<float>(defaultFOV);
    FocusOffset = engine::Vector3::zero();
}

// With instant, CurrentAngle reports the new yaw straight away; the camera position still eases in
// Fresh either way. SetAngle does the same for the pitch.
void CameraController::SetDirection(float val, bool instant) {
    DstAngle.y = val;
    if (instant) mCurrentAngle.y = val;
}

void CameraController::SetAngle(float val, bool instant) {
    DstAngle.x = val;
    if (instant) mCurrentAngle.x = val;
}

void CameraController::Fresh(float lspd) {
    engine::GameObject* target = mTarget.get();
    if (!target) return;
    // The whole difference is added, so the current values reach their destinations in this one
    // call. The distance must be updated before ClampPos, which measures the view at mCurrentDist.
    mCurrentAngle = mCurrentAngle + (DstAngle - mCurrentAngle);
    mCurrentDist = mCurrentDist + (DstDist - mCurrentDist);
    const float pitch = mCurrentAngle.x * kDegToRad;
    const float yaw = mCurrentAngle.y * kDegToRad;
    const float d = mCurrentDist;
    const engine::Vector3 focus = target->transform().position() + FocusOffset;
    // Spherical offset from the focus. With the defaults (pitch 30, yaw 180, distance 6.5) it is
    // about (0, 3.25, -5.63): above the target and on its negative z side.
    engine::Vector3 goal = focus +
                           engine::Vector3(std::sin(yaw) * std::cos(pitch) * d, std::sin(pitch) * d,
                                           std::cos(yaw) * std::cos(pitch) * d) +
                           PosOffset;
    // The goal is clamped rather than the eased position, so a camera outside the rectangle glides
    // back in instead of jumping.
    if (IsLimit) goal = ClampPos(goal);
    const float t = std::clamp(lspd, 0.0f, 1.0f);
    engine::Transform& tr = transform();
    const engine::Vector3 now = tr.position();
    // Each call covers the fraction t of the remaining way: at 0.2, a gap of 10 shrinks to 8, then
    // 6.4. A t of 1 lands on the goal at once.
    tr.setPosition(now + (goal - now) * t);
    if (LookTarget) {
        // Taken from the position just set, so the camera faces the focus even while it is still
        // easing. PosOffset moves the camera but not the point it looks at.
        const engine::Vector3 dir = focus - tr.position();
        const float len = dir.magnitude();
        // A zero forward leaves the rig unturned (the engine's look rotation of zero).
        tr.setRotation(engine::Quaternion::LookRotation(len > 0.00001f ? dir / len : engine::Vector3::zero()));
    }
}

// Aims at the target's own position, without FocusOffset; while LookTarget is on, the next Fresh
// that has a target replaces this rotation.
void CameraController::LookAtTarget() { transform().lookAt(mTarget->transform().position()); }

// Unlike DoAnimation, this accepts a missing animator and leaves a disabled one disabled.
void CameraController::Shake(int32_t id) {
    engine::Animator* a = animator.get();
    if (!a) return;
    a->setTrigger("Shake");
    a->setInteger("Id", id);
}

void CameraController::DoAnimation(const std::string& triggerName) {
    if (!animator->enabled()) animator->setEnabled(true);
    animator->setTrigger(triggerName);
}

void CameraController::CloseAnimator() { animator->setEnabled(false); }

void CameraController::OpenAnimator() {
    if (!animator->enabled()) animator->setEnabled(true);
}

void CameraController::SetRtWidthAndHeight(int32_t height) {
    engine::Camera& c = *rtCam;
    // Detached first, so the camera no longer uses the old texture when rt gives up its share of
    // it.
    c.setTargetTexture(nullptr);
    // Rounded up to whole pixels: an aspect of 16:9 and a height of 512 give 910.2, so 911.
    const int width = static_cast<int>(std::ceil(radio * static_cast<float>(height)));
    rt = std::make_shared<engine::RenderTexture>(width, height);
    c.setTargetTexture(rt);
}

// Showing it also undoes the deactivation that ShowScreenBg ends with.
void CameraController::ShowRtCam(bool show) {
    if (engine::Camera* c = rtCam.get()) c->gameObject().setActive(show);
}

void CameraController::ShowScreenBg(engine::GameObject* target) {
    engine::Camera* rc = rtCam.get();
    if (!rc) return;
    if (!target) throw std::invalid_argument("ShowScreenBg: no target");
    auto* mesh = target->getComponent<engine::MeshRenderer>();
    if (!mesh) throw std::runtime_error("ShowScreenBg: " + target->name() + " has no mesh renderer");
    const float s = cam->orthographicSize;
    rc->orthographicSize = s;
    rc->render();
    // The orthographic size is half the view height: with s = 5 and an aspect of 1.6 the scale is
    // (16, 10, 1), which covers the view when the mesh is one unit wide and high.
    target->transform().setLocalScale({2 * s * radio, 2 * s, 1});
    if (auto mat = mesh->material()) mat->setTexture("_MainTex", rc->targetTexture());
    // Comes after the render; once inactive, the camera no longer redraws the texture and the
    // picture stays frozen.
    rc->gameObject().setActive(false);
}

// The zoom component and both cameras each hold their own size, so all of them are written to stay
// in agreement. The value is not checked against the zoom range.
void CameraController::SetCamSize(float size) {
    if (engine::CameraZoom* z = camZoom.get()) z->Zoom = size;
    cam->orthographicSize = size;
    if (engine::Camera* c = rtCam.get()) c->orthographicSize = size;
}

void CameraController::SetCamSizeRange(float min, float max) {
    engine::CameraZoom* z = camZoom.get();
    if (!z) return;
    z->ZoomMin = min;
    z->ZoomMax = max;
}

void CameraController::SetCamZoomActive(bool active) {
    engine::CameraZoom* z = camZoom.get();
    if (!z || z->enabled() == active) return;
    // The camera size may have been changed without the zoom component, so its value is refreshed
    // before the flag flips.
    z->Zoom = cam->orthographicSize;
    z->setEnabled(active);
}

// Absent keys leave the member as it is, so the defaults in the class apply. mDefaultTarget is not
// a field: start derives it from mTarget.
void CameraController::readFields(const nlohmann::json& f, engine::TemplateReader& r) {
    engine::fields::requireObject(f, "CameraController");
    if (f.contains("mTarget")) mTarget = r.object(f["mTarget"]);
    if (f.contains("cam")) cam = r.componentAs<engine::Camera>(f["cam"]);
    if (f.contains("rtCam")) rtCam = r.componentAs<engine::Camera>(f["rtCam"]);
    if (f.contains("animator")) animator = r.componentAs<engine::Animator>(f["animator"]);
    if (f.contains("camZoom")) camZoom = r.componentAs<engine::CameraZoom>(f["camZoom"]);
    engine::fields::read(f, "DefaultAngle", DefaultAngle);
    engine::fields::read(f, "DefaultDistance", DefaultDistance);
    engine::fields::read(f, "FocusOffset", FocusOffset);
    engine::fields::read(f, "PosOffset", PosOffset);
    if (f.contains("mLimitRect")) {
        float v[4];
        engine::fields::numbers(f, "mLimitRect", v, 4);
        mLimitRect = {v[0], v[1], v[2], v[3]};
    }
    engine::fields::read(f, "maxDist", maxDist);
    engine::fields::read(f, "minDist", minDist);
    engine::fields::read(f, "defaultFOV", defaultFOV);
    engine::fields::read(f, "lerpSpd", lerpSpd);
    engine::fields::read(f, "rtHeight", rtHeight);
    engine::fields::read(f, "IsLimit", IsLimit);
    engine::fields::read(f, "LookTarget", LookTarget);
}

// Covers each object reference the rig holds, including mDefaultTarget, which no template field
// sets. A new reference member has to be added here too.
void CameraController::remapReferences(const engine::ReferenceMap& map) {
    map.remap(mTarget);
    map.remap(mDefaultTarget);
    map.remap(cam);
    map.remap(rtCam);
    map.remap(animator);
    map.remap(camZoom);
}

}  // namespace Client
