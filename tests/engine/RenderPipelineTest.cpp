/*
 * Follows a frame through the render pipeline, along with edit mode and audio clips stored in
 * bundles. For each camera the pipeline asks its features for passes, sorts those by event and
 * runs setup, execute and cleanup on them. The test passes write these calls to one shared
 * journal, which makes the order across passes and cameras comparable as a list of strings. The
 * remaining tests cover pooled command buffers, overlay cameras, handlers that run in edit mode,
 * and bundle records that must be refused.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/AssetBundle.h"
#include "engine/Audio.h"
#include "engine/AudioClipFormat.h"
#include "engine/BundleFormat.h"
#include "engine/Camera.h"
#include "engine/GameObject.h"
#include "engine/RenderPipeline.h"
#include "engine/Texture.h"
#include "tests/engine/EngineFixture.h"

namespace {

using engine::Camera;
using engine::RenderPassEvent;
using engine::RenderPipeline;

// A pass that notes its steps into a shared journal.
class NotingPass final : public engine::RenderPass {
public:
    // The journal is held by reference, so it must outlive the pass. The event belongs to the base
    // class and is therefore assigned in the body, not in the initializer list.
    NotingPass(std::string n, RenderPassEvent e, std::vector<std::string>& j) : name(std::move(n)), journal(j) {
        renderPassEvent = e;
    }
    void setup(Camera& c) override { journal.push_back(name + ".setup@" + c.gameObject().name()); }
    void execute(engine::RenderContext& ctx) override {
        // Noted before the throw, so a failing pass still leaves its execute entry.
        journal.push_back(name + ".execute");
        if (throws) throw std::runtime_error("pass fault");
        if (blit) {
            auto& pool = RenderPipeline::current().commandBuffers();
            auto b = pool.get(name);
            b->blitToCameraTarget(blit);
            ctx.execute(*b);
            // The buffer goes back to the pool once its commands have run, which lets the next
            // frame use it again.
            pool.release(b);
        }
    }
    void cleanup(Camera&) override { journal.push_back(name + ".cleanup"); }
    std::string name;
    std::vector<std::string>& journal;
    bool throws = false;
    std::shared_ptr<engine::Texture> blit;
};

class PassesFeature final : public engine::RenderFeature {
public:
    // The feature does not own these passes. The tests keep them as locals, which must stay alive
    // while the pipeline steps.
    std::vector<NotingPass*> passes;
    int created = 0;
    void create() override { ++created; }
    // Called for each camera, and the place where enqueuePass is allowed; a call from a test body
    // throws.
    void addRenderPasses(RenderPipeline& p, Camera&) override {
        for (auto* pass : passes) p.enqueuePass(*pass);
    }
};

class RenderPipelineTest : public enginetest::EngineTest {
protected:
    Camera& camera(const std::string& name, float depth) {
        auto go = eng.createObject(name);
        auto& c = go->addComponent<Camera>();
        c.depth = depth;
        return c;
    }
    std::vector<std::string> journal;
};

TEST_F(RenderPipelineTest, PassesRunInEventOrderPerCameraEveryFrame) {
    camera("a", 0);
    camera("b", 1);
    NotingPass late("late", RenderPassEvent::AfterRendering, journal);
    NotingPass sky("sky", RenderPassEvent::BeforeRenderingOpaques, journal);
    NotingPass sky2("sky2", RenderPassEvent::BeforeRenderingOpaques, journal);
    NotingPass bad("bad", RenderPassEvent::BeforeRendering, journal);
    bad.throws = true;
    auto f = std::make_shared<PassesFeature>();
    // Queued out of order on purpose. Sorting by event puts bad first and late last, while sky and
    // sky2 share an event and must keep their queued order.
    f->passes = {&late, &sky, &bad, &sky2};
    RenderPipeline::current().addFeature(f);
    EXPECT_EQ(f->created, 1);
    eng.step(0.02);
    // There is no "bad.cleanup": a pass that throws in execute gets no cleanup, but the passes
    // after it still run.
    const std::vector<std::string> perCamera = {"bad.execute", "sky.execute", "sky.cleanup",
                                                "sky2.execute", "sky2.cleanup", "late.execute", "late.cleanup"};
    std::vector<std::string> want;
    for (const char* cam : {"a", "b"}) {
        want.push_back(std::string("bad.setup@") + cam);
        // Setup comes right before the same pass's execute, not for all passes up front. The
        // indices 1, 3 and 5 are where the execute entries of sky, sky2 and late stand in
        // perCamera.
        for (std::size_t i = 0; i < perCamera.size(); ++i) {
            if (i == 1) want.push_back(std::string("sky.setup@") + cam);
            if (i == 3) want.push_back(std::string("sky2.setup@") + cam);
            if (i == 5) want.push_back(std::string("late.setup@") + cam);
            want.push_back(perCamera[i]);
        }
    }
    EXPECT_EQ(journal, want);
    EXPECT_TRUE(log.contains(engine::LogType::Exception, "pass fault"));
    // Four passes for two cameras make 8, the failing one included.
    EXPECT_EQ(RenderPipeline::current().executed().size(), 8u);
    journal.clear();
    RenderPipeline::current().removeFeature(*f);
    eng.step(0.02);
    EXPECT_TRUE(journal.empty());
    // The list covers the last frame, so a frame without passes leaves it empty.
    EXPECT_TRUE(RenderPipeline::current().executed().empty());
}

TEST_F(RenderPipelineTest, EnqueueOutsideTheFeaturesQuestionFails) {
    NotingPass p("p", RenderPassEvent::BeforeRendering, journal);
    EXPECT_THROW(RenderPipeline::current().enqueuePass(p), std::logic_error);
}

TEST_F(RenderPipelineTest, CommandBuffersArePooledAndBlitsReachTheCameraTarget) {
    Camera& c = camera("cam", 0);
    auto rt = std::make_shared<engine::RenderTexture>(16, 16);
    c.setTargetTexture(rt);
    auto tex = std::make_shared<engine::Texture2D>();
    NotingPass p("blitter", RenderPassEvent::BeforeRenderingOpaques, journal);
    p.blit = tex;
    auto f = std::make_shared<PassesFeature>();
    f->passes = {&p};
    auto& pipeline = RenderPipeline::current();
    pipeline.addFeature(f);
    eng.step(0.02);
    ASSERT_EQ(pipeline.blits().size(), 1u);
    EXPECT_EQ(pipeline.blits()[0].camera, &c);
    EXPECT_EQ(pipeline.blits()[0].source, tex);
    EXPECT_EQ(pipeline.blits()[0].buffer, "blitter");
    EXPECT_EQ(rt->renderCount(), 1);
    eng.step(0.02);
    eng.step(0.02);
    // Three frames have drawn by now. A buffer that was not released would show up as more than
    // one created.
    EXPECT_EQ(pipeline.commandBuffers().created(), 1u);  // the one buffer went round
    EXPECT_EQ(pipeline.commandBuffers().freeCount(), 1u);
    EXPECT_EQ(pipeline.blits().size(), 1u);  // this frame's only
    // A buffer taken from the pool must start without commands and carry the new name, with no
    // trace of "blitter".
    auto b = pipeline.commandBuffers().get("x");
    EXPECT_TRUE(b->commands().empty());
    EXPECT_EQ(b->name(), "x");
}

TEST_F(RenderPipelineTest, OverlayStackKeepsOrderAndDropsDestroyedCameras) {
    Camera& base = camera("base", 0);
    Camera& a = camera("ui", 1);
    Camera& b = camera("hud", 2);
    base.addOverlay(a);
    base.addOverlay(b);
    EXPECT_EQ(base.overlayStack(), (std::vector<Camera*>{&a, &b}));
    // The base camera holds its overlays by pointer, so a destroyed one has to leave the stack
    // while the others keep their order.
    eng.destroy(a.gameObject());
    eng.step(0.02);
    EXPECT_EQ(base.overlayStack(), (std::vector<Camera*>{&b}));
}

// In edit mode only components that say so run their handlers.
class EditModeProbe final : public engine::ComponentOf<EditModeProbe> {
public:
    // The flag is set in the constructor so that runsInEditMode already answers correctly when the
    // component is first enabled.
    explicit EditModeProbe(bool e = false) : editToo(e) {}
    bool editToo = false;
    int updates = 0;
    int enables = 0;
    bool runsInEditMode() const override { return editToo; }

protected:
    void onEnable() override { ++enables; }
    void update() override { ++updates; }
};

TEST_F(RenderPipelineTest, EditModeRunsOnlyEditModeComponents) {
    eng.setPlaying(false);
    auto go = eng.createObject("edited");
    auto& plain = go->addComponent<EditModeProbe>();
    auto& edit = go->addComponent<EditModeProbe>(true);
    go->setActive(false);
    go->setActive(true);
    eng.step(0.02);
    eng.step(0.02);
    EXPECT_EQ(plain.enables, 0);
    EXPECT_EQ(plain.updates, 0);
    // Once when it was added and once when the object was switched back on.
    EXPECT_EQ(edit.enables, 2);
    EXPECT_EQ(edit.updates, 2);
    eng.setPlaying(true);
    eng.step(0.02);
    EXPECT_EQ(plain.updates, 1);
    EXPECT_EQ(edit.updates, 3);
}

TEST_F(RenderPipelineTest, AudioClipsRoundTripThroughBundlesAndBadRecordsFail) {
    engine::BundleWriter w("sounds.assetpak");
    // Six samples in two channels are 3 frames, which gives the length of 3 / 22050 seconds
    // checked below.
    const std::vector<float> samples = {0, 0.25f, -1, 1, 0.5f, -0.5f};
    w.addAudioClip("assets/sounds/Hit.wav", samples, 22050, 2);
    // Three samples cannot be shared evenly between two channels.
    EXPECT_THROW(w.addAudioClip("assets/sounds/odd.wav", {0, 1, 2}, 22050, 2), std::invalid_argument);
    EXPECT_THROW(w.addAudioClip("assets/sounds/norate.wav", {0}, 0, 1), std::invalid_argument);
    EXPECT_THROW(w.add("assets/sounds/raw.wav", engine::AssetType::AudioClip, engine::Bytes{1, 2}), std::invalid_argument);
    auto bundle = engine::AssetBundle::loadFromMemory(w.finish());
    // The clip is found by its file name without folder and extension.
    auto clip = bundle->loadAsset<engine::AudioClip>("Hit");
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->samples(), samples);
    EXPECT_EQ(clip->frequency(), 22050);
    EXPECT_EQ(clip->channels(), 2);
    EXPECT_DOUBLE_EQ(clip->length(), 3.0 / 22050);
    EXPECT_EQ(clip->name(), "Hit");

    engine::BundleIndex idx = engine::BundleIndex::parse(w.index().toJson(), "sounds");
    EXPECT_EQ(idx.assets[0].rate, 22050);
    // The index goes through text and back to give a separate copy, which is then damaged; the
    // parser must refuse it.
    auto j = nlohmann::json::parse(w.index().toJson().dump());
    j["assets"][0]["channels"] = 0;
    EXPECT_THROW(engine::BundleIndex::parse(j, "sounds"), std::runtime_error);
    engine::BundleAssetEntry e;
    e.name = "x";
    e.rate = 8000;
    e.channels = 2;
    // A frame is two channels of 4-byte samples, 8 bytes, so 12 bytes end in the middle of one.
    EXPECT_THROW(engine::decodeAudioClip(e, engine::Bytes(12, 0)), std::runtime_error);  // 1.5 frames
}

}  // namespace
