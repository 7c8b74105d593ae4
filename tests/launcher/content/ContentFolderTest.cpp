// End to end over one content folder packed with the bundle packer, laid out the way a game
// package is: the host's own screens (the UI package "buildin", "textures/common_bg",
// "prefabs/init"), a share bundle, a scene with dependencies, encrypted script modules plus
// loose ones, a bundle only the package holds, and one damaged bundle.
#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/net/AESEncryptor.h"
#include "engine/Component.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Scene.h"
#include "engine/Texture.h"
#include "engine/ui/Font.h"
#include "engine/ui/UIRoot.h"
#include "engine/ui/UIWidgets.h"
#include "launcher/buildin/BuildinLoading.h"
#include "launcher/buildin/BuildinMsgbox.h"
#include "launcher/buildin/GameInit.h"
#include "tests/launcher/content/PackedContent.h"

using Client::BuildinLoading;
using Client::BuildinMsgbox;
using Client::BundleLoader;

namespace {

const std::string kScriptKey = "scripts-key-of-this-package";

class Host : public engine::ComponentOf<Host> {};

class ContentFolderTest : public content_test::PackedContentTest {
protected:
    void SetUp() override {
        PackedContentTest::SetUp();
        Client::registerBuildinComponents();
        packBuildin();
        pack("env.assetpak", {{"assets/env/ground.txt", bytesOf("ground")}}, {"shader.assetpak"});
        pack("fx.assetpak", {{"assets/fx/spark.txt", bytesOf("spark")}}, {"env.assetpak"});
        const nlohmann::json scene = {{"name", "Town"}, {"roots", {{{"name", "TownRoot"}}}}};
        pack("scenes/town.assetpak", {{"assets/scenes/Town.scene", bytesOf(scene.dump())}}, {"fx.assetpak", "env.assetpak"});
        pack("ui/icons.assetpak", {{"assets/ui/icons.png", png(3, 3)}}, {}, true);  // in the package only
        pack("javascript.assetpak", {{"assets/bundleassets/javascript/gi.js.bytes", sealed("export function init(gi) {}")},
                                     {"assets/bundleassets/javascript/launch.js.bytes", sealed("import './ui/main.js';")}});
        pack("ui/broken.assetpak", {{"assets/ui/broken.txt", bytesOf("soon damaged")}});
        finishContent();
        // Damaged after the manifest was made: the manifest still lists it.
        std::ofstream(persistent() / "Android" / "ui" / "broken.assetpak", std::ios::binary | std::ios::trunc)
            << "PK\x03\x04 cut short";
        writeFile(persistent() / "Android" / "JavaScript" / "ui" / "Main.assetpak", bytesOf("export default 1;"));
        BundleLoader::sScriptKey = kScriptKey;
        makeManagers();
        mHost = &mEngine->createObject("Host")->addComponent<Host>();
        mHook = engine::Log::addHook([this](const std::string& c, const std::string&, engine::LogType t) {
            if (t == engine::LogType::Error) mErrors.push_back(c);
        });
    }
    void TearDown() override {
        engine::Log::removeHook(mHook);
        PackedContentTest::TearDown();
    }
    static std::vector<uint8_t> sealed(const std::string& source) {
        return AESEncryptor(kScriptKey).AESEncrypt(bytesOf(source));
    }
    static std::vector<std::string> loadedNames() {
        std::vector<std::string> out;
        for (const auto& b : engine::AssetSystem::current().loadedBundles()) out.push_back(b->bundleName());
        return out;
    }
    static BundleLoader& loader() { return BundleLoader::Instance(); }

