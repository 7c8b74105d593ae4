// UI objects of the headless UI toolkit: the base object, and the container that holds
// children (UIComponent.h). The widgets (text, image, image loader, progress bar, button)
// are in UIWidgets.h.
//
// Objects are owned through std::shared_ptr: a container owns its children, whoever made an
// object owns it until it is added to a container. Positions are in UI pixels (the design
// resolution after content scaling, see UIRoot.h), relative to the parent's top-left corner,
// y down. A container keeps its children in drawing order: ascending sorting order, and
// among equal orders the order they were added. An object is on stage when its chain of
// parents reaches the root, and displayed when it and every parent up to the root are
// visible. dispose() takes an object off its parent and marks it (and its children)
// destroyed. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/Math.h"
#include "engine/Object.h"

namespace engine::ui {

class UIComponent;
class UIText;
class UIImage;
class UILoader;
class UIProgressBar;
class UIButton;

// One entry of the drawing list (UIRoot::drawList): the object and the key of what it draws
// with (a texture or a font); consecutive entries with the same key can share a batch.
struct DrawEntry {
    const class UIObject* object = nullptr;
    std::string materialKey;
};

class UIObject : public Object {
public:
    UIObject();
    ~UIObject() override;

    float x() const { return mX; }
    float y() const { return mY; }
    float width() const { return mWidth; }
    float height() const { return mHeight; }
    void setXY(float x, float y) {
        mX = x;
        mY = y;
    }
    // Throws std::invalid_argument for a negative size.
    void setSize(float width, float height);
    // Position on the root (sum of the parents' positions), UI pixels.
    Vector2 rootPosition() const;

    bool visible() const { return mVisible; }
    void setVisible(bool on) { mVisible = on; }
    int sortingOrder() const { return mSortingOrder; }
    // Moves the object to its place in the parent's drawing order.
    void setSortingOrder(int order);

    UIComponent* parent() const { return mParent; }
    bool onStage() const;
    bool displayed() const;
    // Fills the root: placed at (0, 0) with the root's size.
    void makeFullScreen();
    void removeFromParent();
    void dispose();

    // The item address ("ui://package/item") this object was built from, or empty.
    const std::string& resourceURL() const { return mResourceURL; }
    void setResourceURL(std::string url) { mResourceURL = std::move(url); }

    // Typed views; each throws std::runtime_error naming the object when it is of another kind.
    UIComponent& asComponent();
    UIText& asText();
    UIImage& asImage();
    UILoader& asLoader();
    UIProgressBar& asProgress();
    UIButton& asButton();

    // Kind name as the package description spells it ("graph", "text", "component", ...).
    virtual const char* kind() const { return "graph"; }
    // Appends what this object draws (and, for containers, its displayed children).
    virtual void collectDraws(std::vector<DrawEntry>& out) const;
    virtual void disposeChildren() {}

private:
    friend class UIComponent;
    float mX = 0, mY = 0, mWidth = 0, mHeight = 0;
    bool mVisible = true;
    int mSortingOrder = 0;
    UIComponent* mParent = nullptr;
    std::string mResourceURL;
};

// True while `object` points at a UI object that has not been deleted: whoever keeps a raw
// pointer that does not own its object (a drawing list entry) can tell a dangling one.
bool isLiveObject(const UIObject* object);

}  // namespace engine::ui
