/*
 * Checks the UI asset manager with small UI packages, textures, a sound and a language file, each
 * packed into its own bundle. SetUp packs them, finishes the content and adds the manager, but
 * leaves initialize to the tests, because that call sets the instance and configures the shared UI
 * root. From there the path runs from loadPackage, through the package list the toolkit keeps, to
 * objects, textures and URLs looked up by package and item name. The last tests call the static
 * loadResource directly, without initialize.
 */
#include <string>
#include <vector>

#include "engine/Audio.h"
#include "engine/GameObject.h"
#include "engine/Screen.h"
#include "engine/Texture.h"
#include "engine/ui/Light2D.h"
#include "engine/ui/Strings.h"
#include "engine/ui/UIRoot.h"
#include "engine/ui/UIWidgets.h"
#include "launcher/ui/UIAssetManager.h"
#include "tests/launcher/ui/UIContentFixture.h"
#include "tools/assetpak/AudioImport.h"

using Client::UIAssetManager;
using namespace engine::ui;

namespace {

// "lost" names a file that no bundle holds, for the missing-texture case. The caption carries both
// a built-in text and a key, so a strings source can replace "Hello".
const char* kMain = R"({"name": "main", "items": [
  {"name": "panel", "type": "component", "width": 300, "height": 200, "children": [
    {"type": "text", "name": "caption", "text": "Hello", "key": "main.caption"},
    {"type": "image", "name": "icon", "src": "star"},
    {"type": "button", "name": "ok", "title": "OK"}]},
  {"name": "star", "type": "image", "file": "main_star", "alpha": true},
  {"name": "lost", "type": "image", "file": "main_lost"}]})";

class UIAssetManagerTest : public ui_test::UIContentTest {
protected:
    void SetUp() override {
        UIContentTest::SetUp();
        packAsset("ui/main", "ui/main.json", bytesOf(kMain));
        packTexture("ui/main_star", "ui/main_star.png", 4);
        // This package also has an item called "star", here a component, so a lookup by item name
        // alone has two candidates once main is loaded too. Its JSON gives no package name; it is
        // known as "second", the name it is loaded by.
        packAsset("ui/second", "ui/second.json", bytesOf(R"({"items": [{"name": "star", "type": "component"}]})"));
        packAsset("ui/third", "ui/third.json", bytesOf(R"({"items": [{"name": "x", "type": "component"}]})"));
        packAsset("ui/broken", "ui/broken.json", bytesOf("{not json"));
        packAsset("ui/note", "ui/note.txt", bytesOf("a note"));
        // Six samples interleaved over two channels: three frames at 8000 Hz.
        packAsset("ui/main_click", "ui/main_click.wav", assetpak::encodeWav({0, 0.5f, -0.5f, 0.25f, 0, -0.25f}, 8000, 2));
        packAsset("language/fr", "language/fr.xml",
                  bytesOf(R"(<resources><string name="main.caption">Salut</string></resources>)"));
        finishContent();
        mMgr = &mEngine->createObject("uiastmgr")->addComponent<UIAssetManager>();
    }
    // Counts the sprite lights on the UI root's own object, which shows whether a repeated set-up
    // added another one.
    static std::size_t spriteLights() {
        std::size_t n = 0;
        for (auto* l : UIRoot::inst().gameObject().getComponents<engine::Light2D>())
            n += l->lightType == engine::Light2DType::Sprite;
        return n;
    }
    UIAssetManager* mMgr = nullptr;
};

TEST_F(UIAssetManagerTest, InitializeSetsUpTheToolkit) {
    EXPECT_EQ(UIAssetManager::Instance(), nullptr);  // set by initialize, not by waking
    // Exactly twice the 750 by 1334 design size in both directions, so the scale factor is 2
    // however width and height are weighed against each other.
    engine::Screen::current().setResolution(1500, 2668, true);
    mMgr->initialize({});
    EXPECT_EQ(UIAssetManager::Instance(), mMgr);
    UIRoot& root = UIRoot::inst();
    EXPECT_TRUE(root.batching());
    EXPECT_EQ(root.designWidth(), 750);
    EXPECT_EQ(root.designHeight(), 1334);
    EXPECT_EQ(root.matchMode(), ScreenMatchMode::MatchWidthOrHeight);
    EXPECT_FLOAT_EQ(root.contentScaleFactor(), 2);
    EXPECT_EQ(spriteLights(), 1u);
}

