// The script-module map: encrypted modules of the "javascript" bundle, then loose modules
// below the persistent "JavaScript" folder.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "core/net/AESEncryptor.h"
#include "launcher/BundleLoader.h"

namespace Client {

std::optional<std::string> BundleLoader::sScriptKey;

namespace {

// The search goes on behind each inserted text, so a replacement that contains the searched text
// is not replaced again. The searched text must not be empty: it would be found at every position
// and the loop would not end.
void replaceAll(std::string& s, const std::string& from, const std::string& to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

// A key may come once over both sources. A loose module therefore does not override a bundled one
// with the same key; it ends the load with an error.
void addModule(BundleLoader::ScriptMap& map, const std::string& key, std::vector<uint8_t> bytes) {
    if (!map.emplace(key, std::move(bytes)).second)
        throw std::runtime_error("script module \"" + key + "\" is present twice");
}

std::vector<uint8_t> readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read script module file \"" + file.string() + "\"");
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw std::runtime_error("cannot read script module file \"" + file.string() + "\"");
    return bytes;
}

}  // namespace

BundleLoader::ScriptMap BundleLoader::loadAllJS() {
    if (!sScriptKey) throw std::logic_error("the script key of the server configuration is not set");
    const AESEncryptor cipher(*sScriptKey);
    ScriptMap map;

    for (const auto& [name, asset] : loadPackageAssets<engine::TextAsset>("javascript")) {
        std::string key = name;
        replaceAll(key, "\\", "/");
        replaceAll(key, "assets/bundleassets/javascript/", "");
        replaceAll(key, ".bytes", "");
        std::vector<uint8_t> plain;
        try {
            plain = cipher.AESDecrypt(asset->bytes());
        } catch (const std::exception& e) {
            throw std::runtime_error("script module \"" + key + "\" cannot be decrypted: " + e.what());
        }
        addModule(map, key, std::move(plain));
    }

    // A device that never received loose modules has no such folder.
    const std::string folder = BundlePath("") + "JavaScript";
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return map;
    const std::string ext = engine::kBundleExtension;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        const std::string file = entry.path().string();
        // The length is compared first because the subtraction would wrap around for a path
        // shorter than the extension.
        if (file.size() < ext.size() || file.compare(file.size() - ext.size(), ext.size(), ext) != 0) continue;
        // The added 1 skips the separator behind the folder. A file "UI/Main" plus the extension
        // below the folder ends up as the key "ui/main.js".
        std::string key = file.substr(folder.size() + 1);
        replaceAll(key, ext, "");
        key += ".js";
        replaceAll(key, "\\", "/");
        // ASCII letters alone are lowered, so the bytes of other characters in a path stay as they
        // are.
        for (char& c : key)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        addModule(map, key, readAll(entry.path()));
    }
    return map;
}

}  // namespace Client
