/*
 * Brings a fetched launch record and server configuration into the launcher, and switches the
 * cursor image as the left button goes down and up. The record has to be applied first, because it
 * may replace `server`, and the configuration is then read for whatever `server` holds at that
 * moment. Each load routine fetches one file and hands its content to the matching apply method.
 * Results land in the GameLaunch passed in and in state shared through BundleLoader and
 * ContentUpdate.
 */
#include "launcher/EnvInit.h"

#include <stdexcept>

#include "engine/Engine.h"
#include "engine/FieldReader.h"
#include "engine/Gui.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/Screen.h"
#include "engine/Settings.h"
#include "engine/Template.h"
#include "engine/Texture.h"
#include "launcher/BundleLoader.h"
#include "launcher/GameLaunch.h"
#include "launcher/delivery/ContentUpdate.h"
#include "launcher/delivery/LaunchRecord.h"
#include "launcher/delivery/SmallFetch.h"

namespace Client {

EnvInit* EnvInit::Inst = nullptr;

namespace {

std::string settingKey(const std::string& name) {
    if (auto* e = engine::Engine::tryCurrent()) return e->settings().key(name);
    return engine::Settings().key(name);
}

// The digest is split again on each call, so a piece follows the current setting. index must be 0,
// 1 or 2.
std::string digestPiece(std::size_t index) {
    try {
        return DigestPieces(settingKey("serverConfigDigest"))[index];
    } catch (const std::invalid_argument&) {
        return {};  // no digest configured: no file is accepted, and there are no pieces
    }
}

}  // namespace

std::string EnvInit::cReEncrypt() { return settingKey("serverConfigKey"); }
std::string EnvInit::cSps1() { return digestPiece(0); }
std::string EnvInit::cSps2() { return digestPiece(1); }
std::string EnvInit::cSps3() { return digestPiece(2); }

std::string EnvInit::LaunchRecordPath() {
    // The record lies at the root of package storage; only the name is lower-cased.
    return BundleLoader::DownloadStreamingBundlePathNoPlatform("batC");
}

// Call this only while an engine runs: unlike settingKey, it has no fallback for a missing one.
std::string EnvInit::ServerConfigPath() {
    return engine::Engine::current().packagePath() + "/server_conf.conf";
}

void EnvInit::awake() { RegisterEnvInitTypes(); }

void EnvInit::onEnable() {
    Inst = this;
    setCursor(CursorNormal);
}

// The test matters with two components: if A is enabled, then B, destroying A must leave Inst
// pointing at B.
void EnvInit::onDestroy() {
    if (Inst == this) Inst = nullptr;
}

// Both image fields start out null and stay so unless the template names an asset, so image can be
// null here and is passed on unchanged.
void EnvInit::setCursor(const std::shared_ptr<engine::Texture2D>& image) {
    engine::Screen::current().setCursor(image, engine::Vector2{0, 0}, engine::CursorMode::Auto);
}

void EnvInit::Update() {
    auto& input = engine::Input::current();
    if (input.mouseButtonDown(0))
        setCursor(CursorPress);
    else if (input.mouseButtonUp(0))
        setCursor(CursorNormal);
}

void EnvInit::onGui() { engine::Gui::current().label(engine::Rect{0, 0, 200, 30}, "server:" + ServerGroupName(server)); }

void EnvInit::readFields(const nlohmann::json& f, engine::TemplateReader& reader) {
    engine::fields::requireObject(f, "EnvInit");
    if (auto it = f.find("server"); it != f.end()) {
        try {
            if (it->is_number_integer())
                server = static_cast<ServerGroup>(it->get<int32_t>());
            else if (it->is_string())
                server = ParseServerGroup(it->get<std::string>());
            else
                engine::fields::fail("server", "a deployment name or number");
        } catch (const std::invalid_argument& e) {
            // Rethrown as runtime_error so that the message names the field as well as the bad
            // value.
            throw std::runtime_error(std::string("field \"server\": ") + e.what());
        }
    }
    if (auto it = f.find("Symbols"); it != f.end()) {
        if (!it->is_array()) engine::fields::fail("Symbols", "an array of texts");
        // Collected in a local first, so a list such as ["A", 5] throws at its second element and
        // leaves Symbols as it was. A good list replaces the defaults instead of adding to them.
        std::vector<std::string> symbols;
        for (const auto& s : *it) {
            if (!s.is_string()) engine::fields::fail("Symbols", "an array of texts");
            symbols.push_back(s.get<std::string>());
        }
        Symbols = std::move(symbols);
    }
    if (auto it = f.find("CursorPress"); it != f.end()) CursorPress = reader.assetAs<engine::Texture2D>(*it);
    if (auto it = f.find("CursorNormal"); it != f.end()) CursorNormal = reader.assetAs<engine::Texture2D>(*it);
}

bool EnvInit::applyLaunchRecord(std::string_view text, GameLaunch& launch) {
    auto values = CheckLaunchRecord(text, settingKey("launchRecordSalt"));
    if (!values) return false;
    // The three targets are passed to be overwritten, and the new server decides which deployment
    // applyServerConfig reads.
    ApplyLaunchRecord(*values, launch.CodeVersion, launch.ChannelId, server);
    return true;
}

// launch is held by reference while the routine is suspended, so it must outlive the routine. The
// result of applyLaunchRecord is dropped: after a failed signature the start-up goes on as if
// there were no record.
engine::Routine EnvInit::loadLaunchRecord(GameLaunch& launch) {
    FetchResult r;
    {
        auto step = FetchSmall(FileUrl(LaunchRecordPath()), r, this);
        co_await std::move(step);
    }
    // A package without a record keeps the scene's values.
    if (r.ok) applyLaunchRecord(r.text(), launch);
}

ServerConfigResult EnvInit::applyServerConfig(std::span<const uint8_t> bytes, GameLaunch& launch) {
    // Nothing is stored until this returns, so an exception from it leaves launch and the shared
    // keys untouched.
    ServerConfigResult result = ReadServerConfig(bytes, settingKey("serverConfigDigest"), cReEncrypt(), server);
    // Copied, not moved: the lambda below still searches result.raw, and the caller receives the
    // whole result.
    launch.RawServerConfig = result.raw;
    launch.ServerConfig = result.server;
    launch.ConnHost = result.connHost;
    BundleLoader::sAssetURL = result.assetURL;
    // An absent member gives nullopt, which also replaces a value left by an earlier start-up
    // attempt.
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto it = result.raw.find(key);
        if (it == result.raw.end()) return std::nullopt;
        return JsonText(*it, std::string("the top-level member \"") + key + "\"");
    };
    BundleLoader::sScriptKey = text("pwd_ast");
    ContentUpdate::Instance().DataDbPassword = text("pwd_data_db");
    return result;
}

engine::Routine EnvInit::loadServerConfig(GameLaunch& launch, ServerConfigResult* result) {
    FetchResult r;
    {
        auto step = FetchSmall(FileUrl(ServerConfigPath()), r, this);
        co_await std::move(step);
    }
    // The configuration is required, so a failed fetch ends the routine with an exception, whereas
    // a missing launch record is tolerated.
    if (!r.ok) throw std::runtime_error("Error: " + r.error);
    ServerConfigResult read = applyServerConfig(r.bytes, launch);
    // A non-null result must stay valid until the routine has finished, since it is written only
    // here.
    if (result) *result = std::move(read);
}

void registerEnvInitComponent() {
    if (!engine::ComponentRegistry::has("EnvInit")) engine::ComponentRegistry::add<EnvInit>("EnvInit");
}

}  // namespace Client
