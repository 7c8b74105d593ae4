/*
 * Checks the UI package system: a JSON description is fetched through a resource loader, validated
 * and registered under a name, and objects are then built from its component items. An in-memory
 * loader counts requests, which shows when descriptions and assets are fetched, cached and fetched
 * again after an unload. Registered packages and the translation source are state shared across
 * the toolkit, so tests also check removal, resetting and a fresh start under a new engine.
 * Hostile or oversized descriptions have to end in an error that names the package or the limit.
 */
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/Audio.h"
#include "engine/Limits.h"
#include "engine/ui/Strings.h"
#include "engine/ui/UIWidgets.h"
#include "tests/engine/ui/UIFixture.h"

using namespace engine::ui;

namespace {

// Three components, an image, a sound and a misc item. msgbox uses tipbox, which is listed after
// it and itself uses star, so a source name has to resolve regardless of the order of items.
const char* kBuildin = R"({"format": 1, "name": "buildin", "items": [
  {"name": "hot_update", "type": "component", "width": 750, "height": 1334, "children": [
    {"type": "loader", "name": "bg", "width": 750, "height": 1334},
    {"type": "text", "name": "title", "text": "Loading", "key": "loading.title", "y": 1200},
    {"type": "progress", "name": "prg", "max": 10, "value": 2}]},
  {"name": "msgbox", "type": "component", "children": [
    {"type": "component", "name": "tip", "src": "tipbox"}]},
  {"name": "tipbox", "type": "component", "width": 500, "height": 300, "children": [
    {"type": "text", "name": "msg"},
    {"type": "button", "name": "btn_l", "title": "L", "key": "btn.left"},
    {"type": "button", "name": "btn_r", "title": "R"},
    {"type": "image", "name": "icon", "src": "star"}]},
  {"name": "star", "type": "image", "file": "buildin_star", "alpha": true, "width": 16, "height": 16},
  {"name": "click", "type": "sound", "file": "buildin_click"},
  {"name": "data", "type": "misc", "file": "buildin_data"}]})";

class PackageTest : public uitest::UITest {
protected:
    // The text must be in the loader before addPackage(), which asks for the description during
    // the call.
    UIPackage& addBuildin() {
        mLoader.text("buildin", kBuildin);
        return UIPackage::addPackage("buildin", mLoader.loader());
    }
};

TEST_F(PackageTest, DescriptionListsItemsAndIsAskedForOnce) {
    UIPackage& p = addBuildin();
    ASSERT_EQ(p.items().size(), 6u);
    EXPECT_EQ(p.getItem("star")->type, PackageItemType::Image);
    EXPECT_EQ(p.getItem("click")->type, PackageItemType::Sound);
    EXPECT_EQ(p.getItem("nothing"), nullptr);
    // Adding a package fetches the description alone; images, sounds and data wait until they are
    // used.
    ASSERT_EQ(mLoader.requests.size(), 1u);
    EXPECT_EQ(mLoader.requests[0].extension, ".json");
    EXPECT_EQ(mLoader.requests[0].type, ResourceType::Text);
    // Adding again hands back the loaded package.
    EXPECT_EQ(&UIPackage::addPackage("buildin", mLoader.loader()), &p);
    // Still one request, so the second addPackage() did not read the description again.
    EXPECT_EQ(mLoader.count("buildin"), 1);
    ASSERT_EQ(UIPackage::getPackages().size(), 1u);
}

TEST_F(PackageTest, ItemAddressesRoundTrip) {
    addBuildin();
    const std::string url = UIPackage::getItemURL("buildin", "star");
    EXPECT_EQ(url, "ui://buildin/star");
    ASSERT_NE(UIPackage::getItemByURL(url), nullptr);
    EXPECT_EQ(UIPackage::getItemByURL(url)->name, "star");
    EXPECT_EQ(UIPackage::getItemURL("buildin", "none"), "");
    EXPECT_EQ(UIPackage::getItemURL("other", "star"), "");
    // These are, in order, empty, without package and item, without item, of another scheme, and
    // of an unknown package. A lookup answers null for each, whereas createObject() throws for an
    // unknown package or item.
    for (const char* bad : {"", "ui://", "ui://buildin", "http://buildin/star", "ui://other/star"})
        EXPECT_EQ(UIPackage::getItemByURL(bad), nullptr) << bad;
}

