// The render pipeline without a GPU: features that enqueue passes per camera, the pass list
// run in event order, pooled command buffers and what they draw.
//
// Each frame, after the immediate-mode pass (Engine.h step 8), the pipeline renders every
// camera (Camera::allCameras order) when it has at least one feature: it asks every feature,
// in the order added, to enqueue its passes for the camera, sorts the queue by event (stable:
// passes of one event keep the order they were enqueued), and for each pass runs setup,
// execute and cleanup. A throwing pass is logged and the others still run. renderCamera runs
// the same for one camera now.
//
// Command buffers come from CommandBufferPool::get(name) and go back with release; a buffer
// records commands (a blit of a texture onto the camera's colour target) that
// RenderContext::execute carries out: the pipeline records every blit it carried out this
// frame (blits()), and a camera that draws into a render texture records it on the texture
// too. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class Camera;
class Texture;
class RenderPipeline;

// When a pass runs within a camera's rendering; lower first.
enum class RenderPassEvent : int {
    BeforeRendering = 0,
    BeforeRenderingOpaques = 250,
    AfterRenderingOpaques = 300,
    BeforeRenderingTransparents = 450,
    AfterRenderingTransparents = 500,
    AfterRendering = 1000,
};

class CommandBuffer {
public:
    struct Blit {
        std::shared_ptr<Texture> source;
    };
    explicit CommandBuffer(std::string name) : mName(std::move(name)) {}
    const std::string& name() const { return mName; }
    void setName(std::string n) { mName = std::move(n); }
    // Copies `source` onto the colour target of the camera being rendered.
    void blitToCameraTarget(std::shared_ptr<Texture> source) { mBlits.push_back({std::move(source)}); }
    const std::vector<Blit>& commands() const { return mBlits; }
    void clear() { mBlits.clear(); }

private:
    std::string mName;
    std::vector<Blit> mBlits;
};

class CommandBufferPool {
public:
    // A cleared buffer named `name`, reused from the pool when one is free.
    std::shared_ptr<CommandBuffer> get(const std::string& name);
    void release(std::shared_ptr<CommandBuffer> buffer);
    std::size_t freeCount() const { return mFree.size(); }
    std::size_t created() const { return mCreated; }

private:
    std::vector<std::shared_ptr<CommandBuffer>> mFree;
    std::size_t mCreated = 0;
};

// What a pass executes against: the camera being rendered and the pipeline's records.
class RenderContext {
public:
    RenderContext(RenderPipeline& pipeline, Camera& camera) : mPipeline(pipeline), mCamera(camera) {}
    Camera& camera() const { return mCamera; }
    void execute(const CommandBuffer& buffer);

private:
    RenderPipeline& mPipeline;
    Camera& mCamera;
};

class RenderPass {
public:
    virtual ~RenderPass() = default;
    RenderPassEvent renderPassEvent = RenderPassEvent::AfterRenderingOpaques;
    virtual void setup(Camera&) {}
    virtual void execute(RenderContext& context) = 0;
    virtual void cleanup(Camera&) {}
};

class RenderFeature {
public:
    virtual ~RenderFeature() = default;
    // Called once when the feature is added to a pipeline.
    virtual void create() {}
    // Called for every camera the pipeline renders.
    virtual void addRenderPasses(RenderPipeline& pipeline, Camera& camera) = 0;
};

class RenderPipeline {
public:
    static RenderPipeline& current();

    // Adds the feature and calls its create().
    void addFeature(std::shared_ptr<RenderFeature> feature);
    void removeFeature(const RenderFeature& feature);
    const std::vector<std::shared_ptr<RenderFeature>>& features() const { return mFeatures; }

    // Only from a feature's addRenderPasses.
    void enqueuePass(RenderPass& pass);

    void renderCamera(Camera& camera);
    // Called by the engine once per frame.
    void renderFrame(std::int64_t frame);

    CommandBufferPool& commandBuffers() { return mPool; }

    struct BlitRecord {
        Camera* camera;
        std::shared_ptr<Texture> source;
        std::string buffer;
        std::int64_t frame;
    };
    // Blits carried out in the current frame (cleared when the next frame renders).
    const std::vector<BlitRecord>& blits() const { return mBlits; }
    // Passes executed in the current frame, in order, with their camera.
    struct PassRecord {
        Camera* camera;
        const RenderPass* pass;
        RenderPassEvent event;
    };
    const std::vector<PassRecord>& executed() const { return mExecuted; }

private:
    friend class RenderContext;
    std::vector<std::shared_ptr<RenderFeature>> mFeatures;
    std::vector<RenderPass*> mQueue;
    bool mCollecting = false;
    CommandBufferPool mPool;
    std::vector<BlitRecord> mBlits;
    std::vector<PassRecord> mExecuted;
    std::int64_t mFrame = -1;
};

}  // namespace engine
