/*
 * Puts a component of the shared package on screen and later tells whether its UI root is still
 * the running one. showComponent hands that root back through stage, which the caller keeps for
 * stillOn.
 */
#include "launcher/buildin/BuildinPackage.h"

#include <stdexcept>

#include "engine/Engine.h"
#include "engine/ui/UIPackage.h"
#include "engine/ui/UIRoot.h"
#include "launcher/ui/UIAssetManager.h"

namespace Client::buildin {

std::shared_ptr<engine::ui::UIObject> showComponent(const std::string& name, int sortingOrder,
                                                    engine::Ref<engine::ui::UIRoot>& stage) {
    auto* manager = UIAssetManager::Instance();
    if (manager == nullptr) throw std::logic_error("the built-in screens need the UI asset manager");
    // The package must be loaded before createObject can find the component in it.
    manager->loadPackage(kPackage);
    auto object = engine::ui::UIPackage::createObject(kPackage, name);
    auto& root = engine::ui::UIRoot::inst();
    object->makeFullScreen();
    object->setSortingOrder(sortingOrder);
    object->setVisible(true);
    root.addChild(object);
    stage = engine::Ref<engine::ui::UIRoot>(&root);
    return object;
}

bool stillOn(const engine::Ref<engine::ui::UIRoot>& stage) {
    // This test comes first so that UIRoot::inst() is not asked without an engine.
    if (engine::Engine::tryCurrent() == nullptr) return false;
    return stage.get() == &engine::ui::UIRoot::inst();
}

}  // namespace Client::buildin
