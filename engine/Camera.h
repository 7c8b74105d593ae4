// Cameras without a GPU: projection, viewport and screen mapping.
//
// A camera looks along its transform's forward (+z) with its up (+y) up (Math.h axes). Its
// target is the screen (Screen.h) or a render texture. rect() is the normalised viewport
// (0..1 of the target); pixelRect() that rectangle in target pixels. Viewport points are
// (x, y) in 0..1 across the camera's rectangle, z the distance in front of the camera along
// its forward; screen points are (x, y) in target pixels from the bottom-left, z the same
// distance. Perspective cameras use a vertical field of view in degrees; orthographic ones
// the half-height orthographicSize in world units. Template fields (all optional):
// "fieldOfView", "near", "far", "orthographic", "orthographicSize", "depth", "rect"
// [x, y, w, h], "cullingMask".
// Overlay stack: a base camera's overlay cameras draw after it, in stack order, onto its
// target (the render pipeline's camera stack); the stack keeps whatever is added, repeats
// included, and drops destroyed cameras when read. Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "engine/Component.h"
#include "engine/Math.h"

namespace engine {

class RenderTexture;

// A scene-view camera is the editor's view of the scene, not one of the game's cameras.
enum class CameraType { Game, SceneView };

class Camera final : public ComponentOf<Camera> {
public:
    // The first enabled camera of an active object tagged "MainCamera", or null.
    static Camera* main();
    // Every enabled camera of an active object, lowest depth first.
    static std::vector<Camera*> allCameras();

    float fieldOfView = 60;
    float nearClipPlane = 0.3f;
    float farClipPlane = 1000;
    bool orthographic = false;
    float orthographicSize = 5;
    float depth = 0;
    int cullingMask = -1;
    Color backgroundColor{0.19f, 0.3f, 0.47f, 0};
    CameraType cameraType = CameraType::Game;

    // The overlay stack (see the file header).
    void addOverlay(Camera& overlay) { mOverlays.emplace_back(&overlay); }
    std::vector<Camera*> overlayStack() const;
    void clearOverlays() { mOverlays.clear(); }

    Rect rect() const { return mRect; }
    // Clamped to the 0..1 square.
    void setRect(Rect r);
    const std::shared_ptr<RenderTexture>& targetTexture() const { return mTarget; }
    void setTargetTexture(std::shared_ptr<RenderTexture> t) { mTarget = std::move(t); }

    Rect pixelRect() const;
    int pixelWidth() const;
    int pixelHeight() const;
    float aspect() const;

    Matrix4x4 worldToCameraMatrix() const;
    Matrix4x4 projectionMatrix() const;

    Vector3 worldToViewportPoint(Vector3 world) const;
    Vector3 viewportToWorldPoint(Vector3 viewport) const;
    Vector3 worldToScreenPoint(Vector3 world) const;
    Vector3 screenToWorldPoint(Vector3 screen) const;
    Vector3 viewportToScreenPoint(Vector3 viewport) const;
    Vector3 screenToViewportPoint(Vector3 screen) const;
    // Ray from the camera through the screen point (orthographic: parallel to forward).
    Ray screenPointToRay(Vector3 screen) const;
    // Draws once now into the target texture (recorded on it); without one, into the screen,
    // which keeps nothing.
    void render();

    void readFields(const nlohmann::json& fields, TemplateReader& reader) override;

private:
    Rect mRect{0, 0, 1, 1};
    std::shared_ptr<RenderTexture> mTarget;
    std::vector<Ref<Camera>> mOverlays;
};

}  // namespace engine
