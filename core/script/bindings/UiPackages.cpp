// The UI toolkit's packages as scripts see them: packages with their items and resource
// loaders, the loaded-resource record and its enums, the toolkit's state, and the assets a
// package loads (text assets).
#include "core/script/bindings/UiTypes.h"

#include "core/script/Bind.h"
#include "core/script/JsonValue.h"
#include "core/script/ScriptAction.h"
#include "core/script/bindings/ContainerBinding.h"
#include "engine/Asset.h"
#include "engine/Texture.h"
#include "engine/ui/Font.h"
#include "engine/ui/UIObject.h"
#include "engine/ui/UIPackage.h"
#include "engine/ui/UIRoot.h"
#include "engine/ui/UIToolkit.h"

#include <stdexcept>
#include <unordered_set>

namespace script {

using namespace engine::ui;

namespace {

// A script's resource loader: the toolkit calls it with (name, extension, type); it answers
// with a loaded-resource record, an engine asset (kept, destroy method None) or null. Once
// its environment has ended it answers null.
ResourceLoader ScriptLoader(const ScriptAction& fn) {
    if (fn.empty()) return {};
    ScriptFunction<Object(std::string, std::string, ResourceType)> call{fn.fn};
    return [call](const std::string& name, const std::string& extension, ResourceType type) {
        // A package can outlive the script that loads for it: it then has no further resources.
        if (!call.fn.Alive()) return LoadedResource{};
        const Object answer = call(name, extension, type);
        LoadedResource out;
        if (answer.IsNull()) return out;
        if (answer.Is<HostRef>()) {
            const HostRef& ref = answer.As<HostRef>();
            if (const auto* r = ref.As<LoadedResource>()) return *r;
            if (auto* asset = ref.As<engine::Object>()) {
                if (ref.Destroyed()) return out;
                out.asset = ref.owner ? std::shared_ptr<engine::Object>(ref.owner, asset) : asset->weak_from_this().lock();
                return out;
            }
        }
        throw std::runtime_error("the resource loader of a UI package answered \"" + answer.ToString() + "\" for " + name +
                                 extension + ": a LoadedResource, an engine object or null is needed");
    };
}

// Packages and their items are owned by the toolkit, which scripts only borrow them from: a
// handle whose package was removed reads as absent, found by its address alone.
bool PackageGone(const UIPackage& p) {
    for (const auto& q : UIToolkit::current().packages)
        if (q.get() == &p) return false;
    return true;
}

// Items a script made itself, alive while the script holds them.
std::unordered_set<const PackageItem*>& ScriptItems() {
    static std::unordered_set<const PackageItem*> items;
    return items;
}

bool ItemGone(const PackageItem& item) {
    if (ScriptItems().count(&item)) return false;
    for (const auto& p : UIToolkit::current().packages)
        for (const auto& i : p->items())
            if (i.get() == &item) return false;
    return true;
}

std::vector<PackageItem*> ItemsOf(const UIPackage& p) {
    std::vector<PackageItem*> out;
    for (const auto& item : p.items()) out.push_back(item.get());
    return out;
}

} // namespace

void BindUIPackage(Class<UIPackage>& c) {
    c.Destroyed([](const UIPackage& p) { return PackageGone(p); })
        .Method("addPackage", [](const std::string& name, ScriptAction loader) -> UIPackage& {
         return UIPackage::addPackage(name, ScriptLoader(loader));
     })
        .Method("removePackage", &UIPackage::removePackage)
        .Method("removeAllPackages", &UIPackage::removeAllPackages)
        .Method("getByName", &UIPackage::getByName)
        .Method("getPackages", &UIPackage::getPackages)
        .Method("getItemURL", &UIPackage::getItemURL)
        .Method("getItemByURL", &UIPackage::getItemByURL)
        .Method("createObject", static_cast<std::shared_ptr<UIObject> (*)(const std::string&, const std::string&)>(&UIPackage::createObject))
        .Method("createObjectFromURL", &UIPackage::createObjectFromURL)
        .Property("name", [](UIPackage& p) { return p.name(); })
        .Method("getItem", &UIPackage::getItem)
        .Property("items", [](UIPackage& p) { return ItemsOf(p); })
        .Method("itemURL", &UIPackage::itemURL)
        .Method("createObject", static_cast<std::shared_ptr<UIObject> (UIPackage::*)(const std::string&)>(&UIPackage::createObject))
        .Method("getItemAsset", &UIPackage::getItemAsset)
        .Method("getTexture", &UIPackage::getTexture)
        .Self("unloadAssets", [](UIPackage& p) { return int32_t(p.unloadAssets()); })
        .Method("resetTranslated", &UIPackage::resetTranslated);
}

void BindPackageItem(Class<PackageItem>& c) {
    c.Destroyed([](const PackageItem& i) { return ItemGone(i); })
        .Factory([]() {
            auto* raw = new PackageItem;
            ScriptItems().insert(raw);
            return std::shared_ptr<PackageItem>(raw, [](PackageItem* p) {
                ScriptItems().erase(p);
                delete p;
            });
        })
        // Read-only for scripts: the toolkit reaches an item's package through it, and a null or
        // removed package there would be followed into freed memory.
        .Property("owner", [](PackageItem& i) { return i.owner; })
        .Field("name", &PackageItem::name)
        .Field("type", &PackageItem::type)
        .Field("file", &PackageItem::file)
        .Field("alpha", &PackageItem::alpha)
        .Field("width", &PackageItem::width)
        .Field("height", &PackageItem::height)
        .Field("translated", &PackageItem::translated)
        .Property("description", [](PackageItem& i) { return JsonValue{i.description}; },
                  [](PackageItem& i, JsonValue v) { i.description = std::move(v.value); })
        .Property("translatedDescription", [](PackageItem& i) { return JsonValue{i.translatedDescription}; },
                  [](PackageItem& i, JsonValue v) { i.translatedDescription = std::move(v.value); })
        .Field("asset", &PackageItem::asset)
        .Field("destroy", &PackageItem::destroy)
        .Field("alphaAsset", &PackageItem::alphaAsset)
        .Field("alphaDestroy", &PackageItem::alphaDestroy);
}

void BindPackageItemType(Class<PackageItemType>& c) {
    c.Constant("Component", PackageItemType::Component)
        .Constant("Image", PackageItemType::Image)
        .Constant("Sound", PackageItemType::Sound)
        .Constant("Misc", PackageItemType::Misc);
}

void BindLoadedResource(Class<LoadedResource>& c) {
    c.Ctor<>().Field("asset", &LoadedResource::asset).Field("destroy", &LoadedResource::destroy);
}

void BindResourceType(Class<ResourceType>& c) {
    c.Constant("Text", ResourceType::Text)
        .Constant("Texture", ResourceType::Texture)
        .Constant("Texture2D", ResourceType::Texture2D)
        .Constant("AudioClip", ResourceType::AudioClip)
        .Constant("Material", ResourceType::Material)
        .Constant("Other", ResourceType::Other);
}

void BindDestroyMethod(Class<DestroyMethod>& c) {
    c.Constant("None", DestroyMethod::None).Constant("Destroy", DestroyMethod::Destroy).Constant("Unload", DestroyMethod::Unload);
}

void BindUIToolkit(Class<UIToolkit>& c) {
    c.Property("current", []() -> UIToolkit& { return UIToolkit::current(); })
        .Method("reset", &UIToolkit::reset)
        .Property("root", &UIToolkit::root)
        .Property("packages", [](UIToolkit& t) {
            std::vector<UIPackage*> out;
            for (const auto& p : t.packages) out.push_back(p.get());
            return out;
        })
        .Field("fonts", &UIToolkit::fonts)
        .Field("strings", &UIToolkit::strings);
}

void BindListUIPackage(Class<std::vector<UIPackage*>>& c) { BindList(c); }
void BindListPackageItem(Class<std::vector<PackageItem*>>& c) { BindList(c); }

void BindAsset(Class<engine::Asset>& c) {
    c.Base<engine::Object>()
        .Property("assetPath", [](engine::Asset& a) { return a.assetPath(); },
                  [](engine::Asset& a, std::string p) { a.setAssetPath(std::move(p)); })
        .Method("release", &engine::Asset::release);
}

void BindTextAsset(Class<engine::TextAsset>& c) {
    c.Base<engine::Asset>()
        .Ctor<std::vector<uint8_t>>()
        .Property("bytes", [](engine::TextAsset& t) { return t.bytes(); })
        .Property("text", &engine::TextAsset::text);
}

} // namespace script
