// The headless engine: scenes, the object lifecycle and the frame loop.
//
// One Engine exists at a time (constructing a second throws std::logic_error); it is the
// `current()` engine until destroyed. How the host plugs in:
// - settings: the constructor takes the Settings (Settings.h): storage roots, screen size,
//   reachability, CA file, memory size, keys;
// - log: write and hook through Log (Log.h);
// - frame: call run() (steady-clock dt, paced by the frame-rate target) or step(dt) with a
//   fixed dt (tests);
// - services that poll once per frame (web requests, asynchronous loads) register a frame
//   task.
//
// Order inside one frame (step):
//   1. frame count + 1, dt and frame time updated, input edges taken from queued events,
//      expired debug lines dropped;
//   2. frame tasks (web requests, asynchronous loads), in registration order;
//   3. 3D trigger volumes: exit events, then enter events;
//   4. start of every component live for the first time;
//   5. update of every live component, scene order (scenes in load order, persistent scene
//      last; objects pre-order; components in order added). Components made live during the
//      pass wait for the next frame;
//   6. routines and delayed calls, same order;
//   7. lateUpdate, same order;
//   8. the immediate-mode pass (onGui), then the render pipeline's passes for every camera
//      (RenderPipeline.h);
//   9. end of frame: deferred destroys (repeated while destroy handlers ask for more), then
//      the quit handlers when a quit was asked.
// Destroy of an object or component takes effect at step 9 of the current frame (or of the
// next frame when asked between frames); until then it reads as present.
// Edit mode (setPlaying(false)): the scene is being edited rather than played; only
// components that run in edit mode (Component::runsInEditMode) have their handlers called,
// the others keep their state but none of their handlers runs. Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/GameObject.h"
#include "engine/Math.h"
#include "engine/Scene.h"
#include "engine/Settings.h"

namespace engine {

class Component;
class Transform;
class EngineServices;

class Engine {
public:
    explicit Engine(Settings settings = Settings());
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Throws std::logic_error when no engine exists.
    static Engine& current();
    static Engine* tryCurrent();

    const Settings& settings() const { return mSettings; }
    Settings& mutableSettings() { return mSettings; }
    const std::string& packagePath() const { return mSettings.packageRoot; }
    const std::string& persistentPath() const { return mSettings.persistentRoot; }
    NetworkReachability reachability() const { return mSettings.reachability; }
    void setReachability(NetworkReachability r) { mSettings.reachability = r; }
    int systemMemorySizeMB() const { return mSettings.memoryMB; }

    // ---- objects
    // New active object at the root of `scene` (the active scene when null).
    Ref<GameObject> createObject(const std::string& name, Scene* scene = nullptr);
    // Deep copy of a template or live object: components cloned, Refs inside the tree
    // remapped to the copies, placed under `parent` (or at the root of the active scene);
    // the copy wakes and enables at once when active. The copy keeps the original's name.
    // With worldPositionStays the copy keeps the original's world pose, else its local one.
    Ref<GameObject> instantiate(const GameObject& original, Transform* parent = nullptr,
                                bool worldPositionStays = false);
    Ref<GameObject> instantiate(const GameObject& original, Vector3 position, Quaternion rotation,
                                Transform* parent = nullptr);
    // Copy placed at the root of `scene` (scene loading).
    Ref<GameObject> instantiateInto(const GameObject& original, Scene& scene);
    // Marks a released template tree destroyed, so Refs to it read as absent.
    void markTemplateReleased(GameObject& root);
    // Deferred destroy (see the file header). A Transform cannot be destroyed on its own.
    void destroy(GameObject& object);
    void destroy(Component& component);
    void destroy(const Ref<GameObject>& object);
    // Destroys now, running the disable and destroy handlers.
    void destroyImmediate(GameObject& object);
    // Moves a root object (or the root of its tree) to the persistent scene.
    void dontDestroyOnLoad(GameObject& object);

    // First object active in the hierarchy with this name, or a path "a/b/c" from a root.
    GameObject* find(const std::string& nameOrPath) const;
    GameObject* findWithTag(const std::string& tag) const;
    std::vector<GameObject*> findObjectsWithTag(const std::string& tag) const;
    template <class T>
    std::vector<T*> findObjectsOfType(bool includeInactive = false) const {
        std::vector<T*> out;
        for (Scene* s : loadedScenes())
            for (auto& r : s->mRoots) {
                auto v = r->getComponentsInChildren<T>(includeInactive);
                out.insert(out.end(), v.begin(), v.end());
            }
        return out;
    }
    // Every live object of every loaded scene, pre-order.
    std::vector<GameObject*> allObjects() const;

