/*
 * Drives the built-in loading screen and message box through packed UI content and checks what a
 * user would see and what a tap sets off. Content has to be packed and finished and the managers
 * made before the first Inst() call, because that call builds the shared screen from them. The
 * tests then find widgets by name below the screen's root and tap them through UIRoot's hit
 * testing, so visibility and stacking count as they do in use. The last group packs incomplete
 * packages and expects the first use to throw.
 */
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/Screen.h"
#include "engine/Texture.h"
#include "engine/ui/UIRoot.h"
#include "engine/ui/UIWidgets.h"
#include "launcher/buildin/BuildinLoading.h"
#include "launcher/buildin/BuildinMsgbox.h"
#include "tests/launcher/content/PackedContent.h"

using Client::BuildinLoading;
using Client::BuildinMsgbox;
using namespace engine::ui;

namespace {

class BuildinScreensTest : public content_test::PackedContentTest {
protected:
    // The order matters: the base set-up comes first, packages are added before finishContent, and
    // the managers come last. withBackground is reached from here and not from a constructor, so a
    // derived fixture's override takes effect.
    void SetUp() override {
        PackedContentTest::SetUp();
        packBuildin(withBackground());
        finishContent();
        makeManagers();
    }
    virtual bool withBackground() const { return true; }

    // Inst() builds the box if it does not exist yet, so even this lookup needs the managers. The
    // message and the three buttons are children of "tip", not of the root.
    static UIComponent& tip() { return BuildinMsgbox::Inst().root().asComponent().child("tip").asComponent(); }
    static UIButton& button(const char* name) { return tip().child(name).asButton(); }
    static UIText& msg() { return tip().child("msg").asText(); }
    static UIProgressBar& bar() { return BuildinLoading::Inst().root().asComponent().child("prg").asProgress(); }
    static UIText& title() { return BuildinLoading::Inst().root().asComponent().child("title").asText(); }
    // Taps the middle of a button the way a finger would; false when no button is there.
    static bool tap(const UIButton& b) { return UIRoot::inst().clickAt(centreOf(b)); }
    // Asking this also creates the box when nothing has used it before.
    static bool boxShown() { return BuildinMsgbox::Inst().root().displayed(); }
};

class BuildinWithoutBackgroundTest : public BuildinScreensTest {
protected:
    bool withBackground() const override { return false; }
};

// ---- loading screen

TEST_F(BuildinScreensTest, LoadingScreenFillsTheScreenWithTheBackground) {
    // The resolution is set before the first Inst() so that the screen is built at this size.
    engine::Screen::current().setResolution(1500, 2668, true);
    auto& screen = BuildinLoading::Inst();
    auto& root = screen.root();
    EXPECT_EQ(root.resourceURL(), "ui://buildin/hot_update");
    EXPECT_TRUE(root.displayed());
    EXPECT_EQ(root.sortingOrder(), 99999);
    EXPECT_EQ(root.parent(), &UIRoot::inst());
    EXPECT_FLOAT_EQ(root.width(), UIRoot::inst().width());
    EXPECT_FLOAT_EQ(root.height(), UIRoot::inst().height());
    // The background came at once through the texture manager, which keeps it.
    auto& bg = root.asComponent().child("bg").asLoader();
    ASSERT_NE(bg.texture(), nullptr);
    EXPECT_EQ(bg.texture()->width(), 8);
    EXPECT_TRUE(mTextures->isCached("common_bg"));
    // Shared: the same screen every time.
    EXPECT_EQ(&BuildinLoading::Inst(), &screen);
}

// The picture is optional: without it the loader stays empty and the screen still shows, whereas a
// missing UI package or widget throws.
TEST_F(BuildinWithoutBackgroundTest, MissingBackgroundLeavesTheScreenWithoutPicture) {
    auto& root = BuildinLoading::Inst().root();
    EXPECT_TRUE(root.displayed());
    EXPECT_EQ(root.asComponent().child("bg").asLoader().texture(), nullptr);
    EXPECT_FALSE(mTextures->isCached("common_bg"));
}

TEST_F(BuildinScreensTest, ProgressSetsTheMaximumThenTheValueAndKeepsTheTitleWhenEmpty) {
    auto& screen = BuildinLoading::Inst();
    // The arguments are the value, the maximum and the title.
    screen.SetValue(1, 4, "Downloading");
    EXPECT_EQ(title().text(), "Downloading");
    EXPECT_DOUBLE_EQ(bar().max(), 4);
    EXPECT_DOUBLE_EQ(bar().value(), 1);
    // The value 5 is above the old maximum of 4. If it were set first, a bar that limits its value
    // would hold 4, and 4 of 10 is 0.4 instead of the expected 0.5. The empty title leaves the
    // previous text in place.
    screen.SetValue(5, 10, "");
    EXPECT_EQ(title().text(), "Downloading");
    EXPECT_DOUBLE_EQ(bar().percent(), 0.5);
    screen.SetValue(10, 10, "Unpacking");
    EXPECT_EQ(title().text(), "Unpacking");
    EXPECT_DOUBLE_EQ(bar().percent(), 1.0);
}

TEST_F(BuildinScreensTest, VisibilityFollowsSetVisable) {
    auto& screen = BuildinLoading::Inst();
    screen.SetVisable(false);
    EXPECT_FALSE(screen.root().displayed());
    screen.SetVisable(true);
    EXPECT_TRUE(screen.root().displayed());
}

TEST_F(BuildinScreensTest, EachConstructionBuildsAnotherScreen) {
    // The shared screen is made before the children are counted, so the count below rises only
    // through the second one.
    auto& shared = BuildinLoading::Inst();
    const auto before = UIRoot::inst().numChildren();
    BuildinLoading another;
    EXPECT_EQ(UIRoot::inst().numChildren(), before + 1);
    EXPECT_NE(&another.root(), &shared.root());
    EXPECT_EQ(&BuildinLoading::Inst(), &shared);
}

TEST_F(BuildinScreensTest, ScreensNeedTheUIManagers) {
    // The manager must be gone before either screen is first used, since a screen that was already
    // built would simply be returned.
    mEngine->destroyImmediate(mUI->gameObject());
    // A missing manager is a logic_error, while broken or absent content gives a runtime_error in
    // the tests further down.
    EXPECT_THROW(BuildinLoading::Inst(), std::logic_error);
    EXPECT_THROW(BuildinMsgbox::Inst(), std::logic_error);
    // Nothing half-made is kept: once the manager exists the next use builds the screen.
    makeManagers();
    EXPECT_TRUE(BuildinLoading::Inst().root().displayed());
    EXPECT_TRUE(BuildinMsgbox::Inst().root().displayed());
}

// ---- message box

TEST_F(BuildinScreensTest, MessageBoxIsDrawnAboveTheLoadingScreen) {
    BuildinLoading::Inst();
    auto& box = BuildinMsgbox::Inst();
    EXPECT_EQ(box.root().sortingOrder(), 100000);
    EXPECT_TRUE(box.root().displayed());
    // An action without a function still selects the one-button form, which is what makes
    // "btn_mid" visible and open to a tap.
    box.SetValue("Network Not Reachable", BuildinMsgbox::Action{});
    // A tap on the box's button reaches it, not the loading screen below.
    auto* hit = UIRoot::inst().hitTest(centreOf(button("btn_mid")));
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit, &button("btn_mid"));
    // The higher sorting order, 100000 against 99999, puts the box last among the root's children.
    const auto& children = UIRoot::inst().children();
    EXPECT_EQ(children.back().get(), &box.root());
}

