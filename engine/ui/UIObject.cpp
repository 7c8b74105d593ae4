/*
 * Holds the UI object tree: placing, ordering, finding and disposing of objects, and what each
 * widget adds to the drawing list. A container owns its children through shared pointers, while a
 * child points back with a plain mParent, so the list and that pointer must change together.
 * Children enter a container's list through place, which keeps the sorting order. Drawing walks
 * the tree from a container down through its visible children, and the order of the list is the
 * order of the entries.
 */
#include "engine/ui/UIObject.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_set>

#include "engine/Texture.h"
#include "engine/ui/Font.h"
#include "engine/ui/UIComponent.h"
#include "engine/ui/UIPackage.h"
#include "engine/ui/UIRoot.h"
#include "engine/ui/UIWidgets.h"

namespace engine::ui {

namespace {

// The cast also accepts derived kinds, so a button passes as a component. The error names both the
// actual kind and the wanted one.
template <class T>
T& typed(UIObject& o, const char* what) {
    if (auto* t = dynamic_cast<T*>(&o)) return *t;
    throw std::runtime_error("the UI object \"" + o.name() + "\" is a " + o.kind() + ", not a " + what);
}

// The texture must not be null; callers check first. The key uses the instance id, so two textures
// with the same name do not share one.
std::string textureKey(const std::shared_ptr<Texture2D>& t) { return "tex:" + std::to_string(t->instanceId()); }

}  // namespace

namespace {

// Every UI object not yet deleted (main thread only).
std::unordered_set<const UIObject*>& liveObjects() {
    static std::unordered_set<const UIObject*> live;
    return live;
}

}  // namespace

UIObject::UIObject() { liveObjects().insert(this); }
UIObject::~UIObject() { liveObjects().erase(this); }

// Looks up the address only and does not read through the pointer, which is why a dangling one may
// be passed in.
bool isLiveObject(const UIObject* object) { return object && liveObjects().count(object) != 0; }

void UIObject::setSize(float width, float height) {
    if (width < 0 || height < 0) throw std::invalid_argument("a UI object's size cannot be negative");
    mWidth = width;
    mHeight = height;
}

// Adds up offsets along the chain: an object at (5, 5) in a parent at (10, 20) under a root at (0,
// 0) gives (15, 25). Off the stage the sum ends at the topmost parent.
Vector2 UIObject::rootPosition() const {
    Vector2 p{mX, mY};
    for (const UIComponent* c = mParent; c; c = c->mParent) {
        p.x += c->mX;
        p.y += c->mY;
    }
    return p;
}

// Takes the object out and places it again, which puts it after siblings of the same order. An
// equal order returns early, so repeating a call does not move the object. Without a parent the
// number is just stored for a later addChild.
void UIObject::setSortingOrder(int order) {
    if (order == mSortingOrder) return;
    mSortingOrder = order;
    if (!mParent) return;
    UIComponent* parent = mParent;
    // This pointer keeps the object alive while no container holds it.
    auto self = parent->removeChild(*this);
    parent->place(std::move(self));
}

bool UIObject::onStage() const {
    const UIObject* o = this;
    while (o->mParent) o = o->mParent;
    return dynamic_cast<const UIRoot*>(o) != nullptr;
}

// The loop tests visibility below the topmost object, and the last line tests that object itself,
// which must be the root.
bool UIObject::displayed() const {
    const UIObject* o = this;
    for (; o->mParent; o = o->mParent)
        if (!o->mVisible) return false;
    return o->mVisible && dynamic_cast<const UIRoot*>(o) != nullptr;
}

// Copies the root's size at this moment; the object keeps no link to it.
void UIObject::makeFullScreen() {
    UIRoot& root = UIRoot::inst();
    mX = 0;
    mY = 0;
    setSize(root.width(), root.height());
}

void UIObject::removeFromParent() {
    if (mParent) mParent->removeChild(*this);
}

// Needs an object held by a shared_ptr, or shared_from_this throws. The object leaves its parent
// first, then its children are destroyed, and it is marked last.
void UIObject::dispose() {
    // The parent may hold the last owner; keep this object alive until the end.
    auto self = shared_from_this();
    removeFromParent();
    disposeChildren();
    markDestroyed();
}

UIComponent& UIObject::asComponent() { return typed<UIComponent>(*this, "component"); }
UIText& UIObject::asText() { return typed<UIText>(*this, "text"); }
UIImage& UIObject::asImage() { return typed<UIImage>(*this, "image"); }
UILoader& UIObject::asLoader() { return typed<UILoader>(*this, "loader"); }
UIProgressBar& UIObject::asProgress() { return typed<UIProgressBar>(*this, "progress bar"); }
UIButton& UIObject::asButton() { return typed<UIButton>(*this, "button"); }

void UIObject::collectDraws(std::vector<DrawEntry>&) const {}

// ---- UIComponent

void UIComponent::addChild(std::shared_ptr<UIObject> child) {
    if (!child) throw std::invalid_argument("addChild: the child is null");
    // The walk starts at this container, so it catches the container itself as well as its
    // parents. It runs before the child is detached, so a refused call leaves the child where it
    // was.
    for (const UIObject* p = this; p; p = p->mParent)
        if (p == child.get()) throw std::invalid_argument("addChild: a UI object cannot hold itself or a parent");
    // Also runs when the child is already in this container; it is then placed anew, after
    // siblings of the same order.
    if (child->mParent) child->mParent->removeChild(*child);
    place(std::move(child));
}

// Inserts before the first sibling with a greater order. With orders 0, 0, 5, a new child of order
// 0 goes to index 2, after its equals. The child must have no parent at this point, or two lists
// would hold it.
void UIComponent::place(std::shared_ptr<UIObject> child) {
    const int order = child->mSortingOrder;
    auto at = std::find_if(mChildren.begin(), mChildren.end(),
                           [order](const std::shared_ptr<UIObject>& c) { return c->mSortingOrder > order; });
    child->mParent = this;
    mChildren.insert(at, std::move(child));
}

std::shared_ptr<UIObject> UIComponent::removeChild(UIObject& child) {
    auto it = std::find_if(mChildren.begin(), mChildren.end(),
                           [&child](const std::shared_ptr<UIObject>& c) { return c.get() == &child; });
    if (it == mChildren.end()) return nullptr;
    // Ownership is taken out before the erase, so the child outlives its slot and its parent
    // pointer can still be cleared.
    auto owned = std::move(*it);
    mChildren.erase(it);
    owned->mParent = nullptr;
    return owned;
}

void UIComponent::removeChildren() {
    // The list is emptied first and the children are let go at the end of the method, when they no
    // longer point here.
    auto children = std::move(mChildren);
    mChildren.clear();
    for (auto& c : children) c->mParent = nullptr;
}

UIObject& UIComponent::getChildAt(std::size_t index) const {
    if (index >= mChildren.size()) throw std::out_of_range("getChildAt: index past the last child");
    return *mChildren[index];
}

UIObject* UIComponent::getChild(const std::string& name) const {
    for (const auto& c : mChildren)
        if (c->name() == name) return c.get();
    return nullptr;
}

// Walks one name per dot: "tip.msg" finds "tip" here, then "msg" inside it. A part that is
// missing, or a middle part that is not a container, gives null. A child whose own name holds a
// dot cannot be reached this way, only through getChild.
UIObject* UIComponent::getChildByPath(const std::string& path) const {
    const UIComponent* at = this;
    std::size_t start = 0;
    while (true) {
        const auto dot = path.find('.', start);
        UIObject* found = at->getChild(path.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (!found || dot == std::string::npos) return found;
        at = dynamic_cast<UIComponent*>(found);
        if (!at) return nullptr;
        start = dot + 1;
    }
}

UIObject& UIComponent::child(const std::string& nameOrPath) const {
    if (UIObject* c = getChildByPath(nameOrPath)) return *c;
    throw std::runtime_error("the UI object \"" + name() + "\" has no child \"" + nameOrPath + "\"");
}

// An invisible child is skipped together with everything below it, so its own children are not
// asked.
void UIComponent::collectDraws(std::vector<DrawEntry>& out) const {
    for (const auto& c : mChildren)
        if (c->visible()) c->collectDraws(out);
}

// Works depth first: a child's own children are marked destroyed before the child. Objects that
// someone else still owns stay in memory, but detached and marked.
void UIComponent::disposeChildren() {
    auto children = std::move(mChildren);
    mChildren.clear();
    for (auto& c : children) {
        c->mParent = nullptr;
        c->disposeChildren();
        c->markDestroyed();
    }
}

// ---- widgets

void UIText::setFontSize(int size) {
    if (size < 1) throw std::invalid_argument("a font size must be at least 1");
    mFontSize = size;
}

// Looked up at each call, so a font registered under this name later is picked up without touching
// the text.
std::shared_ptr<BaseFont> UIText::drawFont() const { return FontManager::getFont(mFont); }

void UIText::collectDraws(std::vector<DrawEntry>& out) const {
    if (mText.empty()) return;
    auto f = drawFont();
    // Uses the font's own name, so texts that reach one font through different aliases get the
    // same key. An unregistered font falls back to the name the text asked for.
    out.push_back({this, "font:" + (f ? f->name() : mFont)});
}

void UIImage::collectDraws(std::vector<DrawEntry>& out) const {
    // The image may still hold a texture that was destroyed elsewhere; such a texture is not
    // drawn.
    if (mTexture && !mTexture->isDestroyed()) out.push_back({this, textureKey(mTexture)});
}

// Drops the old texture before the lookup, so an address that leads to no image item shows nothing
// instead of the previous picture. The address is kept even then. Finding the item may load its
// asset through the owning package.
void UILoader::setURL(std::string url) {
    mURL = std::move(url);
    mTexture.reset();
    if (mURL.empty()) return;
    PackageItem* item = UIPackage::getItemByURL(mURL);
    if (!item || item->type != PackageItemType::Image) return;
    mTexture = std::dynamic_pointer_cast<Texture2D>(item->owner->getItemAsset(*item));
}

void UILoader::setTexture(std::shared_ptr<Texture2D> texture) {
    // The address no longer describes what is shown, so it is cleared.
    mURL.clear();
    mTexture = std::move(texture);
}

void UILoader::collectDraws(std::vector<DrawEntry>& out) const {
    if (mTexture && !mTexture->isDestroyed()) out.push_back({this, textureKey(mTexture)});
}

// Gives a fraction, not a number up to 100: value 25 of max 100 is 0.25, and 150 of 100 is held at
// 1. The negated test also catches a max that is not a number.
double UIProgressBar::percent() const {
    if (!(mMax > 0)) return 0;
    return std::clamp(mValue / mMax, 0.0, 1.0);
}

std::uint64_t UIButton::addClick(ClickHandler handler) {
    if (!handler) throw std::invalid_argument("addClick: the handler is empty");
    const std::uint64_t id = mNextId++;
    mHandlers.push_back({id, std::move(handler)});
    return id;
}

bool UIButton::removeClick(std::uint64_t id) {
    auto it = std::find_if(mHandlers.begin(), mHandlers.end(), [id](const Handler& h) { return h.id == id; });
    if (it == mHandlers.end()) return false;
    mHandlers.erase(it);
    return true;
}

void UIButton::clearClick() { mHandlers.clear(); }

// Handlers removed during the click still run in this round, and ones added wait for the next
// click. The result counts the handlers in the copy. The button must be held by a shared_ptr.
std::size_t UIButton::fireClick() {
    // A handler may change the list (or dispose of the button): run from a copy.
    const auto handlers = mHandlers;
    auto keep = shared_from_this();
    for (const auto& h : handlers) h.fn();
    return handlers.size();
}

void UIButton::collectDraws(std::vector<DrawEntry>& out) const {
    // Children come first, so the title is drawn over them.
    UIComponent::collectDraws(out);
    if (!mTitle.empty()) out.push_back({this, "font:"});
}

}  // namespace engine::ui
