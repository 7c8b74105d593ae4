// The UI toolkit's types as scripts reach them in a live environment: the registry's group of
// toolkit types, packages a script loads with a loader of its own, objects built from them,
// texts, progress, visibility, clicks reaching script handlers, the strings source and the
// font table, and the binding errors.
#include "core/script/AutoStaticCodeRegister.h"
#include "core/script/JSManager.h"
#include "core/script/JsEnv.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Input.h"
#include "engine/ui/Font.h"
#include "engine/ui/Light2D.h"
#include "engine/ui/Strings.h"
#include "engine/ui/UIPackage.h"
#include "engine/ui/UIRoot.h"
#include "engine/ui/UIToolkit.h"
#include "engine/ui/UIWidgets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using GCore::JSManager;

namespace {

// The expected slice of the registry, compared element by element, so the order of these 27 names
// matters as much as their presence. A type added to the group, removed or moved needs the same
// change here. The nested type and the enums are entries of their own.
const std::vector<std::string> kToolkitGroup = {
    "engine.ui.UIObject",        "engine.ui.UIComponent",     "engine.ui.UIText",
    "engine.ui.UIImage",         "engine.ui.UILoader",        "engine.ui.UIProgressBar",
    "engine.ui.UIButton",        "engine.ui.UIRoot",          "engine.ui.ScreenMatchMode",
    "engine.ui.DrawEntry",       "engine.ui.UIPackage",       "engine.ui.PackageItem",
    "engine.ui.PackageItemType", "engine.ui.LoadedResource",  "engine.ui.ResourceType",
    "engine.ui.DestroyMethod",   "engine.ui.UIToolkit",       "engine.Font",
    "engine.ui.BaseFont",        "engine.ui.DynamicFont",     "engine.ui.FontManager",
    "engine.ui.XmlDocument",     "engine.ui.XmlDocument.Element", "engine.ui.StringsSource",
    "engine.ui.StageCamera",     "engine.Light2D",            "engine.Light2DType",
};

// A script-side package: its loader serves a description and a texture from script values
// and records what the toolkit asked for.
const char* const kScriptPackage = R"JS(
  const bytes = (s) => Array.from(s, (ch) => ch.charCodeAt(0));
  const description = JSON.stringify({name: 'hud', items: [
    {name: 'panel', type: 'component', width: 300, height: 200, children: [
      {type: 'text', name: 'caption', text: 'Hello', key: 'hud.caption'},
      {type: 'progress', name: 'bar', max: 10},
      {type: 'image', name: 'icon', src: 'icon', x: 100, width: 16, height: 16},
      {type: 'button', name: 'ok', title: 'OK', x: 10, y: 150, width: 50, height: 20}]},
    {name: 'icon', type: 'image', file: 'hud_icon'}]});
  globalThis.asked = [];
  globalThis.iconTexture = new engine.Texture2D(4, 2);
  const ui = engine.ui;
  const pkg = ui.UIPackage.addPackage('hud', (name, extension, type) => {
    asked.push(name + extension + ':' + type);
    if (type === ui.ResourceType.Text && name === 'hud') return new engine.TextAsset(bytes(description));
    if (type === ui.ResourceType.Texture && name === 'hud_icon') {
      const r = new ui.LoadedResource();
      r.asset = iconTexture;
      r.destroy = ui.DestroyMethod.Unload;
      return r;
    }
    return null;
  });
)JS";

