/*
 * Builds the text of local, package and server file addresses; no path function here checks that a
 * file exists. Local paths are a plain concatenation of storage root, platform folder and
 * lower-cased name, while server addresses go through join, which also normalizes separators. An
 * engine must run before the first local path is asked for, and sAssetURL must be set before the
 * first server one.
 */
#include "launcher/BundleLoader.h"

#include <initializer_list>
#include <stdexcept>

#include "engine/Engine.h"
#include "platform/PlatformTools.h"

namespace Client {

std::optional<std::string> BundleLoader::sAssetURL;
std::string BundleLoader::mPersistentDataPath;

namespace {

std::string lower(std::string s) {
    // Bytes outside A to Z stay as they are, so UTF-8 names survive and the locale plays no part.
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

const std::string& platform() { return PlatformTools::PlatformName(); }

engine::Engine& runningEngine() {
    engine::Engine* e = engine::Engine::tryCurrent();
    if (!e) throw std::logic_error("Content paths need a running engine for the storage roots");
    return *e;
}

const std::string& packageStorage() { return runningEngine().packagePath(); }

std::string join(std::initializer_list<std::string> parts) {
    std::string out;
    for (const std::string& part : parts) {
        // An empty last part still gets its separator: {"a/", "B", ""} gives "a/B/".
        if (!out.empty() && out.back() != '/' && out.back() != '\\') out += '/';
        out += part;
    }
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

const std::string& assetUrl() {
    if (!BundleLoader::sAssetURL)
        throw std::logic_error("The content server address is not set yet");
    return *BundleLoader::sAssetURL;
}

}  // namespace

BundleLoader& BundleLoader::Instance() {
    // Never destroyed: routines and scripts may still reach it while the process exits.
    static BundleLoader* instance = new BundleLoader();
    return *instance;
}

const std::string& BundleLoader::PersistentDataPath() {
    // Empty doubles as "not read yet"; once filled, later calls need no engine.
    if (mPersistentDataPath.empty()) mPersistentDataPath = runningEngine().persistentPath();
    return mPersistentDataPath;
}

std::string BundleLoader::ManifestPath() {
    return PersistentDataPath() + "/" + platform() + "/" + platform();
}

std::string BundleLoader::BundlePath(const std::string& p) {
    return PersistentDataPath() + "/" + platform() + "/" + lower(p);
}

std::string BundleLoader::BundlePathNoPlatform(const std::string& p) {
    return PersistentDataPath() + "/" + lower(p);
}

std::string BundleLoader::DownloadStreamingBundlePath(const std::string& p) {
    return packageStorage() + "/" + platform() + "/" + lower(p);
}

std::string BundleLoader::StreamingBundlePath(const std::string& p) {
    return DownloadStreamingBundlePath(p);
}

std::string BundleLoader::DownloadStreamingBundlePathNoPlatform(const std::string& p) {
    return packageStorage() + "/" + lower(p);
}

std::string BundleLoader::ServerBundlePath(const std::string& v) {
    return join({assetUrl(), platform(), lower(v)});
}

std::string BundleLoader::ServerOssBundlePath(const std::string& v) { return ServerBundlePath(v); }

std::string BundleLoader::ServerManifestPath(const std::string& v) {
    // The platform name appears twice, as folder and as file: base "a", platform "P" and v "V1"
    // give "a/P/v1/P".
    return join({ServerBundlePath(v), platform()});
}

std::string BundleLoader::ServerBundleMd5Path(const std::string& v) {
    return join({ServerOssBundlePath(v), "bdmd5.txt"});
}

std::string BundleLoader::StreamingTwin(const std::string& persistentBundlePath) {
    // The folder text ends in "/", so a sibling folder whose name merely starts alike does not
    // match. The comparison is case-sensitive.
    const std::string folder = BundlePath("");
    // A path shorter than the folder compares unequal and throws here, which keeps the substr
    // below in range.
    if (persistentBundlePath.compare(0, folder.size(), folder) != 0)
        throw std::invalid_argument("\"" + persistentBundlePath + "\" is not inside the bundle folder");
    return StreamingBundlePath("") + persistentBundlePath.substr(folder.size());
}

}  // namespace Client