    Host* mHost = nullptr;
    std::uint64_t mHook = 0;
    std::vector<std::string> mErrors;
};

TEST_F(ContentFolderTest, StartUpScreensAndTemplateComeFromTheFolder) {
    loader().LoadPublic();
    ASSERT_NE(loader().shareBundle("shader.assetpak"), nullptr);

    // The loading screen, with its background texture from "textures/common_bg".
    auto& loading = BuildinLoading::Inst();
    auto& bg = loading.root().asComponent().child("bg").asLoader();
    ASSERT_NE(bg.texture(), nullptr);
    EXPECT_EQ(bg.texture()->width(), 8);
    EXPECT_EQ(bg.texture()->height(), 14);
    // The texture manager kept it: a later request is answered from the cache before it returns.
    std::shared_ptr<engine::Texture2D> again;
    mTextures->getTextrue("COMMON_BG", [&](std::shared_ptr<engine::Texture2D> t) { again = std::move(t); });
    EXPECT_EQ(again, bg.texture());

    // The start-up template with its GameInit; its dependency is the share bundle, which is
    // neither collected nor loaded twice.
    EXPECT_TRUE(loader().collectDependences("prefabs/init.assetpak").empty());
    auto init = loader().loadAssetFromBundle<engine::GameObject>("prefabs/init");
    ASSERT_NE(init, nullptr);
    auto made = mEngine->instantiate(*init);
    auto* gameInit = made->getComponent<GameInit>();
    ASSERT_NE(gameInit, nullptr);
    ASSERT_TRUE(gameInit->globalLight);
    // The language switch's font step: the screen's title names the default font "Default".
    auto& title = loading.root().asComponent().child("title").asText();
    gameInit->RegisterFont("kr");
    ASSERT_NE(title.drawFont(), nullptr);
    EXPECT_EQ(title.drawFont()->name(), "NotoSansKR");
    gameInit->RegisterFont("jp");
    EXPECT_EQ(title.drawFont()->name(), "NotoSansJP");

    // The message box's frame image came through the UI loader from "ui/buildin_frame".
    auto& box = BuildinMsgbox::Inst();
    auto& frame = box.root().asComponent().child("tip").asComponent().child("frame").asImage();
    ASSERT_NE(frame.texture(), nullptr);
    EXPECT_EQ(frame.texture()->width(), 6);

    // clear() lets go of every cached bundle but the share bundle.
    loader().clear();
    EXPECT_TRUE(loader().cachedPaths().empty());
    EXPECT_TRUE(loader().shareBundle("shader.assetpak")->isLoaded());
    EXPECT_EQ(loadedNames(), std::vector<std::string>{"shader.assetpak"});
    EXPECT_TRUE(mErrors.empty()) << mErrors.front();
}

TEST_F(ContentFolderTest, SceneLoadDrivesTheLoadingScreenAndDependenciesComeFirst) {
    loader().LoadPublic();
    auto& loading = BuildinLoading::Inst();
    auto& bar = loading.root().asComponent().child("prg").asProgress();
    std::vector<double> shown;
    bool finished = false;
    mHost->startRoutine(loader().loadScene("Town", engine::LoadSceneMode::Additive, [&](float f, bool done) {
        loading.SetValue(f * 100, 100, done ? "Ready" : "");
        shown.push_back(bar.percent());
        finished = done;
    }));
    ASSERT_TRUE(stepUntil([&] { return finished; }));
    ASSERT_GE(shown.size(), 3u);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_DOUBLE_EQ(shown.back(), 1.0);
    EXPECT_EQ(loading.root().asComponent().child("title").asText().text(), "Ready");
    EXPECT_NE(mEngine->sceneByName("Town"), nullptr);
    // Both dependencies (loaded together, so in either order) before the scene's own bundle;
    // the share bundle is neither collected nor loaded again. (The screen's own package and
    // background were loaded before, at once.)
    auto names = loadedNames();
    ASSERT_EQ(names.size(), 6u);
    EXPECT_EQ(names.back(), "scenes/town.assetpak");
    std::sort(names.begin(), names.end() - 1);
    EXPECT_EQ(names, (std::vector<std::string>{"env.assetpak", "fx.assetpak", "shader.assetpak",
                                               "textures/common_bg.assetpak", "ui/buildin.assetpak",
                                               "scenes/town.assetpak"}));
    EXPECT_EQ(loader().loadingN, 0);

    // The scene's bundles stay cached: asking again gives the same bundle, nothing is reloaded.
    auto env = loader().loadBundle(BundleLoader::BundlePath("env.assetpak"), 0);
    EXPECT_EQ(env, engine::AssetSystem::current().findLoaded("env.assetpak"));
    EXPECT_EQ(loadedNames().size(), 6u);
}

TEST_F(ContentFolderTest, MessageBoxButtonsRunTheirActionsOnTap) {
    BuildinLoading::Inst();
    auto& box = BuildinMsgbox::Inst();
    auto& tip = box.root().asComponent().child("tip").asComponent();
    std::vector<std::string> ran;
    box.SetValue("Exception:boom", [&] { ran.push_back("retry"); }, [&] { ran.push_back("quit"); }, "Retry", "Quit");
    auto& retry = tip.child("btn_l").asButton();
    ASSERT_TRUE(engine::ui::UIRoot::inst().clickAt(centreOf(retry)));
    EXPECT_EQ(ran, std::vector<std::string>{"retry"});
    EXPECT_FALSE(box.root().displayed());
    // Hidden, the box takes no taps: the loading screen below has no button there.
    EXPECT_FALSE(engine::ui::UIRoot::inst().clickAt(centreOf(retry)));
    box.SetValue("can not update, please download new pack.", [&] { ran.push_back("ok"); });
    ASSERT_TRUE(engine::ui::UIRoot::inst().clickAt(centreOf(tip.child("btn_mid"))));
    EXPECT_EQ(ran, (std::vector<std::string>{"retry", "ok"}));
}

TEST_F(ContentFolderTest, ModuleMapJoinsTheEncryptedBundleAndLooseFiles) {
    auto modules = loader().loadAllJS();
    std::vector<std::string> keys;
    for (const auto& [k, v] : modules) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"gi.js", "launch.js", "ui/main.js"}));
    EXPECT_EQ(std::string(modules["gi.js"].begin(), modules["gi.js"].end()), "export function init(gi) {}");
    EXPECT_EQ(std::string(modules["ui/main.js"].begin(), modules["ui/main.js"].end()), "export default 1;");
    // The bundle was read whole and let go.
    EXPECT_EQ(engine::AssetSystem::current().findLoaded("javascript.assetpak"), nullptr);

    // A loose module under a key the bundle has makes the whole load fail.
    writeFile(persistent() / "Android" / "JavaScript" / "Launch.assetpak", bytesOf("shadow"));
    EXPECT_THROW(loader().loadAllJS(), std::runtime_error);
    // So does a wrong key.
    BundleLoader::sScriptKey = "another key entirely";
    std::filesystem::remove(persistent() / "Android" / "JavaScript" / "Launch.assetpak");
    EXPECT_THROW(loader().loadAllJS(), std::runtime_error);
}

