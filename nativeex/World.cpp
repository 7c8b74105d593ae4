/*
 * Keeps the simulated world's entities, tags, parent links and systems, and advances them one
 * update at a time. An id leads through its slot to a place in one packed array, and create, find
 * and destroyOne keep the slot table, the generations and that array in agreement. update runs
 * motion, the attached modules and the planner, then matches each system's tags and hands the ids
 * to its host callback in batches. Because callbacks can reenter the world, a clean asked for
 * during an update waits until its end. A locked set of live worlds decides which handles may be
 * used.
 */
#include "nativeex/World.h"

#include "nativeex/Boundary.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <unordered_set>

namespace nx {

namespace {

// Both pointers are constant-initialised to null before any dynamic initialiser runs, so a factory
// registered from another file's static initialiser is not overwritten later.
PhysicsFactory gPhysicsFactory = nullptr;
NavigationFactory gNavigationFactory = nullptr;

// A function-local static is built on first use, so the registry works whatever order static
// initialisers run in.
std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}

std::unordered_set<void*>& liveWorlds() {
    static std::unordered_set<void*> worlds;
    return worlds;
}

std::string idText(EntityId id) { return "entity " + std::to_string(id); }

}  // namespace

void registerPhysicsFactory(PhysicsFactory f) { gPhysicsFactory = f; }
void registerNavigationFactory(NavigationFactory f) { gNavigationFactory = f; }

World& checkedWorld(void* handle) {
    if (handle == nullptr) throw Failure("world handle is null");
    // The handle is only compared as an address until it is found in the set, so a stale pointer
    // is never dereferenced. The lock covers the lookup alone, not the caller's later use of the
    // world.
    std::lock_guard<std::mutex> lock(registryMutex());
    if (liveWorlds().count(handle) == 0) throw Failure("not a live world handle");
    return *static_cast<World*>(handle);
}

// Ownership passes from the unique_ptr to the registry's raw pointer; unregisterWorld is what
// deletes it.
void* registerWorld(std::unique_ptr<World> w) {
    std::lock_guard<std::mutex> lock(registryMutex());
    World* raw = w.release();
    liveWorlds().insert(raw);
    return raw;
}

void unregisterWorld(void* handle) {
    World* w = nullptr;
    {
        std::lock_guard<std::mutex> lock(registryMutex());
        if (liveWorlds().erase(handle) == 0) throw Failure("not a live world handle");
        w = static_cast<World*>(handle);
    }
    // The delete runs after the lock is released. The mutex is not recursive, so teardown that
    // looked up a world while it was held would deadlock.
    delete w;
}

void TagPool::add(uint32_t slot) {
    if (has(slot)) return;
    if (slot >= sparse.size()) sparse.resize(slot + 1, 0);
    dense.push_back(slot);
    // The size after the push is the new index plus one, which leaves 0 free to mean absent.
    // Adding slot 5 to an empty pool gives dense [5] and sparse[5] = 1.
    sparse[slot] = static_cast<uint32_t>(dense.size());
}

// Fills the hole with the last member, so removal takes constant time but changes the order that
// match follows. Removing 5 from dense [5, 8, 9] leaves [9, 8] with sparse[9] = 1.
void TagPool::remove(uint32_t slot) {
    if (!has(slot)) return;
    const uint32_t at = sparse[slot] - 1;
    const uint32_t last = dense.back();
    dense[at] = last;
    sparse[last] = at + 1;
    dense.pop_back();
    // Must come after the write to sparse[last]: when slot is itself the last member, that write
    // marks it present again and this one clears it.
    sparse[slot] = 0;
}

World::World(int32_t ndep, void* userdata, int64_t* logicStep, int64_t* phyStep, NxCollisionCallback onCollide,
             NxRunActionCallback onRunAction)
    : mDepths(ndep),
      mUserdata(userdata),
      mLogicStep(logicStep),
      mPhyStep(phyStep),
      mOnCollide(onCollide),
      mOnRunAction(onRunAction) {
    if (ndep < 1 || ndep > kMaxDepths) {
        throw Failure("depth count " + std::to_string(ndep) + " is outside 1.." + std::to_string(kMaxDepths));
    }
}

