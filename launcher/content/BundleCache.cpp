// The bundle cache of the content loader: manifest, share bundles, synchronous loads and the
// dependency walk.
#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "engine/Log.h"
#include "engine/Texture.h"
#include "engine/WebRequest.h"
#include "foundation/Logger.h"
#include "launcher/BundleLoader.h"
#include "launcher/GameLaunch.h"

namespace Client {

void logError(const std::string& text) { engine::Log::error(text); }

BundleLoader::BundleLoader() { mShareBundles.emplace("shader.assetpak", nullptr); }

bool BundleLoader::usingBundles() {
    // Without a launcher (tools, tests of the loader alone) bundles are the only content.
    return GameLaunch::Inst == nullptr || GameLaunch::Inst->USING_BUNDLE;
}

std::string BundleLoader::existingOrTwin(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) return path;
    try {
        return StreamingTwin(path);
    } catch (const std::invalid_argument&) {
        return path;  // outside the bundle folder: no package copy to fall back on
    }
}

void BundleLoader::Init() {
    if (mManifest) {
        engine::AssetSystem::current().unloadAsset(*mManifest);
        mManifest.reset();
    }
    if (!usingBundles()) return;
    const std::string path = ManifestPath();
    auto bundle = loadBundle(path, 0);
    if (!bundle) throw std::runtime_error("the bundle manifest \"" + path + "\" cannot be loaded");
    std::shared_ptr<engine::AssetBundleManifest> manifest;
    try {
        manifest = bundle->loadAsset<engine::AssetBundleManifest>(engine::kManifestAssetName);
    } catch (...) {
        bundle->unload(false);
        removeCache(path);
        throw;
    }
    bundle->unload(false);
    removeCache(path);
    if (!manifest) throw std::runtime_error("the bundle \"" + path + "\" holds no manifest");
    mManifest = std::move(manifest);
}

void BundleLoader::adoptManifest(engine::Bytes bundleBytes) {
    auto bundle = engine::AssetBundle::loadFromMemory(std::move(bundleBytes));
    std::shared_ptr<engine::AssetBundleManifest> manifest;
    try {
        manifest = bundle->loadAsset<engine::AssetBundleManifest>(engine::kManifestAssetName);
    } catch (...) {
        bundle->unload(false);
        throw;
    }
    bundle->unload(false);
    if (!manifest) throw std::runtime_error("the bundle \"" + bundle->bundleName() + "\" holds no manifest");
    if (mManifest) engine::AssetSystem::current().unloadAsset(*mManifest);
    mManifest = std::move(manifest);
}

void BundleLoader::LoadPublic() {
    if (!usingBundles()) return;
    std::vector<std::string> names;
    for (const auto& [name, bundle] : mShareBundles) names.push_back(name);
    for (const auto& name : names) {
        const std::string file = BundlePath(name);
        if (auto& held = mShareBundles[name]) {
            if (held->isLoaded()) held->unload(false);
            held.reset();
            // The cache would otherwise hand back the bundle just unloaded.
            removeCache(file);
        }
        mShareBundles[name] = loadBundle(file, 0);
    }
}

std::shared_ptr<engine::AssetBundle> BundleLoader::shareBundle(const std::string& name) const {
    auto it = mShareBundles.find(name);
    return it == mShareBundles.end() ? nullptr : it->second;
}

std::shared_ptr<engine::AssetBundle> BundleLoader::loadBundle(const std::string& path, uint32_t crc) {
    if (crc != 0) throw std::invalid_argument("bundle files carry no checksum; pass crc 0");
    const std::string file = existingOrTwin(path);
    if (auto it = mCachedBundles.find(file); it != mCachedBundles.end()) return it->second;
    if (auto stray = takeStrayLoad(file)) {
        if (stray->isDone()) return mCachedBundles[file] = stray->bundle();
        // Still reading: this load registers first and the stray one fails harmlessly.
        mStrayLoads[file] = std::move(stray);
    }
    try {
        auto bundle = engine::AssetBundle::loadFromFile(file);
        // A failed load keeps no entry, so the next call tries the file again.
        if (bundle) mCachedBundles[file] = bundle;
        return bundle;
    } catch (const std::exception& e) {
        // The bundle may already be loaded under another path (for example a share bundle).
        std::shared_ptr<engine::AssetBundle> found;
        for (const auto& b : engine::AssetSystem::current().loadedBundles()) {
            if (!b->bundleName().empty() && file.find(b->bundleName()) != std::string::npos) {
                found = b;
                break;
            }
        }
        if (found) mCachedBundles[file] = found;
        logError(std::string("loadBundle ") + file + ": " + e.what());
        return found;
    }
}