TEST_F(BuildinScreensTest, TwoButtonFormHasDefaultTitlesAndHidesTheMiddle) {
    // Passing two actions selects the left and right buttons; titles that are left out fall back
    // to the defaults.
    BuildinMsgbox::Inst().SetValue("Update?", BuildinMsgbox::Action{}, BuildinMsgbox::Action{});
    EXPECT_TRUE(boxShown());
    EXPECT_EQ(msg().text(), "Update?");
    EXPECT_TRUE(button("btn_l").displayed());
    EXPECT_TRUE(button("btn_r").displayed());
    EXPECT_FALSE(button("btn_mid").displayed());
    EXPECT_EQ(button("btn_l").title(), "Sure");
    EXPECT_EQ(button("btn_r").title(), "Cacnel");
    BuildinMsgbox::Inst().SetValue("Exception:boom", BuildinMsgbox::Action{}, BuildinMsgbox::Action{}, "Retry", "Quit");
    EXPECT_EQ(button("btn_l").title(), "Retry");
    EXPECT_EQ(button("btn_r").title(), "Quit");
}

TEST_F(BuildinScreensTest, FormsSwitchWhichButtonsShow) {
    auto& box = BuildinMsgbox::Inst();
    box.SetValue("two", BuildinMsgbox::Action{}, BuildinMsgbox::Action{});
    // The same shared box is reused, so each form has to hide the other form's buttons as well as
    // show its own.
    box.SetValue("one", BuildinMsgbox::Action{});
    EXPECT_FALSE(button("btn_l").displayed());
    EXPECT_FALSE(button("btn_r").displayed());
    EXPECT_TRUE(button("btn_mid").displayed());
    EXPECT_EQ(button("btn_mid").title(), "Sure");
    EXPECT_EQ(msg().text(), "one");
    // A hidden button cannot be tapped.
    EXPECT_FALSE(tap(button("btn_l")));
    box.SetValue("two again", BuildinMsgbox::Action{}, BuildinMsgbox::Action{});
    EXPECT_TRUE(button("btn_l").displayed());
    EXPECT_TRUE(button("btn_r").displayed());
    EXPECT_FALSE(button("btn_mid").displayed());
    EXPECT_FALSE(tap(button("btn_mid")));
}