World::~World() = default;

// The host's variable is read on every call, so the host can change the step between updates; the
// address must stay valid as long as the world is used.
int64_t World::logicStep() const { return mLogicStep != nullptr ? *mLogicStep : kDefaultStep; }
int64_t World::physicsStep() const { return mPhyStep != nullptr ? *mPhyStep : kDefaultStep; }

EntityId World::create(int32_t dep) {
    if (dep < 0 || dep >= mDepths) {
        throw Failure("depth " + std::to_string(dep) + " is outside 0.." + std::to_string(mDepths - 1));
    }
    uint32_t slot = 0;
    if (!mFreeSlots.empty()) {
        slot = mFreeSlots.back();
        mFreeSlots.pop_back();
    } else {
        // Slots stop at kMaxEntities - 1, so slot + 1 still fits the low 20 bits and cannot spill
        // into the generation.
        if (mSlotToDense.size() >= kMaxEntities) throw Failure("the world holds its most entities already");
        slot = static_cast<uint32_t>(mSlotToDense.size());
        mSlotToDense.push_back(0);
        mGeneration.push_back(0);
    }
    // Slot 0 gives id 1 in generation 0 and id 1048577 (2^20 + 1) in generation 1. Adding one to
    // the slot keeps id 0 free for none.
    const EntityId id = (static_cast<uint32_t>(mGeneration[slot]) << kIndexBits) | (slot + 1);
    EntityData d;
    d.id = id;
    d.dep = dep;
    mDense.push_back(d);
    mSlotToDense[slot] = static_cast<uint32_t>(mDense.size());
    return id;
}

const EntityData* World::find(EntityId id) const {
    const uint32_t index = id & kMaxEntities;
    if (index == 0) return nullptr;
    const uint32_t slot = index - 1;
    if (slot >= mSlotToDense.size() || mSlotToDense[slot] == 0) return nullptr;
    const EntityData& d = mDense[mSlotToDense[slot] - 1];
    // The slot may hold a newer entity; comparing the whole id, generation included, rejects the
    // old one.
    return d.id == id ? &d : nullptr;
}

EntityData* World::find(EntityId id) { return const_cast<EntityData*>(static_cast<const World*>(this)->find(id)); }

EntityData& World::entity(EntityId id) {
    EntityData* d = find(id);
    if (d == nullptr) throw Failure(idText(id) + " is not live");
    return *d;
}

void World::setParent(EntityId child, EntityId parent) {
    EntityData& c = entity(child);
    if (parent != 0) entity(parent);
    if (child == parent) throw Failure(idText(child) + " cannot be its own parent");
    // Walks from the new parent to its root. Meeting child on the way means the link would close a
    // loop, and this walk would then never end for later calls.
    for (EntityId p = parent; p != 0; p = entity(p).parent) {
        if (p == child) throw Failure(idText(child) + " would become its own ancestor");
    }
    // Setting the same parent again returns here, so the child keeps its place among its siblings.
    if (c.parent == parent) return;
    if (c.parent != 0) {
        auto it = mChildren.find(c.parent);
        if (it != mChildren.end()) {
            std::erase(it->second, child);
            // Empty lists are dropped, so having no children is always a missing entry; children()
            // then returns null, and hash() feeds nothing for it.
            if (it->second.empty()) mChildren.erase(it);
        }
    }
    entity(child).parent = parent;
    if (parent != 0) mChildren[parent].push_back(child);
}

const std::vector<EntityId>* World::children(EntityId id) const {
    auto it = mChildren.find(id);
    return it == mChildren.end() ? nullptr : &it->second;
}

void World::destroy(EntityId id) {
    entity(id);
    // The whole subtree, children before their parents. An explicit stack, since scripts can
    // chain planning entities as deep as they like.
    std::vector<EntityId> order;
    // Parents enter order before their children, and the loop below reads it backwards. With 2 and
    // 3 under 1 and 4 under 2, order is 1, 3, 2, 4 and destruction runs 4, 2, 3, 1.
    std::vector<EntityId> pending{id};
    while (!pending.empty()) {
        const EntityId e = pending.back();
        pending.pop_back();
        order.push_back(e);
        if (auto it = mChildren.find(e); it != mChildren.end()) {
            pending.insert(pending.end(), it->second.begin(), it->second.end());
        }
    }
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        if (alive(*it)) destroyOne(*it);
    }
}

