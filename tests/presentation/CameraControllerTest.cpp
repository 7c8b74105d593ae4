/*
 * Tests the camera rig by building it on a fresh engine, stepping frames and reading back the
 * cameras, the zoom component and the transforms it drives. makeRig comes first in each test;
 * fields set between it and the first step are what the rig starts with, since the rig looks up
 * its camera and builds its render texture in that frame. Later changes to target or zoom show
 * after another step, while sizes, limits and the screen background act inside the call.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "engine/Camera.h"
#include "engine/GameObject.h"
#include "engine/Material.h"
#include "engine/Renderer.h"
#include "engine/Texture.h"
#include "engine/Transform.h"
#include "engine/touch/CameraZoom.h"
#include "presentation/camera/CameraController.h"
#include "tests/engine/EngineFixture.h"

namespace {

using Client::CameraController;
using engine::Camera;
using engine::CameraZoom;
using engine::GameObject;
using engine::Ref;
using engine::Vector3;

// The raw pointers belong to the objects' components and stay null for parts that were not
// requested, which makeRig itself relies on when it links the render-texture camera.
class CameraControllerTest : public enginetest::EngineTest {
protected:
    // The rig on the main camera's object; with a render-texture camera and a zoom component
    // on request. Started by one frame.
    CameraController& makeRig(bool withRtCam, bool withZoom) {
        rigObject = eng.createObject("rig");
        rigObject->setTag("MainCamera");
        main = &rigObject->addComponent<Camera>();
        main->orthographic = true;
        if (withZoom) zoom = &rigObject->addComponent<CameraZoom>();
        if (withRtCam) {
            rtObject = eng.createObject("rtcam");
            rt = &rtObject->addComponent<Camera>();
            rt->orthographic = true;
        }
        auto& rig = rigObject->addComponent<CameraController>();
        if (rt) rig.rtCam = Ref<Camera>(rt);
        return rig;
    }
    Ref<GameObject> rigObject, rtObject;
    Camera* main = nullptr;
    Camera* rt = nullptr;
    CameraZoom* zoom = nullptr;
};

TEST_F(CameraControllerTest, InstanceIsTheRigThatWoke) {
    // Also shows that no rig of an earlier test is still registered.
    EXPECT_EQ(CameraController::Instance(), nullptr);
    auto& rig = makeRig(false, false);
    // No frame has been stepped: the instance is set on waking, earlier than the start.
    EXPECT_EQ(CameraController::Instance(), &rig);
}

TEST_F(CameraControllerTest, StartFindsCameraZoomAndBuildsTheRenderTexture) {
    auto& rig = makeRig(true, true);
    // Must be set before the first frame, because the texture is built from it there.
    rig.rtHeight = 100;
    eng.step(0.02);
    EXPECT_EQ(rig.cam.get(), main);
    EXPECT_EQ(rig.camZoom.get(), zoom);
    ASSERT_NE(rig.RenderTarget(), nullptr);
    EXPECT_EQ(rig.RenderTarget()->height(), 100);
    // Rounded up to whole pixels: an aspect of 1.777 and a height of 100 give 178.
    EXPECT_EQ(rig.RenderTarget()->width(), static_cast<int>(std::ceil(main->aspect() * 100)));
    EXPECT_EQ(rt->targetTexture(), rig.RenderTarget());
    EXPECT_EQ(rig.CurrentDist(), rig.DefaultDistance);
    EXPECT_EQ(rig.DstAngle.x, 30);
    EXPECT_EQ(rig.DstAngle.y, 180);
}

TEST_F(CameraControllerTest, SetCamSizeSetsZoomMainAndRenderTextureCameras) {
    auto& rig = makeRig(true, true);
    eng.step(0.02);
    rig.SetCamSize(7.5f);
    EXPECT_EQ(zoom->Zoom, 7.5f);
    EXPECT_EQ(main->orthographicSize, 7.5f);
    EXPECT_EQ(rt->orthographicSize, 7.5f);
    EXPECT_EQ(rig.CamSize(), 7.5f);
    rig.SetCamSizeRange(2, 9);
    EXPECT_EQ(zoom->ZoomMin, 2);
    EXPECT_EQ(zoom->ZoomMax, 9);
}

TEST_F(CameraControllerTest, WithoutZoomOrRenderTextureOnlyTheMainCameraChanges) {
    auto& rig = makeRig(false, false);
    eng.step(0.02);
    rig.SetCamSize(3);
    EXPECT_EQ(main->orthographicSize, 3);
    EXPECT_NO_THROW(rig.SetCamSizeRange(1, 2));
    // The rig does without a zoom component and does not add one.
    EXPECT_EQ(rig.camZoom.get(), nullptr);
}

TEST_F(CameraControllerTest, ZoomComponentEasesTheCameraWithinItsRange) {
    auto& rig = makeRig(false, true);
    eng.step(0.02);
    // No easing, so one frame is enough for the camera to reach the zoom value.
    zoom->Dampening = 0;
    rig.SetCamSizeRange(2, 4);
    rig.SetCamSize(3);
    eng.step(0.02);
    EXPECT_EQ(main->orthographicSize, 3);
    zoom->applyPinch(10);  // zooms out as far as the range allows
    eng.step(0.02);
    EXPECT_EQ(main->orthographicSize, 4);
    // Active again after being disabled: the zoom value is resynchronised with the camera.
    rig.SetCamZoomActive(false);
    main->orthographicSize = 3.5f;
    rig.SetCamZoomActive(true);
    EXPECT_EQ(zoom->Zoom, 3.5f);
    // The camera is still at 3.5, so a second resynchronisation would show by overwriting this
    // value.
    zoom->Zoom = 2.5f;
    rig.SetCamZoomActive(true);  // already enabled: unchanged
    EXPECT_EQ(zoom->Zoom, 2.5f);
}

TEST_F(CameraControllerTest, FreshPlacesTheCameraBehindAndAboveTheTarget) {
    auto& rig = makeRig(false, false);
    auto target = eng.createObject("target");
    target->transform().setPosition({1, 0, 2});
    rig.mTarget = target;
    // At 1 the camera arrives within a single frame, so its exact place can be checked.
    rig.lerpSpd = 1;
    eng.step(0.02);
    const Vector3 p = rigObject->transform().position();
    // The default angles in radians and the default distance. The height is 0.5 * 6.5 = 3.25 and
    // the distance along the ground about 5.63; a yaw of 180 degrees puts that on the negative z
    // side, near z = -3.63.
    const float pitch = 30 * 0.017453292f, yaw = 180 * 0.017453292f, d = 6.5f;
    EXPECT_NEAR(p.x, 1 + std::sin(yaw) * std::cos(pitch) * d, 1e-4);
    EXPECT_NEAR(p.y, std::sin(pitch) * d, 1e-4);
    EXPECT_NEAR(p.z, 2 + std::cos(yaw) * std::cos(pitch) * d, 1e-4);
    // It looks at the focus point.
    const Vector3 toTarget = (target->transform().position() - p).normalized();
    EXPECT_NEAR(Vector3::Dot(rigObject->transform().forward(), toTarget), 1, 1e-4);
    // No target: the camera stays where it is.
    rig.mTarget = nullptr;
    target->transform().setPosition({11, 0, 2});
    eng.step(0.02);
    EXPECT_EQ(rigObject->transform().position(), p);
    // SetTarget(none) goes back to the target remembered at start, not to no target.
    rig.SetTarget(nullptr);
    EXPECT_EQ(rig.mTarget.get(), target.get());
    eng.step(0.02);
    // The target moved from x = 1 to x = 11 while nothing was followed, so the camera catches up
    // by 10.
    EXPECT_NEAR(rigObject->transform().position().x, p.x + 10, 1e-4);
}

TEST_F(CameraControllerTest, ZeroSizedLimitLeavesPositionsUnclamped) {
    auto& rig = makeRig(false, false);
    eng.step(0.02);
    // One side of zero is enough to switch off clamping on both axes, even though the other side
    // is 10.
    rig.SetLimit({0, 0, 0, 10});
    EXPECT_EQ(rig.ClampPos({100, 1, 100}), Vector3(100, 1, 100));
    rig.SetLimit({0, 0, 10, 0});
    EXPECT_EQ(rig.ClampPos({-100, 1, 5}), Vector3(-100, 1, 5));
}

TEST_F(CameraControllerTest, ScreenBackgroundFreezesTheViewOntoATarget) {
    auto& rig = makeRig(true, false);
    eng.step(0.02);
    rig.SetCamSize(4);
    auto quad = eng.createObject("bg");
    auto& mesh = quad->addComponent<engine::MeshRenderer>();
    mesh.setSharedMaterial(std::make_shared<engine::Material>("bg"));
    rig.ShowScreenBg(quad.get());
    ASSERT_NE(rt->targetTexture(), nullptr);
    // Exactly one picture is taken, at the size set just before.
    EXPECT_EQ(rt->targetTexture()->renderCount(), 1);
    EXPECT_EQ(rt->targetTexture()->lastOrthographicSize(), 4);
    // An orthographic size is half the view's height, so size 4 needs a quad 8 high and 8 times
    // the aspect wide to fill the screen.
    EXPECT_NEAR(quad->transform().localScale().x, 8 * main->aspect(), 1e-4);
    EXPECT_EQ(quad->transform().localScale().y, 8);
    EXPECT_EQ(mesh.material()->getTexture("_MainTex"), rt->targetTexture());
    EXPECT_FALSE(rtObject->activeSelf());  // frozen until shown again
    rig.ShowRtCam(true);
    EXPECT_TRUE(rtObject->activeSelf());
    // Without a render-texture camera nothing happens.
    rig.rtCam = nullptr;
    EXPECT_NO_THROW(rig.ShowScreenBg(quad.get()));
}

}  // namespace
