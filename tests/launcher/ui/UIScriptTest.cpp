// Scripts reach the UI managers and the UI toolkit's objects under their own names.
#include <string>

#include "core/script/JSManager.h"
#include "core/script/JsEnv.h"
#include "engine/Texture.h"
#include "engine/ui/UIRoot.h"
#include "engine/ui/UIWidgets.h"
#include "launcher/ui/TextureManager.h"
#include "launcher/ui/UIAssetManager.h"
#include "launcher/ui/UITypes.h"
#include "tests/launcher/ui/UIContentFixture.h"

namespace {

// The values are picked for the checks below: a maximum of 10 makes a value of 5 half full, and
// the button is 50 by 20 with no position given, so a click near the root's corner lands on it.
const char* kMain = R"({"items": [
  {"name": "panel", "type": "component", "width": 300, "height": 200, "children": [
    {"type": "text", "name": "caption", "text": "Hello"},
    {"type": "progress", "name": "bar", "max": 10},
    {"type": "button", "name": "ok", "title": "OK", "width": 50, "height": 20}]}]})";

class UIScriptTest : public ui_test::UIContentTest {
protected:
    void SetUp() override {
        UIContentTest::SetUp();
        // Scripts find the managers as Client.UIAssetManager and Client.TextureManager, so the
        // types are registered before a script environment is created.
        Client::RegisterUITypes();
        packAsset("ui/main", "ui/main.json", bytesOf(kMain));
        packTexture("textures/icon", "textures/icon.png", 5);
        finishContent();
        mUI = &mEngine->createObject("uiastmgr")->addComponent<Client::UIAssetManager>();
        mTex = &mEngine->createObject("texmgr")->addComponent<Client::TextureManager>();
        // The scripts start from UIAssetManager.Instance, which stays null until initialize has
        // run. The texture manager needs no such call, because it sets its instance on waking.
        mUI->initialize({});
    }
    Client::UIAssetManager* mUI = nullptr;
    Client::TextureManager* mTex = nullptr;
};

TEST_F(UIScriptTest, ScriptsBuildAndDriveUIObjects) {
    GCore::JSManager js(nullptr, GCore::JSManager::Options{0});
    js.JsE().UsingShape<void()>();
    // The script returns an array, and r.at(i) reads its entries in the order of the return
    // statement.
    auto r = js.DoString(R"((function () {
        const m = Client.UIAssetManager.Instance;
        const none = m.getUrl("panel");       // no package loaded yet
        m.loadPackage("main");
        const panel = m.getGobject("main", "panel");
        const caption = panel.asComponent().child("caption").asText();
        caption.text = "Hi";
        const bar = panel.asComponent().child("bar").asProgress();
        bar.value = 5;
        const ok = panel.asComponent().child("ok").asButton();
        globalThis.clicks = 0;
        ok.addClick(() => { globalThis.clicks++; });
        engine.ui.UIRoot.inst.addChild(panel);
        panel.sortingOrder = 7;
        const fired = ok.fireClick();
        return [none, m.getUrl("panel"), m.getUrl("nothing"), caption.text, bar.percent, fired,
                globalThis.clicks, panel.displayed, ok.title, panel.name];
    }))");
    // The two empty answers of getUrl stay distinct in script: an empty string with no package
    // loaded, and null (index 2) when no loaded package has the item.
    EXPECT_EQ(r.at(0).As<std::string>(), "");
    EXPECT_EQ(r.at(1).As<std::string>(), "ui://main/panel");
    EXPECT_TRUE(r.at(2).IsNull());
    EXPECT_EQ(r.at(3).As<std::string>(), "Hi");
    // 5 out of a maximum of 10.
    EXPECT_DOUBLE_EQ(r.at(4).As<double>(), 0.5);
    // fireClick returns how many handlers it ran, which is one here.
    EXPECT_EQ(r.at(5).As<double>(), 1);
    EXPECT_EQ(r.at(6).As<double>(), 1);
    EXPECT_TRUE(r.at(7).As<bool>());
    EXPECT_EQ(r.at(8).As<std::string>(), "OK");
    EXPECT_EQ(r.at(9).As<std::string>(), "panel");
    // The script's objects are the host's.
    auto& root = engine::ui::UIRoot::inst();
    ASSERT_EQ(root.numChildren(), 1u);
    // The script set the order after adding the panel, so reading 7 here shows that it changed the
    // host's object and not a copy.
    EXPECT_EQ(root.getChildAt(0).sortingOrder(), 7);
    EXPECT_EQ(root.getChildAt(0).asComponent().child("caption").asText().text(), "Hi");
    // The point (10, 10) lies within the 50 by 20 button, so a click coming from the host side
    // reaches the script's handler.
    EXPECT_TRUE(root.clickAt({10, 10}));
    auto again = js.DoString("(function () { return [globalThis.clicks]; })");
    // One click from fireClick in the script and one from clickAt. The global lives on between
    // DoString calls on the same manager.
    EXPECT_EQ(again.at(0).As<double>(), 2);
}

