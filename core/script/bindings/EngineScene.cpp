// The engine's scene graph as scripts see it: base object, scene objects, components,
// transforms, behaviours and particle systems. Engine objects read as absent (null) once
// destroyed; a member called on a destroyed one fails.
#include "core/script/bindings/EngineTypes.h"

#include "core/script/Bind.h"
#include "engine/Asset.h"
#include "engine/Behaviour.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/ParticleSystem.h"
#include "engine/Template.h"
#include "engine/Transform.h"

#include <stdexcept>

namespace script {
namespace {

using engine::Component;
using engine::GameObject;
using engine::Transform;
using engine::Vector3;

// Wraps an engine pointer for a script array. The reference pairs the pointer with an owner from
// SharedOwner; a null pointer becomes an empty Object before an owner is looked up.
template <class T> Object HostObject(T* p) {
    if (!p) return Object();
    return Object(detail::MakeHostRef<T>(detail::SharedOwner(p), p));
}

// The first live component of `go` that is `type` or derives from it.
Component* FindComponent(const GameObject& go, const BoundType& type) {
    // Applying typeid to the dereferenced pointer gives the dynamic type, so a component held
    // through its base class still matches by its real class. Entries already destroyed are
    // skipped, and the order of components() decides between several matches.
    for (const auto& c : go.components())
        if (!c->isDestroyed() && type.Accepts(typeid(*c))) return c.get();
    return nullptr;
}

// By text: the name its type was registered under for templates, else its script name
// (full or last part).
Component* FindComponentNamed(const GameObject& go, const std::string& name) {
    // The engine's registered name wins over script names: the loop below runs only when this
    // lookup finds nothing.
    if (Component* c = go.getComponentByTypeName(name)) return c;
    for (const auto& c : go.components()) {
        if (c->isDestroyed()) continue;
        const TypeInfo* info = FindTypeInfo(typeid(*c));
        if (!info || info->fullName.empty()) continue;
        const std::string& full = info->fullName;
        std::size_t dot = full.rfind('.');
        // Either the full name or the part after the last dot must be equal. For "Game.UI.Panel"
        // the last dot is at index 7, so "Panel" and "Game.UI.Panel" match but "UI.Panel" does
        // not. A script name without a dot can match only in full.
        if (full == name || (dot != std::string::npos && full.compare(dot + 1, std::string::npos, name) == 0))
            return c.get();
    }
    return nullptr;
}

ObjectArray ComponentsOf(const std::vector<Component*>& all, const BoundType& type) {
    ObjectArray out;
    // The input order is kept, and when nothing matches the script gets an empty array, not null.
    for (Component* c : all)
        if (type.Accepts(typeid(*c))) out.push_back(HostObject(c));
    return out;
}

Component* AddComponent(GameObject& go, const BoundType& type) {
    // The checks below run before addComponent, so a failed one leaves the game object unchanged,
    // and an owned new object is released when made goes out of scope.
    HostRef made = type.Construct();
    // The cast walks the declared bases and adjusts the address; it gives null when Component is
    // not among them.
    auto* c = made.As<Component>();
    if (!c) throw std::invalid_argument(type.type->fullName + " is no component type");
    if (!made.owner) throw std::invalid_argument("the new " + type.type->fullName + " is not owned by the script");
    // The aliasing constructor shares the ownership count of made.owner but points at the
    // Component part, whose address may differ from that of the whole object. A shared_ptr built
    // from c alone would start a second count and delete the object twice.
    return &go.addComponent(std::shared_ptr<Component>(made.owner, c));
}

template <class T> void BindComponentMembers(Class<T>& c) {
    // A component may have no game object, so each member tests hasGameObject before asking for
    // it. Without one, gameObject, transform and getComponent give null, tag gives an empty string
    // and compareTag gives false.
    c.Property("gameObject", [](T& o) { return o.hasGameObject() ? &o.gameObject() : nullptr; })
        .Property("transform", [](T& o) { return o.hasGameObject() ? &o.transform() : nullptr; })
        .Property("tag", [](T& o) { return o.hasGameObject() ? o.gameObject().tag() : std::string(); })
        .Self("getComponent", [](T& o, const BoundType& type) {
            return o.hasGameObject() ? FindComponent(o.gameObject(), type) : nullptr;
        })
        .Self("getComponent", [](T& o, const std::string& name) {
            return o.hasGameObject() ? FindComponentNamed(o.gameObject(), name) : nullptr;
        })
        .Self("compareTag", [](T& o, const std::string& tag) { return o.hasGameObject() && o.gameObject().compareTag(tag); });
}

} // namespace

void BindObject(Class<engine::Object>& c) {
    using O = engine::Object;
    // Game objects, components and the types derived from them set no destroyed hook in their own
    // bindings. They declare this type as a base, directly or through Component, and HostRef
    // reaches the hook by walking up.
    c.Destroyed([](const O& o) { return o.isDestroyed(); })
        .Property("name", [](O& o) { return o.name(); }, [](O& o, std::string n) { o.setName(std::move(n)); })
        .Property("instanceId", [](O& o) { return o.instanceId(); })
        .Method("ToString", [](O& o) { return o.name(); })
        // Deferred to the end of the frame; null is ignored. A function pointer: a lambda taking
        // the bound type first would be an instance member.
        .Method("destroy", +[](O* o) {
            if (!o) return;
            // The dynamic type picks the path: game objects and components go to the engine, an
            // asset is released directly, and any other object throws.
            if (auto* go = dynamic_cast<GameObject*>(o)) engine::Engine::current().destroy(*go);
            else if (auto* comp = dynamic_cast<Component*>(o)) engine::Engine::current().destroy(*comp);
            else if (auto* asset = dynamic_cast<engine::Asset*>(o)) asset->release();
            else throw std::invalid_argument("destroy takes a scene object, a component or an asset");
        })
        .Method("destroyImmediate", [](GameObject* go) {
            // Accepts a game object only, unlike destroy, which also takes components and assets;
            // null does nothing.
            if (go) engine::Engine::current().destroyImmediate(*go);
        })
        .Method("dontDestroyOnLoad", [](GameObject& go) { engine::Engine::current().dontDestroyOnLoad(go); })
        .Method("instantiate", [](const GameObject& original, Transform* parent, bool worldPositionStays) {
            // With only the original given, parent is null and worldPositionStays is false. This
            // differs from setParent on a transform, where the flag defaults to true.
            return engine::Engine::current().instantiate(original, parent, worldPositionStays);
        }, Defaults(static_cast<Transform*>(nullptr), false))
        .Method("instantiate", [](const GameObject& original, Vector3 position, engine::Quaternion rotation, Transform* parent) {
            return engine::Engine::current().instantiate(original, position, rotation, parent);
        }, Defaults(static_cast<Transform*>(nullptr)));
}

void BindGameObject(Class<GameObject>& c) {
    // The result of create is a weak reference, and lock turns it into a shared one that the
    // script's object can own. The transform getter spells out its reference return type because a
    // plain lambda would return by value and so try to copy the transform.
    c.Base<engine::Object>()
        .Factory([](const std::string& name) { return GameObject::create(name).lock(); }, Defaults(std::string("New Game Object")))
        .Property("transform", [](GameObject& go) -> Transform& { return go.transform(); })
        .Property("activeSelf", [](GameObject& go) { return go.activeSelf(); })
        .Property("activeInHierarchy", [](GameObject& go) { return go.activeInHierarchy(); })
        .Property("tag", [](GameObject& go) { return go.tag(); }, [](GameObject& go, std::string t) { go.setTag(std::move(t)); })
        .Property("layer", [](GameObject& go) { return int32_t(go.layer()); }, [](GameObject& go, int32_t l) { go.setLayer(l); })
        .Property("isStatic", [](GameObject& go) { return go.isStatic(); }, [](GameObject& go, bool s) { go.setStatic(s); })
        .Self("setActive", [](GameObject& go, bool on) { go.setActive(on); })
        .Self("compareTag", [](GameObject& go, const std::string& tag) { return go.compareTag(tag); })
        .Self("getComponent", [](GameObject& go, const BoundType& type) { return FindComponent(go, type); })
        .Self("getComponent", [](GameObject& go, const std::string& name) { return FindComponentNamed(go, name); })
        .Self("getComponents", [](GameObject& go, const BoundType& type) { return ComponentsOf(go.getComponents<Component>(), type); })
        .Method("getComponentInChildren", [](GameObject& go, const BoundType& type, bool includeInactive) -> Component* {
            // The engine's order decides which match is returned, and the search asks for inactive
            // objects only when the script passes true.
            for (Component* comp : go.getComponentsInChildren<Component>(includeInactive))
                if (type.Accepts(typeid(*comp))) return comp;
            return nullptr;
        }, Defaults(false))
        .Method("getComponentsInChildren", [](GameObject& go, const BoundType& type, bool includeInactive) {
            return ComponentsOf(go.getComponentsInChildren<Component>(includeInactive), type);
        }, Defaults(false))
        .Self("addComponent", [](GameObject& go, const BoundType& type) { return AddComponent(go, type); })
        .Self("addComponent", [](GameObject& go, const std::string& registeredName) {
            // The name goes straight to ComponentRegistry, with no fallback to script names such
            // as getComponent has. The address of the returned reference is taken so that the
            // script receives the attached component itself.
            return &go.addComponent(engine::ComponentRegistry::create(registeredName));
        })
        .Method("find", [](const std::string& nameOrPath) { return engine::Engine::current().find(nameOrPath); })
        .Method("findWithTag", [](const std::string& tag) { return engine::Engine::current().findWithTag(tag); })
        .Method("findObjectsWithTag", [](const std::string& tag) { return engine::Engine::current().findObjectsWithTag(tag); });
}

void BindComponent(Class<Component>& c) {
    c.Base<engine::Object>()
        .Property("enabled", [](Component& o) { return o.enabled(); }, [](Component& o, bool on) { o.setEnabled(on); })
        .Property("isActiveAndEnabled", [](Component& o) { return o.isActiveAndEnabled(); })
        .Property("typeName", [](Component& o) { return o.typeName(); })
        .Method("invoke", [](Component& o, const std::string& method, double seconds, double repeat) {
            o.invoke(method, seconds, repeat);
        }, Defaults(0.0))
        .Method("cancelInvoke", [](Component& o, const std::string& method) { o.cancelInvoke(method); }, Defaults(std::string()))
        .Self("isInvoking", [](Component& o, const std::string& method) { return o.isInvoking(method); })
        .Self("stopAllRoutines", [](Component& o) { o.stopAllRoutines(); })
        .Method("ToString", &Component::describe);
    // Instantiated for Component, which Transform, ParticleSystem and Behaviour declare as their
    // base instead of repeating this table.
    BindComponentMembers(c);
}

void BindTransform(Class<Transform>& c) {
    using T = Transform;
    using engine::Quaternion;
    // The getters return vectors and rotations by value, so a script that changes x of a position
    // it has read must assign the whole vector back to move the object. For getChild the reference
    // return type is written out so that the child is not copied.
    c.Base<Component>()
        .Property("position", [](T& t) { return t.position(); }, [](T& t, Vector3 v) { t.setPosition(v); })
        .Property("localPosition", [](T& t) { return t.localPosition(); }, [](T& t, Vector3 v) { t.setLocalPosition(v); })
        .Property("rotation", [](T& t) { return t.rotation(); }, [](T& t, Quaternion q) { t.setRotation(q); })
        .Property("localRotation", [](T& t) { return t.localRotation(); }, [](T& t, Quaternion q) { t.setLocalRotation(q); })
        .Property("eulerAngles", [](T& t) { return t.eulerAngles(); }, [](T& t, Vector3 v) { t.setEulerAngles(v); })
        .Property("localEulerAngles", [](T& t) { return t.localEulerAngles(); }, [](T& t, Vector3 v) { t.setLocalEulerAngles(v); })
        .Property("localScale", [](T& t) { return t.localScale(); }, [](T& t, Vector3 v) { t.setLocalScale(v); })
        .Property("lossyScale", [](T& t) { return t.lossyScale(); })
        .Property("forward", [](T& t) { return t.forward(); })
        .Property("right", [](T& t) { return t.right(); })
        .Property("up", [](T& t) { return t.up(); })
        // Setting the parent keeps the world pose, as setParent(p) does.
        .Property("parent", [](T& t) { return t.parent(); }, [](T& t, T* p) { t.setParent(p, true); })
        .Property("root", [](T& t) { return t.root(); })
        .Property("childCount", [](T& t) { return int32_t(t.childCount()); })
        .Property("siblingIndex", [](T& t) { return int32_t(t.siblingIndex()); })
        .Property("children", [](T& t) {
            // Builds a snapshot: children are wrapped in index order, and later changes to the
            // hierarchy do not alter the returned array. A transform without children gives an
            // empty array.
            ObjectArray out;
            for (int i = 0; i < t.childCount(); ++i) out.push_back(HostObject(&t.getChild(i)));
            return out;
        })
        .Method("setParent", [](T& t, T* p, bool worldPositionStays) { t.setParent(p, worldPositionStays); }, Defaults(true))
        .Self("getChild", [](T& t, int32_t i) -> T& { return t.getChild(i); })
        .Self("find", [](T& t, const std::string& path) { return t.find(path); })
        .Self("isChildOf", [](T& t, const T& ancestor) { return t.isChildOf(ancestor); })
        .Self("translate", [](T& t, Vector3 d) { t.translate(d); })
        .Method("lookAt", [](T& t, Vector3 target, Vector3 up) { t.lookAt(target, up); }, Defaults(Vector3::up()))
        .Self("transformPoint", [](T& t, Vector3 p) { return t.transformPoint(p); })
        .Self("inverseTransformPoint", [](T& t, Vector3 p) { return t.inverseTransformPoint(p); })
        .Self("transformDirection", [](T& t, Vector3 d) { return t.transformDirection(d); })
        .Self("inverseTransformDirection", [](T& t, Vector3 d) { return t.inverseTransformDirection(d); });
}

// Adds no members; the declared base lets a behaviour reach parameters of type Component and, one
// step further, engine::Object.
void BindBehaviour(Class<engine::Behaviour>& c) { c.Base<Component>(); }

// Extends the chain of bases by one, so CastToBase climbs through Behaviour and Component to reach
// engine::Object.
void BindScriptBehaviour(Class<engine::ScriptBehaviour>& c) { c.Base<engine::Behaviour>(); }

void BindParticleSystem(Class<engine::ParticleSystem>& c) {
    using P = engine::ParticleSystem;
    // The fields are bound straight to data members, so a script's write does not pass through a
    // setter. With no arguments stop calls stop(true, false), while play, pause and clear pass
    // true; simulate has no defaults, so its arguments must be given in full. The particle count
    // goes through a lambda only to convert it to int32_t.
    c.Base<Component>()
        .Ctor<>()
        .Field("duration", &P::duration)
        .Field("loop", &P::loop)
        .Field("startLifetime", &P::startLifetime)
        .Field("emissionRate", &P::emissionRate)
        .Field("maxParticles", &P::maxParticles)
        .Field("simulationSpeed", &P::simulationSpeed)
        .Field("playOnAwake", &P::playOnAwake)
        .Method("play", &P::play, Defaults(true))
        .Method("stop", &P::stop, Defaults(true, false))
        .Method("pause", &P::pause, Defaults(true))
        .Method("clear", &P::clear, Defaults(true))
        .Method("simulate", &P::simulate)
        .Property("isPlaying", &P::isPlaying)
        .Property("isPaused", &P::isPaused)
        .Property("isEmitting", &P::isEmitting)
        .Property("isAlive", &P::isAlive)
        .Property("particleCount", [](P& p) { return int32_t(p.particleCount()); })
        .Property("time", &P::time);
}

} // namespace script
