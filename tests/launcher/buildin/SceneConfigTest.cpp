/*
 * Checks that SceneConfig sets the scene's skybox from its material list and keeps track of the
 * current instance, and that AnalysicTool writes its text to the log. The skybox is read back from
 * the engine's current render settings, so each test runs with an engine of its own. Instance
 * follows the components' lifetimes: a new one takes the place, and a destroyed one gives it up
 * only if it still holds it. Template tests must register the component types first, since a
 * template names them by text.
 */
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Material.h"
#include "engine/RenderSettings.h"
#include "engine/Template.h"
#include "launcher/buildin/AnalysicTool.h"
#include "launcher/buildin/GameInit.h"

#include "launcher/buildin/SceneConfig.h"

using Client::SceneConfig;

namespace {

class SceneConfigTest : public ::testing::Test {
protected:
    void SetUp() override { mEngine = std::make_unique<engine::Engine>(); }
    void TearDown() override { mEngine.reset(); }

    // Materials are named after the object and their position, such as A_sky0 and A_sky1. The
    // tests compare the shared pointers themselves, so a different material of the same name would
    // not pass.
    SceneConfig& make(const std::string& name, int materials) {
        auto& c = mEngine->createObject(name)->addComponent<SceneConfig>();
        for (int i = 0; i < materials; ++i)
            c.mAllSkyBox.push_back(std::make_shared<engine::Material>(name + "_sky" + std::to_string(i)));
        return c;
    }
    std::unique_ptr<engine::Engine> mEngine;
};

TEST_F(SceneConfigTest, SetsTheSkyboxOfAnIndexInRange) {
    auto& c = make("A", 3);
    c.SetSkyBoxIndex(1);
    EXPECT_EQ(engine::RenderSettings::current().skybox(), c.mAllSkyBox[1]);
    c.SetSkyBoxIndex(0);
    EXPECT_EQ(engine::RenderSettings::current().skybox(), c.mAllSkyBox[0]);
}

// With two materials the valid indexes are 0 and 1, so 2 is the first one past the end. Index 1 is
// set beforehand to give the ignored calls something they could wrongly change.
TEST_F(SceneConfigTest, IndexAtOrPastTheEndChangesNothing) {
    auto& c = make("A", 2);
    c.SetSkyBoxIndex(1);
    for (int index : {2, 3, 1000}) {
        c.SetSkyBoxIndex(index);
        EXPECT_EQ(engine::RenderSettings::current().skybox(), c.mAllSkyBox[1]) << index;
    }
}

// A negative index throws where one past the end is ignored, and the skybox set before the call
// stays.
TEST_F(SceneConfigTest, NegativeIndexIsRefused) {
    auto& c = make("A", 2);
    c.SetSkyBoxIndex(0);
    EXPECT_THROW(c.SetSkyBoxIndex(-1), std::invalid_argument);
    EXPECT_EQ(engine::RenderSettings::current().skybox(), c.mAllSkyBox[0]);
}

TEST_F(SceneConfigTest, InstanceIsTheNewestAndOnlyItsOwnDestroyClearsIt) {
    EXPECT_EQ(SceneConfig::Instance(), nullptr);
    auto& a = make("A", 0);
    EXPECT_EQ(SceneConfig::Instance(), &a);
    auto& b = make("B", 0);
    EXPECT_EQ(SceneConfig::Instance(), &b);
    // The older one going leaves the newer one current.
    mEngine->destroy(a.gameObject());
    // A frame is stepped before the check so that the destroy has been carried out. The reference
    // to the destroyed component must not be used afterwards.
    mEngine->step(0.02);
    EXPECT_EQ(SceneConfig::Instance(), &b);
    mEngine->destroy(b.gameObject());
    mEngine->step(0.02);
    EXPECT_EQ(SceneConfig::Instance(), nullptr);
}

// The second material leaves out its shader, which is accepted; only its name is checked.
TEST_F(SceneConfigTest, TemplateFieldsGiveInlineMaterials) {
    Client::registerBuildinComponents();
    const nlohmann::json tmpl = {
        {"name", "cfg"},
        {"components",
         {{{"type", "SceneConfig"},
           {"fields", {{"mAllSkyBox", {{{"name", "day"}, {"shader", "Skybox/Cubemap"}}, {{"name", "night"}}}}}}}}}};
    auto root = engine::buildTemplate(tmpl);
    auto copy = mEngine->instantiate(*root);
    auto* c = copy->getComponent<SceneConfig>();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->mAllSkyBox.size(), 2u);
    EXPECT_EQ(c->mAllSkyBox[0]->name(), "day");
    EXPECT_EQ(c->mAllSkyBox[0]->shaderName(), "Skybox/Cubemap");
    EXPECT_EQ(c->mAllSkyBox[1]->name(), "night");
    // The component in the copy is the current instance, not the one in the template it was made
    // from.
    EXPECT_EQ(SceneConfig::Instance(), c);
}

TEST_F(SceneConfigTest, MalformedTemplateFieldsAreRefused) {
    Client::registerBuildinComponents();
    // The three shapes are a number in place of the list, a list of numbers in place of materials,
    // and an array in place of the fields object.
    for (const nlohmann::json& fields : {nlohmann::json{{"mAllSkyBox", 3}}, nlohmann::json{{"mAllSkyBox", {1, 2}}},
                                         nlohmann::json::array()}) {
        const nlohmann::json tmpl = {{"name", "cfg"}, {"components", {{{"type", "SceneConfig"}, {"fields", fields}}}}};
        EXPECT_THROW(engine::buildTemplate(tmpl), std::runtime_error) << fields.dump();
    }
}

TEST(AnalysicToolTest, RecordsTheTextRightAfterTheFixedWords) {
    std::vector<std::pair<std::string, engine::LogType>> lines;
    // The hook stores into a local vector by reference, so it is removed before the vector goes
    // away.
    const auto hook = engine::Log::addHook(
        [&](const std::string& c, const std::string&, engine::LogType t) { lines.emplace_back(c, t); });
    Client::AnalysicTool::RecException("x");
    // Empty text still gives a line, with just the fixed words. Nothing is put between the words
    // and the text, which is why "x" ends up as "herex".
    Client::AnalysicTool::RecException("");
    engine::Log::removeHook(hook);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].first, "TODO record exception herex");
    EXPECT_EQ(lines[0].second, engine::LogType::Log);
    EXPECT_EQ(lines[1].first, "TODO record exception here");
}

}  // namespace
