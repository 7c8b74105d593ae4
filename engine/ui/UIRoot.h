// The root container of the UI toolkit: everything on screen is below it.
//
// Content scaling: with a design resolution W x H the root's scale factor is
//   MatchWidthOrHeight (the default): min(screen width / W, screen height / H),
//   MatchWidth: screen width / W,  MatchHeight: screen height / H,
// and the root measures the screen in UI pixels (screen size / factor), so a full-screen
// object is the screen's size in UI pixels. Without a design resolution the factor is 1.
// The size follows the engine's screen each time the root is reached through inst().
//
// Batching: the drawing list (pre-order over displayed objects) is split into draw calls;
// with batching on, consecutive entries with the same material key share one call.
//
// Taps: the root's scene object ("UIRoot", in the persistent scene, also where the UI's 2D
// lights go) follows the engine's mouse input each frame: a left press and release over the
// same displayed button clicks it (screen points are pixels from the bottom-left, as the
// engine gives them). Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "engine/Math.h"
#include "engine/Object.h"
#include "engine/ui/UIComponent.h"

namespace engine {
class GameObject;
}

namespace engine::ui {

class UIButton;

enum class ScreenMatchMode { MatchWidthOrHeight, MatchWidth, MatchHeight };

class UIRoot final : public UIComponent {
public:
    // The root of the toolkit of the running engine. Throws std::logic_error when no engine
    // runs.
    static UIRoot& inst();

    // Throws std::invalid_argument for a non-positive design size.
    void setContentScaleFactor(int designWidth, int designHeight,
                               ScreenMatchMode mode = ScreenMatchMode::MatchWidthOrHeight);
    float contentScaleFactor() const { return mScale; }
    int designWidth() const { return mDesignWidth; }
    int designHeight() const { return mDesignHeight; }
    ScreenMatchMode matchMode() const { return mMatchMode; }
    // Re-reads the screen size (inst() does it too).
    void refreshSize();

    bool batching() const { return mBatching; }
    void setBatching(bool on) { mBatching = on; }
    std::vector<DrawEntry> drawList() const;
    std::size_t drawCallCount() const;

    // Screen pixels (from the bottom-left) to UI pixels (from the top-left).
    Vector2 screenToUI(Vector2 screen) const;
    // The topmost displayed object under a point (UI pixels) that has no displayed child
    // there; null when none.
    UIObject* hitTest(Vector2 uiPoint) const;
    // Clicks the topmost displayed button under the point (UI pixels), the way a tap does;
    // returns false when no button is there.
    bool clickAt(Vector2 uiPoint);
    // The topmost displayed button under the point, or null.
    UIButton* buttonAt(Vector2 uiPoint) const;

    // The root's scene object. Throws std::logic_error when it is gone.
    GameObject& gameObject() const;

    const char* kind() const override { return "root"; }

private:
    // One root per toolkit, made by the toolkit.
    UIRoot() = default;
    friend class UIToolkit;
    Ref<GameObject> mObject;
    int mDesignWidth = 0;
    int mDesignHeight = 0;
    ScreenMatchMode mMatchMode = ScreenMatchMode::MatchWidthOrHeight;
    float mScale = 1;
    bool mBatching = false;
};

}  // namespace engine::ui
