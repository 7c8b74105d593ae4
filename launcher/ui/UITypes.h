// Registers the script-bound types of the UI layer with the bound-type registry: the texture
// and UI asset managers (group `Client`, "Client.TextureManager", "Client.UIAssetManager").
// The UI toolkit's own types (engine.ui.*) are the registry's group 2, bound in core
// (core/script/bindings/UiTypes.h).
//
// Delegates need their callback shapes registered with the environment: getTextrue takes an
// action of one engine texture (std::shared_ptr<engine::Texture2D>). Call once at start-up, before the first script environment is made;
// repeated calls do nothing. Main thread only.
#pragma once

namespace Client {
void RegisterUITypes();
}
