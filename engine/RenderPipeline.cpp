/*
 * Runs render passes per camera and records what they blit. Features queue raw pass pointers while
 * mCollecting is set; the queue is sorted by event, and each pass then executes against a
 * RenderContext that turns buffer commands into blit records. Records belong to the frame number
 * in mFrame and are cleared by whichever of renderFrame and renderCamera first sees a new one. A
 * queued pass must stay alive until its camera's rendering ends.
 */
#include "engine/RenderPipeline.h"

#include <algorithm>
#include <stdexcept>

#include "engine/Camera.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Services.h"
#include "engine/Texture.h"

namespace engine {

std::shared_ptr<CommandBuffer> CommandBufferPool::get(const std::string& name) {
    std::shared_ptr<CommandBuffer> b;
    if (!mFree.empty()) {
        b = std::move(mFree.back());
        mFree.pop_back();
        b->clear();
        b->setName(name);
    } else {
        b = std::make_shared<CommandBuffer>(name);
        ++mCreated;
    }
    return b;
}

void CommandBufferPool::release(std::shared_ptr<CommandBuffer> buffer) {
    if (!buffer) return;
    // A second release of a free buffer is ignored; listed twice, it would be handed to two
    // callers at once.
    if (std::find(mFree.begin(), mFree.end(), buffer) != mFree.end()) return;
    buffer->clear();
    mFree.push_back(std::move(buffer));
}

void RenderContext::execute(const CommandBuffer& buffer) {
    Engine* e = Engine::tryCurrent();
    const std::int64_t frame = e ? e->frameCount() : 0;
    for (const auto& c : buffer.commands()) {
        mPipeline.mBlits.push_back({&mCamera, c.source, buffer.name(), frame});
        if (const auto& target = mCamera.targetTexture()) target->recordRender(frame, mCamera.orthographicSize);
    }
}

RenderPipeline& RenderPipeline::current() { return Engine::current().services().pipeline(); }

void RenderPipeline::addFeature(std::shared_ptr<RenderFeature> feature) {
    if (!feature) throw std::invalid_argument("a render feature is required");
    // Runs before the feature is stored, so one whose create() throws is not added.
    feature->create();
    mFeatures.push_back(std::move(feature));
}

void RenderPipeline::removeFeature(const RenderFeature& feature) {
    std::erase_if(mFeatures, [&](const std::shared_ptr<RenderFeature>& f) { return f.get() == &feature; });
}

void RenderPipeline::enqueuePass(RenderPass& pass) {
    if (!mCollecting) throw std::logic_error("passes are enqueued while the pipeline asks its features");
    mQueue.push_back(&pass);
}

void RenderPipeline::renderCamera(Camera& camera) {
    Engine* e = Engine::tryCurrent();
    const std::int64_t frame = e ? e->frameCount() : 0;
    if (frame != mFrame) {
        mFrame = frame;
        mBlits.clear();
        mExecuted.clear();
    }
    mQueue.clear();
    mCollecting = true;
    // Iterates over a copy, so a feature may add or remove features while being asked; the change
    // shows from the next renderCamera call.
    for (auto& f : std::vector(mFeatures)) {
        try {
            f->addRenderPasses(*this, camera);
        } catch (...) {
            Log::exception(std::current_exception(), "render feature");
        }
    }
    mCollecting = false;
    auto queue = std::move(mQueue);
    mQueue.clear();
    std::stable_sort(queue.begin(), queue.end(), [](const RenderPass* a, const RenderPass* b) {
        return static_cast<int>(a->renderPassEvent) < static_cast<int>(b->renderPassEvent);
    });
    for (RenderPass* p : queue) {
        try {
            p->setup(camera);
            RenderContext ctx(*this, camera);
            // Recorded between setup and execute: a pass that throws in setup is not listed, one
            // that throws in execute is.
            mExecuted.push_back({&camera, p, p->renderPassEvent});
            p->execute(ctx);
            p->cleanup(camera);
        } catch (...) {
            Log::exception(std::current_exception(), "render pass");
        }
    }
}

void RenderPipeline::renderFrame(std::int64_t frame) {
    if (frame != mFrame) {
        mFrame = frame;
        mBlits.clear();
        mExecuted.clear();
    }
    // Comes after the clearing, so old records do not linger once the last feature is removed.
    if (mFeatures.empty()) return;
    for (Camera* c : Camera::allCameras()) renderCamera(*c);
}

}  // namespace engine
