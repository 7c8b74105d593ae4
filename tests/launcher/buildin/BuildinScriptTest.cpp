// Scripts reach the built-in screens under their own names and hand them button actions.
#include <algorithm>
#include <string>
#include <vector>

#include "core/script/JSManager.h"
#include "engine/Log.h"
#include "engine/ui/UIRoot.h"
#include "engine/ui/UIWidgets.h"
#include "launcher/buildin/BuildinLoading.h"
#include "launcher/buildin/BuildinMsgbox.h"
#include "launcher/buildin/BuildinTypes.h"
#include "launcher/buildin/GameInit.h"
#include "tests/launcher/content/PackedContent.h"

using Client::BuildinLoading;
using Client::BuildinMsgbox;
using namespace engine::ui;

namespace {

// Packing has to come before finishContent, which closes the content with its manifest, and the
// managers are made last because they serve what was packed. Each test then creates its own
// JSManager, so script globals do not pass from one test to the next.
class BuildinScriptTest : public content_test::PackedContentTest {
protected:
    void SetUp() override {
        PackedContentTest::SetUp();
        Client::RegisterBuildinTypes();
        packBuildin();
        finishContent();
        makeManagers();
    }
    static UIButton& button(const char* name) {
        return BuildinMsgbox::Inst().root().asComponent().child("tip").asComponent().child(name).asButton();
    }
    // The tap goes through the UI root at the button's centre, as a user's would, so the result is
    // true only if a displayed button took it. The box has to be visible first.
    static bool tap(const char* name) { return UIRoot::inst().clickAt(centreOf(button(name))); }
    // Runs a function body in the script environment; its returned array is the result.
    static script::ObjectArray run(GCore::JSManager& js, const std::string& body) {
        // The text is a function expression without a call, so running it is left to DoString.
        // Variables declared in the body end with it; what a later run needs must sit on
        // globalThis.
        return js.DoString("(function () {" + body + "})");
    }
};

TEST_F(BuildinScriptTest, ScriptsDriveTheLoadingScreen) {
    GCore::JSManager js(nullptr, GCore::JSManager::Options{0});
    run(js, R"(Client.BuildinLoading.Inst.SetValue(5, 10, "from a script");)");
    auto& root = BuildinLoading::Inst().root().asComponent();
    EXPECT_EQ(root.child("title").asText().text(), "from a script");
    // 5 of 10 is shown as the fraction 0.5, not as 50.
    EXPECT_DOUBLE_EQ(root.child("prg").asProgress().percent(), 0.5);
    run(js, R"(Client.BuildinLoading.Inst.SetVisable(false);)");
    EXPECT_FALSE(root.displayed());
}

TEST_F(BuildinScriptTest, ScriptActionsRunOnTheirButtons) {
    GCore::JSManager js(nullptr, GCore::JSManager::Options{0});
    // The explicit null still counts as a second action, so this is the two-button form with
    // default titles.
    run(js, R"(
        globalThis.ran = [];
        Client.BuildinMsgbox.Inst.SetValue("two", () => ran.push("left"), null);
    )");
    EXPECT_EQ(button("btn_l").title(), "Sure");
    EXPECT_EQ(button("btn_r").title(), "Cacnel");
    ASSERT_TRUE(tap("btn_l"));
    // An absent action only hides.
    Client::BuildinMsgbox::Inst().SetVisable(true);
    // The tap is taken although the action was null; nothing is added to ran.
    ASSERT_TRUE(tap("btn_r"));
    run(js, R"(
        Client.BuildinMsgbox.Inst.SetValue("titled", () => ran.push("retry"), () => ran.push("quit"), "Retry", "Quit");
    )");
    EXPECT_EQ(button("btn_l").title(), "Retry");
    EXPECT_EQ(button("btn_r").title(), "Quit");
    ASSERT_TRUE(tap("btn_r"));
    // With a single action and nothing after it, the box switches to its middle button and hides
    // the left one.
    run(js, R"(Client.BuildinMsgbox.Inst.SetValue("one", () => ran.push("ok"));)");
    EXPECT_EQ(button("btn_mid").title(), "Sure");
    EXPECT_FALSE(button("btn_l").displayed());
    ASSERT_TRUE(tap("btn_mid"));
    // A string in third place is read as the title of the middle button, not as a second action.
    run(js, R"(Client.BuildinMsgbox.Inst.SetValue("one titled", undefined, "Fine");)");
    EXPECT_EQ(button("btn_mid").title(), "Fine");
    ASSERT_TRUE(tap("btn_mid"));
    // Five taps leave three entries, because the null and the undefined action add none.
    auto r = run(js, R"(return [ran.join(",")];)");
    EXPECT_EQ(r.at(0).As<std::string>(), "left,quit,ok");
    EXPECT_FALSE(BuildinMsgbox::Inst().root().displayed());
}

TEST_F(BuildinScriptTest, ScriptsRecordExceptionsAndFindNoSceneConfig) {
    std::vector<std::string> lines;
    const auto hook =
        engine::Log::addHook([&](const std::string& c, const std::string&, engine::LogType) { lines.push_back(c); });
    GCore::JSManager js(nullptr, GCore::JSManager::Options{0});
    auto r = run(js, R"(
        Client.AnalysicTool.RecException("boom");
        return [Client.SceneConfig.Instance === null];
    )");
    // The hook writes into the local vector by reference, so it must be gone before the vector is.
    engine::Log::removeHook(hook);
    EXPECT_TRUE(r.at(0).As<bool>());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "TODO record exception hereboom"), lines.end());
}

}  // namespace
