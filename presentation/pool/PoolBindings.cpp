// Script bindings of the pools: the manager, one pool, a request slot and the pooled base.
// The generic members (getOne<T>, getAstAutoPool<T>, getOneAsync<T>) are host-side only.
#include "presentation/pool/PoolBindings.h"

#include "core/script/Bind.h"
#include "engine/Component.h"
#include "core/script/bindings/ContainerBinding.h"
#include "presentation/pool/AutoCollect.h"
#include "presentation/pool/PoolManager.h"
#include "presentation/unit/LineRendererHelp.h"
#include "presentation/unit/VUnit.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace Client {

namespace {
// Shared by the Destroyed hooks of the component tables below.
template <class T>
bool destroyed(const T& c) {
    return c.isDestroyed();
}
}  // namespace

// Scripts name a pooled component type by its full name ("Client.VUnit"), its short name, or
// the type itself (its constructor, whose name is the short name).
PooledType PooledTypeOf(const script::Object& tp) {
    std::string name = tp.ToString();
    if (!tp.Is<std::string>()) {
        // "function VUnit() {...}" or "class VUnit ..." of a type's constructor.
        const auto open = name.find('(');
        // Searches backwards from the parenthesis for the blank in front of the name. For
        // "function VUnit() {" open is 14 and start is 8, so substr(9, 5) yields "VUnit".
        const auto start = name.rfind(' ', open);
        // Text without a parenthesis or a blank gives an empty name, which matches no type and
        // ends in the exception below.
        name = open == std::string::npos || start == std::string::npos ? std::string() : name.substr(start + 1, open - start - 1);
    }
    // "Client.VUnit" has its last dot at 6 and becomes "VUnit"; a name without a dot passes
    // unchanged. The namespace itself is not checked.
    if (const auto dot = name.rfind('.'); dot != std::string::npos) name = name.substr(dot + 1);
    // PooledType::of needs the C++ type at compile time, so the names are a fixed list. A further
    // component type that scripts may pool needs its own line here.
    if (name == "CachedComponent") return PooledType::of<CachedComponent>();
    if (name == "VUnit") return PooledType::of<VUnit>();
    if (name == "LineRendererHelp") return PooledType::of<LineRendererHelp>();
    // Reports the value as the script gave it, not the shortened name.
    throw std::invalid_argument("not a pooled component type: " + tp.ToString());
}

void BindAutoCollect(script::Class<AutoCollect>& c) {
    c.Base<engine::Component>()
        .Ctor<>()
        .Destroyed([](const AutoCollect& a) { return destroyed(a); })
        .Field("autoCollectTime", &AutoCollect::autoCollectTime)
        .Method("StartToCollect", &AutoCollect::StartToCollect);
}

// IsUsing goes through its accessors, while mIsUsing exposes the field itself, so a write there
// bypasses setIsUsing. Pool::back ignores a copy whose IsUsing is false, so a script that lowers
// the mark by hand keeps that copy from going back to the cache.
void BindCachedComponent(script::Class<CachedComponent>& c) {
    c.Base<engine::Component>()
        .Destroyed([](const CachedComponent& x) { return destroyed(x); })
        .Method("initPool", &CachedComponent::initPool)
        .Method("onPoolDestroy", &CachedComponent::onPoolDestroy)
        .Method("disposeImmediately", &CachedComponent::disposeImmediately)
        .Property("Pool", &CachedComponent::GetPool)
        .Property("IsUsing", &CachedComponent::IsUsing, &CachedComponent::setIsUsing)
        .Field("autoCollect", &CachedComponent::autoCollect)
        .Field("mIsUsing", &CachedComponent::mIsUsing)
        .Field("dontDestroy", &CachedComponent::dontDestroy)
        .Method("OnDisable", &CachedComponent::onDisable)
        .Method("OnEnable", &CachedComponent::onEnable)
        .Method("OnDestroy", &CachedComponent::onDestroy);
}

void BindPool(script::Class<Pool>& c) {
    // An unknown type name throws in PooledTypeOf before a Pool exists. The new pool belongs to
    // the script and is not entered in the manager's table, so clearUnused and destroyAll do not
    // reach it, yet its copies still need an installed PoolManager to be parked under. PoolName
    // and Path return through lambdas with a deduced plain string type, so scripts get copies, not
    // references into the pool.
    c.Factory([](const std::string& path, std::shared_ptr<engine::GameObject> com, const script::Object& tp, int32_t initnum) {
         return std::make_shared<Pool>(path, std::move(com), PooledTypeOf(tp), initnum);
     })
        .Method("getOne", &Pool::getOne)
        .Method("back", &Pool::back)
        .Method("destroy", &Pool::destroy)
        .Method("MayBeLeak", &Pool::MayBeLeak)
        .Property("Seed", &Pool::Seed)
        .Property("PoolName", [](Pool& p) { return p.PoolName(); })
        .Property("Path", [](Pool& p) { return p.Path(); })
        .Property("InUsing", &Pool::InUsing)
        .Field("useTime", &Pool::useTime);
}

// These are the fields PoolManager::addTask fills. A slot made by a script is a mere value: no
// manager method bound below accepts one.
void BindPoolTask(script::Class<PoolTask>& c) {
    c.Ctor<>()
        .Field("path", &PoolTask::path)
        .Field("aid", &PoolTask::aid)
        .Field("handing", &PoolTask::handing)
        .Field("callback", &PoolTask::callback)
        .Field("type", &PoolTask::type);
}

// The elements are raw pointers, so the list neither keeps a copy alive nor notices its
// destruction.
void BindCachedComponentList(script::Class<std::vector<CachedComponent*>>& c) { script::BindList(c); }

// hasPool is bound for both an id and a path, and the path form registers an unseen path as a side
// effect. clearUnused has one entry without an ignore list, which spares no id.
void BindPoolManager(script::Class<PoolManager>& c) {
    c.Base<engine::Component>()
        .Ctor<>()
        .Destroyed([](const PoolManager& m) { return destroyed(m); })
        .Property("Instance", &PoolManager::Instance)
        .Self("addPool",
              [](PoolManager& m, int32_t aid, const std::string& path, std::shared_ptr<engine::GameObject> seed,
                 const script::Object& tp) { m.addPool(aid, path, std::move(seed), PooledTypeOf(tp)); })
        // A snapshot of the return list.
        .Property("readyDisposed",
                  [](PoolManager& m) {
                      // get() gives null for a copy destroyed since it was queued, so scripts must
                      // expect empty entries. Changing this vector does not change the manager's
                      // own list.
                      std::vector<CachedComponent*> out;
                      for (const auto& r : m.readyDisposed) out.push_back(r.get());
                      return out;
                  })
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