// Gives each test a fresh engine and script environment. A test usually runs a script through Run,
// checks the texts it returned by index, then looks at the same toolkit objects from the host side
// to show that both sides share them.
class UiToolkitBinding : public ::testing::Test {
protected:
    // The engine is made before the script manager and outlives it. Tests rely on the 750 by 1334
    // screen: a tap turns UI y into screen y as 1334 - y, and the scale factors are ratios to
    // these sizes.
    UiToolkitBinding() {
        engine::Settings s;
        s.screenWidth = 750;
        s.screenHeight = 1334;
        mEngine = std::make_unique<engine::Engine>(s);
        m = std::make_unique<JSManager>(nullptr, JSManager::Options{0});
    }
    ~UiToolkitBinding() override {
        // Packages hold the script's loader: they go before the environment does.
        engine::ui::UIToolkit::current().reset();
        // The environment is disposed of while the engine still exists; the engine, made first,
        // goes last.
        m->Dispose();
        m.reset();
        mEngine.reset();
    }
    // The body becomes the inside of a function and must return an array; the outer function maps
    // String over it, so null arrives as "null" and 0.5 as "0.5". Names declared with const or let
    // end with the call, so whatever a later Run needs has to be put on globalThis.
    std::vector<std::string> Run(const std::string& body) {
        std::vector<std::string> out;
        // Script texts of the values, as String() gives them.
        for (const auto& v : m->DoString("(function () { return (function () { " + body + " })().map(String); })"))
            out.push_back(v.ToString());
        return out;
    }
    // The statement runs inside a try block, so only errors thrown while it runs are caught there.
    // One that does not throw gives "no error", which makes a case expecting a message fail with a
    // readable text.
    std::string ErrorOf(const std::string& statement) {
        auto r = Run("try { " + statement + "; return ['no error']; } catch (e) { return [String(e.message)]; }");
        return r.empty() ? std::string() : r[0];
    }
    std::unique_ptr<engine::Engine> mEngine;
    std::unique_ptr<JSManager> m;
};

TEST_F(UiToolkitBinding, TheToolkitIsGroupTwoOfTheRegistryInItsOrder) {
    const auto names = AutoStaticCodeRegister::TypeNames();
    // A missing name gives names.size(), not -1, so a lookup has to be bounded before its result
    // is used as a position.
    const auto at = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
    // Group 1 ends with the engine's application; group 3 starts with the Client types.
    const auto first = at("engine.Application") + 1;
    // Must hold before the slice below is cut, or its iterators would pass the end. It also
    // catches a missing engine.Application: first is then size + 1 and the sum is too large.
    ASSERT_LE(first + std::ptrdiff_t(kToolkitGroup.size()), std::ptrdiff_t(names.size()));
    EXPECT_EQ(std::vector<std::string>(names.begin() + first, names.begin() + first + std::ptrdiff_t(kToolkitGroup.size())),
              kToolkitGroup);
    // The left side is the index of the group's last entry, first + 27 - 1.
    EXPECT_LT(first + std::ptrdiff_t(kToolkitGroup.size()) - 1, at("Client.HttpTask"));
    // What the toolkit returns is registered after the whole list.
    for (const char* offList : {"System.Collections.Generic.List_UIObject", "System.Collections.Generic.Dictionary_String_String",
                                "engine.TextAsset"}) {
        SCOPED_TRACE(offList);
        // Without this a name that is not registered would get the index names.size() and pass the
        // greater-than check below.
        ASSERT_LT(at(offList), std::ptrdiff_t(names.size()));
        EXPECT_GT(at(offList), at("GCore.RuntimeSystem"));
    }
    // Nested and enum types resolve under their full names.
    EXPECT_EQ(Run("return [typeof engine.ui.XmlDocument.Element, engine.ui.ResourceType.Texture,"
                  " engine.ui.ScreenMatchMode.MatchHeight, engine.Light2DType.Sprite];"),
              (std::vector<std::string>{"function", "1", "2", "2"}));
}

