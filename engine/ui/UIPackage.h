// UI packages: named sets of items (components, images, sounds, misc data) that the UI
// toolkit builds UI objects from.
//
// A package is added by name with a resource loader. The toolkit asks the loader for the
// package's description as (name = the package name, extension ".json", type Text) and,
// later, for each item's resource as (name = the item's "file", the extension of its kind,
// the type of its kind). The loader returns the asset (null when missing) and how the
// toolkit may dispose of it; None means the toolkit only drops its reference.
//
// Description (JSON text, UTF-8):
//   {"format": 1, "name": "buildin",       // both optional; "name" must match, "format" be 1
//    "items": [
//      {"name": "hot_update", "type": "component", "width": 750, "height": 1334,
//       "children": [<element>, ...]},
//      {"name": "common_bg", "type": "image", "file": "buildin_common_bg", "alpha": false},
//      {"name": "click", "type": "sound", "file": "buildin_click"},
//      {"name": "data", "type": "misc", "file": "buildin_data"}]}
// Item names are unique within a package and matched exactly. An image item's texture is
// asked for as (file, ".png", Texture), and with "alpha": true its atlas alpha as
// (file + "!a", ".png", Texture) as well; a sound as (file, ".wav", AudioClip); misc data
// as (file, ".bytes", Text). Resources load on first use and stay until unloadAssets().
//
// Element (one UI object of a component; every member but "type" optional):
//   {"type": "graph" | "text" | "image" | "loader" | "progress" | "button" | "component",
//    "name": "bg", "x": 0, "y": 0, "width": 0, "height": 0, "visible": true,
//    "sortingOrder": 0,
//    text:      "text", "font", "fontSize", "key";
//    image:     "src"  (an image item of this package);
//    loader:    "url"  (an item address, see below);
//    progress:  "max" (default 100), "value";
//    button:    "title", "key", "children";
//    component: "src" (a component item of this package, built whole) or "children"}
// "key" names the text's (or button title's) entry in the strings source (Strings.h): an
// item is translated once, when first built after it was added or after resetTranslated
// (its translated flag), and later builds reuse the translated description.
//
// Item address: "ui://" + package name + "/" + item name.
//
// Adding a package whose description is missing or malformed throws std::runtime_error
// naming the package, and leaves no package behind. Main thread only; the package list is
// the UI toolkit's (UIToolkit.h), in the order packages were added.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/Object.h"

namespace engine {
class Texture2D;
class AudioClip;
class TextAsset;
}  // namespace engine

namespace engine::ui {

class UIObject;
class UIPackage;

enum class ResourceType { Text, Texture, Texture2D, AudioClip, Material, Other };
enum class DestroyMethod { None, Destroy, Unload };

struct LoadedResource {
    std::shared_ptr<Object> asset;
    DestroyMethod destroy = DestroyMethod::None;
};

using ResourceLoader =
    std::function<LoadedResource(const std::string& name, const std::string& extension, ResourceType type)>;

enum class PackageItemType { Component, Image, Sound, Misc };

struct PackageItem {
    UIPackage* owner = nullptr;
    std::string name;
    PackageItemType type = PackageItemType::Misc;
    std::string file;
    bool alpha = false;
    float width = 0, height = 0;
    // False until the item's texts were taken from the strings source (see the header).
    bool translated = false;
    nlohmann::json description;  // the item's entry as written
    nlohmann::json translatedDescription;

    // Loaded resources (null until first use or after unloadAssets).
    std::shared_ptr<Object> asset;
    DestroyMethod destroy = DestroyMethod::None;
    std::shared_ptr<Object> alphaAsset;
    DestroyMethod alphaDestroy = DestroyMethod::None;
};

class UIPackage {
public:
    // Adds the package, or returns the one already added under that name. Throws as the
    // header says; std::invalid_argument for an empty name or loader.
    static UIPackage& addPackage(const std::string& name, ResourceLoader loader);
    // Unloads the package's assets and removes it. Throws std::invalid_argument when no
    // package of that name is loaded.
    static void removePackage(const std::string& name);
    static void removeAllPackages();
    static UIPackage* getByName(const std::string& name);
    // Loaded packages in the order added.
    static std::vector<UIPackage*> getPackages();

    // "ui://<package>/<item>"; empty when the package or item is missing.
    static std::string getItemURL(const std::string& packageName, const std::string& itemName);
    static PackageItem* getItemByURL(const std::string& url);
    // Builds a component item of a loaded package. Throws std::runtime_error when the package
    // or the item is missing or the item is not a component.
    static std::shared_ptr<UIObject> createObject(const std::string& packageName, const std::string& resName);
    static std::shared_ptr<UIObject> createObjectFromURL(const std::string& url);

    const std::string& name() const { return mName; }
    // Null when missing.
    PackageItem* getItem(const std::string& name);
    const std::vector<std::unique_ptr<PackageItem>>& items() const { return mItems; }
    std::string itemURL(const PackageItem& item) const;
    std::shared_ptr<UIObject> createObject(const std::string& resName);

    // The item's resource, loaded through the loader on first use (null when the loader has
    // none). Texture2D for images, AudioClip for sounds, TextAsset for misc data.
    std::shared_ptr<Object> getItemAsset(PackageItem& item);
    std::shared_ptr<Texture2D> getTexture(const std::string& itemName);
    // Drops every loaded resource of the package's items (disposing of them as their destroy
    // method says); they load again on next use. Returns how many were held.
    std::size_t unloadAssets();
    // Marks every item not yet translated.
    void resetTranslated();

    ~UIPackage();
    UIPackage(const UIPackage&) = delete;
    UIPackage& operator=(const UIPackage&) = delete;

private:
    UIPackage(std::string name, ResourceLoader loader);
    void parseDescription(const std::string& text);
    const nlohmann::json& translatedDescriptionOf(PackageItem& item);
    std::shared_ptr<UIObject> build(PackageItem& item, int depth);
    std::shared_ptr<UIObject> buildElement(const nlohmann::json& e, int depth);
    void fillChildren(class UIComponent& parent, const nlohmann::json& children, int depth);

    std::string mName;
    ResourceLoader mLoader;
    // Elements the running createObject may still make: components used twice at every level
    // would otherwise grow a build exponentially.
    std::uint64_t mBuildBudget = 0;
    void spendElement(const PackageItem& item);
    std::vector<std::unique_ptr<PackageItem>> mItems;
};

}  // namespace engine::ui
