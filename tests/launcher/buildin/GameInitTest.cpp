/*
 * Checks how a language picks a font and how GameInit puts the picked fonts to use. FontData is
 * tried alone first: it looks for an item of the language, falls back to its default font, and
 * wraps the result in a new dynamic font. GameInit then does this for each of its entries and
 * registers the result under the entry's default font name, which is the name texts look up when
 * they draw. The last tests build GameInit from JSON templates, where well-formed fields reach the
 * instantiated copy and malformed ones stop the build.
 */
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Template.h"
#include "engine/Transform.h"
#include "engine/ui/Font.h"
#include "engine/ui/UIWidgets.h"
#include "launcher/buildin/FontData.h"
#include "launcher/buildin/GameInit.h"
#include "tests/launcher/content/PackedContent.h"

using engine::ui::DynamicFont;
using engine::ui::FontManager;

namespace {

std::shared_ptr<engine::Font> font(const std::string& name) { return std::make_shared<engine::Font>(name); }

// "jp" appears twice on purpose: LateJP must never be chosen, which shows that the search stops at
// the first match.
FontData table() {
    FontData d;
    d.font = font("Default");
    d.lang_items = {{"jp", font("NotoSansJP")}, {"kr", font("NotoSansKR")}, {"jp", font("LateJP")}};
    return d;
}

TEST(FontDataTest, LanguageSelectsTheFirstItemOfThatLanguage) {
    const FontData d = table();
    struct Case {
        const char* lang;
        const char* expected;
    };
    const Case cases[] = {
        {"", "Default"},          // no language: the default font
        {"fr", "Default"},        // no item for the language
        {"JP", "Default"},        // languages match case-sensitively
        {"jp", "NotoSansJP"},     // the first of two "jp" items wins
        {"kr", "NotoSansKR"},
    };
    for (const Case& c : cases) {
        auto f = d.GetFontBy(c.lang);
        ASSERT_NE(f, nullptr) << c.lang;
        EXPECT_EQ(f->name(), c.expected) << c.lang;
        // The dynamic font takes its name from the native font it wraps, so both names must agree
        // with the table.
        ASSERT_NE(f->nativeFont(), nullptr) << c.lang;
        EXPECT_EQ(f->nativeFont()->name(), c.expected) << c.lang;
    }
    // Every call makes a new dynamic font.
    EXPECT_NE(d.GetFontBy("jp"), d.GetFontBy("jp"));
}

// The fallback to the default font covers only a language without an item. An item that exists but
// holds no font throws, even though a default is there: "jp" fails while "kr", which has no item,
// gives "Default".
TEST(FontDataTest, MissingFontsAreReported) {
    FontData noDefault;
    EXPECT_THROW(noDefault.GetFontBy(""), std::runtime_error);
    FontData noItemFont;
    noItemFont.font = font("Default");
    noItemFont.lang_items = {{"jp", nullptr}};
    EXPECT_THROW(noItemFont.GetFontBy("jp"), std::runtime_error);
    EXPECT_EQ(noItemFont.GetFontBy("kr")->name(), "Default");
}

class GameInitTest : public ::testing::Test {
protected:
    // Registration lets a template name the component by the text "GameInit"; make() adds it by
    // its C++ type.
    void SetUp() override {
        mEngine = std::make_unique<engine::Engine>();
        Client::registerBuildinComponents();
    }
    void TearDown() override { mEngine.reset(); }
    // The two entries differ in their languages: the first has "jp" and "kr", the second only
    // "kr". A switch to "jp" therefore finds a font for one entry and falls back for the other.
    // The returned reference is good only while the engine lives.
    GameInit& make() {
        auto& g = mEngine->createObject("init")->addComponent<GameInit>();
        FontData title;
        title.font = font("Title");
        title.lang_items = {{"kr", font("TitleKR")}};
        g.fontdata = {table(), title};
        return g;
    }
    // Looks up by the default name but returns the name of the font found there, so the two differ
    // once a language font is in place.
    static std::string registered(const std::string& name) {
        auto f = FontManager::getFont(name);
        return f ? f->name() : "(none)";
    }
    std::unique_ptr<engine::Engine> mEngine;
};

// The key stays the default font's name while the font behind it changes. If an entry without a
// match were skipped, "Title" would still give TitleKR after the switch from "kr" to "jp".
TEST_F(GameInitTest, RegisterFontPutsTheLanguageFontsUnderTheDefaultNames) {
    auto& g = make();
    g.RegisterFont("kr");
    EXPECT_EQ(registered("Default"), "NotoSansKR");
    EXPECT_EQ(registered("Title"), "TitleKR");
    // An entry without an item for the language registers its default font again.
    g.RegisterFont("jp");
    EXPECT_EQ(registered("Default"), "NotoSansJP");
    EXPECT_EQ(registered("Title"), "Title");
    for (const char* none : {"", "fr"}) {
        g.RegisterFont(none);
        EXPECT_EQ(registered("Default"), "Default") << none;
        EXPECT_EQ(registered("Title"), "Title") << none;
    }
}

// The text keeps the name "Default" and finds its font when asked for it, so a language switch
// reaches existing texts without another setFont call.
TEST_F(GameInitTest, TextsNamingADefaultFontDrawWithTheLanguageFont) {
    auto& g = make();
    engine::ui::UIText text;
    text.setFont("Default");
    g.RegisterFont("jp");
    ASSERT_NE(text.drawFont(), nullptr);
    EXPECT_EQ(text.drawFont()->name(), "NotoSansJP");
    g.RegisterFont("");
    EXPECT_EQ(text.drawFont()->name(), "Default");
}

TEST_F(GameInitTest, TemplateFieldsAreRead) {
    auto root = engine::buildTemplate(content_test::initTemplate());
    auto copy = mEngine->instantiate(*root);
    auto* g = copy->getComponent<GameInit>();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->alwaysIncludeShaders, (std::vector<std::string>{"Sprite-Lit-Default", "UI/Default"}));
    ASSERT_EQ(g->fontdata.size(), 2u);
    EXPECT_EQ(g->fontdata[0].font->name(), "Default");
    // Reading keeps the order and the repeated language; choosing the first match is left to the
    // lookup.
    ASSERT_EQ(g->fontdata[0].lang_items.size(), 3u);
    EXPECT_EQ(g->fontdata[0].lang_items[1].lang, "kr");
    EXPECT_EQ(g->fontdata[0].lang_items[1].font->name(), "NotoSansKR");
    // The light is the copy's own child, not the template's.
    ASSERT_TRUE(g->globalLight);
    auto* light = copy->transform().find("GlobalLight");
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(&g->globalLight->gameObject(), &light->gameObject());
    EXPECT_EQ(g->globalLight->lightType, engine::Light2DType::Global);
}

