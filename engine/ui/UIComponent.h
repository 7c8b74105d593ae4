// A UI container: owns its children and keeps them in drawing order (UIObject.h). Children
// are found by name (the first in drawing order with that name) or by a dotted path of
// names ("tip.msg"). Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/ui/UIObject.h"

namespace engine::ui {

class UIComponent : public UIObject {
public:
    // Takes the child off its previous parent and places it by its sorting order.
    // Throws std::invalid_argument for a null child, the container itself or one of its
    // parents (a cycle).
    void addChild(std::shared_ptr<UIObject> child);
    // Returns the child's ownership; null when it is not a child of this container.
    std::shared_ptr<UIObject> removeChild(UIObject& child);
    void removeChildren();
    std::size_t numChildren() const { return mChildren.size(); }
    // Throws std::out_of_range.
    UIObject& getChildAt(std::size_t index) const;
    const std::vector<std::shared_ptr<UIObject>>& children() const { return mChildren; }

    // Null when missing.
    UIObject* getChild(const std::string& name) const;
    UIObject* getChildByPath(const std::string& path) const;
    // Throws std::runtime_error naming both when missing.
    UIObject& child(const std::string& nameOrPath) const;

    const char* kind() const override { return "component"; }
    void collectDraws(std::vector<DrawEntry>& out) const override;
    void disposeChildren() override;

private:
    friend class UIObject;
    void place(std::shared_ptr<UIObject> child);
    std::vector<std::shared_ptr<UIObject>> mChildren;
};

}  // namespace engine::ui