TEST_F(UIAssetManagerTest, InstanceGoesWithTheManager) {
    // Without initialize the instance would be null from the start and the final check would prove
    // nothing.
    mMgr->initialize({});
    mEngine->destroy(mMgr->gameObject());
    mEngine->step(0.02);
    EXPECT_EQ(UIAssetManager::Instance(), nullptr);
}

TEST_F(UIAssetManagerTest, RebootRemovesPackagesAndKeepsOneLight) {
    mMgr->initialize({});
    mMgr->loadPackage("main");
    mMgr->loadPackage("second");
    mMgr->reboot({});
    EXPECT_TRUE(UIPackage::getPackages().empty());
    EXPECT_EQ(spriteLights(), 1u);
    // The second reboot runs with no package loaded, and must still neither fail nor add a light.
    mMgr->reboot({});
    EXPECT_EQ(spriteLights(), 1u);
    EXPECT_EQ(UIAssetManager::Instance(), mMgr);
}

TEST_F(UIAssetManagerTest, PackagesComeFromTheUIBundles) {
    mMgr->initialize({});
    mMgr->loadPackage("main");
    ASSERT_NE(UIPackage::getByName("main"), nullptr);
    auto panel = mMgr->getGobject("main", "panel");
    ASSERT_NE(panel, nullptr);
    auto& c = panel->asComponent();
    EXPECT_EQ(c.child("caption").asText().text(), "Hello");
    EXPECT_EQ(c.child("ok").asButton().title(), "OK");
    // The image's src "star" leads to the package item of that name, whose file main_star was
    // packed 4 pixels wide.
    auto icon = c.child("icon").asImage().texture();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->width(), 4);
    // The same texture object, not an equal copy: the widget and the lookup share it.
    EXPECT_EQ(mMgr->getTexture("main", "star"), icon);
    // The atlas alpha is never handed over, so the image stands alone.
    EXPECT_EQ(UIPackage::getByName("main")->getItem("star")->alphaAsset, nullptr);
    EXPECT_EQ(mMgr->getTexture("main", "lost"), nullptr);   // its bundle is missing
    EXPECT_EQ(mMgr->getTexture("main", "panel"), nullptr);  // a component
    EXPECT_EQ(mMgr->getTexture("main", "none"), nullptr);
    EXPECT_EQ(mMgr->getTexture("none", "star"), nullptr);
    // Lookups fail in two ways: getTexture answers null for an unknown package or item, while
    // getGobject throws for either.
    EXPECT_THROW(mMgr->getGobject("main", "none"), std::runtime_error);
    EXPECT_THROW(mMgr->getGobject("none", "panel"), std::runtime_error);
}

TEST_F(UIAssetManagerTest, APackageThatCannotLoadRaisesTheToolkitsError) {
    mMgr->initialize({});
    EXPECT_THROW(mMgr->loadPackage("missing"), std::runtime_error);
    EXPECT_THROW(mMgr->loadPackage("broken"), std::runtime_error);
    // Neither failure, a missing bundle or unreadable JSON, may leave a partly loaded package in
    // the list.
    EXPECT_TRUE(UIPackage::getPackages().empty());
}

TEST_F(UIAssetManagerTest, GetUrlSearchesPackagesInOrder) {
    mMgr->initialize({});
    // getUrl has two empty answers: an empty string while no package is loaded, and nullopt when
    // packages are loaded but none has the item.
    EXPECT_EQ(mMgr->getUrl("star"), std::string());  // no package loaded
    mMgr->loadPackage("second");
    mMgr->loadPackage("main");
    // Both packages have a "star"; second was loaded first, so its item wins.
    EXPECT_EQ(mMgr->getUrl("star"), "ui://second/star");
    EXPECT_EQ(mMgr->getUrl("panel"), "ui://main/panel");
    EXPECT_EQ(mMgr->getUrl("nothing"), std::nullopt);
}

TEST_F(UIAssetManagerTest, UnloadLeavesNoPackage) {
    mMgr->initialize({});
    for (const char* p : {"main", "second", "third"}) mMgr->loadPackage(p);
    // Fetching a texture before the unload means that the later reload has to cope with one that
    // was already in use.
    ASSERT_NE(mMgr->getTexture("main", "star"), nullptr);
    ASSERT_EQ(UIPackage::getPackages().size(), 3u);
    UIAssetManager::unload();
    EXPECT_TRUE(UIPackage::getPackages().empty());
    // The empty string, not nullopt, confirms that getUrl sees no packages at all.
    EXPECT_EQ(mMgr->getUrl("star"), std::string());
    // Loading again works from the bundles.
    mMgr->loadPackage("main");
    EXPECT_NE(mMgr->getTexture("main", "star"), nullptr);
}

