// Script bindings of the pools: the manager, one pool, a request slot and the pooled base.
// The generic members (getOne<T>, getAstAutoPool<T>, getOneAsync<T>) are host-side only.
#include "presentation/pool/PoolBindings.h"

#include "core/script/Bind.h"
#include "presentation/pool/AutoCollect.h"
#include "presentation/pool/PoolManager.h"

namespace Client {

namespace {
template <class T>
bool destroyed(const T& c) {
    return c.isDestroyed();
}
}  // namespace

void BindAutoCollect(script::Class<AutoCollect>& c) {
    c.Destroyed([](const AutoCollect& a) { return destroyed(a); })
        .Field("autoCollectTime", &AutoCollect::autoCollectTime)
        .Method("StartToCollect", &AutoCollect::StartToCollect);
}

void BindCachedComponent(script::Class<CachedComponent>& c) {
    c.Destroyed([](const CachedComponent& x) { return destroyed(x); })
        .Method("initPool", &CachedComponent::initPool)
        .Method("onPoolDestroy", &CachedComponent::onPoolDestroy)
        .Method("disposeImmediately", &CachedComponent::disposeImmediately)
        .Property("Pool", &CachedComponent::GetPool)
        .Property("IsUsing", &CachedComponent::IsUsing, &CachedComponent::setIsUsing)
        .Field("autoCollect", &CachedComponent::autoCollect)
        .Field("mIsUsing", &CachedComponent::mIsUsing)
        .Field("dontDestroy", &CachedComponent::dontDestroy);
}

void BindPool(script::Class<Pool>& c) {
    c.Method("getOne", &Pool::getOne)
        .Method("back", &Pool::back)
        .Method("destroy", &Pool::destroy)
        .Method("MayBeLeak", &Pool::MayBeLeak)
        .Property("Seed", &Pool::Seed)
        .Property("PoolName", [](Pool& p) { return p.PoolName(); })
        .Property("Path", [](Pool& p) { return p.Path(); })
        .Property("InUsing", &Pool::InUsing)
        .Field("useTime", &Pool::useTime);
}

void BindPoolTask(script::Class<PoolTask>& c) {
    c.Ctor<>()
        .Field("path", &PoolTask::path)
        .Field("aid", &PoolTask::aid)
        .Field("handing", &PoolTask::handing);
}

void BindPoolManager(script::Class<PoolManager>& c) {
    c.Destroyed([](const PoolManager& m) { return destroyed(m); })
        .Property("Instance", &PoolManager::Instance)
        .Property("WaitNum", &PoolManager::WaitNum)
        .Method("pathMapId", &PoolManager::pathMapId)
        .Method("hasPool", script::Overload<int32_t>(&PoolManager::hasPool))
        .Method("hasPool", script::Overload<const std::string&>(&PoolManager::hasPool))
        .Method("getOneById", &PoolManager::getOneById)
        .Method("disposeOne", &PoolManager::disposeOne)
        .Method("disposeAll", &PoolManager::disposeAll, script::Defaults(false))
        .Method("destroyAll", &PoolManager::destroyAll)
        .Method("destroyPool", &PoolManager::destroyPool)
        .Self("clearUnused", [](PoolManager& m, int32_t t) { m.clearUnused(t); })
        .Self("clearUnused", [](PoolManager& m, int32_t t, std::vector<int32_t> ignore) { m.clearUnused(t, ignore); })
        .Self("initialize", [](PoolManager& m, const script::ObjectArray&) { m.initialize({}); })
        .Self("reboot", [](PoolManager& m, const script::ObjectArray&) { m.reboot({}); })
        .Self("shutDown", [](PoolManager& m, const script::ObjectArray&) { m.shutDown({}); });
}

}  // namespace Client
