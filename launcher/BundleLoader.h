// BundleLoader: the content loader, one object for the process.
//
// This header holds the storage names and path functions every local, package and server
// file is addressed by. Storage roots come from the running engine's settings: package
// storage (read-only, inside the installed package) and persistent storage (writable,
// per app). The platform folder is PlatformTools::PlatformName().
//
// Every path function lower-cases its argument (ASCII letters only) and nothing else:
// the storage roots, the platform folder and sAssetURL keep their case.
//   BundlePath(p)                          persistent + "/" + platform + "/" + p
//   BundlePathNoPlatform(p)                persistent + "/" + p
//   DownloadStreamingBundlePath(p)         package + "/" + platform + "/" + p
//   StreamingBundlePath(p)                 the same text as the previous one
//   DownloadStreamingBundlePathNoPlatform  package + "/" + p
//   ServerBundlePath(v)                    join(sAssetURL, platform, v)
//   ServerOssBundlePath(v)                 the same text as ServerBundlePath(v)
//   ServerManifestPath(v)                  join(ServerBundlePath(v), platform)
//   ServerBundleMd5Path(v)                 join(ServerOssBundlePath(v), "bdmd5.txt")
//   ManifestPath()                         persistent + "/" + platform + "/" + platform
// join puts one "/" between parts (none is added after a part that already ends in a
// separator, nor after an empty part) and then turns every "\" into "/".
//
// The streaming twin of a persistent bundle path is the same path with the bundle folder
// (BundlePath("")) at its start replaced by the package's (StreamingBundlePath("")); a path
// outside the bundle folder has no twin (std::invalid_argument).
//
// PersistentDataPath() reads the engine's persistent root on first use and keeps it for
// the life of the process (an empty root is read again next time). The local functions
// throw std::logic_error when no engine runs; the server functions throw std::logic_error
// while sAssetURL is absent, rather than give a relative address that fetches nothing.
// Main thread only.
//
// The loading side (launcher/content/) keeps a cache of loaded bundles keyed by the file path
// actually loaded (the persistent file, or its streaming twin when that is missing). An empty
// cache value is a loading slot: a frame-stepped load of that file is under way. A load that
// gives no bundle leaves no entry, so a later call tries the file again. Share bundles (at
// start "shader.assetpak") are never unloaded by clear() and never collected as dependencies.
// Bundle loaders do nothing while the launcher's USING_BUNDLE is false.
//
// loadAllJS builds the script-module map: every text asset of the bundle "javascript",
// decrypted with AESEncryptor under sScriptKey, keyed by its asset path without
// "assets/bundleassets/javascript/" and ".bytes"; then every plain ".assetpak" file below
// BundlePath("") + "JavaScript" as it is, keyed by its lower-cased relative path with
// ".assetpak" removed and ".js" appended. A key present twice, a missing "javascript" bundle,
// an absent key or a module that does not decrypt throws std::runtime_error (std::logic_error
// for the absent key); a missing "JavaScript" folder has no loose modules.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/AssetBundle.h"
#include "engine/Routine.h"

namespace Client {

// Writes to the engine's error log.
void logError(const std::string& text);

class BundleLoader {
public:
    // The one content loader, made on first use and never destroyed.
    static BundleLoader& Instance();

    // Base address of the content server for this deployment; set during start-up.
    static std::optional<std::string> sAssetURL;

    static const std::string& PersistentDataPath();
    static std::string ManifestPath();

    static std::string BundlePath(const std::string& p);
    static std::string BundlePathNoPlatform(const std::string& p);
    static std::string DownloadStreamingBundlePath(const std::string& p);
    static std::string StreamingBundlePath(const std::string& p);
    static std::string DownloadStreamingBundlePathNoPlatform(const std::string& p);
    static std::string ServerBundlePath(const std::string& v);
    static std::string ServerOssBundlePath(const std::string& v);
    static std::string ServerManifestPath(const std::string& v);
    static std::string ServerBundleMd5Path(const std::string& v);
    static std::string StreamingTwin(const std::string& persistentBundlePath);