TEST_F(PackageTest, ComponentsAreBuiltWithTheirChildren) {
    auto p = &addBuildin();
    // Registered under the item's file name, not its item name "star"; the icon inside tipbox
    // needs it further down.
    mLoader.texture("buildin_star");
    auto root = UIPackage::createObject("buildin", "hot_update");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->name(), "hot_update");
    EXPECT_EQ(root->width(), 750);
    EXPECT_EQ(root->resourceURL(), "ui://buildin/hot_update");
    auto& c = root->asComponent();
    EXPECT_EQ(c.child("bg").kind(), std::string("loader"));
    EXPECT_EQ(c.child("title").asText().text(), "Loading");
    EXPECT_EQ(c.child("title").y(), 1200);
    EXPECT_EQ(c.child("prg").asProgress().max(), 10);
    // A child of another kind and a missing child both throw, so a mismatch between code and
    // description shows at the first access.
    EXPECT_THROW(c.child("title").asButton(), std::runtime_error);
    EXPECT_THROW(c.child("nothing"), std::runtime_error);

    auto box = p->createObject("msgbox");
    auto& tip = box->asComponent().child("tip").asComponent();
    EXPECT_EQ(tip.width(), 500);  // built from the nested component item
    // A dotted path descends through nested components, here tip and then its button.
    EXPECT_EQ(box->asComponent().child("tip.btn_l").asButton().title(), "L");
    ASSERT_NE(tip.child("icon").asImage().texture(), nullptr);
    EXPECT_EQ(tip.child("icon").asImage().texture()->name(), "buildin_star");
    // Each build is a new object tree.
    EXPECT_NE(p->createObject("msgbox").get(), box.get());

    EXPECT_THROW(UIPackage::createObject("buildin", "star"), std::runtime_error);  // not a component
    EXPECT_THROW(UIPackage::createObject("buildin", "none"), std::runtime_error);
    EXPECT_THROW(UIPackage::createObject("other", "msgbox"), std::runtime_error);
    EXPECT_NE(UIPackage::createObjectFromURL("ui://buildin/tipbox"), nullptr);
}

