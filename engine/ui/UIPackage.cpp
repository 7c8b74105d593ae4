/*
 * Loads UI packages from JSON descriptions and builds trees of UI objects from their component
 * items. addPackage fetches the description through the caller's loader, and parseDescription
 * checks it whole, so the building code can read fields without testing their types again.
 * createObject then goes through build, fillChildren and buildElement, which call one another for
 * nested components and share one element budget. Textures, sounds and other files are loaded on
 * first use and kept on their item until unloadAssets. The package list belongs to the current UI
 * toolkit.
 */
#include "engine/ui/UIPackage.h"

#include "engine/JsonBounds.h"
#include <algorithm>
#include <stdexcept>

#include "engine/Asset.h"
#include "engine/Audio.h"
#include "engine/Texture.h"
#include "engine/ui/Strings.h"
#include "engine/ui/UIToolkit.h"
#include "engine/ui/UIWidgets.h"

namespace engine::ui {

namespace {

// Nested components ("src") deeper than this are taken for a cycle.
constexpr int kMaxNesting = 32;
constexpr const char* kURLPrefix = "ui://";

std::vector<std::unique_ptr<UIPackage>>& packages() { return UIToolkit::current().packages; }

const char* itemTypeName(PackageItemType t) {
    switch (t) {
        case PackageItemType::Component: return "component";
        case PackageItemType::Image: return "image";
        case PackageItemType::Sound: return "sound";
        case PackageItemType::Misc: return "misc";
    }
    return "misc";
}

PackageItemType itemTypeFrom(const std::string& s) {
    if (s == "component") return PackageItemType::Component;
    if (s == "image") return PackageItemType::Image;
    if (s == "sound") return PackageItemType::Sound;
    if (s == "misc") return PackageItemType::Misc;
    throw std::runtime_error("unknown item type \"" + s + "\"");
}

// Only a missing member gives the default. A member that is present with another type, null
// included, throws.
std::string str(const nlohmann::json& j, const char* m, const std::string& def = {}) {
    if (!j.contains(m)) return def;
    if (!j[m].is_string()) throw std::runtime_error(std::string("\"") + m + "\" must be a text");
    return j[m].get<std::string>();
}
double num(const nlohmann::json& j, const char* m, double def) {
    if (!j.contains(m)) return def;
    if (!j[m].is_number()) throw std::runtime_error(std::string("\"") + m + "\" must be a number");
    return j[m].get<double>();
}
bool flag(const nlohmann::json& j, const char* m, bool def) {
    if (!j.contains(m)) return def;
    if (!j[m].is_boolean()) throw std::runtime_error(std::string("\"") + m + "\" must be true or false");
    return j[m].get<bool>();
}

// Checks the shape of one element (and its children) so that building never meets a fault.
// JSON deeper than this is refused before anything copies it: copies recurse as deep as the
// text nests, and a hostile description would exhaust the stack.
constexpr std::size_t kMaxJsonDepth = 128;

// Walks with its own stack instead of recursion, so the check itself cannot run out of call stack
// on deep input. The root counts as depth 1, so 128 levels pass and 129 are refused.
bool tooDeep(const nlohmann::json& root) {
    std::vector<std::pair<const nlohmann::json*, std::size_t>> stack{{&root, 1}};
    while (!stack.empty()) {
        auto [j, depth] = stack.back();
        stack.pop_back();
        if (depth > kMaxJsonDepth) return true;
        if (j->is_structured())
            for (const auto& child : *j) stack.push_back({&child, depth + 1});
    }
    return false;
}

// The element's path grows on the way down, as in "items[2].children[0]". The depth is 0 for the
// item itself and goes up by one for each level of children. Fields that buildElement reads with
// get or value must be checked here, or a wrong type would surface only when an object is built.
void checkElement(const nlohmann::json& e, const std::string& where, int depth = 0) {
    try {
        if (depth > kMaxNesting) throw std::runtime_error("elements nest too deep");
        if (!e.is_object()) throw std::runtime_error("an element must be an object");
        if (depth > 0) {  // the item itself is a component by its own "type"
            const std::string type = str(e, "type");
            static const char* kTypes[] = {"graph", "text", "image", "loader", "progress", "button", "component"};
            if (std::find(std::begin(kTypes), std::end(kTypes), type) == std::end(kTypes))
                throw std::runtime_error("unknown element type \"" + type + "\"");
        }
        str(e, "name");
        // These calls are made for their type check alone; the results are dropped.
        for (const char* m : {"x", "y", "max", "value"}) num(e, m, 0);
        for (const char* m : {"width", "height"})
            if (num(e, m, 0) < 0) throw std::runtime_error(std::string("\"") + m + "\" cannot be negative");
        if (e.contains("sortingOrder") && !integralInt(e["sortingOrder"]))
            throw std::runtime_error("\"sortingOrder\" must be an integer in range");
        // A value that is no whole number in range becomes 0 here and so fails the same test as a
        // size below 1.
        if (e.contains("fontSize") && integralInt(e["fontSize"]).value_or(0) < 1)
            throw std::runtime_error("\"fontSize\" must be an integer of at least 1");
        flag(e, "visible", true);
        for (const char* m : {"text", "font", "key", "src", "url", "title"}) str(e, m);
        if (e.contains("children")) {
            if (!e["children"].is_array()) throw std::runtime_error("\"children\" must be an array");
            std::size_t i = 0;
            for (const auto& c : e["children"])
                checkElement(c, where + ".children[" + std::to_string(i++) + "]", depth + 1);
        }
    } catch (const std::runtime_error& err) {
        // A message that already starts with "at " was given its path by a deeper element. It
        // passes unchanged, so the error names the innermost place once.
        if (std::string(err.what()).rfind("at ", 0) == 0) throw;
        throw std::runtime_error("at " + where + ": " + err.what());
    }
}

// Replaces the text of elements that have a "key" with its translation, going down through the
// children. A button shows its text as "title", other elements as "text". When the strings source
// has no such key, the text written in the description stays.
void applyStrings(nlohmann::json& e) {
    if (e.contains("key")) {
        if (auto t = StringsSource::lookup(e["key"].get<std::string>()))
            e[e.value("type", std::string()) == "button" ? "title" : "text"] = *t;
    }
    if (e.contains("children"))
        for (auto& c : e["children"]) applyStrings(c);
}

// Drops this reference in any case, but calls release only when the loader's destroy method asks
// for it. An empty pointer is left alone, so a second call does nothing.
void dispose(std::shared_ptr<Object>& asset, DestroyMethod how) {
    if (!asset) return;
    if (how != DestroyMethod::None)
        if (auto* a = dynamic_cast<Asset*>(asset.get())) a->release();
    asset.reset();
}

}  // namespace

UIPackage::UIPackage(std::string name, ResourceLoader loader) : mName(std::move(name)), mLoader(std::move(loader)) {}

// Does not release the items' assets; removePackage and removeAllPackages call unloadAssets
// beforehand.
UIPackage::~UIPackage() = default;

UIPackage& UIPackage::addPackage(const std::string& name, ResourceLoader loader) {
    if (name.empty()) throw std::invalid_argument("addPackage: the package name is empty");
    if (!loader) throw std::invalid_argument("addPackage: the resource loader is empty");
    // A package already loaded under this name is returned as it is, and the new loader is dropped
    // unused.
    if (UIPackage* p = getByName(name)) return *p;
    std::unique_ptr<UIPackage> pkg(new UIPackage(name, std::move(loader)));
    LoadedResource desc = pkg->mLoader(name, ".json", ResourceType::Text);
    auto* text = dynamic_cast<TextAsset*>(desc.asset.get());
    if (!text) throw std::runtime_error("the UI package \"" + name + "\" has no description asset");
    // A copy, because the text asset is let go on the next line, before the parsing.
    const std::string body = text->text();
    dispose(desc.asset, desc.destroy);
    pkg->parseDescription(body);
    // Added only after the description has passed, so a failed load leaves the list as it was. The
    // list holds pointers, so the package keeps its address when the list grows, and the items'
    // owner pointers stay right.
    packages().push_back(std::move(pkg));
    return *packages().back();
}

void UIPackage::parseDescription(const std::string& text) {
    try {
        const auto j = nlohmann::json::parse(text);
        if (tooDeep(j)) throw std::runtime_error("the description nests too deep");
        if (!j.is_object()) throw std::runtime_error("the description must be a JSON object");
        // A missing format is accepted. A value that is not a whole number compares unequal to 1
        // and is refused like a wrong number.
        if (j.contains("format") && integralInt(j["format"]) != 1)
            throw std::runtime_error("unsupported description format " + describeJson(j["format"]));
        // The name is optional in the description, but when given it must match the name the
        // package was asked for.
        const std::string named = str(j, "name", mName);
        if (named != mName) throw std::runtime_error("the description names the package \"" + named + "\"");
        if (!j.contains("items") || !j["items"].is_array())
            throw std::runtime_error("the description has no \"items\" array");
        std::size_t i = 0;
        for (const auto& it : j["items"]) {
            const std::string where = "items[" + std::to_string(i++) + "]";
            if (!it.is_object()) throw std::runtime_error("at " + where + ": an item must be an object");
            auto item = std::make_unique<PackageItem>();
            item->owner = this;
            try {
                item->name = str(it, "name");
                if (item->name.empty()) throw std::runtime_error("an item needs a name");
                item->type = itemTypeFrom(str(it, "type"));
                item->file = str(it, "file");
                item->alpha = flag(it, "alpha", false);
                item->width = static_cast<float>(num(it, "width", 0));
                item->height = static_cast<float>(num(it, "height", 0));
                if (item->width < 0 || item->height < 0) throw std::runtime_error("an item's size cannot be negative");
                // Only components live wholly in the description; the other types need a file to
                // load.
                if (item->type != PackageItemType::Component && item->file.empty())
                    throw std::runtime_error(std::string("an ") + itemTypeName(item->type) + " item needs a \"file\"");
            } catch (const std::runtime_error& err) {
                throw std::runtime_error("at " + where + ": " + err.what());
            }
            // The new item is not in the list yet, so a hit here is an earlier item with the same
            // name.
            if (getItem(item->name)) throw std::runtime_error("two items are named \"" + item->name + "\"");
            // Stands outside the inner try because checkElement puts the place into its own
            // messages; inside, the path would be added twice.
            if (item->type == PackageItemType::Component) checkElement(it, where);
            // Keeps a copy, since the parsed document is gone when this method returns.
            item->description = it;
            mItems.push_back(std::move(item));
        }
    } catch (const std::exception& e) {
        throw std::runtime_error("the UI package \"" + mName + "\" has a malformed description: " + e.what());
    }
}

// Assets are unloaded while the items still exist. The erase then deletes the package, so
// UIPackage and PackageItem pointers taken from it must not be used afterwards.
void UIPackage::removePackage(const std::string& name) {
    auto& list = packages();
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p->mName == name; });
    if (it == list.end()) throw std::invalid_argument("removePackage: no UI package \"" + name + "\" is loaded");
    (*it)->unloadAssets();
    list.erase(it);
}