    // Key text of the script modules, taken from the server configuration during start-up.
    static std::optional<std::string> sScriptKey;

    using ScriptMap = std::map<std::string, std::vector<uint8_t>>;

    // Loads the manifest (releasing the one held); nothing when bundles are not used.
    void Init();
    const std::shared_ptr<engine::AssetBundleManifest>& Manifest() const { return mManifest; }
    // The manifest step of the update: the bytes of a manifest bundle as fetched from the
    // server are opened in memory, its manifest asset taken, the bundle unloaded keeping the
    // asset, and that manifest replaces the one held (which is released). Writing the bytes
    // to storage is the caller's part. Throws std::runtime_error when the bytes are no bundle
    // or hold no manifest; the manifest held then stays.
    void adoptManifest(engine::Bytes bundleBytes);
    // (Re)loads every share bundle; a bundle held before is unloaded (keeping its assets)
    // and read again from storage.
    void LoadPublic();
    // The share bundle held under a name; null when none is loaded.
    std::shared_ptr<engine::AssetBundle> shareBundle(const std::string& name) const;

    // The bundle of a file path, from the cache or loaded now; null when it cannot be loaded
    // (the engine's error is logged). crc must be 0: bundle files carry no checksum.
    std::shared_ptr<engine::AssetBundle> loadBundle(const std::string& path, uint32_t crc);
    using BundleCallback = std::function<void(std::shared_ptr<engine::AssetBundle>)>;
    // Frame-stepped loadBundle: calls back with the bundle (a share bundle name gives the
    // share bundle). While the file loads its cache entry is a loading slot, and a second
    // routine asking for it waits for that result. A load that fails, or a routine stopped
    // before its load ends, drops the slot, so waiters call back with null and a later call
    // tries again. A load that cannot be started is logged and nothing is called back.
    // The engine's load of a stopped routine goes on and registers its bundle; the next load
    // of that file (framed or not) adopts it rather than loading the file a second time,
    // which the engine would refuse, and clear() unloads it when nobody asked for it again.
    engine::Routine syncLoadBundle(std::string path, uint32_t crc, BundleCallback callback);
    // Unloads every cached bundle except share bundles (keeping loaded assets) and empties
    // the cache; refused while a loading slot exists.
    void clear();
    // Every dependency of a bundle name except share bundles, depth first in the manifest's
    // order, appended to refs when not yet there.
    std::vector<std::string> collectDependences(const std::string& path, std::vector<std::string> refs = {}) const;

    // One asset; its dependencies are loaded first. Null on any failure (logged).
    template <class T>
    std::shared_ptr<T> loadAssetFromBundle(const std::string& path);
    // Frame-stepped loadAssetFromBundle: blanks in path become "_"; when the asset's bundle is
    // not cached its dependencies load first, all at the same time. Calls back with the asset (null when the bundle
    // lacks it) and not at all when the bundle cannot be loaded. Counts in loadingN while it
    // runs (also when stopped); the last one to end clears the cache.
    template <class T>
    engine::Routine loadAssetFromBundleAsync(std::string path, std::function<void(std::shared_ptr<T>)> callback);
    using TextureCallback = std::function<void(std::shared_ptr<engine::Texture2D>)>;
    // The file of a texture of the package's "ExtendedFile" folder: only the platform folder
    // of DownloadStreamingBundlePath(fileName) is replaced, the rest of the path is kept.
    static std::string StreamingTexturePath(const std::string& fileName);
    // Runs getWebRequestTexture for that file on the launcher object (std::logic_error when
    // no launcher runs).
    void getStreamingTexture(const std::string& fileName, TextureCallback callback);
    // Requests the texture at path (a plain absolute path is read as a file address); once
    // done it is compressed at high quality, named fileName and handed to callback. After a
    // connection error nothing is called back.
    engine::Routine getWebRequestTexture(std::string fileName, std::string path, TextureCallback callback);
    using ProgressCallback = std::function<void(float, bool)>;
    // Loads the bundle "scenes/" + sname + ".assetpak" after its dependencies (all at the same
    // time, reporting done/total * 0.5 each frame while any is under way), then the scene sname
    // in the given mode, reporting load progress * 0.5 + 0.5 each frame and finally (1, true). Counts in
    // loadingN while it runs; never clears the cache. A scene bundle that cannot be loaded is
    // logged and the routine ends without the final report.
    engine::Routine loadScene(std::string sname, engine::LoadSceneMode mode, ProgressCallback prgcallback);
    // Every asset of type T of every manifest bundle whose name contains folder; each bundle
    // is unloaded at once keeping the assets. The callback, when given, gets the list too.
    template <class T>
    std::vector<std::shared_ptr<T>> loadAllAssetBundle(
        const std::string& folder, const std::function<void(const std::vector<std::shared_ptr<T>>&)>& callback = {});
    // Every asset of one bundle (bdn without ".assetpak") by asset path; the bundle is
    // unloaded at once keeping the assets. Throws std::runtime_error when it cannot be loaded.
    template <class T>
    std::map<std::string, std::shared_ptr<T>> loadPackageAssets(const std::string& bdn);