// Covers the whole path in one script: describe, load, build, change, show and click. The returned
// array and the r indexes below go together, so a value inserted in the middle shifts every later
// check.
TEST_F(UiToolkitBinding, AScriptLoadsAPackageAndDrivesWhatItBuilds) {
    auto r = Run(std::string(kScriptPackage) + R"JS(
      const panel = pkg.createObject('panel');
      const caption = panel.child('caption');
      caption.text = 'Hi';
      const bar = panel.child('bar');
      bar.value = 5;
      const icon = panel.getChild('icon');
      ui.UIRoot.inst.addChild(panel);
      panel.visible = false;
      const hidden = [panel.displayed, caption.displayed];
      panel.visible = true;
      const ok = panel.child('ok');
      globalThis.clicks = [];
      ok.addClick(() => clicks.push('ok:' + ok.title));
      // A tap at the button's place on the root (UI pixels) clicks it.
      const tapped = ui.UIRoot.inst.clickAt(new engine.Vector2(20, 155));
      const missed = ui.UIRoot.inst.clickAt(290, 10);
      const item = pkg.getItem('icon');
      return [caption.text, bar.percent, hidden.join(), panel.displayed, tapped, missed, clicks.join(),
              caption instanceof ui.UIText, ok instanceof ui.UIComponent, ok.name, panel.numChildren,
              panel.children.Count, icon.texture === null ? 'none' : icon.texture.width,
              item.type === ui.PackageItemType.Image, item.file, item.description.file, item.owner.name,
              item.destroy === ui.DestroyMethod.Unload, ui.UIPackage.getItemURL('hud', 'panel'),
              ui.UIPackage.getByName('hud') !== null, ui.UIPackage.getPackages().Count, asked.join(' ')];
    )JS");
    // Stops the test here on a short result, since the lines below index r without checks.
    ASSERT_EQ(r.size(), 22u);
    EXPECT_EQ(r[0], "Hi");
    // The bar's max is 10 in the description, so a value of 5 reads as 5 / 10.
    EXPECT_EQ(r[1], "0.5");
    // Only the panel was hidden, yet its caption also reads as not displayed: the state takes in
    // the parents.
    EXPECT_EQ(r[2], "false,false");
    EXPECT_EQ(r[3], "true");
    // The button covers x 10 to 60 and y 150 to 170 on the root, so (20, 155) falls inside it.
    EXPECT_EQ(r[4], "true");
    // The point (290, 10) is inside the 300 by 200 panel but on no button, and a plain panel does
    // not count as clicked.
    EXPECT_EQ(r[5], "false");
    EXPECT_EQ(r[6], "ok:OK");
    EXPECT_EQ(r[7], "true");
    EXPECT_EQ(r[8], "true") << "a button is a container for scripts too";
    EXPECT_EQ(r[9], "ok");
    EXPECT_EQ(r[10], "4");
    // The same four children as numChildren, this time through the list object handed to scripts.
    EXPECT_EQ(r[11], "4");
    EXPECT_EQ(r[12], "4") << "the image shows the texture the script's loader gave";
    EXPECT_EQ(r[13], "true");
    EXPECT_EQ(r[14], "hud_icon");
    EXPECT_EQ(r[15], "hud_icon");
    EXPECT_EQ(r[16], "hud");
    // The destroy method set on the script's LoadedResource has reached the package item;
    // icon.texture was read earlier in the script.
    EXPECT_EQ(r[17], "true");
    EXPECT_EQ(r[18], "ui://hud/panel");
    EXPECT_EQ(r[19], "true");
    EXPECT_EQ(r[20], "1");
    // The full record of loader calls, in order: the description with type 0 when the package is
    // added, then the texture with type 1. Neither is asked for twice, and the extension comes
    // from the toolkit, as the script passes only 'hud' and 'hud_icon'.
    EXPECT_EQ(r[21], "hud.json:0 hud_icon.png:1");
    // The script's objects are the host's.
    auto& root = engine::ui::UIRoot::inst();
    ASSERT_EQ(root.numChildren(), 1u);
    EXPECT_EQ(root.getChildAt(0).asComponent().child("caption").asText().text(), "Hi");
    // The 5 written by the script is stored as the value itself, not as the percentage.
    EXPECT_DOUBLE_EQ(root.getChildAt(0).asComponent().child("bar").asProgress().value(), 5);
    // Fired from the host, the click reaches the one handler the script added, hence 1.
    EXPECT_EQ(root.getChildAt(0).asComponent().child("ok").asButton().fireClick(), 1u);
    // One entry comes from clickAt in the script and one from fireClick above; the missed click
    // added none.
    EXPECT_EQ(Run("return [clicks.length];"), (std::vector<std::string>{"2"}));
}

