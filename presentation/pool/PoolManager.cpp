/*
 * Keeps the pools by id, collects returned copies and answers load requests, with update driving
 * the last two. Disposed copies wait in readyDisposed until update hands them back, and then
 * handleTask serves the request queue from its head. A template load ends as a pool in mAllPools
 * or as an id in mFailed; handleTask reads both, together with mLoading, to choose between
 * answering, waiting and loading again. Returns come before requests, so a copy freed in a frame
 * can be lent again in the same frame.
 */
#include "presentation/pool/PoolManager.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Transform.h"
#include "foundation/Logger.h"
#include "launcher/BundleLoader.h"
#include "launcher/GameLaunch.h"

namespace Client {

engine::Ref<PoolManager> PoolManager::sInstance;

// The path index starts with one entry, so the first new path gets -1 and path ids never meet the
// positive asset ids.
PoolManager::PoolManager()
    : mPathIndex{""}, mTaskPool(kTaskSlots, [] { return std::make_unique<PoolTask>(); }, false) {
    readyDisposed.reserve(1000);
}

PoolManager::PoolManager(const PoolManager& other)
    : ComponentOf(other), mPathIndex{""}, mTaskPool(kTaskSlots, [] { return std::make_unique<PoolTask>(); }, false) {
    readyDisposed.reserve(1000);
}

PoolManager* PoolManager::Instance() { return sInstance.get(); }

void PoolManager::initialize(const ManagerParas&) {
    if (!sInstance) sInstance = engine::Ref<PoolManager>(this);
}

void PoolManager::reboot(const ManagerParas&) { destroyAll(); }

void PoolManager::shutDown(const ManagerParas&) { destroyAll(); }

int32_t PoolManager::pathMapId(const std::string& path) {
    auto it = std::find(mPathIndex.begin(), mPathIndex.end(), path);
    if (it != mPathIndex.end()) return -static_cast<int32_t>(it - mPathIndex.begin());
    mPathIndex.push_back(path);
    // Equals the negated index of the new entry: when the size grows to 3 the id is 1 - 3 = -2,
    // and a later lookup finds index 2 and returns -2 again.
    return 1 - static_cast<int32_t>(mPathIndex.size());
}

void PoolManager::addPool(int32_t aid, const std::string& path, std::shared_ptr<engine::GameObject> seed,
                          PooledType tp) {
    // Checked first because emplace would silently keep the old pool.
    if (hasPool(aid)) throw std::invalid_argument("a pool with the id " + std::to_string(aid) + " already exists");
    // Built before the table is touched, so a throwing constructor leaves no entry behind.
    auto pool = std::make_shared<Pool>(path, std::move(seed), std::move(tp), 1);
    mAllPools.emplace(aid, std::move(pool));
}

std::shared_ptr<Pool> PoolManager::poolOf(int32_t id) const {
    auto it = mAllPools.find(id);
    return it == mAllPools.end() ? nullptr : it->second;
}

CachedComponent* PoolManager::getOneById(int32_t astid) {
    auto it = mAllPools.find(astid);
    if (it == mAllPools.end()) throw std::out_of_range("no pool has the id " + std::to_string(astid));
    return it->second->getOne();
}

std::shared_ptr<engine::GameObject> PoolManager::loadTemplateNow(const std::string& path) {
    return BundleLoader::Instance().loadAssetFromBundle<engine::GameObject>(path);
}

void PoolManager::disposeOne(CachedComponent* m) {
    if (!m || m->isDestroyed()) return;
    engine::GameObject& obj = m->gameObject();
    if (!obj.compareTag(kCellTag)) {
        engine::Log::error("dispose an uncached object , it will be destroied!!! " + m->describe());
        engine::Engine::current().destroy(obj);
        return;
    }
    if (obj.activeSelf()) {
        // Hidden through its own flag, so re-showing an ancestor does not show it again;
        // autoCollect off keeps this deactivation from queuing it a second time.
        m->autoCollect = false;
        obj.setActive(false);
    }
    readyDisposed.emplace_back(m);
}

void PoolManager::disposeAll(bool includeui) {
    for (engine::GameObject* obj : engine::Engine::current().findObjectsWithTag(kCellTag)) {
        if (!includeui && obj->layer() == 5) continue;
        if (auto* c = obj->getComponent<CachedComponent>()) disposeOne(c);
    }
}

void PoolManager::destroyAll() {
    // Copies on layer 5 are not queued here, but the destroy calls below still reach them, since
    // each pool walks its own copies.
    disposeAll(false);
    // The table is emptied before any pool is destroyed, so handlers that call back into the
    // manager find no dying pool and cannot disturb this loop. The clear is there because a
    // moved-from map has no guaranteed content.
    auto pools = std::move(mAllPools);
    mAllPools.clear();
    for (auto& [id, pool] : pools) pool->destroy();
}

void PoolManager::destroyPool(Pool* p) {
    engine::Log::info("destroy pool " + (p ? p->Path() : std::string()));
    for (auto it = mAllPools.begin(); it != mAllPools.end(); ++it) {
        if (it->second.get() != p) continue;
        // Holds the pool across the erase, which could otherwise drop the last reference before
        // destroy is called.
        auto pool = it->second;
        mAllPools.erase(it);
        pool->destroy();
        return;
    }
}

void PoolManager::clearUnused(int32_t t, const std::optional<std::vector<int32_t>>& ignore) {
    std::string ignoreText = "null";
    if (ignore) {
        ignoreText = "[";
        for (std::size_t i = 0; i < ignore->size(); ++i) {
            if (i) ignoreText += ",";
            ignoreText += std::to_string((*ignore)[i]);
        }
        ignoreText += "]";
    }
    Logger::Info("clear unused --------------", t, ignoreText);
    const int32_t now = static_cast<int32_t>(engine::Engine::current().frameCount());
    std::vector<int32_t> noted;
    for (auto& [id, pool] : mAllPools) {
        CachedComponent* seed = pool->Seed();
        if (seed && seed->dontDestroy) continue;
        if (pool->InUsing()) continue;
        // Wrapping subtraction, as the frame counter is compared in 32 bits.
        const int32_t idle = static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(pool->useTime));
        if (idle < t) continue;
        if (ignore && std::find(ignore->begin(), ignore->end(), id) != ignore->end()) continue;
        // Erasing inside the loop would invalidate its iterator, so the ids are collected and
        // removed afterwards.
        noted.push_back(id);
        pool->destroy();
    }
    for (int32_t id : noted) mAllPools.erase(id);
    engine::Log::info("remain pool " + std::to_string(mAllPools.size()));
}

