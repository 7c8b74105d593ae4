// Scene components: behaviour attached to a scene object.
//
// Lifecycle, run by the engine on the main thread (handlers are protected virtuals):
// - awake: once, the first time the component's object is active in the hierarchy (also
//   when the component itself is disabled). Components added to an active object wake at
//   once; components of a template never wake.
// - onEnable / onDisable: every time the component becomes live or stops being live, where
//   live = enabled and its object active in the hierarchy and not destroyed. They run
//   synchronously inside the call that caused the change (setEnabled, setActive, setParent,
//   addComponent, instantiate, destroy at the end of the frame). For one change they run
//   object by object in pre-order (parent before children), components in the order they
//   were added; awake and onEnable interleave per component.
// - start: once, before the component's first update, at the beginning of the first frame
//   in which it is live.
// - update, then the routine pass, then lateUpdate: every frame while live.
// - onGui: once per frame in the immediate-mode pass while live.
// - onDestroy: at the end of the frame in which destroy was asked, after onDisable, only
//   for components that woke.
// - onTriggerEnter / onTriggerExit: 3D trigger volume events (Collider.h).
// - onApplicationQuit: at the end of the frame in which the application quit was asked.
// - onMessage: messages sent by name (GameObject::sendMessage, invoke).
// An exception escaping any handler or routine step is written to the log as an exception
// entry naming the component type and handler; the change or frame goes on.
//
// Copies (instantiate) are made through clone(): derive from ComponentOf<Self> to get one,
// and override remapReferences when the component holds Refs to objects of its own tree.
#pragma once

#include <any>
#include <list>
#include <memory>
#include <string>
#include <typeinfo>

#include <nlohmann/json_fwd.hpp>

#include "engine/Log.h"
#include "engine/Object.h"
#include "engine/Routine.h"

namespace engine {

class GameObject;
class Transform;
class Collider;
class Engine;
class ReferenceMap;
class TemplateReader;

using MessageArg = std::any;

class Component : public Object {
public:
    GameObject& gameObject() const;
    Transform& transform() const;
    bool hasGameObject() const { return mOwner != nullptr; }

    bool enabled() const { return mEnabled; }
    void setEnabled(bool on);
    // Enabled, object active in the hierarchy, not destroyed.
    bool isActiveAndEnabled() const;
    bool hasAwoken() const { return mAwoken; }

    // Routines (Routine.h). Throws std::runtime_error when the object is not active in the
    // hierarchy or is a template.
    RoutineId startRoutine(Routine routine);
    void stopRoutine(RoutineId id);
    void stopAllRoutines();
    std::size_t runningRoutineCount() const;

    // Delayed message to this component by name, after `seconds` of frame time (at least
    // the next frame), repeated every `repeat` seconds when repeat > 0.
    void invoke(const std::string& method, double seconds, double repeat = 0);
    // Cancels pending calls of `method`, or all of them when method is empty.
    void cancelInvoke(const std::string& method = {});
    bool isInvoking(const std::string& method) const;

    // Plain text "<object name> (<type>)".
    std::string describe() const;
    // Human-readable type name of the dynamic type.
    std::string typeName() const;

    // Copy of this component for instantiate; the default throws std::logic_error.
    virtual std::shared_ptr<Component> clone() const;
    // Points Refs held by a fresh copy at the copies of their targets (see ReferenceMap).
    virtual void remapReferences(const ReferenceMap&) {}
    // True for components whose handlers also run in edit mode (Engine::isPlaying false).
    virtual bool runsInEditMode() const { return false; }
    // Whether the handlers run now: always while playing, in edit mode only when
    // runsInEditMode.
    bool handlersRun() const;

    // Sets fields from a template's JSON; the default accepts only an empty object.
    virtual void readFields(const nlohmann::json& fields, TemplateReader& reader);

protected:
    Component() = default;
    Component(const Component& other);

    virtual void awake() {}
    virtual void onEnable() {}
    virtual void start() {}
    virtual void update() {}
    virtual void lateUpdate() {}
    virtual void onDisable() {}
    virtual void onDestroy() {}
    virtual void onGui() {}
    virtual void onTriggerEnter(Collider&) {}
    virtual void onTriggerExit(Collider&) {}
    virtual void onApplicationQuit() {}
    // Returns true when the message was handled.
    virtual bool onMessage(const std::string& method, const MessageArg& arg);

private:
    friend class Engine;
    friend class GameObject;
    friend class TriggerSystem;

    struct Invocation {
        std::string method;
        double due;
        double repeat;
        std::int64_t frame;
        bool cancelled = false;
    };

    enum class Phase { Start, Update, LateUpdate, Gui, Quit };
    template <class F>
    void guarded(const char* handler, F&& f);
    void runPhase(Phase phase);
    void runTrigger(bool enter, Collider& other);
    void runDestroy();
    // Runs awake / onEnable / onDisable as the current state asks; idempotent.
    void refreshLive();
    void stepRoutines();
    void stepInvocations();
    void finishSlot(detail::RoutineSlot& slot);

    GameObject* mOwner = nullptr;
    bool mEnabled = true;
    bool mAwoken = false;
    bool mLive = false;
    bool mStarted = false;
    bool mStartQueued = false;
    bool mDestroyQueued = false;
    std::list<detail::RoutineSlot> mRoutines;
    std::list<Invocation> mInvocations;
};

template <class F>
void Component::guarded(const char* handler, F&& f) {
    if (!handlersRun()) return;
    try {
        f();
    } catch (...) {
        Log::exception(std::current_exception(), describe() + " in " + handler);
    }
}

// Gives a component type its clone() through its copy constructor.
template <class Derived, class Base = Component>
class ComponentOf : public Base {
public:
    std::shared_ptr<Component> clone() const override {
        return std::make_shared<Derived>(static_cast<const Derived&>(*this));
    }

protected:
    ComponentOf() = default;
    ComponentOf(const ComponentOf&) = default;
};

}  // namespace engine
