/*
 * Loads the launcher's first values from its stored template fields and registers the component
 * type, so that templates can create it by name.
 */
#include "launcher/GameLaunch.h"

#include "core/world/GameInstance.h"
#include "engine/FieldReader.h"

#include <stdexcept>
#include <string>

namespace Client {

GameLaunch* GameLaunch::Inst = nullptr;

// Members are applied one after another without rollback, so an exception at ChannelId leaves the
// earlier ones, such as CodeVersion, already changed.
void GameLaunch::readFields(const nlohmann::json& f, engine::TemplateReader&) {
    if (!f.is_object()) throw std::runtime_error("GameLaunch fields must be an object");
    engine::fields::read(f, "UsingAAB", UsingAAB);
    engine::fields::read(f, "NoUpdate", NoUpdate);
    engine::fields::read(f, "CodeVersion", CodeVersion);
    engine::fields::read(f, "AutoRetryInit", AutoRetryInit);
    engine::fields::read(f, "Inited", Inited);
    engine::fields::read(f, "sceneLock", sceneLock);
    engine::fields::read(f, "debugPhyDepth", debugPhyDepth);
    if (f.contains("ChannelId")) {
        const auto& c = f["ChannelId"];
        if (c.is_number_integer())
            ChannelId = static_cast<GameChannel>(c.get<int32_t>());
        else if (c.is_string()) {
            try {
                ChannelId = ParseGameChannel(c.get<std::string>());
            } catch (const std::invalid_argument& e) {
                // Turned into runtime_error so that an unknown channel name fails with the same
                // type as other bad members.
                throw std::runtime_error(std::string("field \"ChannelId\": ") + e.what());
            }
        }
        else
            engine::fields::fail("ChannelId", "a channel number or name");
    }
    // ConnHost is optional, so it is read through a plain string and assigned only when the member
    // exists; otherwise it keeps its previous state.
    if (f.contains("ConnHost")) {
        std::string host;
        engine::fields::read(f, "ConnHost", host);
        ConnHost = host;
    }
}

void registerLauncherComponents() {
    if (!engine::ComponentRegistry::has("GameLaunch")) engine::ComponentRegistry::add<GameLaunch>("GameLaunch");
}

}  // namespace Client
