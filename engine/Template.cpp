/*
 * Turns template JSON into a tree of inert objects in three steps: validate the whole shape, build
 * objects and components, then let components read their fields. Fields wait until last because
 * they may refer to objects that come later in the tree; TemplateReader resolves those references
 * from the root. Components are made by name through a process-wide registry guarded by one mutex,
 * which fills itself with the engine's types on first lookup. Errors from the tree carry a path
 * such as "root.children[0].components[1]".
 */
#include "engine/Template.h"

#include "engine/JsonBounds.h"

#include <mutex>
#include <stdexcept>

#include "engine/Component.h"
#include "engine/GameObject.h"
#include "engine/Transform.h"

namespace engine {

void registerEngineComponents();  // BuiltinComponents.cpp

namespace {

// The lock guards both maps. byName finds the factory and the type that owns a name; byType goes
// from a type back to its name for nameOf.
struct Registry {
    std::mutex lock;
    std::map<std::string, std::pair<std::type_index, ComponentRegistry::Factory>> byName;
    std::map<std::type_index, std::string> byType;
};

// Gives the registry without triggering the engine's registrations; add uses this one, while
// lookups go through registry().
Registry& rawRegistry() {
    static Registry r;
    return r;
}

Registry& registry() {
    // A function-local static runs its initializer once, even with several threads arriving
    // together, so lookups cannot see the registry before the engine's types have been registered.
    static bool once = [] {
        registerEngineComponents();
        return true;
    }();
    (void)once;
    return rawRegistry();
}

}  // namespace

void ComponentRegistry::add(const std::string& name, std::type_index type, Factory factory) {
    if (name.empty()) throw std::invalid_argument("component type name is empty");
    // Must not be registry(): a registration made while registerEngineComponents runs would enter
    // that static's initializer again before it has finished.
    auto& r = rawRegistry();
    std::lock_guard g(r.lock);
    auto it = r.byName.find(name);
    if (it != r.byName.end()) {
        // Adding the same name and type again is harmless and keeps the first factory. The same
        // name with another type is refused, since create could no longer tell which one is meant.
        if (it->second.first != type) throw std::logic_error("component type name \"" + name + "\" is taken");
        return;
    }
    r.byName.emplace(name, std::make_pair(type, std::move(factory)));
    // emplace keeps an existing entry, so a type registered under two names can be created by
    // both, but nameOf reports the first.
    r.byType.emplace(type, name);
}

bool ComponentRegistry::has(const std::string& name) {
    auto& r = registry();
    std::lock_guard g(r.lock);
    return r.byName.count(name) > 0;
}

std::shared_ptr<Component> ComponentRegistry::create(const std::string& name) {
    // The factory is copied out under the lock and called after its release. A factory or
    // constructor that uses the registry would otherwise block on the mutex, which is not
    // recursive.
    Factory f;
    {
        auto& r = registry();
        std::lock_guard g(r.lock);
        auto it = r.byName.find(name);
        if (it == r.byName.end()) throw std::runtime_error("unknown component type \"" + name + "\"");
        f = it->second.second;
    }
    auto c = f();
    if (!c) throw std::runtime_error("component factory for \"" + name + "\" made nothing");
    return c;
}

std::string ComponentRegistry::nameOf(const Component& c) {
    auto& r = registry();
    std::lock_guard g(r.lock);
    // typeid on a reference to a polymorphic object gives its dynamic type, so a derived component
    // is looked up as itself and not as Component.
    auto it = r.byType.find(std::type_index(typeid(c)));
    return it == r.byType.end() ? std::string() : it->second;
}

std::vector<std::string> ComponentRegistry::names() {
    auto& r = registry();
    std::lock_guard g(r.lock);
    std::vector<std::string> out;
    // Names come out in sorted order, because the map is ordered by key.
    for (auto& [n, v] : r.byName) out.push_back(n);
    return out;
}

// ---- references

std::string describeTemplateRef(const nlohmann::json& ref) {
    // Large or nested values go to describeJson, so an error text does not dump a whole subtree.
    if (!ref.is_object() || ref.size() > 4) return describeJson(ref);
    for (const auto& m : ref)
        if (m.is_structured()) return describeJson(ref);
    // The replace handler substitutes invalid UTF-8; the default handler would throw here and hide
    // the error being described. Longer texts are cut to 157 bytes plus three dots, 160 in all.
    std::string text = ref.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (text.size() > 160) text = text.substr(0, 157) + "...";
    return text;
}

Ref<GameObject> TemplateReader::object(const nlohmann::json& ref) const {
    // contains comes before the index because operator[] on a const JSON object requires the key
    // to exist.
    if (!ref.is_object() || !ref.contains("ref") || !ref["ref"].is_string())
        throw std::runtime_error("template reference " + describeTemplateRef(ref) + " must be {\"ref\": \"path\"}");
    std::string path = ref["ref"].get<std::string>();
    Transform* t = path.empty() ? &mRoot.transform() : mRoot.transform().find(path);
    if (!t) throw std::runtime_error("template reference \"" + path + "\" names no object of the tree");
    return Ref<GameObject>(&t->gameObject());
}

Component* TemplateReader::component(const nlohmann::json& ref) const {
    Ref<GameObject> o = object(ref);
    if (!ref.contains("component") || !ref["component"].is_string())
        throw std::runtime_error("template reference " + describeTemplateRef(ref) + " needs a \"component\" type name");
    std::string type = ref["component"].get<std::string>();
    // A Transform belongs to every object and is not accepted in a "components" list, so it is
    // answered directly and not searched for by type name.
    if (type == "Transform") return &o->transform();
    Component* c = o->getComponentByTypeName(type);
    if (!c) throw std::runtime_error("template reference " + describeTemplateRef(ref) + ": the object has no " + type);
    return c;
}

std::shared_ptr<Object> TemplateReader::asset(const nlohmann::json& ref) const {
    if (!ref.is_object() || !ref.contains("asset") || !ref["asset"].is_string())
        throw std::runtime_error("template asset reference " + describeTemplateRef(ref) + " must be {\"asset\": \"path\"}");
    // An empty std::function would throw bad_function_call without saying which asset was wanted.
    if (!mAssets) throw std::runtime_error("template asset " + describeTemplateRef(ref) + " cannot be resolved here");
    auto a = mAssets(ref["asset"].get<std::string>());
    if (!a) throw std::runtime_error("template asset " + describeTemplateRef(ref) + " was not found");
    return a;
}

// ---- building

namespace {

void fail(const std::string& where, const std::string& what) {
    throw std::runtime_error("template " + where + ": " + what);
}

// A missing member passes, since placement is optional. A present one needs exactly n numbers,
// because buildNode indexes the array without checking: 3 for a position, 4 for a rotation.
void checkNumbers(const nlohmann::json& o, const char* member, std::size_t n, const std::string& where) {
    if (!o.contains(member)) return;
    auto& v = o[member];
    if (!v.is_array() || v.size() != n) fail(where, std::string(member) + " must be an array of " + std::to_string(n) + " numbers");
    for (auto& x : v)
        if (!x.is_number()) fail(where, std::string(member) + " must hold numbers only");
}

// Checks a node before its children, so the first fault in that order is the one reported.
// Component type names are checked as text only; whether they are registered shows up in
// buildNode.
void validateNode(const nlohmann::json& j, const std::string& where, int depth) {
    // Bounds the recursion here and in buildNode. The root has depth 0, so 257 levels pass and the
    // next one fails.
    if (depth > 256) fail(where, "tree is nested too deeply");
    if (!j.is_object()) fail(where, "must be a JSON object");
    if (!j.contains("name") || !j["name"].is_string()) fail(where, "needs a text \"name\"");
    if (j.contains("active") && !j["active"].is_boolean()) fail(where, "\"active\" must be true or false");
    if (j.contains("static") && !j["static"].is_boolean()) fail(where, "\"static\" must be true or false");
    if (j.contains("tag") && !j["tag"].is_string()) fail(where, "\"tag\" must be a text");
    // A value that yields no integer becomes -1 and fails the same range test as a negative layer.
    if (j.contains("layer") && (integralInt(j["layer"]).value_or(-1) < 0 || integralInt(j["layer"]).value_or(-1) > 31))
        fail(where, "\"layer\" must be an integer in 0..31");
    checkNumbers(j, "position", 3, where);
    checkNumbers(j, "euler", 3, where);
    checkNumbers(j, "scale", 3, where);
    checkNumbers(j, "rotation", 4, where);
    if (j.contains("components")) {
        auto& cs = j["components"];
        if (!cs.is_array()) fail(where, "\"components\" must be an array");
        for (std::size_t i = 0; i < cs.size(); ++i) {
            std::string w = where + ".components[" + std::to_string(i) + "]";
            if (!cs[i].is_object() || !cs[i].contains("type") || !cs[i]["type"].is_string())
                fail(w, "needs a text \"type\"");
            if (cs[i]["type"] == "Transform") fail(w, "the Transform is set through position, rotation and scale");
            if (cs[i].contains("fields") && !cs[i]["fields"].is_object()) fail(w, "\"fields\" must be an object");
        }
    }
    if (j.contains("children")) {
        auto& ch = j["children"];
        if (!ch.is_array()) fail(where, "\"children\" must be an array");
        for (std::size_t i = 0; i < ch.size(); ++i) validateNode(ch[i], where + ".children[" + std::to_string(i) + "]", depth + 1);
    }
}

// Borrows both pointers: the component from the tree being built, the fields from the caller's
// JSON. Both have to outlive the list, which buildTemplate ensures by holding the root and using
// the list within one call.
struct PendingFields {
    Component* component;
    const nlohmann::json* fields;
    std::string where;
};

// Relies on validateNode having accepted j, and reads members without further type checks. Parents
// are made before children, and fields are queued in that same order.
std::shared_ptr<GameObject> buildNode(const nlohmann::json& j, GameObject* parent, const std::string& where,
                                      std::vector<PendingFields>& pending) {
    auto o = GameObject::createTemplate(j["name"].get<std::string>());
    // false keeps the local values as they are; the JSON placement set below is relative to the
    // parent.
    if (parent) o->transform().setParent(&parent->transform(), false);
    o->setActive(j.value("active", true));
    o->setStatic(j.value("static", false));
    o->setTag(j.value("tag", std::string("Untagged")));
    o->setLayer(j.value("layer", 0));
    auto v3 = [&](const char* m) {
        auto& a = j[m];
        return Vector3{a[0].get<float>(), a[1].get<float>(), a[2].get<float>()};
    };
    if (j.contains("position")) o->transform().setLocalPosition(v3("position"));
    if (j.contains("scale")) o->transform().setLocalScale(v3("scale"));
    if (j.contains("euler")) o->transform().setLocalEulerAngles(v3("euler"));
    // Applied after "euler", so "rotation" wins when a node has both.
    if (j.contains("rotation")) {
        auto& r = j["rotation"];
        o->transform().setLocalRotation({r[0].get<float>(), r[1].get<float>(), r[2].get<float>(), r[3].get<float>()});
    }
    if (j.contains("components")) {
        auto& cs = j["components"];
        for (std::size_t i = 0; i < cs.size(); ++i) {
            std::string w = where + ".components[" + std::to_string(i) + "]";
            std::shared_ptr<Component> c;
            try {
                c = ComponentRegistry::create(cs[i]["type"].get<std::string>());
            } catch (const std::runtime_error& e) {
                // Adds the node's location to the registry's message, which knows just the type
                // name.
                fail(w, e.what());
            }
            Component& added = o->addComponent(std::move(c));
            if (cs[i].contains("fields")) pending.push_back({&added, &cs[i]["fields"], w});
        }
    }
    if (j.contains("children")) {
        auto& ch = j["children"];
        // The returned pointer can be dropped, because setParent has already stored the child in
        // its parent's list of children.
        for (std::size_t i = 0; i < ch.size(); ++i)
            buildNode(ch[i], o.get(), where + ".children[" + std::to_string(i) + "]", pending);
    }
    return o;
}

}  // namespace

void validateTemplateJson(const nlohmann::json& j) { validateNode(j, "root", 0); }

std::shared_ptr<GameObject> buildTemplate(const nlohmann::json& j, const AssetResolver& assets) {
    // Has to come first: it lets buildNode index freely, and malformed JSON is refused before any
    // object is made.
    validateTemplateJson(j);
    std::vector<PendingFields> pending;
    auto root = buildNode(j, nullptr, "root", pending);
    TemplateReader reader(*root, assets);
    for (auto& p : pending) {
        try {
            // By now each object and component exists, so a reference to a later sibling resolves.
            // Components still read in tree order, so one may see another whose fields are not set
            // yet.
            p.component->readFields(*p.fields, reader);
        } catch (const std::exception& e) {
            fail(p.where, e.what());
        }
    }
    return root;
}

}  // namespace engine