    ScriptMap loadAllJS();
    void logcached() const {}

    // Cache keys, for diagnostics and tests.
    std::vector<std::string> cachedPaths() const;
    bool isShareBundle(const std::string& name) const { return mShareBundles.count(name) != 0; }

    BundleLoader(const BundleLoader&) = delete;
    BundleLoader& operator=(const BundleLoader&) = delete;

private:
    BundleLoader();

    static bool usingBundles();
    void removeCache(const std::string& p);
    std::shared_ptr<engine::AssetBundle> openBundle(const std::string& bdnWithExt);
    void loadDependenceBundles(const std::string& path,
                               std::map<std::string, std::shared_ptr<engine::AssetBundle>>& refabs);
    // Resolves a missing persistent file to its streaming twin.
    static std::string existingOrTwin(const std::string& path);
    using SettledCallback = std::function<void(std::size_t settled, std::size_t total)>;
    // Brings the bundle files of `paths` (each resolved to its streaming twin when missing)
    // into the cache together: a file already cached counts as settled, one another routine is
    // loading is waited for, every other one starts loading now behind a loading slot. Each
    // frame while any is unsettled, perFrame (when given) hears how many are, then the routine
    // waits a frame. A load that fails drops its slot; one that cannot start is logged and
    // marked in notStarted (when given, one entry per path). Stopped, it drops the slots of
    // the loads it started that are still under way.
    engine::Routine loadTogether(std::vector<std::string> paths, SettledCallback perFrame,
                                 std::vector<char>* notStarted);

    // The engine's load of a file whose routine was stopped, or null when it is no longer
    // worth adopting (it failed, its engine dropped it, or its bundle is unloaded); taken out
    // of mStrayLoads either way.
    std::shared_ptr<engine::AssetBundleCreateRequest> takeStrayLoad(const std::string& file);
    // Unloads the bundles of stray loads that finished and forgets the dead ones.
    void settleStrayLoads();

