// PoolManager: the table of object pools, the named manager "poolmgr".
//
// Pools are keyed by a 32-bit id: positive asset ids chosen by scripts, or path ids from
// pathMapId (0 for "", then -1, -2, ... for each new path, exact text, kept for the life of
// the manager). Idle copies live inactive under the manager's object.
//
// Copies come back by deactivation: the copy's disable handler calls disposeOne, which
// queues it; the manager's next frame returns the queued copies to their pools and then
// serves the asynchronous request queue (2000 slots; the oldest request is served first and
// the ones behind it wait, even when their pools exist). getAstAutoPool loads a template at
// once through the content loader; getOneAsync answers at once when the pool exists, else
// queues the request and loads the template as a frame-stepped routine hosted by the
// launcher (or by the manager when no launcher runs). A load that ends without a template
// (missing bundle or asset, stopped routine) answers the requests waiting for it with null
// and logs "not found " + path, so the queue never stays blocked; a load that finishes when
// its id already has a pool leaves that pool in place.
//
// `Instance` is the first live manager that initialize installed. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/GameObject.h"
#include "engine/Object.h"
#include "engine/Routine.h"
#include "foundation/CircleList.h"
#include "launcher/IManager.h"
#include "presentation/pool/CachedComponent.h"
#include "presentation/pool/Pool.h"
#include "presentation/pool/PoolTask.h"

namespace Client {

class PoolManager final : public engine::ComponentOf<PoolManager>, public IManager {
public:
    static constexpr int32_t kTaskSlots = 2000;
    static constexpr const char* kCellTag = "POOL_CELL";

    PoolManager();
    // A copy is a fresh, empty manager.
    PoolManager(const PoolManager& other);

    // The installed manager, or null before initialize or once it has been destroyed.
    static PoolManager* Instance();

    // Installs this manager unless a live one is installed; paras are not used.
    void initialize(const ManagerParas& paras) override;
    // Both run destroyAll; the manager stays usable.
    void reboot(const ManagerParas& paras) override;
    void shutDown(const ManagerParas& paras) override;

    // Pending asynchronous requests.
    int32_t WaitNum() const { return mTaskPool.DataCount(); }
    // The path's id; an unseen path is appended.
    int32_t pathMapId(const std::string& path);
    bool hasPool(int32_t gbid) const { return mAllPools.count(gbid) != 0; }
    // Registers the path as pathMapId does.
    bool hasPool(const std::string& path) { return hasPool(pathMapId(path)); }
    // Builds Pool(path, seed, tp, 1) under aid. std::invalid_argument when aid has a pool
    // (the existing pool remains); the pool's construction errors otherwise.
    void addPool(int32_t aid, const std::string& path, std::shared_ptr<engine::GameObject> seed, PooledType tp);
    // One copy from the pool of that id; std::out_of_range when the id has no pool.
    CachedComponent* getOneById(int32_t astid);
    template <class T>
    T* getOne(int32_t astid) { return as<T>(getOneById(astid)); }
    template <class T>
    T* getOne(const std::string& path) { return as<T>(getOneById(pathMapId(path))); }

    // Synchronous: makes the path's pool on first use (loading the template at once; none:
    // std::runtime_error "not found " + path) and hands out one copy, or null when the pool
    // hands out nothing. std::runtime_error when the pool serves another component type.
    template <class T>
    T* getAstAutoPool(const std::string& path);
    // Asynchronous: see the file comment. std::runtime_error "data out of array size" with
    // 2000 requests pending.
    template <class T>
    void getOneAsync(const std::string& path, std::function<void(T*)> callback);

    // Queues a copy for return at the next frame (a copy without the tag is logged and
    // destroyed instead).
    void disposeOne(CachedComponent* m);
    // Queues every active copy; copies on layer 5 (the UI layer) only when includeui.
    void disposeAll(bool includeui = false);
    // Queues active copies, destroys every pool and empties the table.
    void destroyAll();
    // Removes that pool from the table and destroys it; a pool not in the table only logs.
    void destroyPool(Pool* p);
    // Destroys every pool with no copy out, whose template is not dontDestroy, unused for at
    // least t frames and whose id is not in ignore.
    void clearUnused(int32_t t, const std::optional<std::vector<int32_t>>& ignore = std::nullopt);

    // The return list: copies queued since the last frame.
    std::vector<engine::Ref<CachedComponent>> readyDisposed;

    // The table, for scripts that walk it and for tests.
    const std::map<int32_t, std::shared_ptr<Pool>>& allPools() const { return mAllPools; }
    std::shared_ptr<Pool> poolOf(int32_t id) const;
    std::size_t pathCount() const { return mPathIndex.size(); }

protected:
    void update() override;

private:
    template <class T>
    static T* as(CachedComponent* c) {
        if (!c) return nullptr;
        T* t = dynamic_cast<T*>(c);
        if (!t) throw std::runtime_error("the pooled copy " + c->describe() + " is not of the requested type");
        return t;
    }
    void addTask(int32_t id, const std::string& path, PooledType type, PoolTask::Callback callback);
    void startLoad(PoolTask& task);
    engine::Routine loadTemplate(int32_t id, std::string path, PooledType type);
    void onLoaded(int32_t id, const std::string& path, const PooledType& type,
                  std::shared_ptr<engine::GameObject> tmpl);
    void handleTask();
    std::shared_ptr<engine::GameObject> loadTemplateNow(const std::string& path);

    static engine::Ref<PoolManager> sInstance;

    std::vector<std::string> mPathIndex;
    CircleList<PoolTask> mTaskPool;
    std::map<int32_t, std::shared_ptr<Pool>> mAllPools;
    // Ids whose template load is running, and ids whose last load gave no template (their
    // waiting requests are answered with null).
    std::set<int32_t> mLoading;
    std::set<int32_t> mFailed;
};

template <class T>
T* PoolManager::getAstAutoPool(const std::string& path) {
    const int32_t id = pathMapId(path);
    if (!hasPool(id)) {
        auto tmpl = loadTemplateNow(path);
        if (!tmpl) throw std::runtime_error("not found " + path);
        addPool(id, path, std::move(tmpl), PooledType::of<T>());
    }
    return as<T>(mAllPools.at(id)->getOne());
}

template <class T>
void PoolManager::getOneAsync(const std::string& path, std::function<void(T*)> callback) {
    const int32_t id = pathMapId(path);
    if (hasPool(id)) {
        if (!callback) return;
        callback(as<T>(mAllPools.at(id)->getOne()));
        return;
    }
    PoolTask::Callback wrapped = [cb = std::move(callback)](CachedComponent* c) {
        if (cb) cb(as<T>(c));
    };
    addTask(id, path, PooledType::of<T>(), std::move(wrapped));
}

}  // namespace Client