engine::Routine BundleLoader::syncLoadBundle(std::string path, uint32_t crc, BundleCallback callback) {
    if (crc != 0) throw std::invalid_argument("bundle files carry no checksum; pass crc 0");
    if (auto share = mShareBundles.find(path); share != mShareBundles.end()) {
        if (callback) callback(share->second);
        co_return;
    }
    const std::string file = existingOrTwin(path);
    // Named, not temporaries: nothing of the call's full expression lives across its waits.
    std::vector<std::string> one{file};
    SettledCallback quiet;
    std::vector<char> notStarted(1, 0);
    co_await loadTogether(std::move(one), quiet, &notStarted);
    if (notStarted[0]) co_return;
    auto it = mCachedBundles.find(file);
    if (callback) callback(it == mCachedBundles.end() ? nullptr : it->second);
}

engine::Routine BundleLoader::loadTogether(std::vector<std::string> paths, SettledCallback perFrame,
                                           std::vector<char>* notStarted) {
    struct Started {
        std::string file;
        std::shared_ptr<engine::AssetBundleCreateRequest> request;  // null once settled
    };
    std::vector<Started> started;
    // Dropped with the coroutine frame too, so a stopped routine leaves no slot behind for
    // clear() to refuse on for ever, nor one its waiters would wait on for ever. The engine
    // cannot cancel a load: it will register the bundle, and a fresh load of the same file
    // would then be refused by name, so the loads still under way are kept for adoption.
    struct SlotGuard {
        std::map<std::string, std::shared_ptr<engine::AssetBundle>>& cache;
        std::map<std::string, std::shared_ptr<engine::AssetBundleCreateRequest>>& strays;
        std::vector<Started>& started;
        ~SlotGuard() {
            for (auto& s : started) {
                if (!s.request) continue;
                auto it = cache.find(s.file);
                if (it != cache.end() && !it->second) cache.erase(it);
                strays[s.file] = std::move(s.request);
            }
        }
    } guard{mCachedBundles, mStrayLoads, started};
    std::vector<std::string> awaited;  // files another routine is loading
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string file = existingOrTwin(paths[i]);
        if (auto it = mCachedBundles.find(file); it != mCachedBundles.end()) {
            if (!it->second) awaited.push_back(file);
            continue;
        }
        std::shared_ptr<engine::AssetBundleCreateRequest> request = takeStrayLoad(file);
        if (!request) {
            try {
                request = engine::AssetBundle::loadFromFileAsync(file);
            } catch (const std::exception& e) {
                logError(std::string("syncLoadBundle ") + file + ": " + e.what());
                if (notStarted) (*notStarted)[i] = 1;
                continue;
            }
        }
        mCachedBundles[file] = nullptr;
        started.push_back({file, std::move(request)});
    }
    const std::size_t total = paths.size();
    for (;;) {
        std::size_t pending = 0;
        for (auto& s : started) {
            if (!s.request) continue;
            if (!s.request->isDone()) {
                ++pending;
                continue;
            }
            // A failed load keeps no entry, so waiters go on and a later call tries again.
            if (auto bundle = s.request->bundle()) mCachedBundles[s.file] = std::move(bundle);
            else mCachedBundles.erase(s.file);
            s.request.reset();
        }
        for (const auto& file : awaited) {
            auto it = mCachedBundles.find(file);
            if (it != mCachedBundles.end() && !it->second) ++pending;
        }
        if (pending == 0) co_return;
        if (perFrame) perFrame(total - pending, total);
        co_await engine::NextFrame{};
    }
}

engine::Routine BundleLoader::loadScene(std::string sname, engine::LoadSceneMode mode, ProgressCallback prgcallback) {
    ++loadingN;
    // Taken off the count however the routine ends (stopped, failed or done).
    struct Count {
        int& n;
        ~Count() { --n; }
    } count{loadingN};
    if (!usingBundles()) co_return;
    const std::string bundleName = "scenes/" + sname + engine::kBundleExtension;
    std::vector<std::string> deps;
    for (const auto& dep : collectDependences(bundleName)) deps.push_back(BundlePath(dep));
    SettledCallback report;
    if (prgcallback)
        report = [&prgcallback](std::size_t settled, std::size_t total) {
            prgcallback(static_cast<float>(settled) / static_cast<float>(total) * 0.5f, false);
        };
    co_await loadTogether(std::move(deps), report, nullptr);  // the cache keeps what they load
    std::shared_ptr<engine::AssetBundle> sceneBundle;
    BundleCallback keep = [&sceneBundle](std::shared_ptr<engine::AssetBundle> b) { sceneBundle = std::move(b); };
    co_await syncLoadBundle(BundlePath(bundleName), 0, keep);
    if (!sceneBundle) {
        logError("loadScene: the scene bundle " + bundleName + " cannot be loaded");
        co_return;
    }
    auto op = engine::AssetSystem::current().loadSceneAsync(sname, mode);
    while (!op->isDone()) {
        if (prgcallback) prgcallback(op->progress() * 0.5f + 0.5f, false);
        co_await engine::NextFrame{};
    }
    if (prgcallback) prgcallback(1.0f, true);
}

std::string BundleLoader::StreamingTexturePath(const std::string& fileName) {
    return DownloadStreamingBundlePathNoPlatform("") + "ExtendedFile/" + engine::toLowerAscii(fileName);
}

