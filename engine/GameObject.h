// Scene objects: a named node of the scene tree carrying components.
//
// Every scene object has a Transform as its first component. Its own active flag
// (activeSelf) is separate from activeInHierarchy (its flag and every ancestor's, and not a
// template). Live objects belong to exactly one loaded scene; templates belong to none, never
// wake and are only copied (Engine::instantiate). Children are owned by their parent, roots
// by their scene, template roots by whoever loaded them. Layers are 0..31; tags are free
// texts ("Untagged" by default). Main thread only.
#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/Component.h"
#include "engine/Object.h"

namespace engine {

class Scene;
class Transform;

class GameObject final : public Object {
public:
    // A new active object at the root of the current engine's active scene.
    static Ref<GameObject> create(const std::string& name);
    // A new inert template root (or child, through Transform::setParent under a template).
    static std::shared_ptr<GameObject> createTemplate(const std::string& name);

    GameObject(const std::string& name, bool isTemplate);
    ~GameObject() override;

    Transform& transform() const { return *mTransform; }

    bool activeSelf() const { return mActiveSelf; }
    bool activeInHierarchy() const;
    // Runs the enable/disable handlers of every object whose activeInHierarchy changes.
    void setActive(bool active);

    const std::string& tag() const { return mTag; }
    void setTag(std::string tag) { mTag = std::move(tag); }
    bool compareTag(const std::string& tag) const { return mTag == tag; }
    int layer() const { return mLayer; }
    // Throws std::invalid_argument outside 0..31.
    void setLayer(int layer);
    bool isStatic() const { return mStatic; }
    void setStatic(bool isStatic) { mStatic = isStatic; }
    bool isTemplate() const { return mTemplate; }
    // The scene holding the object; null for templates and destroyed objects.
    Scene* scene() const { return mScene; }

    GameObject* parent() const { return mParent; }
    const std::vector<std::shared_ptr<GameObject>>& children() const { return mChildren; }

    // Adds a component built by the caller; it wakes and enables at once when the object is
    // active in the hierarchy. Throws std::invalid_argument for a null component or one
    // already attached elsewhere, and for a second Transform.
    Component& addComponent(std::shared_ptr<Component> component);
    template <class T, class... A>
    T& addComponent(A&&... args) {
        auto c = std::make_shared<T>(std::forward<A>(args)...);
        T& ref = *c;
        addComponent(std::shared_ptr<Component>(std::move(c)));
        return ref;
    }
    // First component of type T (disabled ones included), or null.
    template <class T>
    T* getComponent() const {
        for (auto& c : mComponents)
            if (auto* t = dynamic_cast<T*>(c.get()); t && !c->isDestroyed()) return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> getComponents() const {
        std::vector<T*> out;
        for (auto& c : mComponents)
            if (auto* t = dynamic_cast<T*>(c.get()); t && !c->isDestroyed()) out.push_back(t);
        return out;
    }
    // Depth first, this object first; objects inactive in the hierarchy only when
    // includeInactive is true.
    template <class T>
    T* getComponentInChildren(bool includeInactive = false) const {
        auto all = getComponentsInChildren<T>(includeInactive);
        return all.empty() ? nullptr : all.front();
    }
    template <class T>
    std::vector<T*> getComponentsInChildren(bool includeInactive = false) const {
        std::vector<T*> out;
        collect<T>(out, includeInactive);
        return out;
    }
    const std::vector<std::shared_ptr<Component>>& components() const { return mComponents; }
    // Finds a component by the name its type was registered under (ComponentRegistry).
    Component* getComponentByTypeName(const std::string& typeName) const;

    // Calls onMessage(method, arg) on every live component (in order) of this object.
    // When none handles it and requireReceiver is true, writes an error to the log.
    // Returns the number of components that handled it.
    int sendMessage(const std::string& method, const MessageArg& arg = {}, bool requireReceiver = true);

    // Runs refreshLive on every component of this object and its subtree, pre-order.
    void refreshSubtree();

private:
    friend class Engine;
    friend class Transform;
    friend class Scene;
    friend class Component;

    template <class T>
    void collect(std::vector<T*>& out, bool includeInactive) const {
        if (!includeInactive && !activeInHierarchy()) return;
        for (auto& c : mComponents)
            if (auto* t = dynamic_cast<T*>(c.get()); t && !c->isDestroyed()) out.push_back(t);
        for (auto& ch : mChildren) ch->collect<T>(out, includeInactive);
    }
    void setSceneRecursive(Scene* scene);

    Transform* mTransform = nullptr;
    std::vector<std::shared_ptr<Component>> mComponents;
    std::vector<std::shared_ptr<GameObject>> mChildren;
    GameObject* mParent = nullptr;
    Scene* mScene = nullptr;
    std::string mTag = "Untagged";
    int mLayer = 0;
    bool mActiveSelf = true;
    bool mStatic = false;
    bool mTemplate = false;
    bool mDestroyQueued = false;
};

}  // namespace engine
