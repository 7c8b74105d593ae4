/*
 * Builds, lends and retires the copies of one template. The constructor looks up the seed
 * component and fills the cell cache through addCell; getOne takes a cell, marks it in use and
 * activates it, and back lowers the mark and returns the cell. destroy notifies the live copies
 * and drops the cache, after which the other methods find mCells null.
 */
#include "presentation/pool/Pool.h"

#include <stdexcept>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Transform.h"
#include "presentation/pool/PoolManager.h"

namespace Client {

namespace {
// Narrowed to 32 bits just as clearUnused does, so the two values can be subtracted.
int32_t frameNow() { return static_cast<int32_t>(engine::Engine::current().frameCount()); }
}  // namespace

Pool::Pool(std::string path, std::shared_ptr<engine::GameObject> com, PooledType tp, int32_t initnum) {
    useTime = frameNow();
    if (!tp) throw std::invalid_argument("why type is null ?" "?----" + path);
    if (!com || com->isDestroyed()) {
        engine::Log::error("not found object for path " + path);
        throw std::runtime_error("not found object for path " + path);
    }
    mTemplate = std::move(com);
    // The result may be null; a template without the component is rejected by addCell when the
    // first copy is made.
    mSeed = engine::Ref<CachedComponent>(tp.find(*mTemplate));
    mType = std::move(tp);
    mPath = std::move(path);
    // Comes last because the cache calls addCell while it is being built, and addCell reads
    // mTemplate, mType and mPath.
    mCells = std::make_unique<Cells>(mPath, initnum, [this] { return addCell(); }, false);
}

engine::Ref<CachedComponent> Pool::addCell() {
    if (!mTemplate || mTemplate->isDestroyed())
        throw std::runtime_error("the template of pool " + mPath + " has been released");
    PoolManager* mgr = PoolManager::Instance();
    if (!mgr) throw std::logic_error("no pool manager is installed");
    engine::Engine& eng = engine::Engine::current();
    auto copy = eng.instantiate(*mTemplate, engine::Vector3{}, engine::Quaternion::identity());
    CachedComponent* cell = mType.find(*copy);
    if (!cell) {
        // Nothing else refers to the rejected copy, so it would stay in the scene.
        eng.destroyImmediate(*copy);
        throw std::runtime_error("the template of pool " + mPath + " has no component of the pooled type");
    }
    cell->transform().setParent(&mgr->transform(), true);
    cell->gameObject().setActive(false);
    cell->gameObject().setTag(PoolManager::kCellTag);
    // Bound last, so the deactivation above does not queue the fresh copy for return.
    cell->initPool(this);
    return engine::Ref<CachedComponent>(cell);
}

CachedComponent* Pool::getOne() {
    if (!mCells) return nullptr;
    useTime = frameNow();
    CachedComponent* cell = mCells->get().get();
    if (!cell) return nullptr;
    // Marked before activation, so code that runs as the object becomes active already sees the
    // copy in use.
    cell->setIsUsing(true);
    cell->gameObject().setActive(true);
    return cell;
}

void Pool::back(CachedComponent* data) {
    if (!data || data->isDestroyed()) throw std::invalid_argument("back one null object !!");
    // Without this test a second return would put the cell in the cache twice, and two callers
    // could receive the same copy.
    if (!data->IsUsing()) return;
    data->setIsUsing(false);
    if (mCells) mCells->back(engine::Ref<CachedComponent>(data));
}

void Pool::destroy() {
    if (mCells) {
        // Copy first: each onPoolDestroy may reach back into the cache through deactivations.
        const auto copies = mCells->Datas();
        for (const auto& ref : copies) {
            if (CachedComponent* c = ref.get()) {
                c->onPoolDestroy();
            } else {
                engine::Log::error("has been destroied this cell of pool " + mPath);
            }
        }
        mCells->dispose();
    }
    // mTemplate is kept, so PoolName still answers after destroy.
    mCells.reset();
    mSeed = nullptr;
}

bool Pool::MayBeLeak() const {
    if (!InUsing()) return false;
    for (const auto& ref : mCells->Datas()) {
        CachedComponent* c = ref.get();
        // One destroyed or active copy settles the answer as no. With three copies, one out and
        // all three inactive, the result is true.
        if (!c) return false;
        if (c->gameObject().activeSelf()) return false;
    }
    return true;
}

const std::string& Pool::PoolName() const {
    static const std::string kNone;
    return mTemplate ? mTemplate->name() : kNone;
}

const std::vector<engine::Ref<CachedComponent>>& Pool::Copies() const {
    static const std::vector<engine::Ref<CachedComponent>> kNone;
    return mCells ? mCells->Datas() : kNone;
}

}  // namespace Client