void PoolManager::update() {
    const std::size_t n = readyDisposed.size();
    for (std::size_t i = 0; i < n && i < readyDisposed.size(); ++i) {
        if (CachedComponent* c = readyDisposed[i].get()) {
            // A copy that fails to return is logged and must not hold up the copies and requests
            // behind it.
            try {
                c->disposeImmediately();
            } catch (...) {
                engine::Log::exception(std::current_exception(), "PoolManager return of " + c->describe());
            }
        }
    }
    readyDisposed.clear();
    handleTask();
}

void PoolManager::addTask(int32_t id, const std::string& path, PooledType type, PoolTask::Callback callback) {
    bool joined = false;
    // Looks for a pending request with the same id before push, so the new slot does not count
    // itself.
    mTaskPool.walkDatas([&](PoolTask& t) {
        if (t.aid != id) return false;
        joined = true;
        return true;
    });
    PoolTask& slot = mTaskPool.push();
    slot.path = path;
    slot.aid = id;
    slot.type = std::move(type);
    slot.callback = std::move(callback);
    slot.handing = false;
    // The earlier request already accounts for the load. If that load has failed but its waiters
    // are not served yet, this request gets null with them.
    if (joined) return;
    // Forgets an earlier failure; otherwise handleTask would answer null without waiting for the
    // new load.
    mFailed.erase(id);
    startLoad(slot);
}

