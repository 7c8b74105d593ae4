// Pool: the inactive copies of one template, handed out and taken back.
//
// A pool is made from a template scene object (the loaded asset; the pool keeps it loaded
// but never shows it) and the component type it serves. Every copy is instantiated from the
// template, tagged "POOL_CELL", parked inactive under the pool manager's object and bound to
// this pool. getOne activates a free copy (making one when none is free); back takes a copy
// in use back (a second return is harmless). After destroy() the pool hands out nothing and
// every copy is destroyed at the end of the frame. Needs a PoolManager instance to park
// copies. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>

#include "engine/GameObject.h"
#include "engine/Object.h"
#include "foundation/ObjectArrayCachePool.h"
#include "presentation/pool/CachedComponent.h"

namespace Client {

// The component type a pool serves. A default-constructed value is "no type".
class PooledType {
public:
    PooledType() = default;
    template <class T>
    static PooledType of() {
        static_assert(std::is_base_of_v<CachedComponent, T>, "pooled types derive from CachedComponent");
        PooledType t;
        t.mType = std::type_index(typeid(T));
        t.mFind = [](const engine::GameObject& o) -> CachedComponent* { return o.getComponent<T>(); };
        return t;
    }
    explicit operator bool() const { return static_cast<bool>(mFind); }
    bool operator==(const PooledType& o) const { return mType == o.mType; }
    // The first component of this type on the object, or null (also for "no type").
    CachedComponent* find(const engine::GameObject& o) const { return mFind ? mFind(o) : nullptr; }

private:
    std::type_index mType = std::type_index(typeid(void));
    std::function<CachedComponent*(const engine::GameObject&)> mFind;
};

class Pool {
public:
    using Cells = ObjectArrayCachePool<CachedComponent, engine::Ref<CachedComponent>>;

    // path: the template's path (also the cell cache's name); com: the template; tp: the
    // component type; initnum: copies made at once. Throws std::invalid_argument "why type is
    // null ?" "?----" + path without a type; logs the engine error "not found object for path "
    // + path and throws std::runtime_error without a template; throws std::runtime_error when
    // the template has no component of the type (the first copy cannot be made).
    Pool(std::string path, std::shared_ptr<engine::GameObject> com, PooledType tp, int32_t initnum);
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // A copy, activated and marked in use; null once the pool is destroyed or when the free
    // copy it took was destroyed behind its back.
    CachedComponent* getOne();
    // Takes a copy in use back. Throws std::invalid_argument "back one null object !!" for a
    // missing or destroyed copy; returning a copy twice is harmless.
    void back(CachedComponent* data);
    // Destroys every copy (in use or idle) and the cell cache; the template stays loaded.
    void destroy();
    // A copy counts as out, yet none of them is active.
    bool MayBeLeak() const;

    // The template's component of the pool's type; null after destroy.
    CachedComponent* Seed() const { return mSeed.get(); }
    const std::string& PoolName() const;
    const std::string& Path() const { return mPath; }
    // A copy is out.
    bool InUsing() const { return mCells && mCells->InUsing(); }
    const PooledType& Type() const { return mType; }
    // Every copy the pool made, in the cell cache's order (empty after destroy).
    const std::vector<engine::Ref<CachedComponent>>& Copies() const;

    // Engine frame count when the pool was made or last handed out a copy.
    int32_t useTime = 0;

private:
    engine::Ref<CachedComponent> addCell();

    std::string mPath;
    std::shared_ptr<engine::GameObject> mTemplate;
    engine::Ref<CachedComponent> mSeed;
    std::unique_ptr<Cells> mCells;
    PooledType mType;
};

}  // namespace Client