void World::destroyOne(EntityId id) {
    EntityData& d = entity(id);
    if (d.parent != 0) {
        auto it = mChildren.find(d.parent);
        if (it != mChildren.end()) {
            std::erase(it->second, id);
            if (it->second.empty()) mChildren.erase(it);
        }
    }
    mChildren.erase(id);
    mRoutes.erase(id);
    const uint32_t slot = slotOf(id);
    // Pools are keyed by slot, not id, so a tag left behind would pass to the next entity that
    // reuses the slot.
    for (auto& [cpid, pool] : mTags) pool.remove(slot);
    // The planner and modules are told while the entity is still in the array, so they can look it
    // up by id. The parent is passed along because the planner files actions under it.
    mPlanner.entityDestroyed(id, d.parent);
    if (mPhysics) mPhysics->entityDestroyed(*this, id);
    if (mNavigation) mNavigation->entityDestroyed(*this, id);

    const uint32_t at = mSlotToDense[slot] - 1;
    if (at + 1 != mDense.size()) {
        // The last entity moves into the gap and its slot is pointed at the new place. From here
        // on d no longer refers to the destroyed entity.
        mDense[at] = mDense.back();
        mSlotToDense[slotOf(mDense[at].id)] = at + 1;
    }
    mDense.pop_back();
    mSlotToDense[slot] = 0;
    // Raising the generation makes old copies of the id read as dead. The 12-bit mask takes 4095
    // back to 0.
    mGeneration[slot] = static_cast<uint16_t>((mGeneration[slot] + 1) & ((1u << (32 - kIndexBits)) - 1));
    mFreeSlots.push_back(slot);
}

void World::addTag(EntityId id, int32_t cpid) {
    entity(id);
    if (cpid == 0) throw Failure("component type id 0 is reserved for empty slots");
    mTags[cpid].add(slotOf(id));
}

void World::removeTag(EntityId id, int32_t cpid) {
    entity(id);
    auto it = mTags.find(cpid);
    if (it != mTags.end()) it->second.remove(slotOf(id));
}

bool World::hasTag(EntityId id, int32_t cpid) const {
    if (find(id) == nullptr) throw Failure(idText(id) + " is not live");
    auto it = mTags.find(cpid);
    return it != mTags.end() && it->second.has(slotOf(id));
}

int32_t World::addSystem(System s) {
    if (s.entities == nullptr) throw Failure("system entity buffer is null");
    // runBatches advances by capacity, so a zero here would make its loop endless.
    if (s.capacity <= 0) throw Failure("system entity buffer capacity must be positive");
    if (s.cb == nullptr) throw Failure("system callback is null");
    mSystems.push_back(std::move(s));
    // The result is the system's position counted from 1.
    return static_cast<int32_t>(mSystems.size());
}

// Walks the smallest required pool and tests each slot against the others, so the cost follows the
// rarest tag. The output takes that pool's order. With no required types, it sweeps the entity
// array instead.
void World::match(const std::vector<int32_t>& typeIds, const std::vector<int32_t>& excludeIds,
                  std::vector<EntityId>& out) const {
    out.clear();
    const TagPool* smallest = nullptr;
    std::vector<const TagPool*> required;
    for (int32_t t : typeIds) {
        auto it = mTags.find(t);
        if (it == mTags.end()) return;  // nobody has it
        required.push_back(&it->second);
        if (smallest == nullptr || it->second.dense.size() < smallest->dense.size()) smallest = &it->second;
    }
    std::vector<const TagPool*> excluded;
    for (int32_t t : excludeIds) {
        auto it = mTags.find(t);
        // An excluded type that was never added to anything rules nobody out, so it is skipped.
        if (it != mTags.end()) excluded.push_back(&it->second);
    }
    auto accept = [&](uint32_t slot) {
        for (const TagPool* p : required) {
            if (!p->has(slot)) return false;
        }
        for (const TagPool* p : excluded) {
            if (p->has(slot)) return false;
        }
        return true;
    };
    if (smallest != nullptr) {
        for (uint32_t slot : smallest->dense) {
            if (accept(slot)) out.push_back(mDense[mSlotToDense[slot] - 1].id);
        }
    } else {
        for (const EntityData& d : mDense) {
            if (accept(slotOf(d.id))) out.push_back(d.id);
        }
    }
}