void PoolManager::startLoad(PoolTask& task) {
    task.handing = true;
    // Entered before the routine starts, in case the load ends within startRoutine: an id inserted
    // afterwards would never be erased, and the queue would wait on it.
    mLoading.insert(task.aid);
    engine::Component* host = GameLaunch::Inst ? static_cast<engine::Component*>(GameLaunch::Inst) : this;
    try {
        host->startRoutine(loadTemplate(task.aid, task.path, task.type));
    } catch (...) {
        // The load could not even start: its waiters are answered with null.
        mLoading.erase(task.aid);
        mFailed.insert(task.aid);
        engine::Log::exception(std::current_exception(), "PoolManager load of " + task.path);
    }
}

// The arguments are taken by value because the routine can outlive the call, and the slot they
// come from may be cleared or reused meanwhile.
engine::Routine PoolManager::loadTemplate(int32_t id, std::string path, PooledType type) {
    // Settles the load however the routine ends: a stopped routine (host deactivated,
    // stop-all) or a load that never calls back must not leave the queue waiting.
    struct Settle {
        engine::Ref<PoolManager> mgr;
        int32_t id;
        std::string path;
        bool done = false;
        ~Settle() {
            if (done) return;
            if (PoolManager* m = mgr.get()) {
                m->mLoading.erase(id);
                m->mFailed.insert(id);
                engine::Log::error("not found " + path);
            }
        }
    } settle{engine::Ref<PoolManager>(this), id, path};

    std::shared_ptr<engine::GameObject> tmpl;
    // Capturing tmpl by reference works because both variables live in the routine's frame across
    // the wait.
    std::function<void(std::shared_ptr<engine::GameObject>)> keep = [&tmpl](std::shared_ptr<engine::GameObject> t) {
        tmpl = std::move(t);
    };
    co_await BundleLoader::Instance().loadAssetFromBundleAsync<engine::GameObject>(path, keep);
    if (!tmpl) co_return;  // settled as failed
    // The manager may have been destroyed during the wait, so it is reached through the weak
    // handle from here on, not through this.
    PoolManager* self = settle.mgr.get();
    if (!self) co_return;
    // Set before onLoaded, which records its own outcome; otherwise settle would mark the id as
    // failed even when it got a pool.
    settle.done = true;
    self->onLoaded(id, path, type, std::move(tmpl));
}

void PoolManager::onLoaded(int32_t id, const std::string& path, const PooledType& type,
                           std::shared_ptr<engine::GameObject> tmpl) {
    mLoading.erase(id);
    // A synchronous request may have made the pool meanwhile: one pool per id.
    if (hasPool(id)) return;
    try {
        mAllPools.emplace(id, std::make_shared<Pool>(path, std::move(tmpl), type, 1));
    } catch (...) {
        mFailed.insert(id);
        engine::Log::exception(std::current_exception(), "PoolManager pool of " + path);
    }
}

void PoolManager::handleTask() {
    while (PoolTask* head = mTaskPool.peak()) {
        const int32_t id = head->aid;
        const bool ready = hasPool(id);
        if (!ready && !mFailed.count(id)) {
            // Its pool vanished after the request joined a load (or was cleared before the
            // request got its turn): load again.
            if (!mLoading.count(id)) startLoad(*head);
            // The head stays queued and is examined again next frame. If startLoad failed at once,
            // that is when it is answered with null.
            return;
        }
        mTaskPool.pop();
        // Popped, moved out and cleared before the call, because the callback may queue new
        // requests and so reuse this slot.
        PoolTask::Callback cb = std::move(head->callback);
        head->clear();
        try {
            // A failed load gives null here; a ready pool makes a new copy when none is free. An
            // exception from either step costs only this request, and the loop goes on.
            CachedComponent* copy = ready ? getOneById(id) : nullptr;
            if (cb) cb(copy);
        } catch (...) {
            engine::Log::exception(std::current_exception(), "PoolManager request callback");
        }
    }
}

}  // namespace Client
