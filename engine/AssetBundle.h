// Asset bundles, the bundle manifest, asynchronous operations and scene loading.
//
// A bundle (BundleFormat.h) is loaded from a file or from memory, at once or asynchronously
// (the file is read and checked on a worker thread; the request completes in a later frame,
// progress rising from 0 to 1). Loading checks the archive and the index and refuses a
// malformed or truncated bundle, and a bundle whose name is already loaded, with
// std::runtime_error (asynchronous loads report the text through error() and log it).
// Assets load by name (case-insensitive) or by path; a loaded asset is cached by the bundle
// and shared by every later load. Unloading with unloadAllLoadedObjects = false keeps the
// loaded assets alive for whoever holds them (and for the asset system, until
// unloadUnusedAssets); with true they are released. Scenes of loaded bundles load by name,
// singly (every other ordinary scene is unloaded first, the new scene becomes active) or
// additively. Main thread only, except the worker threads inside asynchronous loads.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/Asset.h"
#include "engine/BundleFormat.h"
#include "engine/Zip.h"

namespace engine {

class Engine;
class GameObject;
class Scene;
class Texture2D;
class AssetSystem;

class SceneAsset final : public Asset {
public:
    SceneAsset(std::string sceneName, std::vector<std::shared_ptr<GameObject>> roots)
        : mSceneName(std::move(sceneName)), mRoots(std::move(roots)) {}
    const std::string& sceneName() const { return mSceneName; }
    const std::vector<std::shared_ptr<GameObject>>& roots() const { return mRoots; }

private:
    std::string mSceneName;
    std::vector<std::shared_ptr<GameObject>> mRoots;
};

class AssetBundleManifest final : public Asset {
public:
    explicit AssetBundleManifest(ManifestData data) : mData(std::move(data)) {}
    std::vector<std::string> allAssetBundles() const;
    // Empty for a bundle the manifest does not list.
    std::vector<std::string> directDependencies(const std::string& bundle) const;
    // Every dependency, depth first in the manifest's order, each once, never the bundle
    // itself (cycles end where they close).
    std::vector<std::string> allDependencies(const std::string& bundle) const;
    const ManifestData& data() const { return mData; }

private:
    ManifestData mData;
};

class AsyncOperation {
public:
    virtual ~AsyncOperation() = default;
    float progress() const { return mProgress; }
    bool isDone() const { return mDone; }
    // Empty unless the operation failed.
    const std::string& error() const { return mError; }

protected:
    friend class AssetSystem;
    float mProgress = 0;
    bool mDone = false;
    std::string mError;
};

class AssetBundle;

class AssetBundleCreateRequest final : public AsyncOperation {
public:
    ~AssetBundleCreateRequest() override;
    // The bundle once done; null when the load failed.
    std::shared_ptr<AssetBundle> bundle() const { return mBundle; }

private:
    friend class AssetSystem;
    friend class AssetBundle;
    std::shared_ptr<AssetBundle> mBundle;
    std::thread mWorker;
    std::atomic<bool> mWorkerDone{false};
    std::atomic<float> mWorkerProgress{0};
    std::optional<ZipReader> mZip;  // written by the worker before mWorkerDone
    std::string mWorkerError;
    std::string mLabel;
};

class AssetBundleRequest final : public AsyncOperation {
public:
    std::shared_ptr<Object> asset() const { return mAsset; }

private:
    friend class AssetSystem;
    friend class AssetBundle;
    std::shared_ptr<Object> mAsset;
    std::weak_ptr<AssetBundle> mBundle;
    std::string mName;
    AssetType mType = AssetType::Text;
};

enum class LoadSceneMode { Single, Additive };

class SceneOperation final : public AsyncOperation {
public:
    // The loaded scene's handle once done (0 before, or for an unload).
    int sceneHandle() const { return mHandle; }

private:
    friend class AssetSystem;
    bool mUnload = false;
    int mStage = 0;
    int mHandle = 0;
    std::string mName;
    LoadSceneMode mMode = LoadSceneMode::Single;
    std::shared_ptr<SceneAsset> mAsset;
};

class AssetBundle final : public Object {
public:
    // Each throws std::runtime_error (see the file header).
    static std::shared_ptr<AssetBundle> loadFromFile(const std::string& path);
    static std::shared_ptr<AssetBundle> loadFromMemory(Bytes bytes);
    static std::shared_ptr<AssetBundleCreateRequest> loadFromFileAsync(const std::string& path);
    static std::shared_ptr<AssetBundleCreateRequest> loadFromMemoryAsync(Bytes bytes);

    const std::string& bundleName() const { return mIndex.name; }
    const std::vector<std::string>& dependencies() const { return mIndex.dependencies; }
    bool isLoaded() const { return mLoaded; }
    // Asset paths, in index order.
    std::vector<std::string> allAssetNames() const;
    // Names of the scenes the bundle holds.
    std::vector<std::string> sceneNames() const;
    bool contains(const std::string& nameOrPath) const;

