// CameraController: the camera rig, a scene component on the object that carries the main
// camera. It orbits the camera around a target from a pitch, a yaw (degrees) and a distance,
// optionally clamps the camera to a limit rectangle on the ground plane, and looks at the
// target; it also holds the camera animator (shakes, scripted moves), a second camera that
// renders into a texture, and the gesture package's pinch-zoom component.
//
// Instance is set when the rig wakes and never cleared (it reads absent once the rig is
// destroyed). At start the rig takes the scene's "MainCamera" camera when `cam` is unset,
// its aspect ratio, the zoom component on its own object when `camZoom` is unset, builds the
// render texture (when a render-texture camera is set) and resets the angles and distance to
// their defaults. Every late frame it places the camera (Fresh with lerpSpd): the angles and
// distance take their destinations at once, only the position eases. Without a target the
// camera stays where it is. The rig reports and logs nothing. Template fields (all optional):
// "mTarget", "cam", "rtCam", "animator", "camZoom" (references), "DefaultAngle" [x, y],
// "DefaultDistance", "FocusOffset"/"PosOffset" [x, y, z], "mLimitRect" [x, y, w, h],
// "maxDist", "minDist", "defaultFOV", "lerpSpd", "rtHeight", "IsLimit", "LookTarget".
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/Object.h"

namespace engine {
class Animator;
class Camera;
class CameraZoom;
class GameObject;
class RenderTexture;
}  // namespace engine

namespace Client {

class CameraController final : public engine::ComponentOf<CameraController> {
public:
    // The rig that woke last, or null before any did (or once it was destroyed).
    static CameraController* Instance();

    engine::Ref<engine::GameObject> mTarget;
    float DstDist = 0;
    // x = pitch (elevation), y = yaw (heading), degrees.
    engine::Vector2 DstAngle{0, 0};
    engine::Vector2 DefaultAngle{30, 180};
    engine::Vector3 FocusOffset{0, 0, 0};
    engine::Vector3 PosOffset{0, 0, 0};
    float DefaultDistance = 6.5f;
    engine::Ref<engine::Camera> cam;
    engine::Ref<engine::Camera> rtCam;
    // Ground-plane limit: x and width along world x, y and height along world z.
    engine::Rect mLimitRect{0, 0, 0, 0};
    float maxDist = 30;
    float minDist = 6;
    int32_t defaultFOV = 60;
    float lerpSpd = 0.2f;
    engine::Ref<engine::Animator> animator;
    int32_t rtHeight = 512;
    engine::Ref<engine::CameraZoom> camZoom;
    bool IsLimit = false;
    bool LookTarget = true;

    // The main camera's orthographic size.
    float CamSize() const;
    // World width of the view at the destination distance.
    float ViewWorldWidth() const;

    // null: back to the default target.
    void SetTarget(engine::GameObject* go);
    void ResetDefaultTarget() { mTarget = mDefaultTarget; }
    void SetLimit(engine::Rect rect) { mLimitRect = rect; }
    // Moves the target object; with a live animator, its enabled flag becomes ani.
    void SetTargetPos(engine::Vector3 pos, bool ani);
    engine::Vector3 ClampPos(engine::Vector3 pos) const;
    void Reset2Dft();
    void SetDirection(float val, bool instant);
    void SetAngle(float val, bool instant);
    // Places the camera once with position smoothing lspd (limited to 0..1).
    void Fresh(float lspd);
    void LookAtTarget();
    void Shake(int32_t id);
    // These three need an animator (std::runtime_error without one).
    void DoAnimation(const std::string& triggerName);
    void CloseAnimator();
    void OpenAnimator();
    // A new render texture of ceil(aspect x height) by height pixels for the render-texture
    // camera (std::runtime_error without one).
    void SetRtWidthAndHeight(int32_t height);
    void ShowRtCam(bool show);
    // Freezes the current view onto target: the render-texture camera renders once at the
    // main camera's size, target is scaled to cover the view (2s x aspect, 2s, 1) and its
    // mesh renderer's material shows the texture as "_MainTex"; then the render-texture
    // camera's object is deactivated. Nothing without a render-texture camera;
    // std::runtime_error when target has no mesh renderer.
    void ShowScreenBg(engine::GameObject* target);
    // With a zoom component: its zoom value = size; then the orthographic size of the main
    // camera and, when set, of the render-texture camera = size.
    void SetCamSize(float size);
    // With a zoom component: its zoom range; otherwise nothing.
    void SetCamSizeRange(float min, float max);
    // With a zoom component whose enabled flag differs: resynchronises its zoom value with
    // the main camera's size, then sets the flag.
    void SetCamZoomActive(bool active);

    // The render texture built last; null before start.
    const std::shared_ptr<engine::RenderTexture>& RenderTarget() const { return rt; }
    engine::Vector2 CurrentAngle() const { return mCurrentAngle; }
    float CurrentDist() const { return mCurrentDist; }

    void readFields(const nlohmann::json& fields, engine::TemplateReader& reader) override;
    void remapReferences(const engine::ReferenceMap& map) override;

protected:
    void awake() override;
    void start() override;
    void lateUpdate() override;

private:
    static engine::Ref<CameraController> sInstance;

    engine::Ref<engine::GameObject> mDefaultTarget;
    engine::Vector2 mCurrentAngle{0, 0};
    float mCurrentDist = 0;
    std::shared_ptr<engine::RenderTexture> rt;
    float radio = 0;
};

}  // namespace Client

namespace script {
template <class T>
class Class;
}

namespace Client {
void BindCameraController(script::Class<CameraController>& c);
}