TEST_F(BuildinScreensTest, ClickHidesTheBoxBeforeItsActionRuns) {
    auto& box = BuildinMsgbox::Inst();
    // Each action records whether the box was still visible when it ran, so a late hide would show
    // up in the text.
    std::vector<std::string> ran;
    box.SetValue(
        "Choose", [&] { ran.push_back(boxShown() ? "left while shown" : "left"); },
        [&] { ran.push_back(boxShown() ? "right while shown" : "right"); });
    ASSERT_TRUE(tap(button("btn_r")));
    EXPECT_EQ(ran, std::vector<std::string>{"right"});
    EXPECT_FALSE(boxShown());
    // Showing the box again does not touch its actions, so the left one set above is still in
    // place.
    box.SetVisable(true);
    ASSERT_TRUE(tap(button("btn_l")));
    EXPECT_EQ(ran, (std::vector<std::string>{"right", "left"}));
    // The actions stay until the next SetValue of the same buttons.
    box.SetVisable(true);
    ASSERT_TRUE(tap(button("btn_l")));
    EXPECT_EQ(ran.size(), 3u);
}

TEST_F(BuildinScreensTest, AbsentActionOnlyHides) {
    auto& box = BuildinMsgbox::Inst();
    box.SetValue("Note", BuildinMsgbox::Action{});
    ASSERT_TRUE(tap(button("btn_mid")));
    EXPECT_FALSE(boxShown());
    box.SetValue("Both absent", BuildinMsgbox::Action{}, BuildinMsgbox::Action{});
    ASSERT_TRUE(tap(button("btn_l")));
    EXPECT_FALSE(boxShown());
}

TEST_F(BuildinScreensTest, OnlyTheLatestActionsRun) {
    auto& box = BuildinMsgbox::Inst();
    int first = 0, second = 0;
    box.SetValue("a", [&] { ++first; }, "A");
    box.SetValue("b", [&] { ++second; }, "B");
    // clickCount is the number of registered handlers, not of taps: it is 1 before anything is
    // tapped. A second SetValue that added a handler instead of replacing it would give 2 and run
    // both actions.
    EXPECT_EQ(button("btn_mid").clickCount(), 1u);
    EXPECT_EQ(button("btn_mid").title(), "B");
    ASSERT_TRUE(tap(button("btn_mid")));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    int l1 = 0, l2 = 0;
    // The left button of the two-button form follows the same rule of replacing its action.
    box.SetValue("c", [&] { ++l1; }, BuildinMsgbox::Action{});
    box.SetValue("d", [&] { ++l2; }, BuildinMsgbox::Action{});
    EXPECT_EQ(button("btn_l").clickCount(), 1u);
    ASSERT_TRUE(tap(button("btn_l")));
    EXPECT_EQ(l1, 0);
    EXPECT_EQ(l2, 1);
}

