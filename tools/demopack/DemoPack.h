// demopack: packs the demo game (demo/) into what a device and a content server hold.
//
// packPackage writes a package folder, the read-only package storage gamehost starts from:
//   batc                           the signed launch record (salt: the settings' "launchRecordSalt")
//   server_conf.conf               the sealed server configuration (key: "serverConfigKey")
//   <platform>/version.txt         the content version
//   <platform>/data.db             the config database, keyed with pwd_data_db
//   <platform>/<platform>          the bundle manifest
//   <platform>/*.assetpak          the bundles: javascript (modules sealed under pwd_ast),
//                                  contracts/demo, navmesh/<key>, prefabs/init, shader,
//                                  ui/buildin and textures/common_bg (the built-in screens)
//   <platform>/scenes/start.assetpak  the start scene with the launcher object
// and a settings file for the host whose "serverConfigDigest" matches server_conf.conf (and
// whose "caFile" names the content server's CA when one is given).
//
// packContent writes the content server's folder of the newer version (served as its root):
//   assets/<group>/version/<platform>/version.txt
//   assets/<group>/<platform>/<newer>/files.txt      name -> "size:md5"
//   assets/<group>/<platform>/<newer>/<content>.zip  patch archive: version.txt and the
//                                                    changed bundles, paths below persistent storage
//   assets/<group>/<platform>/<newer>/<content>.sql  the config database upgrade
//   assets/<group>/<platform>/<newer>/data.db        the whole config database of the newer version
//   assets/<group>/<platform>/<newer>/<platform>     the bundle manifest of the newer version
//
// Both are deterministic for the same demo folder and options. Errors throw
// std::runtime_error naming the file at fault. The navigation mesh and the keyed databases
// are made through the native library (libNativeEx.so next to the program).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace demopack {

using Bytes = std::vector<uint8_t>;
// Script module key (as the host looks modules up: "gi.js", "demo/game.js") -> source.
using Modules = std::map<std::string, Bytes>;

// The demo folder and its demo.json.
struct Demo {
    std::filesystem::path folder;
    nlohmann::json spec;

    static Demo load(const std::filesystem::path& folder);

    std::string platform() const;
    std::string group() const;  // the deployment of the launch record
    int content() const;
    int newer() const;
    std::filesystem::path file(const std::string& specMember) const;
    // The server configuration with its `cdn` set (deployment `group()`).
    nlohmann::json serverConfig(const std::string& cdn) const;
    // The modules of the package's version, or of the newer one (update scripts over them).
    Modules modules(bool newerVersion) const;
};

struct PackageOptions {
    std::filesystem::path out;       // package folder (emptied first)
    std::string cdn;                 // content server host, port and path prefix: "127.0.0.1:8443/"
    bool noUpdate = false;           // the start scene's launcher skips the content update
    std::filesystem::path settings;  // host settings to write (none when empty)
    std::filesystem::path caFile;    // the content server's CA for the settings (none when empty)
};

struct PackageResult {
    std::string serverConfigDigest;
};

PackageResult packPackage(const Demo& demo, const PackageOptions& options);
void packContent(const Demo& demo, const std::filesystem::path& out);

// Pieces, also used by the tests.
// A navigation mesh blob (what the native library's dump writes) from a floor description.
Bytes buildNavBlob(const nlohmann::json& floor);
// A keyed config database: one table per config message, then the SQL files in order.
void buildConfigDb(const std::filesystem::path& path, const std::string& password,
                   const std::vector<std::filesystem::path>& sqlFiles);
// The "javascript" bundle: each module sealed under keyText at
// "assets/bundleassets/javascript/<key>.bytes".
Bytes scriptBundle(const Modules& modules, const std::string& keyText);

Bytes readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const Bytes& bytes);

// Runs the command line; returns the exit code.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace demopack
