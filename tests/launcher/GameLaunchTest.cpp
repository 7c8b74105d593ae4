/*
 * Tests how the launcher component wakes, creates or adopts its managers, and takes its first
 * values from a saved template. The fixture adds the launcher to an object in a fresh engine;
 * CreateManager is then driven with two stub managers that record their calls, and the results are
 * read from the launcher's list and the object tree. Waking already fills part of that list, so
 * the fixture notes its size and the tests look past it. The later tests skip the fixture and go
 * from JSON through buildTemplate, with instantiate following where the values are good. They need
 * the launcher's components registered first.
 */
#include <any>
#include <optional>
#include <stdexcept>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/Component.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Template.h"
#include "engine/Transform.h"
#include "launcher/GameLaunch.h"
#include "launcher/IManager.h"
#include "launcher/ui/TextureManager.h"
#include "launcher/ui/UIAssetManager.h"

using Client::GameLaunch;

namespace {

// Stub that is both a component, so the engine can find it by type, and a manager, so the launcher
// can list it.
class CountingManager : public engine::ComponentOf<CountingManager>, public IManager {
public:
    void initialize(const ManagerParas& paras) override {
        ++initCalls;
        // Each call overwrites the last parameters, so a second initialize without any leaves this
        // empty.
        lastParas = paras;
    }
    void reboot(const ManagerParas&) override {}
    void shutDown(const ManagerParas&) override {}
    int initCalls = 0;
    ManagerParas lastParas;
};

// A second manager type, for checking that managers of different types share one list and that an
// existing component is found by its own type.
class OtherManager : public engine::ComponentOf<OtherManager>, public IManager {
public:
    void initialize(const ManagerParas&) override { ++initCalls; }
    void reboot(const ManagerParas&) override {}
    void shutDown(const ManagerParas&) override {}
    int initCalls = 0;
};

class GameLaunchTest : public ::testing::Test {
protected:
    void SetUp() override {
        mEngine = std::make_unique<engine::Engine>();
        auto object = mEngine->createObject("Launcher");
        // Waking happens inside addComponent, so the launcher's own managers are already listed
        // when the size is taken next.
        mLaunch = &object->addComponent<GameLaunch>();
        // The wake made the launcher's own first managers ("texmgr", "uiastmgr").
        mWakeManagers = mLaunch->allManagers().size();
    }
    // The managers listed after the wake's.
    std::vector<IManager*> listed() const {
        const auto& all = mLaunch->allManagers();
        // Skips the wake's entries: with 2 of them and 3 managers created by a test, the result
        // holds the last 3 in creation order.
        return {all.begin() + static_cast<std::ptrdiff_t>(mWakeManagers), all.end()};
    }
    std::size_t mWakeManagers = 0;
    // mLaunch is a plain pointer to a component in this engine, so it must not be used after the
    // reset.
    void TearDown() override { mEngine.reset(); }
    std::unique_ptr<engine::Engine> mEngine;
    GameLaunch* mLaunch = nullptr;
};

TEST_F(GameLaunchTest, WakingSetsInstAndTheWakeFlags) {
    EXPECT_EQ(GameLaunch::Inst, mLaunch);
    EXPECT_FALSE(mLaunch->ALLOW_BACKGROUND);
    EXPECT_TRUE(mLaunch->USING_BUNDLE);
    EXPECT_FALSE(mLaunch->Inited);
    EXPECT_FALSE(mLaunch->sceneLock);
    EXPECT_EQ(mLaunch->AutoRetryInit, 3);
    EXPECT_EQ(mLaunch->debugPhyDepth, 0);
    EXPECT_FALSE(mLaunch->ConnHost.has_value());
    EXPECT_EQ(mLaunch->GI, nullptr);
    EXPECT_FALSE(mLaunch->PlayInEditor());
    // The first managers, in order, as children of the launcher's object.
    ASSERT_EQ(mWakeManagers, 2u);
    EXPECT_NE(mEngine->find("Launcher/texmgr"), nullptr);
    EXPECT_NE(mEngine->find("Launcher/uiastmgr"), nullptr);
    EXPECT_EQ(mLaunch->allManagers()[0],
              static_cast<IManager*>(mEngine->find("Launcher/texmgr")->getComponent<Client::TextureManager>()));
    EXPECT_EQ(mLaunch->allManagers()[1],
              static_cast<IManager*>(mEngine->find("Launcher/uiastmgr")->getComponent<Client::UIAssetManager>()));
}

TEST_F(GameLaunchTest, InstIsClearedWhenTheLauncherGoes) {
    mEngine->destroy(mLaunch->gameObject());
    // The check comes after one engine step, so Inst need only be null by then, not straight after
    // destroy.
    mEngine->step(0.02);
    EXPECT_EQ(GameLaunch::Inst, nullptr);
}

TEST_F(GameLaunchTest, OnlyOneReusesTheObjectListsItTwiceAndInitializesTwice) {
    // The first call makes the object and passes two parameters. The second finds it by type,
    // renames it, initializes it again with none and lists it again: one object, two calls, two
    // entries.
    mLaunch->CreateManager<CountingManager>("TextureManager", true, {std::any(7), std::any(std::string("x"))});
    mLaunch->CreateManager<CountingManager>("TextureManager2");
    auto found = mEngine->findObjectsOfType<CountingManager>();
    ASSERT_EQ(found.size(), 1u);
    CountingManager* m = found.front();
    EXPECT_EQ(m->initCalls, 2);
    EXPECT_TRUE(m->lastParas.empty());
    EXPECT_EQ(m->gameObject().name(), "TextureManager2");
    ASSERT_EQ(listed().size(), 2u);
    // The cast matters because the manager has two bases: its IManager part may lie at a different
    // address from the object, and the list holds IManager pointers.
    EXPECT_EQ(listed()[0], static_cast<IManager*>(m));
    EXPECT_EQ(listed()[1], static_cast<IManager*>(m));
    EXPECT_EQ(m->transform().parent(), &mLaunch->transform());
}

TEST_F(GameLaunchTest, ParasReachInitialize) {
    // The text is wrapped as std::string explicitly; a bare literal would be stored as const char*
    // and the any_cast below would throw.
    mLaunch->CreateManager<CountingManager>("M", true, {std::any(7), std::any(std::string("x"))});
    auto* m = mEngine->findObjectsOfType<CountingManager>().front();
    ASSERT_EQ(m->lastParas.size(), 2u);
    EXPECT_EQ(std::any_cast<int>(m->lastParas[0]), 7);
    EXPECT_EQ(std::any_cast<std::string>(m->lastParas[1]), "x");
}

// With the flag false, a second manager of the same type gets its own object instead of taking
// over the first, and each is initialized once.
TEST_F(GameLaunchTest, NotOnlyOneAlwaysMakesANewObject) {
    mLaunch->CreateManager<CountingManager>("A", false);
    mLaunch->CreateManager<CountingManager>("B", false);
    mLaunch->CreateManager<OtherManager>("C");
    auto found = mEngine->findObjectsOfType<CountingManager>();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_NE(&found[0]->gameObject(), &found[1]->gameObject());
    for (auto* m : found) {
        EXPECT_EQ(m->initCalls, 1);
        EXPECT_EQ(m->transform().parent(), &mLaunch->transform());
    }
    ASSERT_EQ(listed().size(), 3u);
    // Looked up by object name, since the order in which findObjectsOfType returns the two is not
    // relied on.
    EXPECT_EQ(listed()[0], static_cast<IManager*>(mEngine->find("Launcher/A")->getComponent<CountingManager>()));
    EXPECT_EQ(listed()[1], static_cast<IManager*>(mEngine->find("Launcher/B")->getComponent<CountingManager>()));
    EXPECT_EQ(listed()[2], static_cast<IManager*>(mEngine->find("Launcher/C")->getComponent<OtherManager>()));
}

TEST_F(GameLaunchTest, OnlyOneFindsAManagerMadeElsewhere) {
    auto elsewhere = mEngine->createObject("Loose");
    auto& existing = elsewhere->addComponent<OtherManager>();
    // The component was made outside the launcher, on an unparented object. CreateManager adopts
    // it: the object is renamed from "Loose" to "Platform", moved under the launcher and
    // initialized, with no second component made.
    mLaunch->CreateManager<OtherManager>("Platform");
    EXPECT_EQ(existing.initCalls, 1);
    EXPECT_EQ(existing.gameObject().name(), "Platform");
    EXPECT_EQ(existing.transform().parent(), &mLaunch->transform());
    EXPECT_EQ(mEngine->findObjectsOfType<OtherManager>().size(), 1u);
}

}  // namespace