void UIPackage::removeAllPackages() {
    auto& list = packages();
    for (auto& p : list) p->unloadAssets();
    list.clear();
}

UIPackage* UIPackage::getByName(const std::string& name) {
    for (auto& p : packages())
        if (p->mName == name) return p.get();
    return nullptr;
}

std::vector<UIPackage*> UIPackage::getPackages() {
    std::vector<UIPackage*> out;
    for (auto& p : packages()) out.push_back(p.get());
    return out;
}

// Gives an empty text, not an exception, when the package or the item is missing.
std::string UIPackage::getItemURL(const std::string& packageName, const std::string& itemName) {
    UIPackage* p = getByName(packageName);
    if (!p) return {};
    PackageItem* item = p->getItem(itemName);
    return item ? p->itemURL(*item) : std::string();
}

PackageItem* UIPackage::getItemByURL(const std::string& url) {
    const std::string prefix = kURLPrefix;
    if (url.compare(0, prefix.size(), prefix) != 0) return nullptr;
    const auto slash = url.find('/', prefix.size());
    if (slash == std::string::npos) return nullptr;
    UIPackage* p = getByName(url.substr(prefix.size(), slash - prefix.size()));
    return p ? p->getItem(url.substr(slash + 1)) : nullptr;
}

std::shared_ptr<UIObject> UIPackage::createObject(const std::string& packageName, const std::string& resName) {
    UIPackage* p = getByName(packageName);
    if (!p) throw std::runtime_error("no UI package \"" + packageName + "\" is loaded");
    return p->createObject(resName);
}