    // Null when the bundle has no such asset. Throws std::runtime_error when the bundle is
    // unloaded, when the name matches only assets of another type, or when the asset's data
    // is damaged.
    std::shared_ptr<Object> loadAsset(const std::string& nameOrPath, AssetType type);
    template <class T>
    std::shared_ptr<T> loadAsset(const std::string& nameOrPath);
    std::vector<std::shared_ptr<Object>> loadAllAssets(AssetType type);
    // Completes in the next frame; errors go to error() and the log.
    std::shared_ptr<AssetBundleRequest> loadAssetAsync(const std::string& nameOrPath, AssetType type);

    void unload(bool unloadAllLoadedObjects);

    AssetBundle(ZipReader zip, BundleIndex index);

private:
    friend class AssetSystem;
    const BundleAssetEntry* findEntry(const std::string& nameOrPath, AssetType type, bool& otherType) const;
    std::shared_ptr<Object> build(const BundleAssetEntry& e);
    static std::shared_ptr<AssetBundle> open(ZipReader zip);
    static void startWorker(const std::shared_ptr<AssetBundleCreateRequest>& req,
                            std::function<Bytes(std::atomic<float>&)> read);

    ZipReader mZip;
    BundleIndex mIndex;
    std::map<std::string, std::shared_ptr<Object>> mCache;  // asset path -> loaded asset
    std::set<std::string> mBuilding;                          // paths being built right now
    bool mLoaded = true;
};

template <class T>
struct AssetTypeOf;
template <>
struct AssetTypeOf<TextAsset> {
    static constexpr AssetType value = AssetType::Text;
};
template <>
struct AssetTypeOf<Texture2D> {
    static constexpr AssetType value = AssetType::Texture;
};
template <>
struct AssetTypeOf<GameObject> {
    static constexpr AssetType value = AssetType::Template;
};
template <>
struct AssetTypeOf<SceneAsset> {
    static constexpr AssetType value = AssetType::Scene;
};
template <>
struct AssetTypeOf<AssetBundleManifest> {
    static constexpr AssetType value = AssetType::Manifest;
};
class SkeletonDataAsset;
template <>
struct AssetTypeOf<SkeletonDataAsset> {
    static constexpr AssetType value = AssetType::Skeleton;
};
class AudioClip;
template <>
struct AssetTypeOf<AudioClip> {
    static constexpr AssetType value = AssetType::AudioClip;
};

template <class T>
std::shared_ptr<T> AssetBundle::loadAsset(const std::string& nameOrPath) {
    return std::static_pointer_cast<T>(loadAsset(nameOrPath, AssetTypeOf<T>::value));
}

// Per-engine registry of loaded bundles, kept assets and pending operations.
class AssetSystem {
public:
    explicit AssetSystem(Engine& engine);
    ~AssetSystem();
    // Throws std::logic_error when no engine exists.
    static AssetSystem& current();

    std::vector<std::shared_ptr<AssetBundle>> loadedBundles() const;
    std::shared_ptr<AssetBundle> findLoaded(const std::string& bundleName) const;
    // Releases every kept asset that nobody else holds; returns how many.
    int unloadUnusedAssets();
    // Releases one asset now (its bundle forgets it too).
    void unloadAsset(Asset& asset);
    std::size_t keptAssetCount() const { return mKept.size(); }

    // Throws std::runtime_error when no loaded bundle holds the scene.
    std::shared_ptr<SceneOperation> loadSceneAsync(const std::string& sceneName, LoadSceneMode mode);
    Scene& loadScene(const std::string& sceneName, LoadSceneMode mode);
    // Unloads in the next frame; throws std::invalid_argument for an unknown name.
    std::shared_ptr<SceneOperation> unloadSceneAsync(const std::string& sceneName);

private:
    friend class AssetBundle;
    void registerBundle(const std::shared_ptr<AssetBundle>& b);
    void forget(AssetBundle& b, bool release);
    void frame();
    std::shared_ptr<SceneAsset> findScene(const std::string& name) const;
    Scene& activate(const std::string& name, const SceneAsset& asset, LoadSceneMode mode);

    Engine& mEngine;
    std::uint64_t mTask = 0;
    std::vector<std::shared_ptr<AssetBundle>> mBundles;
    std::vector<std::shared_ptr<Object>> mKept;
    std::vector<std::shared_ptr<AssetBundleCreateRequest>> mCreates;
    std::vector<std::shared_ptr<AssetBundleRequest>> mAssetLoads;
    std::vector<std::shared_ptr<SceneOperation>> mSceneOps;
};

}  // namespace engine