namespace {

TEST(GameLaunchStartScene, FirstValuesComeFromTheSavedComponent) {
    engine::Engine e;
    Client::registerLauncherComponents();
    // Registering again must do no harm; the template below is built after both calls.
    Client::registerLauncherComponents();
    // The values differ from the code's own, such as 5 retries against 3, so a field that was not
    // loaded shows up. The channel is given as a number here.
    auto tree = engine::buildTemplate(nlohmann::json::parse(R"({
        "name": "Launcher",
        "components": [{"type": "GameLaunch", "fields": {
            "UsingAAB": true, "NoUpdate": true, "CodeVersion": "1.4.2", "AutoRetryInit": 5,
            "ConnHost": "10.0.0.7:9000", "debugPhyDepth": 2, "ChannelId": 1}}]})"));
    auto live = e.instantiate(*tree);
    auto* launch = live->getComponent<GameLaunch>();
    ASSERT_NE(launch, nullptr);
    EXPECT_EQ(GameLaunch::Inst, launch);
    EXPECT_TRUE(launch->UsingAAB);
    EXPECT_TRUE(launch->NoUpdate);
    EXPECT_EQ(launch->CodeVersion, "1.4.2");
    EXPECT_EQ(launch->AutoRetryInit, 5);
    EXPECT_EQ(launch->ConnHost, std::optional<std::string>("10.0.0.7:9000"));
    EXPECT_EQ(launch->debugPhyDepth, 2);
    EXPECT_EQ(launch->ChannelId, Client::GameChannel::GC_GOOGLE);
    EXPECT_FALSE(launch->Inited);
    EXPECT_FALSE(launch->sceneLock);
}

TEST(GameLaunchStartScene, MissingMembersKeepTheCodeValues) {
    engine::Engine e;
    Client::registerLauncherComponents();
    // With an empty field set, the values below can only come from the code.
    auto tree = engine::buildTemplate(nlohmann::json::parse(
        R"({"name": "Launcher", "components": [{"type": "GameLaunch", "fields": {}}]})"));
    auto* launch = e.instantiate(*tree)->getComponent<GameLaunch>();
    ASSERT_NE(launch, nullptr);
    EXPECT_EQ(launch->AutoRetryInit, 3);
    EXPECT_EQ(launch->CodeVersion, "");
    EXPECT_FALSE(launch->ConnHost.has_value());
    EXPECT_EQ(launch->ChannelId, Client::GameChannel::GC_TEST);
}

// A channel may be saved by its enumerator name as well as by number.
TEST(GameLaunchStartScene, ChannelByName) {
    engine::Engine e;
    Client::registerLauncherComponents();
    auto tree = engine::buildTemplate(nlohmann::json::parse(
        R"({"name": "L", "components": [{"type": "GameLaunch", "fields": {"ChannelId": "GC_WALLET"}}]})"));
    EXPECT_EQ(e.instantiate(*tree)->getComponent<GameLaunch>()->ChannelId, Client::GameChannel::GC_WALLET);
}

TEST(GameLaunchStartScene, WrongKindOfValueFailsNamingTheMember) {
    Client::registerLauncherComponents();
    // One bad member per row: text for a number, a number for a flag, a number for text, a flag
    // for a channel, and an unknown channel name.
    for (const char* fields : {R"({"AutoRetryInit": "3"})", R"({"NoUpdate": 1})", R"({"ConnHost": 5})", R"({"ChannelId": true})", R"({"ChannelId": "GC_NOPE"})"}) {
        auto j = nlohmann::json::parse(R"({"name": "Launcher", "components": [{"type": "GameLaunch"}]})");
        j["components"][0]["fields"] = nlohmann::json::parse(fields);
        try {
            // The error must come while the template is built, before any object is instantiated;
            // no engine is needed here.
            engine::buildTemplate(j);
            // Records the failure without leaving the loop, so the remaining rows are still tried.
            ADD_FAILURE() << "accepted " << fields;
        } catch (const std::runtime_error& err) {
            // Each row has a single member, so its first key is the name the message must contain,
            // for instance AutoRetryInit in the first row.
            std::string key = nlohmann::json::parse(fields).begin().key();
            EXPECT_NE(std::string(err.what()).find(key), std::string::npos) << err.what();
        }
    }
}

}  // namespace
