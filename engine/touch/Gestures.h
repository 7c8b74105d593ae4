// The gesture components of the touch layer. Each listens to the fingers of the first live
// TouchCentre (TouchCentre.h) while it is live, and raises its notification to its
// listeners (called in the order they were added; a throwing listener is logged and the
// others still run). IgnoreStartedOverGui (default true) skips fingers that went down over
// the UI.
//   FingerDownGesture  a finger went down this frame.
//   FingerUpGesture    a finger lifted this frame.
//   TapGesture         a finger lifted as a tap (RequiredTapCount 0: any count, else only
//                      that tap count).
//   HoldGesture        a finger has been down MinimumAge seconds without ever going more
//                      than MaximumMovement pixels from where it went down: once per finger.
//   DragGesture        a finger that stays down moved this frame: once per frame per finger.
// Template fields (all optional): "IgnoreStartedOverGui", TapGesture "RequiredTapCount",
// HoldGesture "MinimumAge", "MaximumMovement". Main thread only.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/touch/TouchCentre.h"

namespace engine {

using FingerListener = std::function<void(Finger&)>;

class TouchGesture : public Component {
public:
    bool IgnoreStartedOverGui = true;

    void addListener(FingerListener l) { mListeners.push_back(std::move(l)); }
    std::size_t listenerCount() const { return mListeners.size(); }

    // Called by the centre with this frame's fingers.
    virtual void onFingers(TouchCentre& centre) = 0;

    void readFields(const nlohmann::json& fields, TemplateReader& reader) override;

protected:
    TouchGesture() = default;
    TouchGesture(const TouchGesture& o) : Component(o), IgnoreStartedOverGui(o.IgnoreStartedOverGui) {}
    void onEnable() override;
    void onDisable() override;
    bool skips(const Finger& f) const { return IgnoreStartedOverGui && f.startedOverGui; }
    void raise(Finger& f);
    virtual void readOwnFields(const nlohmann::json&) {}

private:
    std::vector<FingerListener> mListeners;
};

class FingerDownGesture final : public ComponentOf<FingerDownGesture, TouchGesture> {
public:
    void onFingers(TouchCentre& centre) override;
};

class FingerUpGesture final : public ComponentOf<FingerUpGesture, TouchGesture> {
public:
    void onFingers(TouchCentre& centre) override;
};

class TapGesture final : public ComponentOf<TapGesture, TouchGesture> {
public:
    int RequiredTapCount = 0;
    void onFingers(TouchCentre& centre) override;

protected:
    void readOwnFields(const nlohmann::json& f) override;
};

class HoldGesture final : public ComponentOf<HoldGesture, TouchGesture> {
public:
    float MinimumAge = 0.5f;
    float MaximumMovement = 5;
    void onFingers(TouchCentre& centre) override;

protected:
    void readOwnFields(const nlohmann::json& f) override;
    void onDisable() override;

private:
    // Fingers already reported or disqualified, by finger index.
    std::map<int, bool> mDone;
};

class DragGesture final : public ComponentOf<DragGesture, TouchGesture> {
public:
    void onFingers(TouchCentre& centre) override;
};

}  // namespace engine
