// The host's settings: one JSON file, every value with a default.
//
// File shape (every member optional; unknown members are kept but ignored):
//   {
//     "packageRoot": "package",          read-only package storage (relative paths are
//     "persistentRoot": "persistent",    resolved against the settings file's folder)
//     "caFile": "",                      HTTPS CA bundle; empty = the system's default
//     "reachability": "lan",             "none" | "carrier" | "lan"
//     "screen": {"width": 750, "height": 1334, "fullScreen": true},
//     "android": {"storageState": "mounted", "storageFolder": "external",
//                 "packageName": "com.gamehost.client", "versionCode": 1},
//     "inspectorPort": 9338,             0 turns the script inspector off
//     "inspector": true,                 false turns the script inspector off entirely
//     "memoryMB": 4096,                  reported device memory size
//     "mobilePlatform": false,           whether the game runs as on a phone (the engine's
//                                        mobile-platform flag; a desktop build headless)
//     "chainRpcTimeoutMs": 15000,        time-out of one Ethereum JSON-RPC request (> 0)
//     "gameSdk": {"initSucceeds": true, "deviceId": "", "installId": "...", "ssId": "...",
//                 "userUniqueId": "...", "errorCode": -1, "errorMessage": "...",
//                 "ageLimitTips": "..."},   the publisher SDK (engine/gamesdk)
//     "keys": {"<name>": "<text>", ...}, keys, salts and digests (see declareKey)
//     "limits": {...}                    bounds on outside input (engine/Limits.h)
//   }
// Every key, salt or digest that code would otherwise carry built in is declared once with
// declareKey(name, default) (any layer may declare its own, before or after loading); the
// file's "keys" object overrides the default. key() of an undeclared name throws, so a
// misspelt name cannot silently read an empty secret. Secret values are never logged.
// Loading throws std::runtime_error naming the file and member for malformed JSON or a
// member of the wrong type (an integer member must be an integral number in range); a
// missing file gives the defaults.
#pragma once

#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/Limits.h"

namespace engine {

enum class NetworkReachability { NotReachable, ViaCarrier, ViaLocalArea };

struct AndroidState {
    std::string storageState = "mounted";
    std::string storageFolder = "external";  // relative to the settings folder when relative
    std::string packageName = "com.gamehost.client";
    int versionCode = 1;
};

// How the headless publisher SDK answers (engine/gamesdk/GameSdk.h). An empty deviceId
// reports the engine's device unique identifier.
struct GameSdkState {
    bool initSucceeds = true;
    std::string deviceId;
    std::string installId = "headless-install";
    std::string ssId = "headless-ss";
    std::string userUniqueId = "headless-user";
    int errorCode = -1;
    std::string errorMessage = "the SDK is switched off";
    std::string ageLimitTips = "This game is suitable for players aged 12 and above.";
};

class Settings {
public:
    Settings();

    // Reads the file; a missing file yields the defaults with folders resolved against
    // the file's own folder.
    static Settings load(const std::string& path);
    static Settings fromJson(const nlohmann::json& j, const std::string& baseFolder);
    // Writes every value (declared keys with their current values) as JSON.
    nlohmann::ordered_json toJson() const;
    void save(const std::string& path) const;

    std::string packageRoot;
    std::string persistentRoot;
    std::string caFile;
    NetworkReachability reachability = NetworkReachability::ViaLocalArea;
    int screenWidth = 750;
    int screenHeight = 1334;
    bool fullScreen = true;
    AndroidState android;
    int inspectorPort = 9338;
    int memoryMB = 4096;
    bool mobilePlatform = false;
    int chainRpcTimeoutMs = 15000;
    GameSdkState gameSdk;
    bool inspector = true;
    Limits limits;

    // Declares a built-in key, salt or digest with its default. Declaring the same name
    // again with another default throws std::logic_error. Thread-safe.
    static void declareKey(const std::string& name, const std::string& defaultValue);
    // The file's value or else the declared default. Throws std::out_of_range for an
    // undeclared name.
    std::string key(const std::string& name) const;
    void setKey(const std::string& name, std::string value) { mKeys[name] = std::move(value); }

private:
    std::map<std::string, std::string> mKeys;  // values read from a file or set
};

const char* reachabilityName(NetworkReachability r);

}  // namespace engine