std::shared_ptr<UIObject> UIPackage::createObjectFromURL(const std::string& url) {
    PackageItem* item = getItemByURL(url);
    if (!item) throw std::runtime_error("no UI item has the address \"" + url + "\"");
    // Goes through the owner's createObject, so the component check and a fresh element budget
    // apply here too.
    return item->owner->createObject(item->name);
}

PackageItem* UIPackage::getItem(const std::string& name) {
    for (auto& i : mItems)
        if (i->name == name) return i.get();
    return nullptr;
}

std::string UIPackage::itemURL(const PackageItem& item) const { return kURLPrefix + mName + "/" + item.name; }

std::shared_ptr<UIObject> UIPackage::createObject(const std::string& resName) {
    PackageItem* item = getItem(resName);
    if (!item) throw std::runtime_error("the UI package \"" + mName + "\" has no item \"" + resName + "\"");
    if (item->type != PackageItemType::Component)
        throw std::runtime_error("the UI item \"" + resName + "\" of \"" + mName + "\" is not a component");
    // The budget is set anew for each outermost build and then shared by everything nested in it.
    // A component with three plain children spends 4: one for itself here and three in
    // buildElement.
    mBuildBudget = limits().uiElements;
    spendElement(*item);
    return build(*item, 0);
}

void UIPackage::spendElement(const PackageItem& item) {
    // Tested before the subtraction, so the count cannot pass below zero.
    if (mBuildBudget == 0)
        throw std::runtime_error(limitError("the UI item \"" + item.name + "\" of \"" + mName + "\": its build", "uiElements",
                                            limits().uiElements));
    --mBuildBudget;
}

