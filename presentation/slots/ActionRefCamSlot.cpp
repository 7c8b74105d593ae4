/*
 * Lends the camera rig to a slot: play stores the rig's destination values before overwriting
 * them, and close writes them back. Because the base update ends a timed slot through the virtual
 * close, the camera is given back on timeout as well as on an explicit close.
 */
#include "presentation/slots/ActionRefCamSlot.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "engine/FieldReader.h"
#include "engine/GameObject.h"
#include "engine/Transform.h"
#include "presentation/camera/CameraController.h"

namespace Client {

namespace {
// Unsigned angle in degrees between f and world forward.
float yawFromForward(engine::Vector3 f) {
    const engine::Vector3 w{0, 0, 1};
    const double d = std::sqrt(static_cast<double>(f.sqrMagnitude()) * static_cast<double>(w.sqrMagnitude()));
    if (d < 1e-15) return 0;
    const double dot = static_cast<double>(f.x * w.x + f.y * w.y + f.z * w.z);
    // Rounding can push the quotient just past 1, where acos gives NaN, hence the clamp. A forward
    // of (1, 0, 0) has dot 0 and gives 90 degrees, and so does (-1, 0, 0).
    return static_cast<float>(std::acos(std::clamp(dot / d, -1.0, 1.0))) * 57.29578f;
}
}  // namespace

// mSaved and the saved values are not copied, so a copy never puts back a view that another slot
// saved.
ActionRefCamSlot::ActionRefCamSlot(const ActionRefCamSlot& o)
    : ComponentOf(o), angle(o.angle), dirRefForward(o.dirRefForward), dist(o.dist) {}

void ActionRefCamSlot::play(float spd) {
    ActionRelfBase::play(spd);
    CameraController* rig = CameraController::Instance();
    if (!rig) return;
    // Played again before a close: the values saved first are the ones to put back.
    if (!mSaved) {
        mOldAngle = rig->DstAngle;
        mOldDist = rig->DstDist;
        mOldTarget = rig->mTarget;
        mSaved = true;
    }
    rig->DstDist = dist;
    const float a = dirRefForward ? yawFromForward(transform().forward()) : 0.f;
    rig->DstAngle = {angle.x, angle.y + a};
    rig->SetTarget(&gameObject());
}

void ActionRefCamSlot::close() {
    ActionRelfBase::close();
    CameraController* rig = CameraController::Instance();
    if (!rig || !mSaved) return;
    rig->DstDist = mOldDist;
    rig->DstAngle = mOldAngle;
    rig->SetTarget(mOldTarget.get());
    mOldTarget = nullptr;
    mSaved = false;
}

void ActionRefCamSlot::readFields(const nlohmann::json& f, engine::TemplateReader& r) {
    ActionRelfBase::readFields(f, r);
    engine::fields::read(f, "angle", angle);
    engine::fields::read(f, "dirRefForward", dirRefForward);
    engine::fields::read(f, "dist", dist);
}

}  // namespace Client
