#include "engine/ui/UIToolkit.h"

#include <stdexcept>

#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/ui/UIPackage.h"
#include "engine/ui/UIRoot.h"

namespace engine::ui {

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
    mRoot = std::make_shared<UIRoot>();
    mRoot->setName("UIRoot");
    if (engine) mRoot->mObject = engine->createObject("UIRoot", &engine->persistentScene());
}

void UIToolkit::reset() {
    for (auto& p : packages) p->unloadAssets();
    packages.clear();
    fonts.clear();
    strings.clear();
    if (mRoot) mRoot->removeChildren();
}

UIRoot& UIToolkit::root() {
    if (!mEngine || !mRoot) throw std::logic_error("the UI root needs a running engine");
    return *mRoot;
}

}  // namespace engine::ui