void World::runBatches(const std::vector<EntityId>& matches, uint32_t* buffer, int32_t capacity, NxSystemCallback cb,
                       void* userdata) {
    const size_t cap = static_cast<size_t>(capacity);
    // 250 matches with a capacity of 100 give calls of 100, 100 and 50; no matches give no call.
    // The buffer is overwritten for each batch, so the callback must use its ids before returning.
    for (size_t start = 0; start < matches.size(); start += cap) {
        const size_t n = std::min(cap, matches.size() - start);
        std::copy_n(matches.begin() + static_cast<std::ptrdiff_t>(start), n, buffer);
        cb(userdata, static_cast<uint32_t>(n));
    }
}

void World::emitCollision(int32_t type, EntityId self, EntityId other) const {
    if (mOnCollide != nullptr) mOnCollide(mUserdata, type, self, other);
}

void World::emitPlan(EntityId id, EntityId pre, EntityId next, int32_t type) const {
    if (mOnRunAction != nullptr) mOnRunAction(mUserdata, id, pre, next, type);
}

void World::createPhysics() {
    if (gPhysicsFactory == nullptr) throw Failure("this library was built without physics");
    // The factory finishes before the assignment, so if it throws, a module attached earlier stays
    // in place.
    mPhysics = gPhysicsFactory(*this);
}

void World::buildNavigation(const uint8_t* blob, int32_t len) {
    if (gNavigationFactory == nullptr) throw Failure("this library was built without navigation");
    if (blob == nullptr || len <= 0) throw Failure("navigation blob is empty");
    mNavigation = gNavigationFactory(*this, blob, len);
}

void World::update() {
    if (mUpdating) throw Failure("the world is already inside its update");
    mUpdating = true;
    // The destructor clears the flag on every way out, including an exception; otherwise each
    // later update would be refused.
    struct Reset {
        World& w;
        ~Reset() { w.mUpdating = false; }
    } reset{*this};

    // A negative host step counts as zero, so motion never runs backwards.
    const int64_t dt = std::max<int64_t>(logicStep(), 0);
    stepMotion(*this, dt);
    if (mNavigation) mNavigation->step(*this);
    if (mPhysics) mPhysics->step(*this);
    // Once a callback has asked for a clean, the planner and the remaining systems are skipped.
    if (!mCleanPending) mPlanner.step(*this);
    // A callback may register systems: the count is read again every round.
    for (size_t i = 0; i < mSystems.size() && !mCleanPending; ++i) {
        // A copy, because a callback that registers a system can reallocate mSystems and leave a
        // reference dangling.
        const System s = mSystems[i];
        match(s.typeIds, s.excludeIds, mScratch);
        runBatches(mScratch, s.entities, s.capacity, s.cb, s.userdata);
    }
    if (mCleanPending) cleanNow();
}

void World::clean() {
    if (mUpdating) {
        // Cleaning at once would empty mScratch and mSystems while update is still looping over
        // them.
        mCleanPending = true;
        return;
    }
    cleanNow();
}

void World::cleanNow() {
    mCleanPending = false;
    mPhysics.reset();
    mNavigation.reset();
    mDense.clear();
    mSlotToDense.clear();
    // With the generations gone, ids start again from 1, so ids from before a clean must not be
    // kept. mRandom is left alone and its sequence carries on.
    mGeneration.clear();
    mFreeSlots.clear();
    mChildren.clear();
    mTags.clear();
    mSystems.clear();
    mRoutes.clear();
    mPlanner.clear();
    mScratch.clear();
}

