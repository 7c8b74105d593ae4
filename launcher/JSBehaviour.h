// JSBehaviour: the scene component through which scripts give behaviour to objects of scenes
// and templates.
//
// At its first wake it binds itself to script code: JsModule is script text that evaluates to
// a function; that function is called once, through the script host of the game instance,
// with a one-element array holding this component, and stores the callbacks it wants in the
// component's fields. From then on the component forwards its events to those callbacks:
//   wake        -> AwakeFunc(this), right after the binding;
//   enable      -> EnableFunc(this) (the first time right after the wake);
//   every frame -> UpdateFunc(this) while the component is enabled;
//   disable     -> DisableFunc(this), then AwakeFunc, EnableFunc, DisableFunc and DestroyFunc
//                  are cleared (UpdateFunc and the trigger callbacks keep their values), so an
//                  object disabled and enabled again runs EnableFunc only if the scripts stored
//                  one after the disable;
//   destroy     -> DestroyFunc(this). The disable that a destroy itself runs first does not
//                  clear DestroyFunc (otherwise no destroy of a live component could reach it);
//                  an earlier, ordinary disable does;
//   trigger     -> OnTriggerEnterFunc / OnTriggerExitFunc with the other collider's object name.
// Every callback is copied before it runs, so a callback may replace itself.
//
// The game instance is the one whose entry modules are running (GameInstance::Building(), so
// objects woken by GI.init or Launch bind too), else the launcher's (GameLaunch::Inst->GI).
// A wake with no game instance, or with an empty JsModule, binds nothing and raises an error
// naming the component (the engine logs it); the component then stays unbound. An error of the
// binding script or of a callback reaches the event as an exception; callbacks stored before
// the error stay stored.
//
// AllWraps (set with the content) lists the ComponentsWrap holders of this object; GetWrap(name)
// finds one by the name of its object: whenever the map holds a different number of entries
// than AllWraps has slots, AllWraps is walked in index order and each live wrap is stored under
// its object's name (a later one replaces an earlier one of the same name; entries are never
// removed). Empty or destroyed slots are skipped. SoundPlayer is held for the scripts only.
//
// Template fields: "JsModule" (text), "AllWraps" (array of {"ref": path, "component":
// "ComponentsWrap"} or null), "SoundPlayer" ({"ref": path, "component": "SoundPlayer"}).
// registerComponent() registers the type as "JSBehaviour" (safe to repeat).
// Main thread only.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Object.h"

class SoundPlayer;

namespace script {
template <class T>
class Class;
}

namespace Client {

class ComponentsWrap;

class JSBehaviour : public engine::ComponentOf<JSBehaviour> {
public:
    // The script callback shape of the lifecycle callbacks: an action taking the component.
    using Action = void(JSBehaviour*);
    using Callback = std::function<Action>;
    using TriggerCallback = std::function<void(std::string)>;

    JSBehaviour() = default;
    // A copy (instantiate) takes the content's fields (script text, wraps, sound player) and
    // none of the callbacks: it binds itself anew when it wakes.
    JSBehaviour(const JSBehaviour& other);

    std::string JsModule;
    Callback UpdateFunc;
    Callback EnableFunc;
    Callback DisableFunc;
    Callback AwakeFunc;
    Callback DestroyFunc;
    TriggerCallback OnTriggerEnterFunc;
    TriggerCallback OnTriggerExitFunc;
    std::vector<engine::Ref<ComponentsWrap>> AllWraps;
    engine::Ref<::SoundPlayer> SoundPlayer;

    // The wrap whose object is named wrapn, or null.
    ComponentsWrap* GetWrap(const std::string& wrapn);
    const std::map<std::string, engine::Ref<ComponentsWrap>>& WrapDict() const { return mWrapDict; }

    // The event handlers, public so scripts may run them: the same effect as the event.
    void OnEnable();
    void OnDisable();
    void OnDestroy();

    void readFields(const nlohmann::json& fields, engine::TemplateReader& reader) override;
    void remapReferences(const engine::ReferenceMap& map) override;

    static void registerComponent();

protected:
    void awake() override;
    void onEnable() override;
    void update() override;
    void onDisable() override;
    void onDestroy() override;
    void onTriggerEnter(engine::Collider& other) override;
    void onTriggerExit(engine::Collider& other) override;

private:
    void bind();
    void disable(bool destroying);
    // The wrap side of the template fields and copies (JSBehaviourWraps.cpp).
    void readWraps(const nlohmann::json& fields, engine::TemplateReader& reader);
    void remapWraps(const engine::ReferenceMap& map);

    std::map<std::string, engine::Ref<ComponentsWrap>> mWrapDict;
};

void BindJSBehaviour(script::Class<JSBehaviour>& c);
// The wrap map as scripts read WrapDict: a copy at the time of the read, with Count,
// ContainsKey(name), get_Item(name) (an error for an unknown name) and Keys.
using WrapMap = std::map<std::string, engine::Ref<ComponentsWrap>>;
void BindWrapMap(script::Class<WrapMap>& c);

}  // namespace Client