TEST_F(PackageTest, MissingOrMalformedDescriptionsFailAndLeaveNoPackage) {
    struct Row {
        const char* name;
        const char* body;  // null: no description asset
    };
    // Every row has to fail inside addPackage(), before any object is built. The description of
    // each is read under the name "bad".
    const Row rows[] = {
        {"no description", nullptr},
        {"not json", "{items: ["},
        {"not an object", "[1, 2]"},
        {"other package name", R"({"name": "other", "items": []})"},
        {"no items", R"({"format": 1})"},
        {"unknown format", R"({"format": 2, "items": []})"},
        {"item without name", R"({"items": [{"type": "misc", "file": "f"}]})"},
        {"unknown item type", R"({"items": [{"name": "a", "type": "movie", "file": "f"}]})"},
        {"image without file", R"({"items": [{"name": "a", "type": "image"}]})"},
        {"duplicate item", R"({"items": [{"name": "a", "type": "component"}, {"name": "a", "type": "component"}]})"},
        {"unknown element", R"({"items": [{"name": "a", "type": "component", "children": [{"type": "video"}]}]})"},
        {"negative width", R"({"items": [{"name": "a", "type": "component", "children": [{"type": "graph", "width": -1}]}]})"},
        {"text as number", R"({"items": [{"name": "a", "type": "component", "children": [{"type": "text", "text": 5}]}]})"},
        {"children not array", R"({"items": [{"name": "a", "type": "component", "children": {}}]})"},
        {"zero font size", R"({"items": [{"name": "a", "type": "component", "children": [{"type": "text", "fontSize": 0}]}]})"},
    };
    // Nesting deep enough to exhaust a recursive check is refused by depth, not by a crash.
    std::string deep = R"({"items": [{"name": "a", "type": "component", "children": [)";
    // Each round opens one object and one children array, and the second loop closes them in
    // pairs. The line after closes item "a", the items list and the whole document.
    for (int i = 0; i < 5000; ++i) deep += R"({"type": "component", "children": [)";
    for (int i = 0; i < 5000; ++i) deep += "]}";
    deep += "]}]}";
    std::vector<Row> all(std::begin(rows), std::end(rows));
    // Row keeps a bare pointer, so deep and deepJunk have to stay alive and unchanged until the
    // loop over all has ended.
    all.push_back({"nested too deep", deep.c_str()});
    // The 100000 nested arrays sit in a member the format does not use, so limiting the depth of
    // children alone would not catch them.
    const std::string deepJunk = R"({"items": [{"name": "m", "type": "misc", "file": "f", "junk": )" +
                                 std::string(100000, '[') + std::string(100000, ']') + "}]}";
    all.push_back({"deep members of any kind", deepJunk.c_str()});
    // Nesting within the element limit still builds.
    std::string ok = R"({"items": [{"name": "a", "type": "component", "children": [)";
    for (int i = 0; i < 31; ++i) ok += R"({"type": "component", "children": [)";
    for (int i = 0; i < 31; ++i) ok += "]}";
    ok += "]}]}";
    for (const auto& row : all) {
        SCOPED_TRACE(row.name);
        // A new loader for each row, so the row without a description really finds none.
        uitest::MemoryLoader loader;
        if (row.body) loader.text("bad", row.body);
        // A plain try block, because the message matters as well as the type: it must contain the
        // package name in quotes.
        try {
            UIPackage::addPackage("bad", loader.loader());
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("\"bad\""), std::string::npos) << e.what();
        }
        // A failed description must not stay registered, or a later addPackage() of that name
        // would hand it back.
        EXPECT_EQ(UIPackage::getByName("bad"), nullptr);
    }
    uitest::MemoryLoader okLoader;
    okLoader.text("ok", ok);
    EXPECT_NO_THROW(UIPackage::addPackage("ok", okLoader.loader()).createObject("a"));
    // An empty name or an empty loader is a mistake of the caller and throws invalid_argument,
    // apart from the runtime_error for bad descriptions.
    EXPECT_THROW(UIPackage::addPackage("", mLoader.loader()), std::invalid_argument);
    EXPECT_THROW(UIPackage::addPackage("x", ResourceLoader{}), std::invalid_argument);
}

TEST_F(PackageTest, BuildingRefusesMissingSourcesAndCycles) {
    mLoader.text("p", R"({"items": [
      {"name": "a", "type": "component", "children": [{"type": "component", "src": "b"}]},
      {"name": "b", "type": "component", "children": [{"type": "component", "src": "a"}]},
      {"name": "c", "type": "component", "children": [{"type": "image", "src": "nothing"}]},
      {"name": "d", "type": "component", "children": [{"type": "component", "src": "c2"}]}]})");
    // Adding succeeds: sources are resolved only when an object is built. Building "a" needs "b",
    // which needs "a" again, "c" names an unknown image and "d" an unknown component.
    UIPackage& p = UIPackage::addPackage("p", mLoader.loader());
    EXPECT_THROW(p.createObject("a"), std::runtime_error);
    EXPECT_THROW(p.createObject("c"), std::runtime_error);
    EXPECT_THROW(p.createObject("d"), std::runtime_error);
}

TEST_F(PackageTest, ItemResourcesLoadOnceUntilUnloaded) {
    UIPackage& p = addBuildin();
    mLoader.texture("buildin_star");
    mLoader.assets["buildin_click"] = std::make_shared<engine::AudioClip>("click", 0.5);
    mLoader.text("buildin_data", "abc");
    auto tex = p.getTexture("star");
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(p.getTexture("star"), tex);
    EXPECT_EQ(mLoader.count("buildin_star"), 1);
    // The atlas alpha is asked for beside the texture.
    EXPECT_EQ(mLoader.count("buildin_star!a"), 1);
    EXPECT_EQ(p.getTexture("click"), nullptr);  // a sound, not a texture
    EXPECT_EQ(p.getTexture("none"), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<engine::AudioClip>(p.getItemAsset(*p.getItem("click"))), nullptr);
    // The extension asked for follows the item's type, as with .json for the description.
    EXPECT_EQ(mLoader.requests.back().extension, ".wav");
    auto data = std::dynamic_pointer_cast<engine::TextAsset>(p.getItemAsset(*p.getItem("data")));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), "abc");

    // Star, click and data are the three items holding an asset; the alpha texture fetched beside
    // star does not count as one more.
    EXPECT_EQ(p.unloadAssets(), 3u);
    EXPECT_EQ(p.getItem("star")->asset, nullptr);
    EXPECT_FALSE(tex->isDestroyed());  // destroy method None: only the reference goes
    EXPECT_EQ(p.unloadAssets(), 0u);
    // The same object comes back because the loader still holds it, yet the package had to ask
    // again, as the second request shows.
    EXPECT_EQ(p.getTexture("star"), tex);
    EXPECT_EQ(mLoader.count("buildin_star"), 2);
}