TEST_F(UIAssetManagerTest, ResetTranslatedAppliesTheCurrentStrings) {
    mMgr->initialize({});
    mMgr->loadPackage("main");
    EXPECT_EQ(mMgr->getGobject("main", "panel")->asComponent().child("caption").asText().text(), "Hello");
    StringsSource::setSource(*XmlDocument::parse(R"(<resources><string name="main.caption">Bonjour</string></resources>)"));
    // New strings alone do not change a package that has already produced an object: even a
    // freshly made panel still says "Hello".
    EXPECT_EQ(mMgr->getGobject("main", "panel")->asComponent().child("caption").asText().text(), "Hello");
    mMgr->resetTranslated();
    // Clearing this mark is what lets the next panel take its caption from the current strings, by
    // the key main.caption.
    EXPECT_FALSE(UIPackage::getByName("main")->getItem("panel")->translated);
    EXPECT_EQ(mMgr->getGobject("main", "panel")->asComponent().child("caption").asText().text(), "Bonjour");
}

TEST_F(UIAssetManagerTest, ALanguageFromTheBundlesShowsInPackagesLoadedAfterTheUnload) {
    // The language switch: strings from a bundle, every package unloaded, loaded again.
    mMgr->initialize({});
    mMgr->loadPackage("main");
    ASSERT_EQ(mMgr->getGobject("main", "panel")->asComponent().child("caption").asText().text(), "Hello");
    auto xml = Client::BundleLoader::Instance().loadAssetFromBundle<engine::TextAsset>("language/fr");
    ASSERT_NE(xml, nullptr);
    // The strings are replaced before the package is loaded again, so the new caption needs no
    // resetTranslated.
    StringsSource::setSource(*XmlDocument::parse(xml->text()));
    UIAssetManager::unload();
    mMgr->loadPackage("main");
    EXPECT_EQ(mMgr->getGobject("main", "panel")->asComponent().child("caption").asText().text(), "Salut");
}

TEST_F(UIAssetManagerTest, ResourceLoaderGivesASoundOfTheUiBundlesAsItsClip) {
    LoadedResource got = UIAssetManager::loadResource("main_click", ".wav", ResourceType::AudioClip);
    auto clip = std::dynamic_pointer_cast<engine::AudioClip>(got.asset);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->frequency(), 8000);
    EXPECT_EQ(clip->channels(), 2);
    // Six interleaved samples divided by two channels give 3 frames, and so a length of 3/8000 of
    // a second.
    ASSERT_EQ(clip->frames(), 3u);
    EXPECT_DOUBLE_EQ(clip->length(), 3.0 / 8000);
    // 16-bit PCM in the file: the samples come back within one step of the originals.
    const float want[] = {0, 0.5f, -0.5f, 0.25f, 0, -0.25f};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(clip->samples()[i], want[i], 1.0f / 16384) << i;
    // A missing sound gives an empty asset rather than an exception.
    EXPECT_EQ(UIAssetManager::loadResource("missing_click", ".wav", ResourceType::AudioClip).asset, nullptr);
}

TEST_F(UIAssetManagerTest, ResourceLoaderAnswersOnlyItsFourTypes) {
    // One request and whether it should yield an asset. The rows cover wrong types for existing
    // names, names ending in "!a", unsupported types and a missing bundle.
    struct Row {
        const char* name;
        ResourceType type;
        bool found;
    };
    const Row rows[] = {
        {"note", ResourceType::Text, true},
        {"main_star", ResourceType::Texture, true},
        {"main_star", ResourceType::Texture2D, true},
        {"main_star", ResourceType::Text, false},  // a texture, not a text
        {"atlas0!a", ResourceType::Texture, false},
        {"main_star!a", ResourceType::Texture, false},
        {"note", ResourceType::Material, false},
        {"note", ResourceType::Other, false},
        {"note", ResourceType::AudioClip, false},  // a text, not a clip
        {"main_click", ResourceType::AudioClip, true},
        {"main_click", ResourceType::Text, false},
        {"nothing", ResourceType::Texture, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.name) + " " + std::to_string(static_cast<int>(r.type)));
        // The extension is ".png" in each row, even for the note and the sound, so the requested
        // type and the bundle's content decide the result, not the extension.
        LoadedResource got = UIAssetManager::loadResource(r.name, ".png", r.type);
        EXPECT_EQ(got.asset != nullptr, r.found);
        // Holds for hits and misses alike.
        EXPECT_EQ(got.destroy, DestroyMethod::None);
    }
}

}  // namespace