void BundleLoader::getStreamingTexture(const std::string& fileName, TextureCallback callback) {
    if (GameLaunch::Inst == nullptr) throw std::logic_error("getStreamingTexture needs a running launcher");
    GameLaunch::Inst->startRoutine(getWebRequestTexture(fileName, StreamingTexturePath(fileName), std::move(callback)));
}

engine::Routine BundleLoader::getWebRequestTexture(std::string fileName, std::string path, TextureCallback callback) {
    const std::string url = !path.empty() && path.front() == '/' ? "file://" + path : path;
    auto request = engine::WebRequest::getTexture(url);
    request->send();
    while (!request->isDone()) co_await engine::NextFrame{};
    if (request->result() == engine::WebResult::ConnectionError) {
        logError("getWebRequestTexture " + fileName + ": " + request->error());
        co_return;
    }
    auto texture = request->texture();
    if (texture) {
        texture->compress(true);
        texture->setName(fileName);
    }
    if (callback) callback(texture);
}

std::shared_ptr<engine::AssetBundle> BundleLoader::openBundle(const std::string& bdnWithExt) {
    auto bundle = loadBundle(BundlePath(bdnWithExt), 0);
    if (!bundle) throw std::runtime_error("the bundle \"" + bdnWithExt + "\" cannot be loaded");
    return bundle;
}

void BundleLoader::removeCache(const std::string& p) {
    mCachedBundles.erase(p);
    try {
        mCachedBundles.erase(StreamingTwin(p));
    } catch (const std::invalid_argument&) {
        // Not a persistent bundle path: it has no twin.
    }
}

void BundleLoader::clear() {
    for (const auto& [path, bundle] : mCachedBundles) {
        if (!bundle) {
            Logger::Info("IGNORE DURE TO LOADING ", path);
            return;
        }
    }
    for (const auto& [path, bundle] : mCachedBundles) {
        if (isShareBundle(bundle->bundleName()) || !bundle->isLoaded()) continue;
        try {
            bundle->unload(false);
        } catch (const std::exception& e) {
            logError(std::string("clear ") + path + ": " + e.what());
        }
    }
    mCachedBundles.clear();
    settleStrayLoads();
    Logger::Info("clear bundle success !!!!");
}

std::shared_ptr<engine::AssetBundleCreateRequest> BundleLoader::takeStrayLoad(const std::string& file) {
    auto it = mStrayLoads.find(file);
    if (it == mStrayLoads.end()) return nullptr;
    auto request = std::move(it->second);
    mStrayLoads.erase(it);
    if (!request->isDone()) {
        // Only the engine's asset system drives a load; once it let go (its engine ended)
        // this one never finishes.
        return request.use_count() > 1 ? request : nullptr;
    }
    // Registered in this engine and not unloaded meanwhile: the bundle is usable as it is.
    auto bundle = request->bundle();
    if (!bundle || !bundle->isLoaded() || engine::AssetSystem::current().findLoaded(bundle->bundleName()) != bundle)
        return nullptr;
    return request;
}

void BundleLoader::settleStrayLoads() {
    std::vector<std::string> files;
    for (const auto& [file, request] : mStrayLoads) files.push_back(file);
    for (const auto& file : files) {
        auto request = takeStrayLoad(file);
        if (!request) continue;
        if (!request->isDone()) {
            mStrayLoads[file] = std::move(request);  // settled by a later clear() or adopted
            continue;
        }
        auto bundle = request->bundle();
        if (isShareBundle(bundle->bundleName())) continue;
        try {
            bundle->unload(false);
        } catch (const std::exception& e) {
            logError(std::string("clear ") + file + ": " + e.what());
        }
    }
}

std::vector<std::string> BundleLoader::cachedPaths() const {
    std::vector<std::string> out;
    for (const auto& [path, bundle] : mCachedBundles) out.push_back(path);
    return out;
}

std::vector<std::string> BundleLoader::collectDependences(const std::string& path,
                                                          std::vector<std::string> refs) const {
    if (!mManifest) throw std::logic_error("no bundle manifest is loaded");
    // The manifest lists bundle names in lower case, as their files are named; a scene or
    // asset path with capitals ("scenes/Town") would otherwise find no dependencies at all.
    for (const auto& name : mManifest->allDependencies(engine::toLowerAscii(path))) {
        if (isShareBundle(name) || std::find(refs.begin(), refs.end(), name) != refs.end()) continue;
        refs.push_back(name);
        refs = collectDependences(name, std::move(refs));
    }
    return refs;
}

void BundleLoader::loadDependenceBundles(const std::string& path,
                                         std::map<std::string, std::shared_ptr<engine::AssetBundle>>& refabs) {
    if (!mManifest) throw std::logic_error("no bundle manifest is loaded");
    for (const auto& name : mManifest->allDependencies(engine::toLowerAscii(path))) {
        if (isShareBundle(name) || refabs.count(name) != 0) continue;
        refabs[name] = loadBundle(BundlePath(name), 0);
        loadDependenceBundles(name, refabs);
    }
}

}  // namespace Client