TEST_F(PackageTest, AResourceOfTheWrongTypeReadsAsMissing) {
    UIPackage& p = addBuildin();
    // Text under the texture's name: the loader does deliver something, but not a texture, and the
    // answer is null instead of an exception.
    mLoader.text("buildin_star", "not a texture");
    EXPECT_EQ(p.getTexture("star"), nullptr);
}

TEST_F(PackageTest, UnloadingReleasesAssetsTheLoaderLetsTheToolkitDestroy) {
    mLoader.destroy = DestroyMethod::Destroy;
    UIPackage& p = addBuildin();
    auto tex = mLoader.texture("buildin_star");
    // The package must have loaded the texture first, since unloadAssets() acts on assets its
    // items hold.
    ASSERT_EQ(p.getTexture("star"), tex);
    p.unloadAssets();
    EXPECT_TRUE(tex->isDestroyed());
}

TEST_F(PackageTest, RemovingPackagesUnloadsTheirAssets) {
    mLoader.destroy = DestroyMethod::Destroy;
    addBuildin();
    auto tex = mLoader.texture("buildin_star");
    mLoader.text("second", R"({"items": []})");
    UIPackage::addPackage("second", mLoader.loader());
    // Loads the texture so that removing the package has an asset to destroy.
    ASSERT_NE(UIPackage::getByName("buildin")->getTexture("star"), nullptr);
    auto names = UIPackage::getPackages();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0]->name(), "buildin");  // the order added
    EXPECT_EQ(names[1]->name(), "second");
    UIPackage::removePackage("buildin");
    EXPECT_TRUE(tex->isDestroyed());
    EXPECT_EQ(UIPackage::getByName("buildin"), nullptr);
    // Removing a name that is no longer registered throws, unlike getByName(), which answers null.
    EXPECT_THROW(UIPackage::removePackage("buildin"), std::invalid_argument);
    UIPackage::removeAllPackages();
    EXPECT_TRUE(UIPackage::getPackages().empty());
}

TEST_F(PackageTest, ItemsAreTranslatedOnceUntilReset) {
    UIPackage& p = addBuildin();
    // Set after the package was added and still in time, because texts are translated when an item
    // is first built. The parser turns &amp; into a plain ampersand.
    StringsSource::setSource(*XmlDocument::parse(
        R"(<resources><string name="loading.title">Chargement</string><string name="btn.left">Oui &amp; non</string></resources>)"));
    PackageItem& item = *p.getItem("hot_update");
    EXPECT_FALSE(item.translated);
    auto a = p.createObject("hot_update");
    EXPECT_TRUE(item.translated);
    EXPECT_EQ(a->asComponent().child("title").asText().text(), "Chargement");
    // The text belongs to tipbox, so building msgbox has to translate the nested item as well.
    EXPECT_EQ(p.createObject("msgbox")->asComponent().child("tip.btn_l").asButton().title(), "Oui & non");
    // Untranslated texts keep what the description says.
    EXPECT_EQ(p.createObject("msgbox")->asComponent().child("tip.btn_r").asButton().title(), "R");

    // A new source shows only after the items were marked untranslated.
    StringsSource::setSource(*XmlDocument::parse(R"(<resources><string name="loading.title">Laden</string></resources>)"));
    // The item is already marked translated, so the build reuses the stored text and does not look
    // at the new source.
    EXPECT_EQ(p.createObject("hot_update")->asComponent().child("title").asText().text(), "Chargement");
    p.resetTranslated();
    EXPECT_FALSE(item.translated);
    EXPECT_EQ(p.createObject("hot_update")->asComponent().child("title").asText().text(), "Laden");
    // A key the source lacks falls back to the description's text.
    p.resetTranslated();
    // After the reset "Loading" returns, so the description's own text must be kept beside its
    // translation.
    StringsSource::clear();
    EXPECT_EQ(p.createObject("hot_update")->asComponent().child("title").asText().text(), "Loading");
}