// No callback shape is registered here: addClick takes the script function itself.
TEST_F(UIScriptTest, ScriptClickHandlersFireUntilRemoved) {
    GCore::JSManager js(nullptr, GCore::JSManager::Options{0});
    auto r = js.DoString(R"((function () {
        const m = Client.UIAssetManager.Instance;
        m.loadPackage("main");
        const ok = m.getGobject("main", "panel").asComponent().child("ok").asButton();
        const log = [];
        const a = ok.addClick(() => log.push("a"));
        const b = ok.addClick(function () { log.push("b"); });
        const first = ok.fireClick();
        const removed = ok.removeClick(a);
        const again = ok.removeClick(a);
        const second = ok.fireClick();
        let error = "";
        try { ok.addClick(null); } catch (e) { error = String(e); }
        let notFn = "";
        try { ok.addClick(5); } catch (e) { notFn = String(e); }
        return [log.join(","), first, removed, again, second, a !== b, error, notFn];
    }))");
    // The first click logs a and b in the order they were added; with a removed, the second click
    // logs only b.
    EXPECT_EQ(r.at(0).As<std::string>(), "a,b,b");
    EXPECT_EQ(r.at(1).As<double>(), 2);
    EXPECT_TRUE(r.at(2).As<bool>());
    EXPECT_FALSE(r.at(3).As<bool>()) << "a removed handler is gone";
    EXPECT_EQ(r.at(4).As<double>(), 1);
    // Each addClick returns its own handle, and removeClick needs that handle to pick the right
    // handler.
    EXPECT_TRUE(r.at(5).As<bool>());
    // The two bad arguments fail with different messages: null gets addClick's own complaint about
    // the handler, while 5 is turned down as an invalid argument.
    EXPECT_NE(r.at(6).As<std::string>().find("addClick: the handler must be a function"), std::string::npos)
        << r.at(6).As<std::string>();
    EXPECT_NE(r.at(7).As<std::string>().find("invalid arguments to addClick"), std::string::npos)
        << r.at(7).As<std::string>();
}

TEST_F(UIScriptTest, HostErrorsReachScripts) {
    GCore::JSManager js(nullptr, GCore::JSManager::Options{0});
    // Both calls fail on purpose: no bundle is called "missing", and main has not been loaded in
    // this test. The script catches each error and returns its text, so an error that never
    // reached it would show up as "no error".
    auto r = js.DoString(R"((function () {
        const m = Client.UIAssetManager.Instance;
        const out = [];
        for (const f of [() => m.loadPackage("missing"), () => m.getGobject("main", "panel")]) {
            try { f(); out.push("no error"); } catch (e) { out.push(String(e.message || e)); }
        }
        return out;
    }))");
    EXPECT_NE(r.at(0).As<std::string>().find("c# exception:"), std::string::npos);
    EXPECT_NE(r.at(0).As<std::string>().find("\"missing\""), std::string::npos);
    EXPECT_NE(r.at(1).As<std::string>().find("no UI package \"main\""), std::string::npos);
}

TEST_F(UIScriptTest, ScriptsLoadTexturesThroughTheTextureManager) {
    GCore::JSManager js(nullptr, GCore::JSManager::Options{0});
    // getTextrue takes a typed C++ callback, so the shape for a function receiving a texture is
    // registered before a script function is passed in its place.
    js.JsE().UsingShape<void(std::shared_ptr<engine::Texture2D>)>();
    js.DoString(R"((function () {
        globalThis.got = [];
        const t = Client.TextureManager.Instance;
        t.getTextrue("icon", (tex) => { globalThis.got.push(tex !== null); });
        t.getTextrue("missing", (tex) => { globalThis.got.push("missing"); }, false);
        return [];
    }))");
    // The frame-stepped load needs engine frames, and the script environment is ticked alongside
    // them. The wait ends on the cache entry, which exists only once the texture has been
    // delivered.
    ASSERT_TRUE(stepUntil([&] {
        js.Tick();
        return mTex->isCached("icon");
    }));
    // One more tick lets script work still pending after the last frame finish before the results
    // are read.
    js.Tick();
    auto r = js.DoString("(function () { return [globalThis.got.length, globalThis.got[0]]; })");
    // A single entry shows two things: the icon was delivered once, and the immediate request for
    // "missing" never called its function.
    EXPECT_EQ(r.at(0).As<double>(), 1);
    EXPECT_TRUE(r.at(1).As<bool>());
    // Upper case on purpose: unloadOne folds the name just as loading does, so this drops the
    // entry "icon".
    js.DoString("(function () { Client.TextureManager.Instance.unloadOne('ICON'); return []; })");
    EXPECT_FALSE(mTex->isCached("icon"));
}

TEST_F(UIScriptTest, ScriptsRunTheTextureManagersWakeHandler) {
    // A second manager wakes later and becomes the instance; a script waking the first one by
    // hand makes it the instance again, as its engine wake would.
    auto& second = mEngine->createObject("texmgr2")->addComponent<Client::TextureManager>();
    // The last manager to wake takes over the instance, even while an earlier one is still alive.
    ASSERT_EQ(Client::TextureManager::Instance(), &second);
    GCore::JSManager js(nullptr, GCore::JSManager::Options{0});
    // shared_from_this yields a base pointer, so it is cast back to give the script an object
    // typed as TextureManager. Storing it in a global lets the next script use it.
    js.CallFunction("(function (p) { globalThis.firstManager = p[0]; })",
                    {script::Object::Host(std::static_pointer_cast<Client::TextureManager>(mTex->shared_from_this()))});
    auto r = js.DoString(R"((function () {
        const before = Client.TextureManager.Instance === firstManager;
        firstManager.Awake();
        return [before, Client.TextureManager.Instance === firstManager];
    }))");
    // === compares identity: before Awake the instance is the second manager, and afterwards it is
    // the very object the host passed in.
    EXPECT_FALSE(r.at(0).As<bool>());
    EXPECT_TRUE(r.at(1).As<bool>());
    // The host sees the change as well, so the script's call ran the real handler.
    EXPECT_EQ(Client::TextureManager::Instance(), mTex);
}

}  // namespace