// Drives clicks through mouse input and engine steps instead of calling clickAt. The first handler
// throws if it ever runs, so clearClick must really have removed it for the counts to hold.
TEST_F(UiToolkitBinding, ATapOnTheScreenRunsTheScriptsClickHandler) {
    Run(std::string(kScriptPackage) + R"JS(
      globalThis.panel = pkg.createObject('panel');
      ui.UIRoot.inst.addChild(panel);
      const ok = panel.child('ok');
      ok.addClick(() => { throw new Error('replaced before any click'); });
      ok.clearClick();
      globalThis.taps = 0;
      // As the message box does: the click hides the box, then runs the action.
      ok.addClick(() => { panel.visible = false; taps++; });
      return [];
    )JS");
    engine::Input& input = engine::Input::current();
    // One full tap. Press and release each get an engine step of their own, so the button is seen
    // down and then up, and the script manager ticks once afterwards. The position is in screen
    // pixels, with y counted from the bottom.
    auto tap = [&](engine::Vector2 screen) {
        input.setMousePosition(screen);
        input.pressMouseButton(0);
        mEngine->step(0.02);
        input.releaseMouseButton(0);
        mEngine->step(0.02);
        m->Tick();
    };
    // Screen y 700 is UI y 1334 - 700 = 634, far below the panel's height of 200.
    tap({300, 700});  // no button there
    EXPECT_EQ(Run("return [taps, panel.visible];"), (std::vector<std::string>{"0", "true"}));
    tap({20, 1334 - 155});  // the button: UI (10..60, 150..170), screen y from the bottom
    // The handler both hid the panel and counted, so hiding the clicked button's parent in
    // mid-click does not cut the handler short.
    EXPECT_EQ(Run("return [taps, panel.visible];"), (std::vector<std::string>{"1", "false"}));
    EXPECT_FALSE(engine::ui::UIRoot::inst().getChildAt(0).visible());
    // The same point as before, so the hidden panel is the only difference.
    tap({20, 1334 - 155});  // a hidden button is not tapped
    EXPECT_EQ(Run("return [taps];"), (std::vector<std::string>{"1"}));
}

// Sets the content scale twice, then reads the drawing list, a hit test and the draw count from
// the script and compares some of them with the host's own values.
TEST_F(UiToolkitBinding, TheRootScalesBatchesAndListsItsDraws) {
    auto r = Run(std::string(kScriptPackage) + R"JS(
      const root = ui.UIToolkit.current.root;
      root.setContentScaleFactor(375, 667);
      const scale = root.contentScaleFactor;
      root.setContentScaleFactor(1500, 1334, ui.ScreenMatchMode.MatchWidth);
      const panel = ui.UIPackage.createObject('hud', 'panel');
      root.addChild(panel);
      root.batching = true;
      const list = root.drawList;
      const first = list.get_Item(0);
      const holder = {};
      panel.child('icon').collectDraws(holder);
      const hit = root.hitTest(new engine.Vector2(105, 5));
      return [scale, root.contentScaleFactor, root.matchMode, root.width, list.Count, first.object.name,
              first.materialKey, holder.value.Count, holder.value.get_Item(0).object === panel.child('icon'),
              hit === null ? 'none' : hit.name, root.drawCallCount, root.gameObject.name, root === ui.UIRoot.inst];
    )JS");
    ASSERT_EQ(r.size(), 13u);
    // The design size 375 by 667 is half the screen both ways: 750 / 375 = 2 and 1334 / 667 = 2.
    EXPECT_EQ(r[0], "2");
    // With MatchWidth only the width counts: 750 / 1500 = 0.5, although the height ratio is 1334 /
    // 1334 = 1.
    EXPECT_EQ(r[1], "0.5");
    EXPECT_EQ(r[2], "1");
    // The root's width is in UI units: 750 screen pixels / 0.5 = 1500.
    EXPECT_EQ(r[3], "1500");
    EXPECT_EQ(r[4], "3") << "text, image and the button's title draw; a progress bar draws nothing";
    EXPECT_EQ(r[5], "caption");
    // collectDraws hands its list back through the holder's value property, and the icon alone
    // adds one entry.
    EXPECT_EQ(r[7], "1");
    EXPECT_EQ(r[8], "true");
    // The icon covers x 100 to 116 and y 0 to 16, so the point (105, 5) hits it.
    EXPECT_EQ(r[9], "icon");
    EXPECT_EQ(r[11], "UIRoot");
    EXPECT_EQ(r[12], "true");
    // The host sees what the script drew.
    auto draws = engine::ui::UIRoot::inst().drawList();
    // Needed before draws[0] is read below.
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(r[6], draws[0].materialKey);
    // Compared with the host's count rather than a fixed number, so the test does not depend on
    // how batching groups the three draws.
    EXPECT_EQ(r[10], std::to_string(engine::ui::UIRoot::inst().drawCallCount()));
}

