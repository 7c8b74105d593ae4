// BuildinMsgbox: the host's own message box with two buttons or one, drawn above the
// loading screen.
//
// It is the component "msgbox" of the UI package "buildin", filling the screen at sorting
// order 100000; its child "tip" holds the text "msg" and the buttons "btn_l", "btn_r" and
// "btn_mid". The two-button SetValue shows "btn_l" and "btn_r" (titles leftt and rightt) and
// hides "btn_mid"; the one-button form shows only "btn_mid" (title midlb). Each SetValue
// shows the box and replaces every click handler of the buttons it uses with one that
// hides the box and then runs the action given (absent: it only hides), so an action that
// shows the box again leaves it shown. The box is visible from the moment it is built.
//
// Inst() is made on first use and kept for as long as the UI toolkit it was built on runs,
// as BuildinLoading::Inst() is; building fails the same way (BuildinLoading.h).
// An exception from a button's action reaches whoever delivered the click.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/Object.h"

namespace engine::ui {
class UIObject;
class UIRoot;
}  // namespace engine::ui

namespace Client {

class BuildinMsgbox {
public:
    static constexpr int kSortingOrder = 100000;
    using Action = std::function<void()>;

    static BuildinMsgbox& Inst();

    BuildinMsgbox();
    BuildinMsgbox(const BuildinMsgbox&) = delete;
    BuildinMsgbox& operator=(const BuildinMsgbox&) = delete;

    void SetVisable(bool visable);
    // Two buttons: left and right, each may be absent.
    void SetValue(const std::string& tip, Action left, Action right, const std::string& leftt = "Sure",
                  const std::string& rightt = "Cacnel");
    // One button in the middle; mid may be absent.
    void SetValue(const std::string& tip, Action mid, const std::string& midlb = "Sure");

    // The box's UI object ("msgbox"), for tests and diagnostics.
    engine::ui::UIObject& root() const { return *mRoot; }

private:
    static std::unique_ptr<BuildinMsgbox> sInst;
    std::shared_ptr<engine::ui::UIObject> mRoot;
    engine::Ref<engine::ui::UIRoot> mStage;
};

}  // namespace Client