// Translates an item once and keeps the result until resetTranslated clears the mark.
const nlohmann::json& UIPackage::translatedDescriptionOf(PackageItem& item) {
    if (!item.translated) {
        // Starts from the untouched description. When a later strings source lacks a key, the text
        // goes back to the one in the description, not to the earlier translation.
        item.translatedDescription = item.description;
        applyStrings(item.translatedDescription);
        item.translated = true;
    }
    return item.translatedDescription;
}

// Builds one component item; the depth counts how far it is nested in the outermost one. The
// budget is not charged here, as createObject or buildElement has already paid for this object.
std::shared_ptr<UIObject> UIPackage::build(PackageItem& item, int depth) {
    // Stops a component that contains itself, directly or through others. Depth 32 still builds
    // and 33 throws, unless the element budget runs out first.
    if (depth > kMaxNesting)
        throw std::runtime_error("the UI item \"" + item.name + "\" of \"" + mName + "\" nests components too deep");
    const nlohmann::json& desc = translatedDescriptionOf(item);
    auto root = std::make_shared<UIComponent>();
    root->setName(item.name);
    root->setSize(item.width, item.height);
    root->setResourceURL(itemURL(item));
    if (desc.contains("children")) fillChildren(*root, desc["children"], depth);
    return root;
}

void UIPackage::fillChildren(UIComponent& parent, const nlohmann::json& children, int depth) {
    // The element is finished, sorting order included, before addChild places it.
    for (const auto& c : children) parent.addChild(buildElement(c, depth));
}

// Makes the object by its type first, then applies the fields that the types share. References to
// items by "src" are resolved here, not when the description is parsed, so a missing image or
// component throws during the build.
std::shared_ptr<UIObject> UIPackage::buildElement(const nlohmann::json& e, int depth) {
    if (mBuildBudget == 0)
        throw std::runtime_error(limitError("the UI package \"" + mName + "\": a build", "uiElements", limits().uiElements));
    --mBuildBudget;
    const std::string type = e.value("type", std::string());
    std::shared_ptr<UIObject> obj;
    if (type == "text") {
        auto t = std::make_shared<UIText>();
        t->setText(e.value("text", std::string()));
        t->setFont(e.value("font", std::string()));
        if (e.contains("fontSize")) t->setFontSize(e["fontSize"].get<int>());
        obj = t;
    } else if (type == "image") {
        auto img = std::make_shared<UIImage>();
        if (e.contains("src")) {
            PackageItem* src = getItem(e["src"].get<std::string>());
            if (!src || src->type != PackageItemType::Image)
                throw std::runtime_error("the UI package \"" + mName + "\" has no image \"" + e["src"].get<std::string>() + "\"");
            // The texture may be null when the loader has none. The image is still built, with the
            // size from the description, and draws nothing.
            img->setTexture(std::dynamic_pointer_cast<Texture2D>(getItemAsset(*src)));
            img->setResourceURL(itemURL(*src));
            img->setSize(src->width, src->height);
        }
        obj = img;
    } else if (type == "loader") {
        auto l = std::make_shared<UILoader>();
        // Unlike "src", an address can name an item of another package, and one that leads nowhere
        // leaves the loader empty instead of throwing.
        if (e.contains("url")) l->setURL(e["url"].get<std::string>());
        obj = l;
    } else if (type == "progress") {
        auto p = std::make_shared<UIProgressBar>();
        p->setMax(e.value("max", 100.0));
        p->setValue(e.value("value", 0.0));
        obj = p;
    } else if (type == "button") {
        auto b = std::make_shared<UIButton>();
        b->setTitle(e.value("title", std::string()));
        // Children nest one level deeper, so components inside them count towards the same limit.
        if (e.contains("children")) fillChildren(*b, e["children"], depth + 1);
        obj = b;
    } else if (type == "component") {
        if (e.contains("src")) {
            PackageItem* src = getItem(e["src"].get<std::string>());
            if (!src || src->type != PackageItemType::Component)
                throw std::runtime_error("the UI package \"" + mName + "\" has no component \"" +
                                         e["src"].get<std::string>() + "\"");
            // The result already has the item's name, size and address; the shared fields below
            // may replace the name and size.
            obj = build(*src, depth + 1);
        } else {
            auto c = std::make_shared<UIComponent>();
            if (e.contains("children")) fillChildren(*c, e["children"], depth + 1);
            obj = c;
        }
    } else {
        // Only "graph" gets here from a checked description; it is a plain object that draws
        // nothing.
        obj = std::make_shared<UIObject>();
    }
    if (e.contains("name")) obj->setName(e["name"].get<std::string>());
    obj->setXY(e.value("x", 0.0f), e.value("y", 0.0f));
    // A side that is not given keeps what the object has by now. For an image item of 64 by 32, a
    // "width" of 100 gives 100 by 32.
    if (e.contains("width") || e.contains("height"))
        obj->setSize(e.value("width", obj->width()), e.value("height", obj->height()));
    obj->setVisible(e.value("visible", true));
    // The object has no parent yet, so this just stores the number; fillChildren then uses it
    // through addChild.
    obj->setSortingOrder(e.value("sortingOrder", 0));
    return obj;
}