    static std::string mPersistentDataPath;
    std::shared_ptr<engine::AssetBundleManifest> mManifest;
    std::map<std::string, std::shared_ptr<engine::AssetBundle>> mShareBundles;
    std::map<std::string, std::shared_ptr<engine::AssetBundle>> mCachedBundles;
    // Engine loads left running by stopped routines, by file path.
    std::map<std::string, std::shared_ptr<engine::AssetBundleCreateRequest>> mStrayLoads;

public:
    int loadingN = 0;
    std::map<std::string, int> bundleUseStates;
};

template <class T>
std::shared_ptr<T> BundleLoader::loadAssetFromBundle(const std::string& path) {
    if (!usingBundles()) return nullptr;
    try {
        const auto slash = path.rfind('/');
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        const std::string bundleName = path + engine::kBundleExtension;
        std::map<std::string, std::shared_ptr<engine::AssetBundle>> deps;
        loadDependenceBundles(bundleName, deps);
        auto bundle = loadBundle(BundlePath(bundleName), 0);
        if (!bundle) return nullptr;
        return bundle->loadAsset<T>(name);
    } catch (const std::exception& e) {
        logError(std::string("loadAssetFromBundle ") + path + ": " + e.what());
        return nullptr;
    }
}

template <class T>
engine::Routine BundleLoader::loadAssetFromBundleAsync(std::string path, std::function<void(std::shared_ptr<T>)> callback) {
    if (!usingBundles()) co_return;
    ++loadingN;
    struct Finish {
        BundleLoader& self;
        ~Finish() {
            if (--self.loadingN > 0) return;
            try {
                self.clear();
            } catch (const std::exception& e) {
                logError(std::string("clear: ") + e.what());
            }
        }
    } finish{*this};
    for (char& c : path)
        if (c == ' ') c = '_';
    const auto slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string bundleName = path + engine::kBundleExtension;
    const std::string file = existingOrTwin(BundlePath(bundleName));
    if (mCachedBundles.find(file) == mCachedBundles.end()) {
        std::vector<std::string> deps;
        for (const auto& dep : collectDependences(bundleName)) deps.push_back(BundlePath(dep));
        SettledCallback quiet;
        co_await loadTogether(std::move(deps), quiet, nullptr);  // the cache keeps what they load
    }
    std::shared_ptr<engine::AssetBundle> bundle;
    BundleCallback keep = [&bundle](std::shared_ptr<engine::AssetBundle> b) { bundle = std::move(b); };
    co_await syncLoadBundle(file, 0, keep);
    if (!bundle) co_return;
    auto request = bundle->loadAssetAsync(name, engine::AssetTypeOf<T>::value);
    while (!request->isDone()) co_await engine::NextFrame{};
    if (!request->error().empty()) throw std::runtime_error(request->error());
    if (callback) callback(std::static_pointer_cast<T>(request->asset()));
}

template <class T>
std::vector<std::shared_ptr<T>> BundleLoader::loadAllAssetBundle(
    const std::string& folder, const std::function<void(const std::vector<std::shared_ptr<T>>&)>& callback) {
    std::vector<std::shared_ptr<T>> out;
    if (usingBundles()) {
        if (!mManifest) throw std::logic_error("no bundle manifest is loaded");
        for (const auto& name : mManifest->allAssetBundles()) {
            if (name.find(folder) == std::string::npos) continue;
            const std::string file = BundlePath(name);
            auto bundle = loadBundle(file, 0);
            if (!bundle) continue;  // logged by loadBundle
            for (auto& a : bundle->loadAllAssets(engine::AssetTypeOf<T>::value))
                out.push_back(std::static_pointer_cast<T>(a));
            bundle->unload(false);
            removeCache(file);
        }
    }
    if (callback) callback(out);
    return out;
}

template <class T>
std::map<std::string, std::shared_ptr<T>> BundleLoader::loadPackageAssets(const std::string& bdn) {
    const std::string file = BundlePath(bdn + engine::kBundleExtension);
    auto bundle = openBundle(bdn + engine::kBundleExtension);
    // The bundle is read whole and let go at once, also when an asset fails to load.
    struct Release {
        BundleLoader& self;
        std::shared_ptr<engine::AssetBundle>& b;
        std::string file;  // the persistent path: its twin goes too
        ~Release() {
            if (b && b->isLoaded()) b->unload(false);
            self.removeCache(file);
        }
    } release{*this, bundle, file};
    std::map<std::string, std::shared_ptr<T>> out;
    for (const auto& name : bundle->allAssetNames()) out[name] = bundle->loadAsset<T>(name);
    return out;
}

}  // namespace Client
