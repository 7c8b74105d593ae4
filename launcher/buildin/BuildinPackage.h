// What the two built-in screens share: the UI package "buildin" and how one of its
// components is put on screen. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "engine/Object.h"

namespace engine::ui {
class UIObject;
class UIRoot;
}  // namespace engine::ui

namespace Client::buildin {

inline constexpr const char* kPackage = "buildin";

// Loads the package through UIAssetManager (std::logic_error when it does not exist yet),
// builds its component `name`, makes it fill the screen at `sortingOrder`, visible, and adds
// it to the UI root, which `stage` then names.
std::shared_ptr<engine::ui::UIObject> showComponent(const std::string& name, int sortingOrder,
                                                    engine::Ref<engine::ui::UIRoot>& stage);
// Whether the UI toolkit still runs on the root a screen was built on.
bool stillOn(const engine::Ref<engine::ui::UIRoot>& stage);

}  // namespace Client::buildin
