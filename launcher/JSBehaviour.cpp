#include "launcher/JSBehaviour.h"

#include <memory>
#include <stdexcept>
#include <utility>

#include "core/script/JSManager.h"
#include "core/world/GameInstance.h"
#include "engine/Collider.h"
#include "engine/FieldReader.h"
#include "engine/GameObject.h"
#include "engine/Template.h"
#include "launcher/GameLaunch.h"
#include "presentation/sound/SoundPlayer.h"

namespace Client {

namespace {

// Runs a callback from a copy, so the callback may replace or clear its own field.
template <class F, class... A>
void run(const F& field, A&&... args) {
    if (!field) return;
    F call = field;
    call(std::forward<A>(args)...);
}

GCore::GameInstance* gameToBind() {
    if (GCore::GameInstance* building = GCore::GameInstance::Building()) return building;
    if (GameLaunch::Inst && GameLaunch::Inst->GI) return GameLaunch::Inst->GI.get();
    return nullptr;
}

}  // namespace

JSBehaviour::JSBehaviour(const JSBehaviour& other)
    : ComponentOf(other), JsModule(other.JsModule), AllWraps(other.AllWraps), SoundPlayer(other.SoundPlayer) {}

void JSBehaviour::awake() { bind(); }

void JSBehaviour::bind() {
    GCore::GameInstance* gi = gameToBind();
    if (!gi || !gi->JS) throw std::runtime_error(describe() + " woke with no game instance to bind it to its script");
    if (JsModule.empty()) throw std::runtime_error(describe() + " has no script to bind it to (JsModule is empty)");
    // Components that wake while the entry modules run come before the launcher registers
    // the shape of their callbacks: make sure the environment knows it.
    gi->JS->JsE().UsingShape<Action>();
    auto self = std::static_pointer_cast<JSBehaviour>(shared_from_this());
    gi->JS->CallFunction(JsModule, script::ObjectArray{script::Object::Host(std::move(self))});
    run(AwakeFunc, this);
}

void JSBehaviour::onEnable() { OnEnable(); }

void JSBehaviour::OnEnable() { run(EnableFunc, this); }

void JSBehaviour::update() { run(UpdateFunc, this); }

void JSBehaviour::onDisable() {
    // A component stops being live while still enabled on an active object only because it
    // (or its object) is being destroyed: its destroy handler follows at once.
    disable(enabled() && hasGameObject() && gameObject().activeInHierarchy());
}

void JSBehaviour::OnDisable() { disable(false); }

void JSBehaviour::disable(bool destroying) {
    struct Clear {
        JSBehaviour& self;
        bool keepDestroy;
        ~Clear() {
            self.AwakeFunc = nullptr;
            self.EnableFunc = nullptr;
            self.DisableFunc = nullptr;
            if (!keepDestroy) self.DestroyFunc = nullptr;
        }
    } clear{*this, destroying};
    run(DisableFunc, this);
}

void JSBehaviour::onDestroy() { OnDestroy(); }

void JSBehaviour::OnDestroy() { run(DestroyFunc, this); }

void JSBehaviour::onTriggerEnter(engine::Collider& other) { run(OnTriggerEnterFunc, other.gameObject().name()); }

void JSBehaviour::onTriggerExit(engine::Collider& other) { run(OnTriggerExitFunc, other.gameObject().name()); }

void JSBehaviour::readFields(const nlohmann::json& f, engine::TemplateReader& reader) {
    engine::fields::requireObject(f, "JSBehaviour");
    engine::fields::read(f, "JsModule", JsModule);
    readWraps(f, reader);
    if (f.contains("SoundPlayer")) {
        const auto& s = f["SoundPlayer"];
        SoundPlayer = s.is_null() ? engine::Ref<::SoundPlayer>() : reader.componentAs<::SoundPlayer>(s);
    }
}

void JSBehaviour::remapReferences(const engine::ReferenceMap& map) {
    remapWraps(map);
    map.remap(SoundPlayer);
}

void JSBehaviour::registerComponent() {
    if (!engine::ComponentRegistry::has("JSBehaviour")) engine::ComponentRegistry::add<JSBehaviour>("JSBehaviour");
}

}  // namespace Client
