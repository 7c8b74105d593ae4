// A loaded scene: a named set of root objects.
//
// The engine always has one active scene (new objects go there) and a persistent scene
// that holds objects marked to survive scene loads. Scenes are owned by the engine; a Scene
// reference stays valid until the scene is unloaded (isLoaded() turns false first, and
// Engine::sceneByHandle then yields null). Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/Object.h"

namespace engine {

class GameObject;

class Scene {
public:
    Scene(std::string name, int handle, bool persistent) : mName(std::move(name)), mHandle(handle), mPersistent(persistent) {}

    const std::string& name() const { return mName; }
    int handle() const { return mHandle; }
    bool isLoaded() const { return mLoaded; }
    bool isPersistent() const { return mPersistent; }
    int rootCount() const { return static_cast<int>(mRoots.size()); }
    std::vector<Ref<GameObject>> rootObjects() const;

private:
    friend class Engine;
    friend class GameObject;
    friend class Transform;
    std::string mName;
    int mHandle;
    bool mPersistent;
    bool mLoaded = true;
    std::vector<std::shared_ptr<GameObject>> mRoots;
};

}  // namespace engine