    // ---- scenes
    Scene& activeScene() const { return *mActiveScene; }
    // Throws std::invalid_argument for an unloaded or persistent scene.
    void setActiveScene(Scene& scene);
    Scene& persistentScene() const { return *mPersistentScene; }
    Scene& createScene(const std::string& name);
    Scene* sceneByName(const std::string& name) const;
    Scene* sceneByHandle(int handle) const;
    // Loaded scenes in load order, the persistent scene last.
    std::vector<Scene*> loadedScenes() const;
    // Destroys every object of the scene now and unloads it. When the active scene goes,
    // the first other loaded scene becomes active (a fresh empty one when none is left).
    void unloadScene(Scene& scene);

    // ---- frame loop
    void step(double dt);
    // One frame with dt measured from the steady clock since the previous one.
    void stepRealtime();
    // Steps frames until quit() was asked; paces to the frame-rate target when above 0.
    void run();
    std::int64_t frameCount() const { return mFrameCount; }
    double time() const { return mTime; }
    double deltaTime() const { return mDeltaTime; }
    double realtimeSinceStartup() const;
    int targetFrameRate() const { return mTargetFrameRate; }
    void setTargetFrameRate(int fps) { mTargetFrameRate = fps; }
    int vSyncCount() const { return mVSyncCount; }
    void setVSyncCount(int n) { mVSyncCount = n; }
    bool runInBackground() const { return mRunInBackground; }
    void setRunInBackground(bool on) { mRunInBackground = on; }
    bool inFrame() const { return mInFrame; }
    // Playing by default; false is edit mode (see the file header).
    bool isPlaying() const { return mPlaying; }
    void setPlaying(bool on) { mPlaying = on; }

    void quit() { mQuitAsked = true; }
    bool quitRequested() const { return mQuitDone; }

    // ---- events
    std::uint64_t addLowMemoryListener(std::function<void()> listener);
    void removeLowMemoryListener(std::uint64_t id);
    // Raises the low-memory event now (listeners in registration order).
    void raiseLowMemory();

    // Called once per frame at step 2; exceptions are logged. Returns an id.
    std::uint64_t addFrameTask(std::function<void()> task);
    void removeFrameTask(std::uint64_t id);

    // Services of the later layers (bundles, web, screen...), owned by the engine.
    EngineServices& services() const { return *mServices; }

    // Internal: called by components and objects.
    void queueStart(Component& c);

private:
    friend class GameObject;
    friend class Transform;
    friend class Component;

    std::vector<std::shared_ptr<Component>> liveComponents() const;
    std::vector<std::shared_ptr<Component>> componentsWithRoutines() const;
    Ref<GameObject> instantiateImpl(const GameObject& original, Transform* parent, bool worldPositionStays,
                                    const Vector3* position, const Quaternion* rotation, Scene* intoScene = nullptr);
    void processDestroys();
    void destroyNow(GameObject& object, bool detach);
    void destroyComponentNow(Component& c);
    void runStarts();

    Settings mSettings;
    std::vector<std::shared_ptr<Scene>> mScenes;  // loaded, in load order
    std::shared_ptr<Scene> mPersistentScene;
    Scene* mActiveScene = nullptr;
    int mNextSceneHandle = 1;

    std::vector<std::weak_ptr<Component>> mPendingStart;
    std::vector<std::weak_ptr<Object>> mPendingDestroy;

    struct Listener {
        std::uint64_t id;
        std::function<void()> fn;
    };
    std::vector<Listener> mLowMemory;
    std::vector<Listener> mFrameTasks;
    std::uint64_t mNextListenerId = 1;

    std::int64_t mFrameCount = 0;
    double mTime = 0;
    double mDeltaTime = 0;
    int mTargetFrameRate = -1;
    int mVSyncCount = 1;
    bool mRunInBackground = false;
    bool mInFrame = false;
    bool mPlaying = true;
    bool mQuitAsked = false;
    bool mQuitDone = false;
    std::chrono::steady_clock::time_point mStartClock;
    std::chrono::steady_clock::time_point mLastFrameClock;
    bool mHaveLastFrame = false;

    std::unique_ptr<EngineServices> mServices;
};

}  // namespace engine
