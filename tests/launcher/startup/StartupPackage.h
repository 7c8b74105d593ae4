// A small content package written by the test: the launch record and the sealed server
// configuration (tools/records), bundles and manifest (the engine's bundle writer, as
// tools/assetpak packs them), the keyed config database, and the start scene with the
// launcher. One package root per process: the content loader keeps the persistent root for
// the life of the process.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "core/net/AESEncryptor.h"
#include "core/storage/DBPool.h"
#include "engine/BundleFormat.h"
#include "engine/Settings.h"
#include "foundation/Md5Hex.h"
#include "tools/records/RecordWriter.h"

namespace startup_test {

namespace fs = std::filesystem;

inline fs::path root() {
    static const fs::path r = fs::temp_directory_path() / ("gh_startup_" + std::to_string(::getpid()));
    return r;
}

using Bytes = std::vector<uint8_t>;

inline Bytes bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// The UI package of the built-in screens: the loading screen and the message box.
inline const char* kBuildinPackage = R"({"format": 1, "name": "buildin", "items": [
  {"name": "hot_update", "type": "component", "width": 750, "height": 1334, "children": [
    {"type": "loader", "name": "bg", "width": 750, "height": 1334},
    {"type": "text", "name": "title", "x": 75, "y": 1180, "width": 600, "height": 40, "text": "Loading"},
    {"type": "progress", "name": "prg", "x": 75, "y": 1230, "width": 600, "height": 24, "max": 100, "value": 0}]},
  {"name": "msgbox", "type": "component", "width": 750, "height": 1334, "children": [
    {"type": "component", "name": "tip", "x": 75, "y": 450, "width": 600, "height": 400, "children": [
      {"type": "text", "name": "msg", "x": 30, "y": 30, "width": 540, "height": 220},
      {"type": "button", "name": "btn_l", "x": 40, "y": 300, "width": 220, "height": 70},
      {"type": "button", "name": "btn_r", "x": 340, "y": 300, "width": 220, "height": 70},
      {"type": "button", "name": "btn_mid", "x": 190, "y": 300, "width": 220, "height": 70}]}]}]})";

inline void writeFile(const fs::path& file, const Bytes& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.good()) throw std::runtime_error("cannot write " + file.string());
}

struct StartupPackage {
    // What goes into the package; tests change these before write().
    std::string codeVersion = "1.0";
    std::string scriptKey = "ScriptKey-16char";
    std::string dataPassword = "data-db-pass";
    std::string profilerPassword = "prof-db-pass";
    nlohmann::json launcherFields = {{"NoUpdate", true}};
    std::map<std::string, std::string> modules = {
        {"gi.js", "export function init(gi) { Logger.Info('test gi init'); }\n"},
        {"launch.js", "Logger.Info('test launch ran');\n"}};
    // Patch bundle assets: path -> source (no patch bundle when empty).
    std::map<std::string, std::string> patches;
    // Template bundles: asset path without extension ("units/probe") -> template.
    std::map<std::string, nlohmann::json> templates;
    bool withContracts = true;
    bool withInitTemplate = true;
    bool breakServerConfigDigest = false;
    // Merged over the server configuration's top level (a null member removes it).
    nlohmann::json configPatch = nlohmann::json::object();
    // Extra assets of the contracts bundle: path -> text.
    std::map<std::string, std::string> extraContracts;
    std::string checkSum = "sum-42";

    fs::path package() const { return root() / "package"; }
    fs::path persistent() const { return root() / "persistent"; }
    fs::path platform() const { return package() / "Android"; }

    // Settings for an engine over this package; the expected digest matches the written
    // configuration unless breakServerConfigDigest.
    engine::Settings settings() const {
        engine::Settings s;
        s.packageRoot = package().string();
        s.persistentRoot = persistent().string();
        s.inspectorPort = 0;
        s.setKey("serverConfigDigest", mDigest);
        return s;
    }

