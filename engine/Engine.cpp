/*
 * Owns the scenes and services and runs the frame loop; one engine at a time is reachable through
 * gCurrent. Scenes hold root objects, which hold children and components, and lookups walk these
 * trees parent first. instantiate builds a detached copy, wires it up and wakes it last, while
 * destroy only queues work for the end of step. step fixes the order of a frame: input, timers,
 * tasks, triggers, starts, updates, routines, late updates, labels, rendering, destroys and quit.
 * Since handlers can change scenes and lists, the passes that call them run over copies and check
 * each component again.
 */
#include "engine/Engine.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <thread>

#include "engine/Component.h"
#include "engine/Log.h"
#include "engine/Collider.h"
#include "engine/Gui.h"
#include "engine/Input.h"
#include "engine/RealtimeTimer.h"
#include "engine/RenderSettings.h"
#include "engine/RenderPipeline.h"
#include "engine/Services.h"
#include "engine/Template.h"
#include "engine/Transform.h"

namespace engine {

namespace {
Engine* gCurrent = nullptr;

// Visits parents before children, over a copy of the child list, so f may add or remove children.
void forEachObject(GameObject& o, const std::function<void(GameObject&)>& f) {
    f(o);
    auto kids = o.children();
    for (auto& ch : kids) forEachObject(*ch, f);
}
}  // namespace

Engine::Engine(Settings settings) : mSettings(std::move(settings)) {
    if (gCurrent) throw std::logic_error("an engine already exists");
    gCurrent = this;
    setLimits(mSettings.limits);
    mStartClock = std::chrono::steady_clock::now();
    mPersistentScene = std::make_shared<Scene>("DontDestroyOnLoad", mNextSceneHandle++, true);
    mActiveScene = &createScene("Untitled");
    mServices = std::make_unique<EngineServices>(*this);
}

Engine::~Engine() {
    // Its destructor runs when this body ends, so the limits set in the constructor hold during
    // the teardown below.
    struct ResetLimits { ~ResetLimits() { setLimits(Limits{}); } } resetLimits;
    // Whatever is still loaded ends the ordinary way, disable and destroy handlers included,
    // while the services the handlers may use still exist.
    std::vector<Scene*> scenes = loadedScenes();
    for (Scene* s : scenes) {
        // Walks a copy because destroy handlers may change the root list; no detaching is needed
        // as the list is cleared afterwards.
        for (auto& r : std::vector(s->mRoots)) {
            if (!r->isDestroyed()) destroyNow(*r, false);
        }
        s->mRoots.clear();
        s->mLoaded = false;
    }
    mPendingDestroy.clear();
    mPendingStart.clear();
    mServices.reset();
    mScenes.clear();
    mPersistentScene.reset();
    // Cleared last, since the teardown above may still call current().
    gCurrent = nullptr;
}

Engine& Engine::current() {
    if (!gCurrent) throw std::logic_error("no engine exists");
    return *gCurrent;
}

Engine* Engine::tryCurrent() { return gCurrent; }

// ---- objects

Ref<GameObject> Engine::createObject(const std::string& name, Scene* scene) {
    Scene* s = scene ? scene : mActiveScene;
    if (!s->isLoaded()) throw std::invalid_argument("cannot create an object in an unloaded scene");
    auto o = std::make_shared<GameObject>(name, false);
    o->mScene = s;
    s->mRoots.push_back(o);
    return Ref<GameObject>(o);
}

namespace {

// Copies a single object, without its children, and records each original with its copy in map.
// The cloned components are only collected in copies; instantiateImpl attaches them once all
// references are set.
std::shared_ptr<GameObject> copyTree(const GameObject& src, ReferenceMap& map,
                                     std::vector<std::shared_ptr<Component>>& copies, bool asTemplate) {
    auto dst = std::make_shared<GameObject>(src.name(), asTemplate);
    map.add(&src, dst);
    // Relies on a new GameObject holding its Transform as first component.
    map.add(&src.transform(), dst->components().front());
    dst->setTag(src.tag());
    dst->setLayer(src.layer());
    dst->setStatic(src.isStatic());
    Transform& t = dst->transform();
    t.setLocalPosition(src.transform().localPosition());
    t.setLocalRotation(src.transform().localRotation());
    t.setLocalScale(src.transform().localScale());
    for (auto& c : src.components()) {
        if (c.get() == &src.transform() || c->isDestroyed()) continue;
        auto cc = c->clone();
        map.add(c.get(), cc);
        copies.push_back(cc);
    }
    return dst;
}

}  // namespace

Ref<GameObject> Engine::instantiate(const GameObject& original, Transform* parent, bool worldPositionStays) {
    return instantiateImpl(original, parent, worldPositionStays, nullptr, nullptr);
}

Ref<GameObject> Engine::instantiate(const GameObject& original, Vector3 position, Quaternion rotation, Transform* parent) {
    return instantiateImpl(original, parent, false, &position, &rotation);
}

Ref<GameObject> Engine::instantiateInto(const GameObject& original, Scene& scene) {
    return instantiateImpl(original, nullptr, false, nullptr, nullptr, &scene);
}

void Engine::markTemplateReleased(GameObject& root) {
    if (!root.isTemplate()) return;
    forEachObject(root, [](GameObject& o) {
        // Only marks: no disable or destroy handlers run, as template components never woke.
        for (auto& c : o.mComponents) c->markDestroyed();
        o.markDestroyed();
    });
}

// Works in stages: clone the tree, remap references, attach components, place the root, then
// activate it. A failure while cloning or remapping leaves the scenes untouched, and awake sees
// finished siblings, references and position.
Ref<GameObject> Engine::instantiateImpl(const GameObject& original, Transform* parent, bool worldPositionStays,
                                        const Vector3* position, const Quaternion* rotation, Scene* intoScene) {
    if (original.isDestroyed()) throw std::invalid_argument("cannot copy a destroyed object");
    if (parent && (parent->gameObject().isTemplate() || parent->gameObject().isDestroyed()))
        throw std::invalid_argument("cannot instantiate under a template or a destroyed object");
    ReferenceMap map;
    // Build the whole copy inert first: components must not wake before every copy exists
    // and every reference points inside the copy.
    struct Pending {
        std::shared_ptr<GameObject> obj;
        std::vector<std::shared_ptr<Component>> comps;
        bool active;
    };
    std::vector<Pending> made;
    std::function<std::shared_ptr<GameObject>(const GameObject&)> rec = [&](const GameObject& src) {
        std::vector<std::shared_ptr<Component>> comps;
        auto dst = copyTree(src, map, comps, true);
        made.push_back({dst, comps, src.activeSelf()});
        // An index, not a reference, because the recursion grows made and may move its elements.
        std::size_t idx = made.size() - 1;
        for (auto& ch : src.children()) {
            if (ch->isDestroyed()) continue;
            auto cc = rec(*ch);
            cc->mParent = made[idx].obj.get();
            made[idx].obj->mChildren.push_back(cc);
        }
        return made[idx].obj;
    };
    auto root = rec(original);
    // Runs once the whole tree is cloned, as a component may refer to an object that was copied
    // after it.
    for (auto& p : made)
        for (auto& c : p.comps) c->remapReferences(map);
    // Turn the inert copy live, all objects inactive so nothing wakes yet.
    for (auto& p : made) {
        p.obj->mTemplate = false;
        p.obj->mActiveSelf = false;
        for (auto& c : p.comps) {
            c->mOwner = p.obj.get();
            p.obj->mComponents.push_back(c);
        }
    }
    // Children get their own flags back while the root stays inactive, which keeps the whole tree
    // asleep.
    for (auto& p : made)
        if (p.obj != root) p.obj->mActiveSelf = p.active;
    // Place it.
    Vector3 wp = original.transform().position();
    Quaternion wr = original.transform().rotation();
    // The parent's scene wins over the requested one, since a child must live in the scene of its
    // parent.
    Scene* scene = parent ? parent->gameObject().scene() : (intoScene ? intoScene : mActiveScene);
    root->mParent = parent ? &parent->gameObject() : nullptr;
    if (parent) parent->gameObject().mChildren.push_back(root);
    else scene->mRoots.push_back(root);
    root->setSceneRecursive(scene);
    // Without this the local values from copyTree apply under the new parent. An original at local
    // x 1 under a parent at x 5 stands at 6; copied under a parent at x 10 it stays at 6 with the
    // flag and lands at 11 without, given no rotation or scaling.
    if (worldPositionStays && !original.isTemplate()) {
        root->transform().setPosition(wp);
        root->transform().setRotation(wr);
    }
    // Set before waking, so awake and onEnable already see the final place.
    if (position) root->transform().setPosition(*position);
    if (rotation) root->transform().setRotation(*rotation);
    // Wake and enable at once.
    root->mActiveSelf = made.front().active;
    if (root->activeInHierarchy()) root->refreshSubtree();
    return Ref<GameObject>(root);
}

void Engine::destroy(GameObject& object) {
    if (object.isDestroyed() || object.mDestroyQueued) return;
    object.mDestroyQueued = true;
    // A weak entry: an object released before the end of the frame is skipped.
    mPendingDestroy.push_back(object.weak_from_this());
}

void Engine::destroy(const Ref<GameObject>& object) {
    if (auto* o = object.get()) destroy(*o);
}

void Engine::destroy(Component& component) {
    if (dynamic_cast<Transform*>(&component)) throw std::invalid_argument("a Transform cannot be destroyed on its own; destroy its object");
    if (component.isDestroyed() || component.mDestroyQueued) return;
    component.mDestroyQueued = true;
    mPendingDestroy.push_back(component.weak_from_this());
}

void Engine::destroyImmediate(GameObject& object) {
    if (object.isDestroyed()) return;
    destroyNow(object, true);
}

// Works in passes over the gathered subtree; objects are marked destroyed only after the last
// handler has run, so handlers can still use their neighbours. Callers that empty the root list
// themselves pass detach as false.
void Engine::destroyNow(GameObject& object, bool detach) {
    // Holds the object alive, since detaching may drop the last other reference to it.
    auto keep = std::static_pointer_cast<GameObject>(object.shared_from_this());
    // Disable handlers first over the whole subtree, then destroy handlers.
    std::vector<std::shared_ptr<GameObject>> all;
    std::function<void(GameObject&)> gather = [&](GameObject& o) {
        all.push_back(std::static_pointer_cast<GameObject>(o.shared_from_this()));
        for (auto& ch : o.mChildren) gather(*ch);
    };
    gather(object);
    // Marked first, so a handler that calls destroy on an object of this subtree adds no queue
    // entry.
    for (auto& o : all) o->mDestroyQueued = true;
    for (auto& o : all)
        for (auto& c : std::vector(o->mComponents)) {
            c->mDestroyQueued = true;
            c->refreshLive();
        }
    for (auto& o : all)
        for (auto& c : std::vector(o->mComponents)) c->runDestroy();
    for (auto& o : all) {
        for (auto& c : o->mComponents) c->markDestroyed();
        o->markDestroyed();
    }
    if (detach) {
        if (object.mParent) std::erase(object.mParent->mChildren, keep);
        else if (object.mScene) std::erase(object.mScene->mRoots, keep);
        object.mParent = nullptr;
    }
    for (auto& o : all) o->mScene = nullptr;
}

void Engine::destroyComponentNow(Component& c) {
    auto keep = std::static_pointer_cast<Component>(c.shared_from_this());
    // mDestroyQueued was set by destroy, so this runs onDisable if the component was live.
    c.refreshLive();
    c.runDestroy();
    c.markDestroyed();
    if (GameObject* o = c.mOwner) std::erase(o->mComponents, keep);
    c.mOwner = nullptr;
}

void Engine::processDestroys() {
    // Destroy handlers may destroy more; run until the queue stays empty.
    for (int guard = 0; guard < 1000 && !mPendingDestroy.empty(); ++guard) {
        // Takes the queue away first, so destroys asked by handlers form the next round. After
        // 1000 rounds the rest stays queued for a later frame, which keeps handlers that always
        // queue more from blocking this one.
        auto batch = std::exchange(mPendingDestroy, {});
        for (auto& w : batch) {
            auto o = w.lock();
            // A child queued along with its parent may already be gone with it.
            if (!o || o->isDestroyed()) continue;
            if (auto* go = dynamic_cast<GameObject*>(o.get())) destroyNow(*go, true);
            else if (auto* c = dynamic_cast<Component*>(o.get())) destroyComponentNow(*c);
        }
    }
}

// Survival goes by root object, so marking a child moves its whole tree.
void Engine::dontDestroyOnLoad(GameObject& object) {
    if (object.isTemplate()) throw std::invalid_argument("a template cannot be marked to survive scene loads");
    GameObject* root = &object;
    while (root->mParent) root = root->mParent;
    if (root->mScene == mPersistentScene.get() || !root->mScene) return;
    auto keep = std::static_pointer_cast<GameObject>(root->shared_from_this());
    std::erase(root->mScene->mRoots, keep);
    mPersistentScene->mRoots.push_back(keep);
    root->setSceneRecursive(mPersistentScene.get());
}

GameObject* Engine::find(const std::string& nameOrPath) const {
    if (nameOrPath.empty()) return nullptr;
    bool isPath = nameOrPath.find('/') != std::string::npos;
    for (Scene* s : loadedScenes()) {
        for (auto& r : s->mRoots) {
            if (isPath) {
                // For "/World/Player/Hand" the leading slash goes, "World" must match the root's
                // name and "Player/Hand" is looked up below it. A match that is inactive does not
                // end the search; the next roots are tried.
                std::string p = nameOrPath[0] == '/' ? nameOrPath.substr(1) : nameOrPath;
                std::size_t slash = p.find('/');
                if (r->name() != p.substr(0, slash)) continue;
                Transform* t = slash == std::string::npos ? &r->transform() : r->transform().find(p.substr(slash + 1));
                if (t && t->gameObject().activeInHierarchy()) return &t->gameObject();
                continue;
            }
            GameObject* hit = nullptr;
            std::function<void(GameObject&)> walk = [&](GameObject& o) {
                if (hit || !o.activeInHierarchy()) return;
                if (o.name() == nameOrPath) {
                    hit = &o;
                    return;
                }
                for (auto& ch : o.mChildren) walk(*ch);
            };
            walk(*r);
            if (hit) return hit;
        }
    }
    return nullptr;
}

GameObject* Engine::findWithTag(const std::string& tag) const {
    auto all = findObjectsWithTag(tag);
    return all.empty() ? nullptr : all.front();
}

std::vector<GameObject*> Engine::findObjectsWithTag(const std::string& tag) const {
    std::vector<GameObject*> out;
    for (GameObject* o : allObjects())
        if (o->activeInHierarchy() && o->tag() == tag) out.push_back(o);
    return out;
}

std::vector<GameObject*> Engine::allObjects() const {
    std::vector<GameObject*> out;
    for (Scene* s : loadedScenes())
        for (auto& r : s->mRoots) forEachObject(*r, [&](GameObject& o) { out.push_back(&o); });
    return out;
}

// ---- scenes

Scene& Engine::createScene(const std::string& name) {
    auto s = std::make_shared<Scene>(name, mNextSceneHandle++, false);
    mScenes.push_back(s);
    return *s;
}

void Engine::setActiveScene(Scene& scene) {
    if (!scene.isLoaded() || scene.isPersistent())
        throw std::invalid_argument("only a loaded, ordinary scene can be the active scene");
    mActiveScene = &scene;
}

Scene* Engine::sceneByName(const std::string& name) const {
    for (auto& s : mScenes)
        if (s->name() == name) return s.get();
    return nullptr;
}

Scene* Engine::sceneByHandle(int handle) const {
    for (auto& s : mScenes)
        if (s->handle() == handle) return s.get();
    return nullptr;
}

std::vector<Scene*> Engine::loadedScenes() const {
    std::vector<Scene*> out;
    for (auto& s : mScenes) out.push_back(s.get());
    if (mPersistentScene) out.push_back(mPersistentScene.get());
    return out;
}

void Engine::unloadScene(Scene& scene) {
    if (scene.isPersistent()) throw std::invalid_argument("the persistent scene cannot be unloaded");
    auto keep = std::find_if(mScenes.begin(), mScenes.end(), [&](auto& s) { return s.get() == &scene; });
    if (keep == mScenes.end()) return;
    // Keeps the scene alive to the end, as it is still compared after leaving mScenes.
    std::shared_ptr<Scene> hold = *keep;
    for (auto& r : std::vector(scene.mRoots)) destroyNow(*r, false);
    scene.mRoots.clear();
    scene.mLoaded = false;
    std::erase(mScenes, hold);
    if (mActiveScene == &scene) {
        // Some scene must be active, because createObject and instantiate fall back to it without
        // a null check.
        mActiveScene = mScenes.empty() ? &createScene("Untitled") : mScenes.front().get();
    }
}

// ---- frame loop

void Engine::queueStart(Component& c) {
    mPendingStart.push_back(std::static_pointer_cast<Component>(c.shared_from_this()));
}

std::vector<std::shared_ptr<Component>> Engine::componentsWithRoutines() const {
    std::vector<std::shared_ptr<Component>> out;
    for (Scene* s : loadedScenes())
        for (auto& r : std::vector(s->mRoots))
            forEachObject(*r, [&](GameObject& o) {
                if (!o.activeInHierarchy()) return;
                // Disabled components are included: their routines go on while the object is
                // active, and step holds back only their delayed calls.
                for (auto& c : o.mComponents)
                    if (!c->mRoutines.empty() || !c->mInvocations.empty()) out.push_back(c);
            });
    return out;
}

std::vector<std::shared_ptr<Component>> Engine::liveComponents() const {
    std::vector<std::shared_ptr<Component>> out;
    for (Scene* s : loadedScenes())
        for (auto& r : std::vector(s->mRoots))
            forEachObject(*r, [&](GameObject& o) {
                if (!o.activeInHierarchy()) return;
                for (auto& c : o.mComponents)
                    if (c->mLive) out.push_back(c);
            });
    return out;
}

void Engine::runStarts() {
    // Taking the queue leaves components that go live during these start handlers for the next
    // frame.
    auto pending = std::exchange(mPendingStart, {});
    for (auto& w : pending) {
        auto c = w.lock();
        if (!c || c->isDestroyed() || c->mStarted) continue;
        if (!c->mLive) {
            mPendingStart.push_back(c);  // starts when it first goes live
            continue;
        }
        c->mStartQueued = false;
        c->runPhase(Component::Phase::Start);
    }
}

void Engine::step(double dt) {
    if (!std::isfinite(dt) || dt < 0) throw std::invalid_argument("frame time must be a finite, non-negative number of seconds");
    if (mInFrame) throw std::logic_error("step called from inside a frame");
    mInFrame = true;
    // Clears the flag on every way out, exceptions included; otherwise no later step could run.
    struct FrameEnd {
        bool& flag;
        ~FrameEnd() { flag = false; }
    } frameEnd{mInFrame};
    ++mFrameCount;
    mDeltaTime = dt;
    mTime += dt;
    mServices->input().beginFrame();
    mServices->render().beginFrame(mFrameCount, mTime);
    mServices->timer().runDue();

    // Runs over a copy because tasks may add or remove tasks; one removed meanwhile still runs
    // this frame.
    for (auto& t : std::vector(mFrameTasks)) {
        try {
            t.fn();
        } catch (...) {
            Log::exception(std::current_exception(), "frame task");
        }
    }
    try {
        mServices->triggers().step(*this);
    } catch (...) {
        Log::exception(std::current_exception(), "trigger volumes");
    }
    runStarts();
    auto isLive = [](const std::shared_ptr<Component>& c) { return c->mLive && !c->isDestroyed(); };
    // One snapshot serves both update and lateUpdate, so a component that first goes live after
    // this point gets neither until the next frame. The mStarted test skips those that went live
    // during runStarts.
    auto live = liveComponents();
    for (auto& c : live)
        if (isLive(c) && c->mStarted) c->runPhase(Component::Phase::Update);
    // Gathered anew after the updates, so routines and delayed calls begun there are looked at in
    // this frame.
    for (auto& c : componentsWithRoutines()) {
        if (c->isDestroyed() || !c->mOwner || !c->mOwner->activeInHierarchy()) continue;
        c->stepRoutines();
        if (isLive(c)) c->stepInvocations();
    }
    for (auto& c : live)
        if (isLive(c) && c->mStarted) c->runPhase(Component::Phase::LateUpdate);
    mServices->gui().beginPass();
    // A fresh list with no mStarted test: a component that went live during this frame's updates
    // already gets onGui, ahead of its start.
    for (auto& c : liveComponents())
        if (isLive(c)) c->runPhase(Component::Phase::Gui);
    mServices->gui().endPass();
    try {
        mServices->pipeline().renderFrame(mFrameCount);
    } catch (...) {
        Log::exception(std::current_exception(), "render pipeline");
    }

    // Comes before the quit pass, so components destroyed in the quitting frame get onDestroy but
    // no onApplicationQuit.
    processDestroys();
    if (mQuitAsked && !mQuitDone) {
        for (auto& c : liveComponents())
            if (isLive(c)) c->runPhase(Component::Phase::Quit);
        mQuitDone = true;
    }
}

void Engine::stepRealtime() {
    auto now = std::chrono::steady_clock::now();
    double dt = mHaveLastFrame ? std::chrono::duration<double>(now - mLastFrameClock).count() : 0.0;
    mLastFrameClock = now;
    mHaveLastFrame = true;
    step(dt);
}

void Engine::run() {
    while (!mQuitDone) {
        auto begin = std::chrono::steady_clock::now();
        stepRealtime();
        if (mTargetFrameRate > 0) {
            // At a target of 50 the budget is 0.02 s; a frame that took 0.005 s sleeps for 0.015
            // s. The next frame time includes that sleep, because stepRealtime measures from start
            // to start.
            auto budget = std::chrono::duration<double>(1.0 / mTargetFrameRate);
            auto spent = std::chrono::steady_clock::now() - begin;
            if (spent < budget) std::this_thread::sleep_for(budget - spent);
        }
    }
}

double Engine::realtimeSinceStartup() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - mStartClock).count();
}

std::uint64_t Engine::addLowMemoryListener(std::function<void()> listener) {
    mLowMemory.push_back({mNextListenerId, std::move(listener)});
    // Returns the id stored above and moves on; frame tasks draw from the same counter, so ids are
    // unique across both lists.
    return mNextListenerId++;
}

void Engine::removeLowMemoryListener(std::uint64_t id) {
    std::erase_if(mLowMemory, [id](auto& l) { return l.id == id; });
}

void Engine::raiseLowMemory() {
    // A copy lets listeners add or remove listeners, and catching each exception lets the rest be
    // told.
    for (auto& l : std::vector(mLowMemory)) {
        try {
            l.fn();
        } catch (...) {
            Log::exception(std::current_exception(), "low-memory listener");
        }
    }
}

std::uint64_t Engine::addFrameTask(std::function<void()> task) {
    mFrameTasks.push_back({mNextListenerId, std::move(task)});
    return mNextListenerId++;
}

void Engine::removeFrameTask(std::uint64_t id) {
    std::erase_if(mFrameTasks, [id](auto& l) { return l.id == id; });
}


}  // namespace engine