// An item is translated when an object is first built from it, and the result stays with the item.
// That is why the order of setSource, createObject and resetTranslated in the script decides which
// text appears.
TEST_F(UiToolkitBinding, StringsTranslateItemsAndLookUpFromScripts) {
    auto r = Run(std::string(kScriptPackage) + R"JS(
      const xml = ui.XmlDocument.parse('<resources><string name="hud.caption">Bonjour</string>' +
                                       '<string name="quit" tone="firm">Quitter &amp; partir</string></resources>');
      ui.StringsSource.setSource(xml);
      const e = xml.elements.get_Item(1);
      const found = [ui.StringsSource.lookup('quit'), ui.StringsSource.lookup('missing'), ui.StringsSource.size()];
      const before = pkg.getItem('panel').translated;
      const panel = pkg.createObject('panel');
      const after = pkg.getItem('panel').translated;
      // A changed source reaches items only once they are marked untranslated again.
      ui.StringsSource.setSource(ui.XmlDocument.parse('<r><string name="hud.caption">Hallo</string></r>'));
      const stale = pkg.createObject('panel').child('caption').text;
      pkg.resetTranslated();
      const fresh = pkg.createObject('panel').child('caption').text;
      return [found[0], found[1] === null, found[2], xml.rootName, xml.elements.Count, e.name,
              e.attributes.get_Item('tone'), e.text, before, after, panel.child('caption').text, stale, fresh];
    )JS");
    // The false and true in the middle are the panel item's translated flag before and after the
    // first createObject. The second Bonjour is the stale text built after the source had changed,
    // and Hallo follows once the flags are reset.
    EXPECT_EQ(r, (std::vector<std::string>{"Quitter & partir", "true", "2", "resources", "2", "string", "firm",
                                           "Quitter & partir", "false", "true", "Bonjour", "Bonjour", "Hallo"}));
    // Host and scripts share one source, the last one set; "-" would show that the key is missing.
    EXPECT_EQ(engine::ui::StringsSource::lookup("hud.caption").value_or("-"), "Hallo");
}

// The text names its font before that font is registered: drawFont is null at first and finds the
// font later, so the name is looked up on reading and not when it is assigned.
TEST_F(UiToolkitBinding, FontsRegisterFromScriptsAndTextsDrawWithThem) {
    auto r = Run(R"JS(
      const ui = engine.ui;
      const text = new ui.UIText();
      text.font = 'Title';
      const none = text.drawFont;
      const font = new ui.DynamicFont('Serif', new engine.Font('SerifBold'));
      ui.FontManager.registerFont(font, 'Title');
      ui.FontManager.registerFont(new ui.DynamicFont('Plain', null));
      const drawn = text.drawFont;
      const names = ui.FontManager.names();
      const table = ui.UIToolkit.current.fonts;
      ui.FontManager.unregisterFont('Plain');
      return [none === null, drawn.name, drawn.nativeFont.name, drawn instanceof ui.BaseFont, names.Count,
              names.get_Item(0), names.get_Item(1), table.Count, ui.FontManager.names().Count,
              ui.FontManager.getFont('Plain') === null];
    )JS");
    // Plain is listed before Title though registered after it, and a font registered without an
    // alias goes under its own name. Both lists still count 2 after Plain is removed, so they are
    // snapshots, while a new names() call gives 1.
    EXPECT_EQ(r, (std::vector<std::string>{"true", "Serif", "SerifBold", "true", "2", "Plain", "Title", "2", "1", "true"}));
    auto f = engine::ui::FontManager::getFont("Title");
    ASSERT_NE(f, nullptr);
    // The table key is the alias Title; the font keeps its own name.
    EXPECT_EQ(f->name(), "Serif");
}