TEST_F(PackageTest, TheToolkitStartsEmptyUnderANewEngine) {
    addBuildin();
    engine::ui::StringsSource::setSource(*XmlDocument::parse("<r><string name=\"a\">b</string></r>"));
    // The old engine is gone before the new one is made, so the packages and strings checked below
    // could only survive in state outside the engine.
    mEngine.reset();
    engine::Settings s;
    mEngine = std::make_unique<engine::Engine>(s);
    EXPECT_TRUE(UIPackage::getPackages().empty());
    EXPECT_EQ(StringsSource::size(), 0u);
}

}  // namespace

// A description of a few kilobytes can ask for billions of objects without any cycle or deep
// nesting, so the number of elements built needs a limit of its own.
TEST_F(PackageTest, ChainsOfDoubleUsesStopAtTheElementLimit) {
    // c0 uses c1 twice, c1 uses c2 twice, ...: 31 items would make 2^31 elements.
    auto chain = [](int items) {
        std::string d = R"({"format": 1, "name": "chain", "items": [)";
        for (int i = 0; i < items; ++i) {
            if (i) d += ",";
            d += R"({"name": "c)" + std::to_string(i) + R"(", "type": "component", "children": [)";
            // Each item but the last refers twice to the next one; the last holds a text leaf,
            // which ends the chain.
            if (i + 1 < items) {
                const std::string next = "c" + std::to_string(i + 1);
                d += R"({"type": "component", "src": ")" + next + R"("}, {"type": "component", "src": ")" + next + R"("})";
            } else {
                d += R"({"type": "text", "name": "leaf"})";
            }
            d += "]}";
        }
        return d + "]}";
    };
    engine::Limits tight;
    tight.uiElements = 50000;
    engine::setLimits(tight);
    // Limits apply to the whole process, so the defaults are put back by a destructor, which also
    // runs when an ASSERT leaves the test early.
    struct Restore { ~Restore() { engine::setLimits(engine::Limits{}); } } restore;
    mLoader.text("chain", chain(31));
    // Adding stays cheap, as the description has just 31 items; the growth happens in
    // createObject().
    UIPackage& p = UIPackage::addPackage("chain", mLoader.loader());
    try {
        p.createObject("c0");
        ADD_FAILURE() << "built";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("exceeds the limit uiElements (50000)"), std::string::npos) << e.what();
    }
    // A chain that fits is built whole, every use its own object, and the budget starts
    // afresh for each build.
    auto c20 = std::dynamic_pointer_cast<UIComponent>(p.createObject("c20"));
    ASSERT_TRUE(c20);
    EXPECT_EQ(c20->numChildren(), 2u);
    std::size_t count = 0;
    // Walks the tree with a list of open nodes instead of recursion. c20 is still alive, and 3071
    // + 49151 = 52222 would pass the limit of 50000 if builds shared one budget.
    std::vector<std::shared_ptr<UIObject>> open{p.createObject("c16")};
    while (!open.empty()) {
        auto o = open.back();
        open.pop_back();
        ++count;
        // The cast gives null for the text leaves, so they are counted but not descended into.
        if (auto c = std::dynamic_pointer_cast<UIComponent>(o))
            for (const auto& child : c->children()) open.push_back(child);
    }
    // c16 down to c30 doubles at each of 14 levels, and each c30 holds one leaf: 49151 in all.
    EXPECT_EQ(count, (1u << 15) - 1 + (1u << 14));
    EXPECT_THROW(p.createObject("c15"), std::runtime_error);  // 98303 would pass the limit
}
