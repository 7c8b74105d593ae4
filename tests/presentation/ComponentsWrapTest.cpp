/*
 * Builds object templates from JSON and checks how the references inside a ComponentsWrap are
 * resolved. The first test instantiates a template and follows the wrap's renderer, sound player
 * and material on the copy, while the second stops at the build because a reference names an
 * unsuitable component.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/Audio.h"
#include "engine/Engine.h"
#include "engine/Material.h"
#include "engine/Renderer.h"
#include "engine/Template.h"
#include "engine/Transform.h"
#include "presentation/PresentationTypes.h"
#include "presentation/scene/ComponentsWrap.h"
#include "presentation/sound/SoundPlayer.h"
#include "tests/engine/EngineFixture.h"

namespace {

class ComponentsWrapTest : public enginetest::EngineTest {
protected:
    // Templates name their components by string, so the types have to be registered before a test
    // calls buildTemplate.
    void SetUp() override { Client::registerPresentationComponents(); }
};

TEST_F(ComponentsWrapTest, HoldsTheContentsRendererMaterialAndPlayerOnEveryCopy) {
    const nlohmann::json tmpl = {
        {"name", "chest"},
        {"components",
         {{{"type", "MeshRenderer"}},
          {{"type", "ComponentsWrap"},
           {"fields",
            {{"render", {{"ref", ""}, {"component", "MeshRenderer"}}},
             {"soundPlayer", {{"ref", "sfx"}, {"component", "SoundPlayer"}}},
             {"mat", {{"name", "glow"}, {"floats", {{"_Dissolve", 0.5}}}}}}}}}},
        {"children", {{{"name", "sfx"}, {"components", {{{"type", "SoundPlayer"}}}}}}}};
    auto original = engine::buildTemplate(tmpl);
    auto copy = eng.instantiate(*original);
    auto* wrap = copy->getComponent<Client::ComponentsWrap>();
    ASSERT_NE(wrap, nullptr);
    // The references point into the copy, not into the template.
    EXPECT_EQ(wrap->render.get(), copy->getComponent<engine::MeshRenderer>());
    // The wrap sits on the chest and its player on the child sfx, so comparing the owning objects
    // proves that the reference crossed to the copy's own child.
    ASSERT_NE(wrap->soundPlayer.get(), nullptr);
    engine::Transform* sfx = copy->transform().find("sfx");
    ASSERT_NE(sfx, nullptr);
    EXPECT_EQ(&wrap->soundPlayer->gameObject(), &sfx->gameObject());
    ASSERT_NE(wrap->mat, nullptr);
    // 0.5 has an exact binary form, so plain equality is enough after the trip from JSON to float.
    EXPECT_EQ(wrap->mat->getFloat("_Dissolve"), 0.5f);
}

// The AudioSource does exist on the object, so the failure comes from its kind, as render needs a
// renderer. It surfaces while the template is built, before anything is instantiated.
TEST_F(ComponentsWrapTest, WrongReferenceKindsFailTheTemplate) {
    const nlohmann::json tmpl = {
        {"name", "bad"},
        {"components",
         {{{"type", "AudioSource"}},
          {{"type", "ComponentsWrap"}, {"fields", {{"render", {{"ref", ""}, {"component", "AudioSource"}}}}}}}}};
    EXPECT_THROW(engine::buildTemplate(tmpl), std::runtime_error);
}

}  // namespace