    void write() {
        fs::remove_all(root());
        fs::create_directories(persistent());
        engine::Settings defaults;
        writeFile(package() / "batc",
                  bytesOf(records::SignLaunchRecord({{"codev", codeVersion}, {"channel", "GC_TEST"}, {"host", "local"}},
                                                    defaults.key("launchRecordSalt"))));
        nlohmann::json conf = {
            {"pwd_ast", scriptKey},
            {"pwd_data_db", dataPassword},
            {"pwd_prof_db", profilerPassword},
            {"proj_name", "test"},
            {"group", {{"local", {{"conn", "127.0.0.1:1"}, {"cdn", "127.0.0.1:1/"}, {"en_networks", nlohmann::json::array()}}}}}};
        conf.merge_patch(configPatch);
        const Bytes sealed = records::SealServerConfig(conf, defaults.key("serverConfigKey"));
        writeFile(package() / "server_conf.conf", sealed);
        mDigest = CoreExtensions::CalMD5(sealed);
        if (breakServerConfigDigest) mDigest = std::string(32, '0');

        std::vector<std::string> bundles;
        auto bundle = [&](const std::string& name, const std::function<void(engine::BundleWriter&)>& fill) {
            engine::BundleWriter w(name);
            fill(w);
            writeFile(platform() / name, w.finish());
            bundles.push_back(name);
        };
        bundle("javascript.assetpak", [&](engine::BundleWriter& w) {
            AESEncryptor aes(scriptKey);
            for (const auto& [key, source] : modules)
                w.addText("assets/bundleassets/javascript/" + key + ".bytes", aes.AESEncrypt(bytesOf(source)));
        });
        bundle("shader.assetpak", [](engine::BundleWriter& w) { w.addText("assets/shaders/none.txt", bytesOf("-")); });
        if (withContracts)
            bundle("contracts/demo.assetpak", [&](engine::BundleWriter& w) {
                w.addText("assets/contracts/addr.json", bytesOf("{}"));
                for (const auto& [path, text] : extraContracts) w.addText(path, bytesOf(text));
            });
        if (withInitTemplate)
            bundle("prefabs/init.assetpak", [](engine::BundleWriter& w) {
                w.addTemplate("assets/prefabs/init.prefab",
                              {{"name", "init"}, {"components", nlohmann::json::array({{{"type", "GameInit"}}})}});
            });
        bundle("ui/buildin.assetpak", [](engine::BundleWriter& w) { w.addText("assets/ui/buildin.json", bytesOf(kBuildinPackage)); });
        for (const auto& [path, tmpl] : templates)
            bundle(path + ".assetpak", [&path = path, &tmpl = tmpl](engine::BundleWriter& w) {
                w.addTemplate("assets/" + path + ".prefab", tmpl);
            });
        if (!patches.empty())
            bundle("patches/all.assetpak", [&](engine::BundleWriter& w) {
                for (const auto& [path, source] : patches) w.addText(path, bytesOf(source));
            });
        engine::ManifestData manifest;
        for (const auto& b : bundles) manifest.bundles.push_back({b, {}});
        engine::BundleWriter m("android");
        m.addManifest(manifest);
        writeFile(platform() / "Android", m.finish());

        // The start scene: one root object with the launcher.
        engine::BundleWriter scene("scenes/start.assetpak");
        scene.addScene("assets/scenes/start.scene",
                       {{"name", "start"},
                        {"roots", nlohmann::json::array({{{"name", "Launcher"},
                                                          {"components", nlohmann::json::array({{{"type", "GameLaunch"}, {"fields", launcherFields}},
                                                                                                 {{"type", "EnvInit"}, {"fields", {{"server", "local"}}}}})}}})}});
        writeFile(platform() / "scenes" / "start.assetpak", scene.finish());

        // The keyed config database of the package; the start-up copies it to persistent storage.
        const fs::path db = platform() / "data.db";
        fs::create_directories(db.parent_path());
        GCore::DBPool pool;
        pool.InitDB(db.string(), false, dataPassword);
        pool.NoQuery("create table Info (checkSum text);");
        pool.NoQuery("insert into Info values ('" + checkSum + "');");
        pool.Close();
    }

    void remove() const { fs::remove_all(root()); }

private:
    std::string mDigest;
};

}  // namespace startup_test
