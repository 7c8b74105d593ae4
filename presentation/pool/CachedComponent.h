// CachedComponent: the base of every pooled scene component (units, lines, effects).
//
// A component belongs to at most one Pool, from initPool until that pool is destroyed
// (onPoolDestroy). While `autoCollect` is set and it has a pool, deactivating its object
// (itself, through an ancestor, or by destroying a parent) hands it to
// PoolManager::disposeOne, which returns it to its pool at the manager's next frame. A copy
// made by instantiate starts with no pool and not in use. Derived components that override
// onEnable or onDisable call the base handler first. Main thread only.
#pragma once

#include "engine/Component.h"
#include "engine/Object.h"

namespace Client {

class Pool;

class CachedComponent : public engine::ComponentOf<CachedComponent> {
public:
    CachedComponent() = default;

    // While true and the component has a pool, deactivation returns it to the pool.
    bool autoCollect = true;
    // The copy is out of its pool (read and written through IsUsing).
    bool mIsUsing = false;
    // Read on a pool's template component: the pool is never cleared as unused.
    bool dontDestroy = false;

    void initPool(Pool* pool) { mPool = pool; }
    // The owning pool, or null.
    Pool* GetPool() const { return mPool; }
    bool IsUsing() const { return mIsUsing; }
    void setIsUsing(bool v) { mIsUsing = v; }

    // Called by the owning pool as it is destroyed: forgets the pool, sends every other
    // pooled component below its object back to its own pool, then destroys its object
    // (at the end of the frame). On an already destroyed copy it only logs an error.
    void onPoolDestroy();
    // The manager's return step: puts the component back under the manager and into its
    // pool. Without a pool it does nothing.
    void disposeImmediately();

    // Template fields "autoCollect" and "dontDestroy" (both optional); derived components
    // read their own fields after calling this.
    void readFields(const nlohmann::json& fields, engine::TemplateReader& reader) override;

    // The engine's lifecycle handlers, public because scripts may call them too.
    void onDisable() override;
    void onEnable() override {}
    void onDestroy() override {}

    // A copy has no pool and is not in use; the scene-set flags are copied.
    CachedComponent(const CachedComponent& other);

private:
    Pool* mPool = nullptr;
};

}  // namespace Client