TEST_F(ContentFolderTest, PackageOnlyAndDamagedBundles) {
    // Missing from persistent storage, the bundle comes from the package, cached under that path.
    auto icons = loader().loadAssetFromBundle<engine::Texture2D>("ui/icons");
    ASSERT_NE(icons, nullptr);
    EXPECT_EQ(icons->width(), 3);
    const auto cached = loader().cachedPaths();
    EXPECT_NE(std::find(cached.begin(), cached.end(), (package() / "Android" / "ui" / "icons.assetpak").string()),
              cached.end());

    // The damaged bundle: absent, logged, and nothing left in the cache to block a retry.
    EXPECT_EQ(loader().loadAssetFromBundle<engine::TextAsset>("ui/broken"), nullptr);
    EXPECT_FALSE(mErrors.empty());
    bool called = false;
    mHost->startRoutine(loader().loadAssetFromBundleAsync<engine::TextAsset>(
        "ui/broken", [&](std::shared_ptr<engine::TextAsset>) { called = true; }));
    ASSERT_TRUE(stepUntil([&] { return loader().loadingN == 0; }));
    EXPECT_FALSE(called);
    // The last asynchronous load ended: the cache was cleared, not refused for ever.
    EXPECT_TRUE(loader().cachedPaths().empty());
    // As a UI resource the damaged bundle is simply missing.
    auto res = Client::UIAssetManager::loadResource("broken", ".txt", engine::ui::ResourceType::Text);
    EXPECT_EQ(res.asset, nullptr);
}

}  // namespace
