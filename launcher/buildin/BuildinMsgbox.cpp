/*
 * Shows a message with one or two buttons and ties each button to an action that runs after the
 * box is hidden. Both SetValue forms work on the same three buttons, so each sets the visibility
 * of all of them and undoes what the other form left. The shared box is rebuilt when the UI root
 * it was built on is no longer the running one.
 */
#include "launcher/buildin/BuildinMsgbox.h"

#include "engine/ui/UIRoot.h"
#include "engine/ui/UIWidgets.h"
#include "launcher/buildin/BuildinPackage.h"

namespace Client {

namespace {

// A click hides the box first, so an action that shows it again leaves it shown.
engine::ui::UIButton::ClickHandler hideThen(const std::shared_ptr<engine::ui::UIObject>& box,
                                            BuildinMsgbox::Action action) {
    // The handler is stored in a button inside the box, so an owning pointer here would let the
    // box keep itself alive.
    engine::Ref<engine::ui::UIObject> ref(box);
    return [ref, action = std::move(action)] {
        if (auto* b = ref.get()) b->setVisible(false);
        // Calling an empty std::function throws, hence the test. The action runs even if the box
        // is already gone.
        if (action) action();
    };
}

}  // namespace

std::unique_ptr<BuildinMsgbox> BuildinMsgbox::sInst;

BuildinMsgbox& BuildinMsgbox::Inst() {
    if (!sInst || !buildin::stillOn(sInst->mStage)) {
        sInst.reset();
        sInst = std::make_unique<BuildinMsgbox>();
    }
    return *sInst;
}

BuildinMsgbox::BuildinMsgbox() {
    mRoot = buildin::showComponent("msgbox", kSortingOrder, mStage);
    // Looking up each child once makes a broken package fail at construction instead of at the
    // first message.
    auto& tip = mRoot->asComponent().child("tip").asComponent();
    tip.child("msg").asText();
    for (const char* b : {"btn_l", "btn_r", "btn_mid"}) tip.child(b).asButton();
}

void BuildinMsgbox::SetVisable(bool visable) { mRoot->setVisible(visable); }

void BuildinMsgbox::SetValue(const std::string& tip, Action left, Action right, const std::string& leftt,
                             const std::string& rightt) {
    auto& box = mRoot->asComponent().child("tip").asComponent();
    auto& l = box.child("btn_l").asButton();
    auto& r = box.child("btn_r").asButton();
    auto& mid = box.child("btn_mid").asButton();
    SetVisable(true);
    box.child("msg").asText().setText(tip);
    l.setVisible(true);
    r.setVisible(true);
    mid.setVisible(false);
    l.setTitle(leftt);
    r.setTitle(rightt);
    // Without the clear, the actions of earlier messages would run along with the new one.
    l.clearClick();
    l.addClick(hideThen(mRoot, std::move(left)));
    r.clearClick();
    r.addClick(hideThen(mRoot, std::move(right)));
}

void BuildinMsgbox::SetValue(const std::string& tip, Action mid, const std::string& midlb) {
    auto& box = mRoot->asComponent().child("tip").asComponent();
    auto& l = box.child("btn_l").asButton();
    auto& r = box.child("btn_r").asButton();
    auto& m = box.child("btn_mid").asButton();
    SetVisable(true);
    box.child("msg").asText().setText(tip);
    l.setVisible(false);
    r.setVisible(false);
    m.setVisible(true);
    m.clearClick();
    m.setTitle(midlb);
    m.addClick(hideThen(mRoot, std::move(mid)));
}

}  // namespace Client
