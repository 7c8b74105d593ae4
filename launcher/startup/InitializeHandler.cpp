/*
 * Sets the sort mode and its axis together, since the axis is what the CustomAxis mode sorts by.
 */
#include "launcher/startup/InitializeHandler.h"

#include "engine/Engine.h"
#include "engine/RenderSettings.h"
#include "engine/Services.h"

namespace Client {

void InitializeHandler::OnLoad() {
    auto& render = engine::Engine::current().services().render();
    render.setTransparencySortMode(engine::TransparencySortMode::CustomAxis);
    render.setTransparencySortAxis(engine::Vector3{0, 1, 0});
}

}  // namespace Client
