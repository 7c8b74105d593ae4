/*
 * Covers how texts find their font, how the string table is filled from XML, and how the XML
 * parser treats bad input. Fonts are registered by name in FontManager, and a text looks its font
 * up there by name, so changing the registration changes what existing texts draw with.
 * StringsSource takes a parsed XmlDocument and replaces its table with the named string elements
 * in it.
 */
#include <stdexcept>
#include <string>

#include "engine/ui/Font.h"
#include "engine/ui/Strings.h"
#include "engine/ui/UIWidgets.h"
#include "tests/engine/ui/UIFixture.h"

using namespace engine::ui;

namespace {

using TextTest = uitest::UITest;

TEST_F(TextTest, TextsDrawWithTheFontRegisteredUnderTheirFontName) {
    auto deflt = std::make_shared<engine::Font>("Arial");
    auto thai = std::make_shared<engine::Font>("Sarabun");
    UIText t;
    t.setFont("Arial");
    // Setting a font name that has no registration yet is allowed; the text simply has no font to
    // draw with until one appears.
    EXPECT_EQ(t.drawFont(), nullptr);
    FontManager::registerFont(std::make_shared<DynamicFont>("Arial", deflt));
    ASSERT_NE(t.drawFont(), nullptr);
    EXPECT_EQ(t.drawFont()->name(), "Arial");
    // Registering the language's font under the default font's name switches the text.
    FontManager::registerFont(std::make_shared<DynamicFont>("Sarabun", thai), "Arial");
    // The text still asks for "Arial" and was not touched since, yet it now gets the other font.
    // The cast is needed to reach the native font behind it.
    auto f = std::dynamic_pointer_cast<DynamicFont>(t.drawFont());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->name(), "Sarabun");
    EXPECT_EQ(f->nativeFont(), thai);
    // The list holds the names fonts were registered under, not the fonts' own names, and the
    // second registration replaced the first instead of adding an entry.
    EXPECT_EQ(FontManager::names(), (std::vector<std::string>{"Arial"}));
    FontManager::unregisterFont("Arial");
    EXPECT_EQ(t.drawFont(), nullptr);
    EXPECT_THROW(FontManager::registerFont(nullptr), std::invalid_argument);
    EXPECT_THROW(FontManager::registerFont(std::make_shared<DynamicFont>("", nullptr)), std::invalid_argument);
    EXPECT_THROW(t.setFontSize(0), std::invalid_argument);
}

TEST_F(TextTest, StringsSourceReadsStringElements) {
    StringsSource::setSource(*XmlDocument::parse(R"(<?xml version="1.0" encoding="utf-8"?>
<resources>
  <string name="a">Alpha</string>
  <string name="b"><![CDATA[<b>]]></string>
  <string>no name</string>
  <other name="c">ignored</other>
  <string name="a">Again</string>
  <string name="e"></string>
</resources>)"));
    // Six elements give three entries: a, b and e. The two elements named a share one entry, while
    // the nameless one and the one with another tag are skipped.
    EXPECT_EQ(StringsSource::size(), 3u);
    EXPECT_EQ(StringsSource::lookup("a"), "Again");  // the later entry wins
    EXPECT_EQ(StringsSource::lookup("b"), "<b>");
    EXPECT_EQ(StringsSource::lookup("e"), "");
    EXPECT_EQ(StringsSource::lookup("c"), std::nullopt);
    // A new source replaces the whole table.
    StringsSource::setSource(*XmlDocument::parse("<resources/>"));
    EXPECT_EQ(StringsSource::size(), 0u);
}

TEST_F(TextTest, MalformedXmlFailsCleanly) {
    // The inputs include an unclosed root, tags that close in the wrong order, text without an
    // element and an attribute value that lacks its closing quote.
    for (const char* bad : {"", "<resources>", "<a><b></a>", "plain text", "<a x=\"1></a>"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(XmlDocument::parse(bad), std::runtime_error);
    }
    auto doc = XmlDocument::parse("<r k=\"v\"><x a=\"1\">t</x></r>");
    EXPECT_EQ(doc->rootName(), "r");
    // ASSERT stops the test here if the list is empty, which keeps the index on the next line in
    // range.
    ASSERT_EQ(doc->elements().size(), 1u);
    EXPECT_EQ(doc->elements()[0].attributes.at("a"), "1");
}

}  // namespace
