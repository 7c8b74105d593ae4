/*
 * Moves pooled components between the scene and their pool. Deactivation queues a return through
 * PoolManager, disposeImmediately completes one, and onPoolDestroy dissolves the tie when the pool
 * goes away. mPool gates all three paths: without a pool, a component is not returned.
 */
#include "presentation/pool/CachedComponent.h"

#include <nlohmann/json.hpp>

#include "engine/Engine.h"
#include "engine/FieldReader.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Transform.h"
#include "presentation/pool/Pool.h"
#include "presentation/pool/PoolManager.h"

namespace Client {

CachedComponent::CachedComponent(const CachedComponent& other)
    : ComponentOf(other), autoCollect(other.autoCollect), dontDestroy(other.dontDestroy) {}

void CachedComponent::readFields(const nlohmann::json& f, engine::TemplateReader&) {
    engine::fields::requireObject(f, "CachedComponent");
    engine::fields::read(f, "autoCollect", autoCollect);
    engine::fields::read(f, "dontDestroy", dontDestroy);
}

void CachedComponent::onDisable() {
    if (!autoCollect || !mPool) return;
    if (PoolManager* mgr = PoolManager::Instance()) mgr->disposeOne(this);
}

void CachedComponent::disposeImmediately() {
    if (!mPool) return;
    // Re-arms the flag, so a copy that had it switched off is collected again on its next use.
    autoCollect = true;
    if (PoolManager* mgr = PoolManager::Instance()) transform().setParent(&mgr->transform(), true);
    mPool->back(this);
}

void CachedComponent::onPoolDestroy() {
    // Cleared first, so that an onDisable caused by the destruction below finds no pool and queues
    // nothing.
    mPool = nullptr;
    if (isDestroyed() || !hasGameObject() || gameObject().isDestroyed()) {
        engine::Log::error("has been destroied this " + describe());
        return;
    }
    PoolManager* mgr = PoolManager::Instance();
    for (CachedComponent* other : gameObject().getComponentsInChildren<CachedComponent>(true)) {
        if (other == this || !other->mPool) continue;
        // A nested copy of another pool goes home instead of dying with this object.
        if (mgr) other->transform().setParent(&mgr->transform(), true);
        // onDisable ignores components without this flag, so it must be set before the
        // deactivation that queues the return.
        other->autoCollect = true;
        other->gameObject().setActive(false);
    }
    engine::Engine::current().destroy(gameObject());
}

}  // namespace Client
