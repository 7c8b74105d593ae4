// Templates: inert trees of scene objects built from JSON, and the registry of component
// types that builds their components.
//
// Template JSON (one object per scene object; every member but "name" optional):
//   {"name": "unit", "active": true, "tag": "Untagged", "layer": 0, "static": false,
//    "position": [x, y, z], "rotation": [x, y, z, w] | "euler": [x, y, z], "scale": [x, y, z],
//    "components": [{"type": "<registered name>", "fields": {...}}, ...],
//    "children": [<template>, ...]}
// A field that refers to an object of the same tree is {"ref": "child/grandchild"} (a name
// path from the template root; "" is the root itself), to one of its components
// {"ref": "path", "component": "<type name>"}, to an asset {"asset": "<asset path>"}.
// References resolve after the whole tree is built, so they may point anywhere in it.
// Building throws std::runtime_error naming the JSON location for malformed input and
// unknown component types. The registry is process-wide and thread-safe.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/Object.h"

namespace engine {

class Component;
class GameObject;

// Original -> copy, for remapping Refs of copied components.
class ReferenceMap {
public:
    void add(const Object* original, std::shared_ptr<Object> copy) { mMap[original] = std::move(copy); }
    std::shared_ptr<Object> find(const Object* original) const {
        auto it = mMap.find(original);
        return it == mMap.end() ? nullptr : it->second;
    }
    // Points r at the copy of its target when the target was copied; leaves it otherwise.
    template <class T>
    void remap(Ref<T>& r) const {
        if (T* p = r.get())
            if (auto c = find(p)) r = Ref<T>(std::dynamic_pointer_cast<T>(c));
    }

private:
    std::map<const Object*, std::shared_ptr<Object>> mMap;
};

class ComponentRegistry {
public:
    using Factory = std::function<std::shared_ptr<Component>()>;

    // Throws std::logic_error when the name is taken by another type.
    static void add(const std::string& name, std::type_index type, Factory factory);
    template <class T>
    static void add(const std::string& name) {
        add(name, typeid(T), [] { return std::make_shared<T>(); });
    }
    static bool has(const std::string& name);
    // Throws std::runtime_error for an unknown name.
    static std::shared_ptr<Component> create(const std::string& name);
    // Registered name of the component's dynamic type, or empty.
    static std::string nameOf(const Component& c);
    static std::vector<std::string> names();
};

// A template reference for error texts: a small object of scalar members as its JSON text,
// anything else by kind and size (the value may come from a package and nest arbitrarily).
std::string describeTemplateRef(const nlohmann::json& ref);

using AssetResolver = std::function<std::shared_ptr<Object>(const std::string& assetPath)>;

// Given to Component::readFields to resolve references of the tree being built.
class TemplateReader {
public:
    TemplateReader(GameObject& root, AssetResolver assets) : mRoot(root), mAssets(std::move(assets)) {}
    // Throws std::runtime_error when the path names no object of the tree.
    Ref<GameObject> object(const nlohmann::json& ref) const;
    Component* component(const nlohmann::json& ref) const;
    template <class T>
    Ref<T> componentAs(const nlohmann::json& ref) const {
        auto* c = component(ref);
        auto* t = dynamic_cast<T*>(c);
        if (!t) throw std::runtime_error("template reference " + describeTemplateRef(ref) + " is not of the expected type");
        return Ref<T>(t);
    }
    // Throws std::runtime_error when no resolver is set or the asset is unknown.
    std::shared_ptr<Object> asset(const nlohmann::json& ref) const;
    template <class T>
    std::shared_ptr<T> assetAs(const nlohmann::json& ref) const {
        auto a = std::dynamic_pointer_cast<T>(asset(ref));
        if (!a) throw std::runtime_error("template asset " + describeTemplateRef(ref) + " is not of the expected type");
        return a;
    }

private:
    GameObject& mRoot;
    AssetResolver mAssets;
};

// Checks the shape of template JSON without building it (no registry needed); throws
// std::runtime_error naming the location of the first fault.
void validateTemplateJson(const nlohmann::json& j);
// Builds an inert template tree.
std::shared_ptr<GameObject> buildTemplate(const nlohmann::json& j, const AssetResolver& assets = {});

}  // namespace engine