// Components are added by passing the script class itself, and getComponent must give back the
// very same script object, as the === check shows.
TEST_F(UiToolkitBinding, ScriptsLightTheRootAndFindComponents) {
    auto r = Run(R"JS(
      const go = engine.ui.UIRoot.inst.gameObject;
      const light = go.addComponent(engine.Light2D);
      light.lightType = engine.Light2DType.Sprite;
      light.intensity = 0.5;
      const cam = new engine.GameObject('stage').addComponent(engine.ui.StageCamera);
      return [go.getComponent(engine.Light2D) === light, light.color.r, cam.camera === null,
              engine.ui.StageCamera.first() === null];
    )JS");
    EXPECT_EQ(r, (std::vector<std::string>{"true", "1", "true", "true"}));
    // Looks the component up again from the host, so the enum and the number written by the script
    // are checked in the native fields.
    auto* light = engine::ui::UIRoot::inst().gameObject().getComponent<engine::Light2D>();
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->lightType, engine::Light2DType::Sprite);
    EXPECT_FLOAT_EQ(light->intensity, 0.5f);
}

// Scripts can keep handles longer than the toolkit keeps the objects. Each read in the script has
// its own try block, so one that throws does not hide the results of the others.
TEST_F(UiToolkitBinding, HandlesOfRemovedPackagesAndDeletedObjectsReadAsAbsent) {
    auto r = Run(std::string(kScriptPackage) + R"JS(
      globalThis.keptPkg = pkg;
      globalThis.keptItem = pkg.getItem('panel');
      globalThis.ownItem = new ui.PackageItem();
      ownItem.name = 'mine';
      // The toolkit follows an item's owner: scripts cannot point it elsewhere.
      keptItem.owner = null;
      const owner = keptItem.owner === null ? 'null' : keptItem.owner.name;
      ui.UIPackage.removePackage('hud');
      const out = [owner];
      for (const f of [() => keptPkg.name, () => keptItem.name, () => ownItem.name]) {
        try { out.push(String(f())); } catch (e) { out.push(String(e.message)); }
      }
      return out;
    )JS");
    ASSERT_EQ(r.size(), 4u);
    // Assigning null to owner neither threw nor changed anything.
    EXPECT_EQ(r[0], "hud");
    EXPECT_NE(r[1].find("destroyed"), std::string::npos) << r[1];
    // Items go with their package, so the item's handle fails just as the package's does.
    EXPECT_NE(r[2].find("destroyed"), std::string::npos) << r[2];
    // An item the script constructed belongs to no package and outlives the removal.
    EXPECT_EQ(r[3], "mine");
    // A drawing-list entry does not own its object: once the object is gone it reads as null.
    auto read = m->JsE().EvaluateFunction<std::string(engine::ui::DrawEntry)>(
        "(function (e) { return e.object === null ? 'null:' + e.materialKey : e.object.name; })", "t");
    auto live = std::make_shared<engine::ui::UIText>();
    live->setName("label");
    auto gone = std::make_shared<engine::ui::UIText>();
    const engine::ui::DrawEntry liveEntry{live.get(), "font:a"};
    const engine::ui::DrawEntry goneEntry{gone.get(), "font:x"};
    // The entry was built while the object lived; this drops its only owner, so goneEntry now
    // refers to a deleted object.
    gone.reset();
    EXPECT_EQ(read(liveEntry), "label");
    // The material key is held by the entry itself and stays readable without the object.
    EXPECT_EQ(read(goneEntry), "null:font:x");
}

