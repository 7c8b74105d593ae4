// Skybox2D: a render-pipeline feature that paints the scene's 2D sky. Its pass runs at
// `evt` (before opaque geometry by default) for the main camera and the editor's scene-view
// cameras only: when the scene's skybox material has a "_MainTex" texture, it takes the
// command buffer "skybox2d" from the pipeline's pool, blits that texture onto the camera's
// colour target, executes the buffer, clears it and returns it to the pool. `texture` is
// not read by the feature. Main thread only.
#pragma once

#include <memory>

#include "engine/RenderPipeline.h"

namespace engine {
class Texture2D;
}

namespace Client {

class Skybox2D final : public engine::RenderFeature {
public:
    class Skybox2DRenderPass final : public engine::RenderPass {
    public:
        explicit Skybox2DRenderPass(engine::RenderPassEvent e) { renderPassEvent = e; }
        void execute(engine::RenderContext& context) override;
    };

    std::shared_ptr<engine::Texture2D> texture;
    engine::RenderPassEvent evt = engine::RenderPassEvent::BeforeRenderingOpaques;

    void create() override;
    void addRenderPasses(engine::RenderPipeline& pipeline, engine::Camera& camera) override;
    const Skybox2DRenderPass* pass() const { return m_ScriptablePass.get(); }

private:
    std::unique_ptr<Skybox2DRenderPass> m_ScriptablePass;
};

}  // namespace Client