uint64_t World::hash() const {
    Hasher h;
    h.value(mDepths);
    h.value(logicStep());
    h.value(physicsStep());
    h.value(mRandom.state());
    h.value(mRandom.increment());
    h.value(static_cast<uint64_t>(mDense.size()));
    for (const EntityData& d : mDense) {
        h.value(d.id);
        h.value(d.dep);
        h.value(d.parent);
        h.value(d.flags);
        // The fields are copied into a plain array of 64-bit values, so no struct padding reaches
        // the hash.
        const int64_t fields[] = {d.pos.x,      d.pos.y,      d.pos.z,       d.rot.x,       d.rot.y,       d.rot.z,
                                  d.rot.w,      d.velocity.x, d.velocity.y,  d.velocity.z,  d.angular.x,   d.angular.y,
                                  d.angular.z,  d.speed,      d.acc,         d.maxSpeed,    d.minSpeed,    d.destination.x,
                                  d.destination.y, d.destination.z};
        h.bytes(fields, sizeof fields);
        // mChildren and mRoutes are unordered maps, so they are looked up in entity order instead
        // of iterated, whose order is unspecified. mTags is an ordered map and can be walked
        // directly.
        if (auto kids = mChildren.find(d.id); kids != mChildren.end()) {
            h.value(static_cast<uint64_t>(kids->second.size()));
            for (EntityId k : kids->second) h.value(k);
        }
        if (auto route = mRoutes.find(d.id); route != mRoutes.end()) {
            h.value(static_cast<uint64_t>(route->second.size()));
            for (const Vec3& p : route->second) {
                h.value(p.x);
                h.value(p.y);
                h.value(p.z);
            }
        }
    }
    h.value(static_cast<uint64_t>(mFreeSlots.size()));
    // Free slots are hashed in order because the last one is the next to be reused, which decides
    // future ids.
    for (uint32_t s : mFreeSlots) h.value(s);
    for (uint16_t g : mGeneration) h.value(g);
    h.value(static_cast<uint64_t>(mTags.size()));
    for (const auto& [cpid, pool] : mTags) {
        h.value(cpid);
        h.value(static_cast<uint64_t>(pool.dense.size()));
        for (uint32_t slot : pool.dense) h.value(slot);
    }
    h.value(static_cast<uint64_t>(mSystems.size()));
    for (const System& s : mSystems) {
        h.value(static_cast<uint64_t>(s.typeIds.size()));
        for (int32_t t : s.typeIds) h.value(t);
        h.value(static_cast<uint64_t>(s.excludeIds.size()));
        for (int32_t t : s.excludeIds) h.value(t);
        // The callback, userdata and buffer pointers are left out, since addresses can differ
        // between runs that are otherwise equal.
        h.value(s.capacity);
    }
    mPlanner.hashInto(h);
    if (mPhysics) mPhysics->hashInto(h);
    if (mNavigation) mNavigation->hashInto(h);
    return h.digest();
}

uint64_t World::memoryBytes() const {
    uint64_t total = sizeof(World);
    // Entity and slot vectors count by capacity, not size, so the total can stay high after a
    // clean: clearing a vector keeps its buffer.
    total += mDense.capacity() * sizeof(EntityData);
    total += mSlotToDense.capacity() * sizeof(uint32_t) + mGeneration.capacity() * sizeof(uint16_t) +
             mFreeSlots.capacity() * sizeof(uint32_t);
    for (const auto& [id, kids] : mChildren) total += 48 + kids.capacity() * sizeof(EntityId);
    for (const auto& [id, pts] : mRoutes) total += 48 + pts.capacity() * sizeof(Vec3);
    for (const auto& [cpid, pool] : mTags) {
        total += 64 + pool.dense.capacity() * sizeof(uint32_t) + pool.sparse.capacity() * sizeof(uint32_t);
    }
    for (const System& s : mSystems) {
        total += sizeof(System) + (s.typeIds.capacity() + s.excludeIds.capacity()) * sizeof(int32_t);
    }
    total += mScratch.capacity() * sizeof(EntityId);
    total += mPlanner.memoryBytes();
    if (mPhysics) total += mPhysics->memoryBytes();
    if (mNavigation) total += mNavigation->memoryBytes();
    return total;
}

}  // namespace nx
