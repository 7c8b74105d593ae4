/*
 * Builds the object tree's nodes and keeps their components in step with whether they are active.
 * Changes to the active flag or the component list end in refreshLive on the components concerned,
 * which can run handlers that alter the tree. The walks that call handlers therefore iterate over
 * copies of the lists and check ownership again before each call.
 */
#include "engine/GameObject.h"

#include <algorithm>
#include <stdexcept>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Scene.h"
#include "engine/Template.h"
#include "engine/Transform.h"

namespace engine {

Ref<GameObject> GameObject::create(const std::string& name) { return Engine::current().createObject(name); }

std::shared_ptr<GameObject> GameObject::createTemplate(const std::string& name) {
    return std::make_shared<GameObject>(name, true);
}

// The Transform is attached by hand because addComponent refuses one. The raw mTransform stays
// valid as long as mComponents holds it.
GameObject::GameObject(const std::string& name, bool isTemplate) : mTemplate(isTemplate) {
    setName(name);
    auto t = std::make_shared<Transform>();
    t->mOwner = this;
    mTransform = t.get();
    mComponents.push_back(std::move(t));
}

// Components and children are shared and may outlive this object, so their raw back pointers are
// cleared.
GameObject::~GameObject() {
    for (auto& c : mComponents) c->mOwner = nullptr;
    for (auto& ch : mChildren) ch->mParent = nullptr;
}

bool GameObject::activeInHierarchy() const {
    if (mTemplate || isDestroyed()) return false;
    for (const GameObject* o = this; o; o = o->mParent)
        if (!o->mActiveSelf) return false;
    return true;
}

void GameObject::refreshSubtree() {
    // Snapshot: handlers may add components or move children while we walk.
    auto self = std::static_pointer_cast<GameObject>(shared_from_this());
    auto comps = mComponents;
    for (auto& c : comps)
        if (c->mOwner == this) c->refreshLive();
    auto kids = mChildren;
    for (auto& ch : kids)
        if (ch->mParent == this) ch->refreshSubtree();
}

void GameObject::setActive(bool active) {
    if (mActiveSelf == active) return;
    bool before = activeInHierarchy();
    mActiveSelf = active;
    // Under an inactive parent the result is false before and after, so only the flag changes and
    // no handlers run.
    if (before != activeInHierarchy()) refreshSubtree();
}

void GameObject::setLayer(int layer) {
    if (layer < 0 || layer > 31) throw std::invalid_argument("layer must lie in 0..31");
    mLayer = layer;
}

Component& GameObject::addComponent(std::shared_ptr<Component> component) {
    if (!component) throw std::invalid_argument("component is null");
    if (component->mOwner) throw std::invalid_argument("component is already attached to an object");
    if (dynamic_cast<Transform*>(component.get())) throw std::invalid_argument("an object has exactly one Transform");
    if (isDestroyed()) throw std::runtime_error("cannot add a component to a destroyed object");
    component->mOwner = this;
    Component& ref = *component;
    mComponents.push_back(std::move(component));
    // Comes last, so handlers run here already find the component attached and listed.
    ref.refreshLive();
    return ref;
}

Component* GameObject::getComponentByTypeName(const std::string& typeName) const {
    for (auto& c : mComponents)
        if (!c->isDestroyed() && ComponentRegistry::nameOf(*c) == typeName) return c.get();
    return nullptr;
}

int GameObject::sendMessage(const std::string& method, const MessageArg& arg, bool requireReceiver) {
    int handled = 0;
    auto comps = mComponents;
    for (auto& c : comps) {
        // Checked at each turn, since an earlier receiver may have detached or disabled this one.
        if (c->mOwner != this || !c->isActiveAndEnabled()) continue;
        // Stays false if onMessage throws, so a failed call does not count as handled.
        bool done = false;
        c->guarded("onMessage", [&] { done = c->onMessage(method, arg); });
        if (done) ++handled;
    }
    if (handled == 0 && requireReceiver)
        Log::error("SendMessage " + method + " has no receiver on object \"" + name() + "\"");
    return handled;
}

void GameObject::setSceneRecursive(Scene* scene) {
    mScene = scene;
    for (auto& ch : mChildren) ch->setSceneRecursive(scene);
}

}  // namespace engine
