// EnvInit: the small component on the launcher's object that holds the deployment this
// package talks to, the constants scripts read, and the mouse cursor images.
//
// - Symbols: texts for scripts ("CLIENT", "THREAD_SAFE" unless the scene stores others).
// - server: the deployment; first value from the start scene, replaced by the launch
//   record's `host`.
// - RawServConfig: a slot for scripts; the host never sets or reads it.
// - Inst: the EnvInit most recently enabled (cleared when that one is destroyed).
// - When enabled it sets the cursor to CursorNormal (hot spot (0, 0), automatic mode);
//   Update (public, run every frame) switches to CursorPress when the left button went
//   down this frame, else back to CursorNormal when it went up. The immediate-mode pass
//   draws "server:" + the deployment's name at the top-left.
//
// Constants: cReEncrypt is the server configuration's key text (setting "serverConfigKey");
// cSps1..3 are the expected configuration digest (setting "serverConfigDigest") in pieces
// of 10, 10 and 12 characters, empty while that setting is not a 32-digit lowercase digest;
// cDelta is the seconds from 0001-01-01 to 2022-07-19 18:49:18. The settings are those of
// the running engine, or the defaults when none runs.
//
// Start-up wiring (the launcher's Init calls these, in this order):
//   LaunchRecordPath()    package storage + "/batc"
//   loadLaunchRecord(l)   fetches it (3 s stall, 5 attempts); a fetch error is ignored; a
//                         good record sets l.CodeVersion, l.ChannelId and server; a failed
//                         signature logs "key not pair" and changes nothing; a malformed
//                         record or an unknown channel/deployment name raises.
//   ServerConfigPath()    package storage + "/server_conf.conf"
//   loadServerConfig(l)   fetches it; a fetch error raises "Error: " + its text; then
//                         applyServerConfig.
//   applyServerConfig     checks, decrypts and reads the configuration (ServerConfig.h) for
//                         this deployment; sets l.RawServerConfig, l.ServerConfig,
//                         l.ConnHost, BundleLoader::sAssetURL, the
//                         script-module key (pwd_ast) and the config database password
//                         (pwd_data_db, for the update) and returns the whole result.
// The decrypted configuration holds passwords and keys: nothing here logs it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/Component.h"
#include "engine/Routine.h"
#include "launcher/delivery/ServerConfig.h"
#include "launcher/delivery/ServerGroup.h"

namespace engine {
class Texture2D;
}

namespace script {
template <class T>
class Class;
}

namespace Client {

class GameLaunch;

class EnvInit : public engine::ComponentOf<EnvInit> {
public:
    static EnvInit* Inst;

    std::vector<std::string> Symbols{"CLIENT", "THREAD_SAFE"};
    ServerGroup server = ServerGroup::local;
    nlohmann::json RawServConfig;
    std::shared_ptr<engine::Texture2D> CursorPress;
    std::shared_ptr<engine::Texture2D> CursorNormal;

    static std::string cReEncrypt();
    static std::string cSps1();
    static std::string cSps2();
    static std::string cSps3();
    static constexpr int64_t cDelta = 63793853358;

    // The per-frame cursor switch; scripts may run it directly.
    void Update();

    static std::string LaunchRecordPath();
    static std::string ServerConfigPath();

    // Applies a fetched launch record; true when its signature held and it was applied.
    bool applyLaunchRecord(std::string_view text, GameLaunch& launch);
    engine::Routine loadLaunchRecord(GameLaunch& launch);

    ServerConfigResult applyServerConfig(std::span<const uint8_t> bytes, GameLaunch& launch);
    // Fetches and applies the server configuration; the result, when given, receives it.
    engine::Routine loadServerConfig(GameLaunch& launch, ServerConfigResult* result = nullptr);

    // Template fields: "server" (member name or number), "Symbols" (texts),
    // "CursorPress" / "CursorNormal" (texture asset references).
    void readFields(const nlohmann::json& fields, engine::TemplateReader& reader) override;

protected:
    // Registers the script types (RegisterEnvInitTypes): the launcher's object wakes before
    // any script environment of the start-up exists.
    void awake() override;
    void onEnable() override;
    void update() override { Update(); }
    void onGui() override;
    void onDestroy() override;

private:
    void setCursor(const std::shared_ptr<engine::Texture2D>& image);
};

// Registers EnvInit as "EnvInit" for templates; safe to repeat.
void registerEnvInitComponent();

// Script binding: Client.EnvInit (Inst, cReEncrypt, cSps1..3 and cDelta as read-only statics,
// Symbols, server, RawServConfig, CursorPress, CursorNormal, Update) and Client.ServerGroup. Call once at start-up, before the first
// script environment is made (repeated calls do nothing).
void BindServerGroup(script::Class<ServerGroup>& c);
void BindEnvInit(script::Class<EnvInit>& c);
void RegisterEnvInitTypes();

}  // namespace Client
