/*
 * Paints the sky in two stages: the feature queues its one pass for each camera it is asked about,
 * and the pass decides at execution whether that camera and the current skybox call for drawing.
 */
#include "presentation/scene/Skybox2D.h"

#include "engine/Camera.h"
#include "engine/Material.h"
#include "engine/RenderSettings.h"
#include "engine/Texture.h"

namespace Client {

// The pass keeps its own copy of evt, so a later change takes effect only when create runs again.
void Skybox2D::create() { m_ScriptablePass = std::make_unique<Skybox2DRenderPass>(evt); }

void Skybox2D::addRenderPasses(engine::RenderPipeline& pipeline, engine::Camera&) {
    if (m_ScriptablePass) pipeline.enqueuePass(*m_ScriptablePass);
}

void Skybox2D::Skybox2DRenderPass::execute(engine::RenderContext& context) {
    engine::Camera& cam = context.camera();
    if (&cam != engine::Camera::main() && cam.cameraType != engine::CameraType::SceneView) return;
    const auto& sky = engine::RenderSettings::current().skybox();
    if (!sky || !sky->hasProperty("_MainTex")) return;
    auto& pool = engine::RenderPipeline::current().commandBuffers();
    auto buffer = pool.get("skybox2d");
    buffer->blitToCameraTarget(sky->getTexture("_MainTex"));
    context.execute(*buffer);
    buffer->clear();
    pool.release(buffer);
}

}  // namespace Client
