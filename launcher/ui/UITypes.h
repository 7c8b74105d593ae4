// Registers the script-bound types of the UI layer with the bound-type registry: the texture
// and UI asset managers (group `Client`, "Client.TextureManager", "Client.UIAssetManager")
// and the UI toolkit's objects (group `UiToolkit`, under their C++ names: "engine.ui.UIObject",
// "engine.ui.UIComponent", "engine.ui.UIText", "engine.ui.UIImage", "engine.ui.UILoader",
// "engine.ui.UIProgressBar", "engine.ui.UIButton", "engine.ui.UIRoot").
//
// Delegates need their callback shapes registered with the environment: getTextrue takes an
// action of one engine texture (std::shared_ptr<engine::Texture2D>), addClick an action
// without arguments. Call once at start-up, before the first script environment is made;
// repeated calls do nothing. Main thread only.
#pragma once

namespace Client {
void RegisterUITypes();
}