// Loads on the first call and returns the kept asset afterwards. A failed load keeps nothing, so
// the next call asks the loader again.
std::shared_ptr<Object> UIPackage::getItemAsset(PackageItem& item) {
    if (item.asset) return item.asset;
    LoadedResource r;
    switch (item.type) {
        case PackageItemType::Image:
            r = mLoader(item.file, ".png", ResourceType::Texture);
            // An asset of the wrong type counts as missing, so callers get either the expected
            // type or null.
            if (!std::dynamic_pointer_cast<Texture2D>(r.asset)) r.asset.reset();
            if (r.asset && item.alpha) {
                // The alpha texture has the same file name with "!a" added: "atlas" goes with
                // "atlas!a". It is asked for only when the main texture loaded, and a missing one
                // does not fail the item.
                LoadedResource a = mLoader(item.file + "!a", ".png", ResourceType::Texture);
                item.alphaAsset = std::dynamic_pointer_cast<Texture2D>(a.asset) ? a.asset : nullptr;
                item.alphaDestroy = a.destroy;
            }
            break;
        case PackageItemType::Sound:
            r = mLoader(item.file, ".wav", ResourceType::AudioClip);
            if (!std::dynamic_pointer_cast<AudioClip>(r.asset)) r.asset.reset();
            break;
        case PackageItemType::Misc:
            r = mLoader(item.file, ".bytes", ResourceType::Text);
            if (!std::dynamic_pointer_cast<TextAsset>(r.asset)) r.asset.reset();
            break;
        case PackageItemType::Component: return nullptr;
    }
    item.asset = r.asset;
    // Kept beside the asset because unloadAssets needs it to decide whether to release.
    item.destroy = r.destroy;
    return item.asset;
}

std::shared_ptr<Texture2D> UIPackage::getTexture(const std::string& itemName) {
    PackageItem* item = getItem(itemName);
    if (!item || item->type != PackageItemType::Image) return nullptr;
    return std::dynamic_pointer_cast<Texture2D>(getItemAsset(*item));
}

// Lets go of the loaded assets but keeps the items, so a later getItemAsset loads them again. An
// image with an alpha texture counts as 2 in the result. Images built earlier hold their own
// pointers to the textures.
std::size_t UIPackage::unloadAssets() {
    std::size_t n = 0;
    for (auto& item : mItems) {
        if (item->asset) ++n;
        if (item->alphaAsset) ++n;
        dispose(item->asset, item->destroy);
        dispose(item->alphaAsset, item->alphaDestroy);
    }
    return n;
}

// Only clears the marks; the next build of an item translates it again with the strings of that
// time. Objects already built keep their texts.
void UIPackage::resetTranslated() {
    for (auto& item : mItems) item->translated = false;
}

}  // namespace engine::ui
