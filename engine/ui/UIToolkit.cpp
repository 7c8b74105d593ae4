/*
 * Keeps the single toolkit state tied to the running engine and turns mouse input into button
 * clicks. Each call to current() compares engines and rebinds when needed, which empties the
 * tables and makes a new root. RootInput sits on the root's scene object and reaches the root
 * through UIRoot::inst().
 */
#include "engine/ui/UIToolkit.h"

#include <stdexcept>

#include "engine/Engine.h"
#include "engine/Component.h"
#include "engine/GameObject.h"
#include "engine/Input.h"
#include "engine/ui/UIPackage.h"
#include "engine/ui/UIRoot.h"
#include "engine/ui/UIWidgets.h"

namespace engine::ui {

namespace {

// Turns the engine's left-button taps into button clicks (see UIRoot.h).
class RootInput final : public ComponentOf<RootInput> {
protected:
    void update() override {
        Input& input = Input::current();
        if (!input.mouseButtonDown(0) && !input.mouseButtonUp(0)) return;
        UIRoot& root = UIRoot::inst();
        UIButton* under = root.buttonAt(root.screenToUI(input.mousePosition()));
        // Runs before the release check, so a press and release within one frame still click.
        if (input.mouseButtonDown(0)) mPressed = under ? Ref<Object>(under) : Ref<Object>();
        if (!input.mouseButtonUp(0)) return;
        const bool same = under && mPressed.get() == under;
        // Forgotten before the handlers run, so an exception from one leaves no stale press.
        mPressed = Ref<Object>();
        if (same) under->fireClick();
    }

private:
    Ref<Object> mPressed;
};

}  // namespace

UIToolkit& UIToolkit::current() {
    static UIToolkit toolkit;
    Engine* engine = Engine::tryCurrent();
    // A new engine, or the root's scene object gone with the old one: start afresh.
    if (engine != toolkit.mEngine || (engine && toolkit.mRoot && !toolkit.mRoot->mObject)) toolkit.bind(engine);
    return toolkit;
}

void UIToolkit::bind(Engine* engine) {
    reset();
    mEngine = engine;
    mRoot = std::shared_ptr<UIRoot>(new UIRoot);
    mRoot->setName("UIRoot");
    if (engine) {
        mRoot->mObject = engine->createObject("UIRoot", &engine->persistentScene());
        mRoot->mObject->addComponent<RootInput>();
    }
}

void UIToolkit::reset() {
    // Assets are unloaded while their packages still exist; clear() then destroys the packages.
    for (auto& p : packages) p->unloadAssets();
    packages.clear();
    fonts.clear();
    strings.clear();
    if (mRoot) mRoot->removeChildren();
}

UIRoot& UIToolkit::root() {
    // The engine is tested too because bind(nullptr) still creates a root, one without a scene
    // object.
    if (!mEngine || !mRoot) throw std::logic_error("the UI root needs a running engine");
    return *mRoot;
}

}  // namespace engine::ui