TEST_F(GameInitTest, MalformedTemplateFieldsAreRefused) {
    // Brace depth matters here: {{"font", "x"}} is a JSON object, and one more pair of braces
    // makes it a list holding that object. The cases give a wrong type for a list or its elements,
    // a number or an empty name as font, an item without a font, a reference to an object that
    // does not exist, and an array in place of the fields object.
    const nlohmann::json bad[] = {
        {{"alwaysIncludeShaders", "one"}},
        {{"alwaysIncludeShaders", {1}}},
        {{"fontdata", {{"font", "x"}}}},
        {{"fontdata", {{{"font", 3}}}}},
        {{"fontdata", {{{"font", ""}}}}},
        {{"fontdata", {{{"font", "x"}, {"lang_items", {{{"lang", "jp"}}}}}}}},
        {{"fontdata", {{{"font", "x"}, {"lang_items", "jp"}}}}},
        {{"globalLight", {{"ref", "Nowhere"}, {"component", "Light2D"}}}},
        nlohmann::json::array(),
    };
    for (const auto& fields : bad) {
        const nlohmann::json tmpl = {{"name", "init"}, {"components", {{{"type", "GameInit"}, {"fields", fields}}}}};
        // The error comes from building the template, before anything is instantiated.
        EXPECT_THROW(engine::buildTemplate(tmpl), std::runtime_error) << fields.dump();
    }
}

}  // namespace