// Packages are kept by the toolkit and not by the environment that added them, so one can remain
// after its loader function can no longer be called.
TEST_F(UiToolkitBinding, APackageOutlivingItsScriptLoaderHasNoFurtherResources) {
    {
        // A second environment beside the fixture's own, disposed of and destroyed at the end of
        // this block while the engine and toolkit live on.
        JSManager other(nullptr, JSManager::Options{0});
        other.DoString("(function () { " + std::string(kScriptPackage) + " return []; })");
        other.Dispose();
    }
    engine::ui::UIPackage* pkg = engine::ui::UIPackage::getByName("hud");
    ASSERT_NE(pkg, nullptr);
    // The description was read when the package was added, so its items are still known.
    ASSERT_NE(pkg->getItem("icon"), nullptr);
    // The script built no object, so the texture was never loaded and this call has to turn to the
    // loader.
    EXPECT_EQ(pkg->getTexture("icon"), nullptr) << "the loader's script is gone: no texture, and no failure";
}

TEST_F(UiToolkitBinding, BindingErrorsNameTheMemberOrTheHostFault) {
    // Adds the 'hud' package that several rows below use.
    Run(std::string(kScriptPackage) + "return [];");
    struct Case {
        const char* statement;
        // A part of the message to look for, not the whole text.
        const char* expected;
    };
    // A statement appears twice where two separate parts of its message are checked.
    const Case cases[] = {
        // No public constructor.
        {"new engine.ui.UIRoot()", "invalid arguments to engine.ui.UIRoot constructor"},
        {"new engine.ui.UIPackage()", "invalid arguments to engine.ui.UIPackage constructor"},
        {"new engine.ui.UIToolkit()", "invalid arguments to engine.ui.UIToolkit constructor"},
        {"new engine.ui.FontManager()", "invalid arguments to engine.ui.FontManager constructor"},
        // No overload of that count and kinds.
        {"engine.ui.UIRoot.inst.clickAt('here')", "invalid arguments to clickAt"},
        {"engine.ui.UIRoot.inst.clickAt(1, 2, 3)", "invalid arguments to clickAt"},
        // One signature: no checks, the missing name converts to the empty text.
        {"engine.ui.UIPackage.getByName('hud').createObject()", "c# exception:the UI package \"hud\" has no item \"\""},
        {"new engine.ui.UIButton().addClick(7)", "invalid arguments to addClick"},
        // Host faults.
        {"engine.ui.UIPackage.createObject('hud', 'nothing')", "c# exception:"},
        {"engine.ui.UIPackage.createObject('hud', 'nothing')", "nothing"},
        {"new engine.ui.UIComponent().getChildAt(-1)", "c# exception:getChildAt: a negative index"},
        {"new engine.ui.UIComponent().child('tip.msg')", "c# exception:"},
        {"new engine.ui.UIText().fontSize = 0", "c# exception:"},
        {"engine.ui.FontManager.registerFont(null)", "c# exception:registerFont: the font is null"},
        {"engine.ui.XmlDocument.parse('<a>')", "c# exception:the XML text does not parse"},
        {"new engine.ui.UIObject().asButton()", "c# exception:the UI object"},
        {"engine.ui.UIPackage.addPackage('other', null)", "c# exception:"},
        {"engine.ui.UIPackage.addPackage('other', () => 5)", "a LoadedResource, an engine object or null is needed"},
        {"engine.ui.UIPackage.addPackage('other', () => null)", "other"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        const std::string error = ErrorOf(c.statement);
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
        // True only when the expected text begins with the prefix. Those rows are host faults and
        // must carry a stack part as well; the other rows are not checked for one.
        if (std::string(c.expected).rfind("c# exception:", 0) == 0) {
            EXPECT_NE(error.find(",stack:"), std::string::npos) << error;
        }
    }
    // A failed package add leaves nothing behind.
    EXPECT_EQ(engine::ui::UIPackage::getByName("other"), nullptr);
}

} // namespace
