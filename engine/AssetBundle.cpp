/*
 * Opens asset bundles from zip archives, builds their assets on demand and runs the queued loads
 * and scene changes of the asset system. A bundle keeps its index and a cache of built objects;
 * build fills that cache and calls itself, also across bundles, when a template refers to other
 * assets. The asynchronous calls only queue a request, and AssetSystem::frame finishes it on the
 * main thread. Worker threads do no more than read and check archive bytes. Unloading a bundle
 * moves its cached objects to the system's kept list or releases them.
 */
#include "engine/AssetBundle.h"
#include "engine/AudioClipFormat.h"

#include "engine/JsonBounds.h"
#include <algorithm>
#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>

#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Scene.h"
#include "engine/Services.h"
#include "engine/Template.h"
#include "engine/Texture.h"
#include "engine/skeleton/SkeletonData.h"
#include "engine/mesh/Mesh.h"

namespace engine {

// ---- manifest

std::vector<std::string> AssetBundleManifest::allAssetBundles() const {
    std::vector<std::string> out;
    for (auto& b : mData.bundles) out.push_back(b.first);
    return out;
}

std::vector<std::string> AssetBundleManifest::directDependencies(const std::string& bundle) const {
    for (auto& b : mData.bundles)
        if (b.first == bundle) return b.second;
    return {};
}

// Walks the dependencies depth first and lists each bundle once, before its own dependencies. If A
// needs B and C, and B needs C, the result for A is B, C. The starting bundle is in seen from the
// outset, so a cycle ends and the bundle is not listed as its own dependency.
std::vector<std::string> AssetBundleManifest::allDependencies(const std::string& bundle) const {
    std::vector<std::string> out;
    std::set<std::string> seen{bundle};
    std::function<void(const std::string&)> walk = [&](const std::string& name) {
        for (auto& d : directDependencies(name)) {
            if (!seen.insert(d).second) continue;
            out.push_back(d);
            walk(d);
        }
    };
    walk(bundle);
    return out;
}

// ---- bundle

AssetBundleCreateRequest::~AssetBundleCreateRequest() {
    // Destroying a std::thread that is still joinable terminates the process, and the worker
    // writes into this request through a raw pointer. Dropping a request early therefore blocks
    // until its read has ended.
    if (mWorker.joinable()) mWorker.join();
}

AssetBundle::AssetBundle(ZipReader zip, BundleIndex index) : mZip(std::move(zip)), mIndex(std::move(index)) {
    setName(mIndex.name);
}


std::shared_ptr<AssetBundle> AssetBundle::open(ZipReader zip) {
    BundleIndex idx = readBundleIndex(zip);
    auto b = std::make_shared<AssetBundle>(std::move(zip), std::move(idx));
    // Throws when a bundle of the same name is loaded; the new bundle is then dropped before the
    // caller sees it.
    AssetSystem::current().registerBundle(b);
    return b;
}

std::shared_ptr<AssetBundle> AssetBundle::loadFromFile(const std::string& path) {
    return open(ZipReader::openFile(path));
}

std::shared_ptr<AssetBundle> AssetBundle::loadFromMemory(Bytes bytes) {
    return open(ZipReader::openMemory(std::move(bytes), "(memory)"));
}

void AssetBundle::startWorker(const std::shared_ptr<AssetBundleCreateRequest>& req,
                              std::function<Bytes(std::atomic<float>&)> read) {
    // The worker touches only the request's worker fields; mWorkerDone (release) hands them
    // to the main thread.
    AssetBundleCreateRequest* r = req.get();
    // The worker gets a raw pointer because a shared one could make the worker the last owner; the
    // destructor would then run on the worker and try to join its own thread.
    r->mWorker = std::thread([r, read = std::move(read)] {
        try {
            Bytes bytes = read(r->mWorkerProgress);
            ZipReader zip = ZipReader::openMemory(std::move(bytes), r->mLabel);
            readBundleIndex(zip);  // checked here, kept for the main thread
            r->mZip.emplace(std::move(zip));
            r->mWorkerProgress.store(0.95f);
        } catch (const std::exception& e) {
            // An exception that left the thread function would end the process, so failures travel
            // as text and frame() turns them into the request's error.
            r->mWorkerError = e.what();
        } catch (...) {
            r->mWorkerError = "bundle " + r->mLabel + " could not be loaded";
        }
        // Stored last, on success and on failure alike. frame() reads the other worker fields only
        // after it sees this flag, and a request that never set it would stay queued.
        r->mWorkerDone.store(true, std::memory_order_release);
    });
}

std::shared_ptr<AssetBundleCreateRequest> AssetBundle::loadFromFileAsync(const std::string& path) {
    auto& sys = AssetSystem::current();
    auto req = std::make_shared<AssetBundleCreateRequest>();
    req->mLabel = path;
    startWorker(req, [path](std::atomic<float>& progress) {
        // Opening at the end makes tellg return the file size, which sizes the buffer once before
        // the seek back to the start.
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        if (!in) throw std::runtime_error("cannot open archive " + path);
        auto size = static_cast<std::size_t>(in.tellg());
        in.seekg(0);
        Bytes bytes(size);
        std::size_t done = 0;
        const std::size_t chunk = 64 * 1024;
        while (done < size) {
            std::size_t n = std::min(chunk, size - done);
            in.read(reinterpret_cast<char*>(bytes.data() + done), static_cast<std::streamsize>(n));
            if (!in) throw std::runtime_error("cannot read archive " + path);
            done += n;
            // Reading fills the range up to 0.9: after the first 64 KiB of a 256 KiB file the
            // value is 0.225. An empty file skips the loop, so the division never sees a size of
            // zero.
            progress.store(0.9f * static_cast<float>(done) / static_cast<float>(size));
        }
        return bytes;
    });
    sys.mCreates.push_back(req);
    return req;
}

std::shared_ptr<AssetBundleCreateRequest> AssetBundle::loadFromMemoryAsync(Bytes bytes) {
    auto& sys = AssetSystem::current();
    auto req = std::make_shared<AssetBundleCreateRequest>();
    req->mLabel = "(memory)";
    // std::function needs a copyable callable, so the bytes sit behind a shared pointer and
    // copying the callable does not copy them. The callable empties the buffer and can deliver it
    // only once.
    auto shared = std::make_shared<Bytes>(std::move(bytes));
    startWorker(req, [shared](std::atomic<float>& progress) {
        progress.store(0.9f);
        return std::move(*shared);
    });
    sys.mCreates.push_back(req);
    return req;
}

std::vector<std::string> AssetBundle::allAssetNames() const {
    std::vector<std::string> out;
    for (auto& a : mIndex.assets) out.push_back(a.path);
    return out;
}

std::vector<std::string> AssetBundle::sceneNames() const {
    std::vector<std::string> out;
    for (auto& a : mIndex.assets)
        if (a.type == AssetType::Scene) out.push_back(a.name);
    return out;
}

// Matches the full path or the short name, ignoring ASCII case in the request. A match of another
// type does not end the search, because a text and a texture may share a name; it only sets
// otherType, which lets loadAsset tell a wrong type from a missing asset.
const BundleAssetEntry* AssetBundle::findEntry(const std::string& nameOrPath, AssetType type, bool& otherType) const {
    std::string lower = toLowerAscii(nameOrPath);
    otherType = false;
    for (auto& a : mIndex.assets) {
        if (a.path != lower && toLowerAscii(a.name) != lower) continue;
        if (a.type == type) return &a;
        otherType = true;
    }
    return nullptr;
}

bool AssetBundle::contains(const std::string& nameOrPath) const {
    std::string lower = toLowerAscii(nameOrPath);
    for (auto& a : mIndex.assets)
        if (a.path == lower || toLowerAscii(a.name) == lower) return true;
    return false;
}

// Returns the cached object or makes it from the archive entry, so repeated loads share one
// instance until it is destroyed or leaves the cache. The cache is written last, which means a
// failed build leaves no entry behind.
std::shared_ptr<Object> AssetBundle::build(const BundleAssetEntry& e) {
    if (auto it = mCache.find(e.path); it != mCache.end() && !it->second->isDestroyed()) return it->second;
    // Templates may refer to other assets; a chain of references that comes back to an
    // asset still being built would never end.
    if (!mBuilding.insert(e.path).second)
        throw std::runtime_error("bundle " + mIndex.name + ": asset " + e.path + " refers to itself");
    // Takes the path out of mBuilding on every exit, exceptions included. Otherwise one failed
    // build would make the next attempt report a self reference.
    struct Done {
        std::set<std::string>& set;
        const std::string& path;
        ~Done() { set.erase(path); }
    } done{mBuilding, e.path};
    Bytes bytes = mZip.read(e.entry);
    // Parsing happens only when a case calls this, so binary assets skip it. The parse error is
    // rethrown as a std::runtime_error because the library's own exception type does not derive
    // from that class and would pass the catch below.
    auto json = [&] {
        try {
            auto j = nlohmann::json::parse(bytes.begin(), bytes.end());
            requireJsonDepth(j, "bundle " + mIndex.name + ": asset " + e.path);
            return j;
        } catch (const nlohmann::json::parse_error&) {
            throw std::runtime_error("bundle " + mIndex.name + ": asset " + e.path + " is not valid JSON");
        }
    };
    std::shared_ptr<Object> made;
    // Looks up references by full path only, first in this bundle and then in the other loaded
    // ones in load order. A cycle through a second bundle is still caught: the path stays in this
    // bundle's mBuilding until the outer build returns. An unknown path gives null.
    AssetResolver resolver = [this](const std::string& path) -> std::shared_ptr<Object> {
        auto byPath = [&](AssetBundle& b) -> std::shared_ptr<Object> {
            std::string lower = toLowerAscii(path);
            for (auto& a : b.mIndex.assets)
                if (a.path == lower) return b.build(a);
            return nullptr;
        };
        if (auto own = byPath(*this)) return own;
        for (auto& b : AssetSystem::current().loadedBundles())
            if (b.get() != this)
                if (auto other = byPath(*b)) return other;
        return nullptr;
    };
    try {
        switch (e.type) {
        case AssetType::Text: made = std::make_shared<TextAsset>(std::move(bytes)); break;
        case AssetType::Texture: {
            auto t = Texture2D::fromPng(std::move(bytes));
            if (t->width() != e.width || t->height() != e.height)
                throw std::runtime_error("texture size does not match the index");
            made = t;
            break;
        }
        case AssetType::Template: made = buildTemplate(json(), resolver); break;
        case AssetType::Scene: {
            auto j = json();
            validateSceneJson(j);
            std::vector<std::shared_ptr<GameObject>> roots;
            for (auto& r : j["roots"]) roots.push_back(buildTemplate(r, resolver));
            made = std::make_shared<SceneAsset>(j["name"].get<std::string>(), std::move(roots));
            break;
        }
        case AssetType::Manifest:
            made = std::make_shared<AssetBundleManifest>(ManifestData::parse(json(), mIndex.name));
            break;
        case AssetType::Skeleton: made = SkeletonDataAsset::fromJson(json()); break;
        case AssetType::AudioClip: made = decodeAudioClip(e, bytes); break;
        case AssetType::Mesh: made = Mesh::fromBytes(bytes); break;
        }
    } catch (const std::runtime_error& ex) {
        std::string what = ex.what();
        // A nested build has already put its bundle and asset in the message. Passing it on
        // unchanged keeps the innermost asset as the one named, instead of adding a prefix at each
        // level.
        if (what.rfind("bundle ", 0) == 0) throw;
        throw std::runtime_error("bundle " + mIndex.name + ": asset " + e.path + ": " + what);
    }
    made->setName(e.name);
    if (auto* a = dynamic_cast<Asset*>(made.get())) a->setAssetPath(e.path);
    mCache[e.path] = made;
    return made;
}

// Has three outcomes: the object, null when nothing matches, and an exception when the bundle is
// unloaded, the name exists only with another type, or the build fails.
std::shared_ptr<Object> AssetBundle::loadAsset(const std::string& nameOrPath, AssetType type) {
    if (!mLoaded) throw std::runtime_error("bundle " + mIndex.name + " is unloaded");
    bool otherType = false;
    const BundleAssetEntry* e = findEntry(nameOrPath, type, otherType);
    if (!e) {
        if (otherType)
            throw std::runtime_error("bundle " + mIndex.name + ": asset " + nameOrPath + " is not a " + assetTypeName(type));
        return nullptr;
    }
    return build(*e);
}

// Builds in index order and stops at the first failure. Objects built before it stay in the cache,
// though the caller gets no list.
std::vector<std::shared_ptr<Object>> AssetBundle::loadAllAssets(AssetType type) {
    if (!mLoaded) throw std::runtime_error("bundle " + mIndex.name + " is unloaded");
    std::vector<std::shared_ptr<Object>> out;
    for (auto& a : mIndex.assets)
        if (a.type == type) out.push_back(build(a));
    return out;
}

std::shared_ptr<AssetBundleRequest> AssetBundle::loadAssetAsync(const std::string& nameOrPath, AssetType type) {
    if (!mLoaded) throw std::runtime_error("bundle " + mIndex.name + " is unloaded");
    auto req = std::make_shared<AssetBundleRequest>();
    // The request does not keep the bundle alive: frame() has to lock this reference, and reports
    // an error if the bundle is gone or unloaded by then.
    req->mBundle = std::static_pointer_cast<AssetBundle>(shared_from_this());
    req->mName = nameOrPath;
    req->mType = type;
    AssetSystem::current().mAssetLoads.push_back(req);
    return req;
}

// A second call does nothing. The flag is cleared before forget, which comes last because removing
// the bundle from the system's list may drop the final reference to it.
void AssetBundle::unload(bool unloadAllLoadedObjects) {
    if (!mLoaded) return;
    mLoaded = false;
    AssetSystem::current().forget(*this, unloadAllLoadedObjects);
}

// ---- asset system

AssetSystem::AssetSystem(Engine& engine) : mEngine(engine) {
    mTask = mEngine.addFrameTask([this] { frame(); });
}

AssetSystem::~AssetSystem() {
    // The frame task captures this, so it has to be removed before the members it uses go away.
    mEngine.removeFrameTask(mTask);
    mCreates.clear();  // joins workers
}

AssetSystem& AssetSystem::current() { return Engine::current().services().assets(); }

std::vector<std::shared_ptr<AssetBundle>> AssetSystem::loadedBundles() const { return mBundles; }

std::shared_ptr<AssetBundle> AssetSystem::findLoaded(const std::string& bundleName) const {
    std::string lower = toLowerAscii(bundleName);
    for (auto& b : mBundles)
        if (b->bundleName() == lower) return b;
    return nullptr;
}

// Keeps loaded names unique, so a lookup by name has at most one answer. All the ways of opening a
// bundle pass through here.
void AssetSystem::registerBundle(const std::shared_ptr<AssetBundle>& b) {
    if (findLoaded(b->bundleName()))
        throw std::runtime_error("bundle " + b->bundleName() + " cannot be loaded: a bundle of that name is already loaded");
    mBundles.push_back(b);
}

// Empties the bundle's cache and takes it off the loaded list. With release set, cached objects
// are released even if others still hold them; without it they move to mKept, where
// unloadUnusedAssets decides about them later.
void AssetSystem::forget(AssetBundle& b, bool release) {
    for (auto& [path, asset] : b.mCache) {
        if (release) {
            if (auto* a = dynamic_cast<Asset*>(asset.get())) a->release();
            else if (auto* g = dynamic_cast<GameObject*>(asset.get())) mEngine.markTemplateReleased(*g);
        } else {
            mKept.push_back(asset);
        }
    }
    b.mCache.clear();
    std::erase_if(mBundles, [&](auto& x) { return x.get() == &b; });
}

// A use count of 1 means that mKept is the only owner. With three kept objects, one already
// destroyed, one held elsewhere and one held by nobody, the call drops two entries, releases the
// last object and returns 1.
int AssetSystem::unloadUnusedAssets() {
    int n = 0;
    std::erase_if(mKept, [&](std::shared_ptr<Object>& a) {
        if (a->isDestroyed()) return true;
        if (a.use_count() > 1) return false;
        if (auto* as = dynamic_cast<Asset*>(a.get())) as->release();
        else if (auto* g = dynamic_cast<GameObject*>(a.get())) mEngine.markTemplateReleased(*g);
        ++n;
        return true;
    });
    return n;
}

// Compares by identity and clears the asset from every loaded bundle's cache as well as from
// mKept, so a later load of the same path builds a new object.
void AssetSystem::unloadAsset(Asset& asset) {
    for (auto& b : mBundles)
        std::erase_if(b->mCache, [&](auto& kv) { return kv.second.get() == &asset; });
    std::erase_if(mKept, [&](auto& a) { return a.get() == &asset; });
    asset.release();
}

// The name must match exactly, while a path may be given in any ASCII case. The first match in
// load order wins and is built at once if it is not cached, so this can throw on broken scene
// data.
std::shared_ptr<SceneAsset> AssetSystem::findScene(const std::string& name) const {
    for (auto& b : mBundles)
        for (auto& a : b->mIndex.assets)
            if (a.type == AssetType::Scene && (a.name == name || a.path == toLowerAscii(name)))
                return std::static_pointer_cast<SceneAsset>(b->build(a));
    return nullptr;
}

std::shared_ptr<SceneOperation> AssetSystem::loadSceneAsync(const std::string& sceneName, LoadSceneMode mode) {
    // The scene is found and built during this call, so a missing or malformed scene throws here
    // and not through the operation. What waits for frame() is the activation.
    auto asset = findScene(sceneName);
    if (!asset) throw std::runtime_error("scene " + sceneName + " is not in any loaded bundle");
    auto op = std::make_shared<SceneOperation>();
    op->mName = sceneName;
    op->mMode = mode;
    op->mAsset = asset;
    mSceneOps.push_back(op);
    return op;
}

// A single load first unloads the scenes that are not persistent, then fills the new scene and
// makes it active. An additive load leaves the other scenes and the active one as they are. The
// roots are instantiated from the asset, which can therefore be activated again.
Scene& AssetSystem::activate(const std::string& name, const SceneAsset& asset, LoadSceneMode mode) {
    if (mode == LoadSceneMode::Single)
        for (Scene* s : mEngine.loadedScenes())
            if (!s->isPersistent()) mEngine.unloadScene(*s);
    Scene& scene = mEngine.createScene(name);
    for (auto& r : asset.roots()) mEngine.instantiateInto(*r, scene);
    if (mode == LoadSceneMode::Single) mEngine.setActiveScene(scene);
    // A single load may have left a placeholder scene made while nothing else was loaded.
    for (Scene* s : mEngine.loadedScenes())
        if (s != &scene && !s->isPersistent() && mode == LoadSceneMode::Single) mEngine.unloadScene(*s);
    return scene;
}

Scene& AssetSystem::loadScene(const std::string& sceneName, LoadSceneMode mode) {
    auto asset = findScene(sceneName);
    if (!asset) throw std::runtime_error("scene " + sceneName + " is not in any loaded bundle");
    return activate(sceneName, *asset, mode);
}

std::shared_ptr<SceneOperation> AssetSystem::unloadSceneAsync(const std::string& sceneName) {
    Scene* s = mEngine.sceneByName(sceneName);
    if (!s) throw std::invalid_argument("scene " + sceneName + " is not loaded");
    auto op = std::make_shared<SceneOperation>();
    op->mUnload = true;
    op->mName = sceneName;
    // The handle is kept so that frame() can look the scene up again. If it has gone in the
    // meantime, the operation simply completes.
    op->mHandle = s->handle();
    mSceneOps.push_back(op);
    return op;
}

// Handles finished bundle loads first, then asset loads, then scene operations. Errors are caught
// for each request, logged and stored in it, so one failure does not stop the rest.
void AssetSystem::frame() {
    // Bundle loads whose worker finished.
    for (auto it = mCreates.begin(); it != mCreates.end();) {
        auto& r = **it;
        if (!r.mWorkerDone.load(std::memory_order_acquire)) {
            r.mProgress = r.mWorkerProgress.load();
            ++it;
            continue;
        }
        // The worker has already set its flag, so this join waits at most for the thread to
        // return.
        r.mWorker.join();
        if (r.mWorkerError.empty()) {
            try {
                // The worker threw its parsed index away, so it is read again here. Registration
                // stays on the main thread because it changes mBundles, and a duplicate name
                // becomes this request's error.
                BundleIndex idx = readBundleIndex(*r.mZip);
                auto b = std::make_shared<AssetBundle>(std::move(*r.mZip), std::move(idx));
                registerBundle(b);
                r.mBundle = b;
            } catch (const std::exception& e) {
                r.mWorkerError = e.what();
            }
        }
        r.mZip.reset();
        if (!r.mWorkerError.empty()) {
            r.mError = r.mWorkerError;
            Log::error(r.mError);
        }
        r.mProgress = 1;
        r.mDone = true;
        it = mCreates.erase(it);
    }
    // Asset loads asked in an earlier frame.
    auto loads = std::exchange(mAssetLoads, {});
    for (auto& r : loads) {
        try {
            auto b = r->mBundle.lock();
            if (!b || !b->isLoaded()) throw std::runtime_error("bundle of asset " + r->mName + " was unloaded");
            r->mAsset = b->loadAsset(r->mName, r->mType);
        } catch (const std::exception& e) {
            r->mError = e.what();
            Log::error(r->mError);
        }
        r->mProgress = 1;
        r->mDone = true;
    }
    // Scene operations: a load builds in one frame and activates in the next.
    auto ops = std::exchange(mSceneOps, {});
    for (auto& op : ops) {
        try {
            if (op->mUnload) {
                if (Scene* s = mEngine.sceneByHandle(op->mHandle)) mEngine.unloadScene(*s);
                op->mProgress = 1;
                op->mDone = true;
                continue;
            }
            if (op->mStage == 0) {
                // The first visit only raises progress to 0.9 and queues the operation again. As
                // mSceneOps was swapped out above, the entry goes into the new queue and is
                // activated at the next call.
                op->mStage = 1;
                op->mProgress = 0.9f;
                mSceneOps.push_back(op);
                continue;
            }
            Scene& s = activate(op->mName, *op->mAsset, op->mMode);
            op->mHandle = s.handle();
        } catch (const std::exception& e) {
            op->mError = e.what();
            Log::error(op->mError);
        }
        // Drops the operation's hold on the scene asset, so a finished operation that someone
        // keeps does not make the asset count as used in unloadUnusedAssets.
        op->mAsset.reset();
        op->mProgress = 1;
        op->mDone = true;
    }
}

}  // namespace engine