TEST_F(BuildinScreensTest, ActionThatShowsAnotherMessageLeavesTheBoxShown) {
    auto& box = BuildinMsgbox::Inst();
    int quits = 0;
    // "Retry" leads to another message, the way a failed start-up asks again.
    box.SetValue(
        "Exception:first", [&] { box.SetValue("Exception:second", [&] { ++quits; }); }, [&] { ++quits; }, "Retry",
        "Quit");
    // The tap hides the box first and then runs the action, which shows it again with the second
    // message. Hiding after the action would make that message vanish at once.
    ASSERT_TRUE(tap(button("btn_l")));
    EXPECT_TRUE(boxShown());
    EXPECT_EQ(msg().text(), "Exception:second");
    EXPECT_TRUE(button("btn_mid").displayed());
    ASSERT_TRUE(tap(button("btn_mid")));
    // The count is 1 from the second message's button alone; the first message's "Quit" never ran.
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(boxShown());
}

TEST_F(BuildinScreensTest, ActionErrorReachesWhoeverClicked) {
    auto& box = BuildinMsgbox::Inst();
    box.SetValue("bad", [] { throw std::runtime_error("action failed"); });
    // The exception travels out through the tap to the caller, and as the box was hidden before
    // the action ran, it stays hidden.
    EXPECT_THROW(tap(button("btn_mid")), std::runtime_error);
    EXPECT_FALSE(boxShown());
}

// ---- broken packages

class BrokenBuildinTest : public content_test::PackedContentTest {};

TEST_F(BrokenBuildinTest, MissingPackageFailsAtFirstUse) {
    // Only the background picture is packed. The managers exist, so the failure comes from the
    // absent UI package and not from the set-up.
    pack("textures/common_bg.assetpak", {{"assets/textures/common_bg.png", png(2, 2)}});
    finishContent();
    makeManagers();
    EXPECT_THROW(BuildinLoading::Inst(), std::runtime_error);
    EXPECT_THROW(BuildinMsgbox::Inst(), std::runtime_error);
}

TEST_F(BrokenBuildinTest, MissingChildFailsAtFirstUse) {
    // A package whose screens lack "prg" and "btn_mid".
    pack("ui/buildin.assetpak", {{"assets/ui/buildin.json", bytesOf(R"({"items": [
      {"name": "hot_update", "type": "component", "children": [
        {"type": "loader", "name": "bg"}, {"type": "text", "name": "title"}]},
      {"name": "msgbox", "type": "component", "children": [
        {"type": "component", "name": "tip", "children": [
          {"type": "text", "name": "msg"}, {"type": "button", "name": "btn_l"}, {"type": "button", "name": "btn_r"}]}]}]})")}});
    finishContent();
    makeManagers();
    // The lookup of the missing child fails while the screen is being built, not later when the
    // bar or button would first be used.
    EXPECT_THROW(BuildinLoading::Inst(), std::runtime_error);
    EXPECT_THROW(BuildinMsgbox::Inst(), std::runtime_error);
}

TEST_F(BrokenBuildinTest, ChildOfAnotherKindFailsAtFirstUse) {
    // "btn_r" is present but is a text, so finding it by name works and treating it as a button is
    // what fails.
    pack("ui/buildin.assetpak", {{"assets/ui/buildin.json", bytesOf(R"({"items": [
      {"name": "msgbox", "type": "component", "children": [
        {"type": "component", "name": "tip", "children": [
          {"type": "text", "name": "msg"}, {"type": "button", "name": "btn_l"}, {"type": "text", "name": "btn_r"},
          {"type": "button", "name": "btn_mid"}]}]}]})")}});
    finishContent();
    makeManagers();
    EXPECT_THROW(BuildinMsgbox::Inst(), std::runtime_error);
}

}  // namespace
