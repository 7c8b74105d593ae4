// JSBehaviour bound to real scripts: callbacks in lifecycle order, the clearing on disable,
// destroy, triggers, binding failures, copies, and objects woken by the entry modules while the
// game instance is still being built.
#include <memory>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "core/script/AutoStaticCodeRegister.h"
#include "core/script/Bind.h"
#include "engine/Collider.h"
#include "engine/GameObject.h"
#include "engine/Template.h"
#include "launcher/JSBehaviour.h"
#include "presentation/PresentationTypes.h"
#include "presentation/scene/ComponentsWrap.h"
#include "presentation/sound/SoundPlayer.h"
#include "tests/launcher/script/ScriptFixture.h"

using Client::JSBehaviour;

namespace {

// Lets entry modules make a scene object carrying a JSBehaviour, as content they instantiate
// would: the component wakes at once, inside the module's run.
struct Spawner {
    // Switching the object off before the component is added delays the wake to the last
    // setActive, when JsModule is already set. A component that wakes with an empty JsModule only
    // reports a problem, as WakingWithoutAScriptIsReported shows.
    static void Spawn(const std::string& jsModule) {
        auto object = engine::Engine::current().createObject("spawned");
        object->setActive(false);
        auto& b = object->addComponent<JSBehaviour>();
        b.JsModule = jsModule;
        object->setActive(true);
    }
};

// The method name given here and the type name given to script::Entry form the call that scripts
// write: Test.Spawner.Spawn(...).
void BindSpawner(script::Class<Spawner>& c) { c.Method("Spawn", &Spawner::Spawn); }

// SetUp calls this before each test, but the registration belongs to the process, so the once_flag
// lets only the first call add the entry.
void registerSpawner() {
    static std::once_flag once;
    std::call_once(once, [] {
        AutoStaticCodeRegister::AddTypes(AutoStaticCodeRegister::Group::Client,
                                         {script::Entry<Spawner, &BindSpawner>("Test.Spawner", script::Kind::Static)});
    });
}

// Stores every lifecycle callback; each appends its event to globalThis.log.
const char* const kAllCallbacks = R"JS(
(function (paras) {
  const b = paras[0];
  log.push('bind:' + paras.length);
  b.AwakeFunc = (c) => log.push('awake:' + (c === b));
  b.EnableFunc = (c) => log.push('enable');
  b.UpdateFunc = (c) => log.push('update');
  b.DisableFunc = (c) => log.push('disable');
  b.DestroyFunc = (c) => log.push('destroy');
  b.OnTriggerEnterFunc = (n) => log.push('enter:' + n);
  b.OnTriggerExitFunc = (n) => log.push('exit:' + n);
  globalThis.behaviour = b;
})
)JS";

// The fixture does not call start(); each test does so itself. That lets
// WakingWithoutAGameInstanceIsReported leave it out, and lets
// ObjectsWokenByTheEntryModulesFindTheInstanceBeingBuilt pass its own entry modules.
class JSBehaviourTest : public script_test::ScriptTest {
protected:
    // Both registrations are done before a test can call start(), because entry modules may use
    // Test.Spawner while start() is still running.
    void SetUp() override {
        registerSpawner();
        Client::RegisterPresentationTypes();
        ScriptTest::SetUp();
    }
    std::string first(const std::string& body) {
        auto r = js(body);
        return r.empty() ? std::string("<none>") : r[0].ToString();
    }
    // An inactive object with a JSBehaviour running `module`; activate it to wake it.
    JSBehaviour& make(const std::string& module, const std::string& name = "unit") {
        // This handle ends with the call, so the returned reference relies on the engine keeping
        // the object until a test destroys it.
        auto object = mEngine->createObject(name);
        object->setActive(false);
        auto& b = object->addComponent<JSBehaviour>();
        b.JsModule = module;
        return b;
    }
};

// Binding, awake and enable run inside setActive itself, so the log is complete before the first
// step. After that each step brings one update.
TEST_F(JSBehaviourTest, CallbacksRunInLifecycleOrder) {
    start();
    JSBehaviour& b = make(kAllCallbacks);
    b.gameObject().setActive(true);
    EXPECT_EQ(log(), "bind:1,awake:true,enable");
    clearLog();
    mEngine->step(0.02);
    mEngine->step(0.02);
    EXPECT_EQ(log(), "update,update");
    clearLog();
    b.setEnabled(false);
    mEngine->step(0.02);  // no update while disabled
    EXPECT_EQ(log(), "disable");
    // A disable runs its own callback first and then empties the awake, enable, disable and
    // destroy slots. Update and the two trigger slots stay filled, which is what lets a component
    // resume after it is enabled again.
    EXPECT_FALSE(b.AwakeFunc);
    EXPECT_FALSE(b.EnableFunc);
    EXPECT_FALSE(b.DisableFunc);
    EXPECT_FALSE(b.DestroyFunc);
    EXPECT_TRUE(b.UpdateFunc);
    EXPECT_TRUE(b.OnTriggerEnterFunc);
    EXPECT_TRUE(b.OnTriggerExitFunc);
}

// The binding belongs to the first wake and is not repeated. The deactivation emptied EnableFunc,
// so the second activation finds nothing to call, while UpdateFunc survived and answers the step.
TEST_F(JSBehaviourTest, ReEnabledWithoutNewCallbacksOnlyResumesUpdates) {
    start();
    JSBehaviour& b = make(kAllCallbacks);
    b.gameObject().setActive(true);
    b.gameObject().setActive(false);  // a pooled object going back to its pool
    clearLog();
    b.gameObject().setActive(true);
    mEngine->step(0.02);
    EXPECT_EQ(log(), "update");  // no second bind, no enable
}

TEST_F(JSBehaviourTest, CallbacksStoredAfterADisableRunAgain) {
    start();
    JSBehaviour& b = make(kAllCallbacks);
    b.gameObject().setActive(true);
    b.setEnabled(false);
    clearLog();
    // The binding stored the component in globalThis.behaviour, and later snippets reach it
    // through that name. The slots are filled while the component is disabled, so the next enable
    // and disable each find one fresh function.
    js("behaviour.EnableFunc = (c) => log.push('enable again'); behaviour.DisableFunc = (c) => log.push('disable again');");
    b.setEnabled(true);
    b.setEnabled(false);
    EXPECT_EQ(log(), "enable again,disable again");
}

// The disable that belongs to the destruction does not keep DestroyFunc from running. An earlier,
// separate disable does, as the next test shows.
TEST_F(JSBehaviourTest, DestroyOfALiveComponentRunsDisableThenDestroy) {
    start();
    JSBehaviour& b = make(kAllCallbacks);
    b.gameObject().setActive(true);
    clearLog();
    mEngine->destroy(b.gameObject());
    mEngine->step(0.02);  // the frame's update, then the deferred destroy
    EXPECT_EQ(log(), "update,disable,destroy");
}

// The deactivation already logged its disable and emptied DestroyFunc. The destroy then meets an
// inactive object: no update, no second disable, and no function left to call.
TEST_F(JSBehaviourTest, DestroyAfterAnEarlierDisableFindsDestroyCleared) {
    start();
    JSBehaviour& b = make(kAllCallbacks);
    b.gameObject().setActive(true);
    b.gameObject().setActive(false);
    clearLog();
    mEngine->destroy(b.gameObject());
    mEngine->step(0.02);
    EXPECT_EQ(log(), "");
}

// The slot is filled after the clearing, so the function is still there when the object goes.
// Update and disable are absent from the log because the object was already inactive.
TEST_F(JSBehaviourTest, DestroyStoredAgainAfterTheDisableRuns) {
    start();
    JSBehaviour& b = make(kAllCallbacks);
    b.gameObject().setActive(true);
    b.gameObject().setActive(false);
    js("behaviour.DestroyFunc = (c) => log.push('destroy again');");
    clearLog();
    mEngine->destroy(b.gameObject());
    mEngine->step(0.02);
    EXPECT_EQ(log(), "destroy again");
}

TEST_F(JSBehaviourTest, ScriptsRunTheHandlersDirectly) {
    start();
    JSBehaviour& b = make(kAllCallbacks);
    b.gameObject().setActive(true);
    clearLog();
    // OnDestroy comes before OnDisable so that it still finds its function. The last OnEnable
    // comes after the clearing and logs nothing, so four calls leave three entries.
    js("behaviour.OnEnable(); behaviour.OnDestroy(); behaviour.OnDisable(); behaviour.OnEnable();");
    // The script's disable clears like an event's, DestroyFunc included.
    EXPECT_EQ(log(), "enable,destroy,disable");
    EXPECT_FALSE(b.DestroyFunc);
    EXPECT_TRUE(b.enabled());  // the handlers run callbacks; they do not change the engine state
}

TEST_F(JSBehaviourTest, TriggerEventsPassTheOtherObjectsName) {
    start();
    // The object gets its own name so that the log would show enter:hero if the handler passed the
    // wrong side of the pair.
    JSBehaviour& b = make(kAllCallbacks, "hero");
    auto& mine = b.gameObject().addComponent<engine::SphereCollider>();
    mine.isTrigger = true;
    b.gameObject().setActive(true);
    auto rock = mEngine->createObject("rock");
    auto& other = rock->addComponent<engine::SphereCollider>();
    // With automatic detection off, the log holds only the two events raised by hand below and
    // nothing the colliders might cause by themselves.
    engine::TriggerSystem::current().setAutomatic(false);
    clearLog();
    engine::TriggerSystem::current().raiseEnter(mine, other);
    engine::TriggerSystem::current().raiseExit(mine, other);
    EXPECT_EQ(log(), "enter:rock,exit:rock");
}

// The running update overwrites the very slot it was called from, so the component has to keep
// that function alive until it returns. The replacement gets its first call in the next step, not
// in the same one.
TEST_F(JSBehaviourTest, ACallbackMayReplaceItself) {
    start();
    JSBehaviour& b = make(R"JS((function (p) {
      const b = p[0];
      b.UpdateFunc = (c) => { log.push('first'); c.UpdateFunc = (d) => log.push('second'); };
    }))JS");
    b.gameObject().setActive(true);
    mEngine->step(0.02);
    mEngine->step(0.02);
    EXPECT_EQ(log(), "first,second");
}

// The error is recorded as a problem and does not leave setActive, so the object is still switched
// on and goes on to its enable.
TEST_F(JSBehaviourTest, AFailingBindingKeepsWhatItStoredBeforeTheError) {
    start();
    JSBehaviour& b = make(R"JS((function (p) {
      p[0].EnableFunc = (c) => log.push('enable');
      p[0].AwakeFunc = (c) => log.push('awake');
      throw new Error('binding broke');
    }))JS");
    b.gameObject().setActive(true);
    EXPECT_TRUE(hasProblem("binding broke"));
    // The wake failed before its AwakeFunc; the enable still runs what was stored.
    EXPECT_EQ(log(), "enable");
}

// A function that throws stays in its slot: the second step calls it again and logs a second tick.
// The push stands before the throw so that each started call leaves a trace.
TEST_F(JSBehaviourTest, ACallbackErrorIsReportedAndTheComponentGoesOn) {
    start();
    JSBehaviour& b = make(R"JS((function (p) {
      p[0].UpdateFunc = (c) => { log.push('tick'); throw new Error('update broke'); };
    }))JS");
    b.gameObject().setActive(true);
    mEngine->step(0.02);
    mEngine->step(0.02);
    EXPECT_TRUE(hasProblem("update broke"));
    EXPECT_EQ(log(), "tick,tick");
}

// start() is left out, so the wake has nothing to run the module in. The binding function is not
// reached, which is why AwakeFunc is still empty.
TEST_F(JSBehaviourTest, WakingWithoutAGameInstanceIsReported) {
    JSBehaviour& b = make(kAllCallbacks);
    b.gameObject().setActive(true);
    EXPECT_TRUE(hasProblem("no game instance"));
    EXPECT_FALSE(b.AwakeFunc);
}

TEST_F(JSBehaviourTest, WakingWithoutAScriptIsReported) {
    // The instance exists here, so the empty JsModule is the only reason left for the wake to
    // fail.
    start();
    JSBehaviour& b = make("");
    b.gameObject().setActive(true);
    EXPECT_TRUE(hasProblem("JsModule is empty"));
}

TEST_F(JSBehaviourTest, ACopyTakesTheScriptButNotTheCallbacksAndBindsAnew) {
    start();
    JSBehaviour& b = make(kAllCallbacks);
    b.gameObject().setActive(true);
    b.gameObject().setActive(false);  // keeps UpdateFunc, so there is a callback to not copy
    ASSERT_TRUE(b.UpdateFunc);
    clearLog();
    auto copy = mEngine->instantiate(b.gameObject());
    auto* c = copy->getComponent<JSBehaviour>();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->JsModule, b.JsModule);
    EXPECT_FALSE(c->UpdateFunc);
    // The copy is inactive like its original; it binds itself when it wakes.
    EXPECT_EQ(log(), "");
    copy->setActive(true);
    // The awake callback compares its argument with the object its own binding received. A
    // function taken over from the original would compare the copy with the original and log
    // awake:false.
    EXPECT_EQ(log(), "bind:1,awake:true,enable");
}

TEST_F(JSBehaviourTest, ObjectsWokenByTheEntryModulesFindTheInstanceBeingBuilt) {
    // The module text is itself an argument inside script code. It is wrapped in double quotes
    // because it uses single quotes for its own strings.
    const std::string spawn =
        "Test.Spawner.Spawn(\"(function (p) { p[0].AwakeFunc = (c) => log.push('awake:' + (gi === globalThis.gi)); })\");";
    // The two arguments are entry modules that run in this order. Spawn wakes its object before it
    // returns, so each awake entry stands before the done entry of the module that made it.
    start(spawn + "log.push('init done');", spawn + "log.push('launch done');");
    // The launcher holds the instance only now; both objects bound to its scripts before.
    EXPECT_EQ(log(), "awake:true,init done,awake:true,launch done");
    // The pointer to the instance under construction is empty again once start() is over, so later
    // wakes cannot pick it up.
    EXPECT_EQ(GCore::GameInstance::Building(), nullptr);
    EXPECT_FALSE(hasProblem("no game instance"));
}

TEST_F(JSBehaviourTest, TemplateFieldsGiveTheScript) {
    start();
    // The template names its component by text, so the type is registered before the template is
    // built.
    JSBehaviour::registerComponent();
    auto tmpl = engine::buildTemplate(nlohmann::json{
        {"name", "npc"},
        {"components", nlohmann::json::array({{{"type", "JSBehaviour"}, {"fields", {{"JsModule", kAllCallbacks}}}}})}});
    auto live = mEngine->instantiate(*tmpl);
    // The fields are in place before the new object wakes, so instantiate alone yields the full
    // sequence without a step.
    EXPECT_EQ(log(), "bind:1,awake:true,enable");
    // A JsModule that is not text is refused while the template is built, before an object exists.
    EXPECT_THROW(engine::buildTemplate(nlohmann::json{
                     {"name", "bad"},
                     {"components", nlohmann::json::array({{{"type", "JSBehaviour"}, {"fields", {{"JsModule", 3}}}}})}}),
                 std::runtime_error);
}

// A holder on its own object, named as given.
engine::Ref<Client::ComponentsWrap> holder(engine::Engine& e, const std::string& name) {
    auto object = e.createObject(name);
    return engine::Ref<Client::ComponentsWrap>(&object->addComponent<Client::ComponentsWrap>());
}

TEST_F(JSBehaviourTest, GetWrapFindsHoldersByTheirObjectsName) {
    start();
    JSBehaviour& b = make("(function (p) {})");
    auto body = holder(*mEngine, "body");
    auto head = holder(*mEngine, "head");
    auto head2 = holder(*mEngine, "head");
    b.AllWraps = {body, head, {}, head2};
    EXPECT_EQ(b.GetWrap("body"), body.get());
    EXPECT_EQ(b.GetWrap("head"), head2.get());  // the later of two namesakes
    EXPECT_EQ(b.GetWrap("tail"), nullptr);
    // Four slots give two entries: the two holders named head share one key, and the empty slot
    // adds none.
    EXPECT_EQ(b.WrapDict().size(), 2u);
    // The map holds fewer entries than AllWraps has slots, so every call walks it again.
    auto arm = holder(*mEngine, "arm");
    b.AllWraps[2] = arm;
    EXPECT_EQ(b.GetWrap("arm"), arm.get());
}

TEST_F(JSBehaviourTest, AFullWrapMapIsNotWalkedAgain) {
    start();
    JSBehaviour& b = make("(function (p) {})");
    auto body = holder(*mEngine, "body");
    auto head = holder(*mEngine, "head");
    b.AllWraps = {body, head};
    EXPECT_EQ(b.GetWrap("head"), head.get());
    // Two holders with different names filled the map to the size of AllWraps, and from then on
    // GetWrap answers from the map alone. Replacing a slot without changing the size therefore
    // goes unnoticed: arm is not found, and head still leads to the holder that left the list.
    b.AllWraps[1] = holder(*mEngine, "arm");
    EXPECT_EQ(b.GetWrap("arm"), nullptr);
    EXPECT_EQ(b.GetWrap("head"), head.get());
}

TEST_F(JSBehaviourTest, ScriptsReachTheWrapsAndTheSoundPlayer) {
    start();
    JSBehaviour& b = make("(function (p) {})");
    auto body = holder(*mEngine, "body");
    b.AllWraps = {body, {}};
    auto& sound = b.gameObject().addComponent<SoundPlayer>();
    b.SoundPlayer = engine::Ref<SoundPlayer>(&sound);
    b.gameObject().setActive(true);
    // shared_from_this returns a pointer to the base type, hence the cast. The script receives
    // this very component rather than a copy, so its writes further down show up in b.
    mLaunch->GI->JS->CallFunction("(function (p) { globalThis.b = p[0]; })",
                                  {script::Object::Host(std::static_pointer_cast<JSBehaviour>(b.shared_from_this()))});
    // The GetWrap calls stand first because they fill the map that the WrapDict members read.
    // Count is 1 because the empty slot has no name, while AllWraps.length is 2 and the empty slot
    // reads as null.
    EXPECT_EQ(first("const w = b.GetWrap('body'); return [(w !== null) + '|' + (b.GetWrap('x') === null) + '|' + b.WrapDict.Count + '|' + "
                  "b.WrapDict.ContainsKey('body') + '|' + (b.WrapDict.get_Item('body') === w) + '|' + b.AllWraps.length + '|' + "
                  "(b.AllWraps[0] === w) + '|' + (b.AllWraps[1] === null) + '|' + (b.SoundPlayer !== null)];"),
              "true|true|1|true|true|2|true|true|true");
    // Assigning a script array replaces the whole list, and a null element becomes an empty slot,
    // so the size is 1 and not 0.
    js("b.AllWraps = [null]; b.SoundPlayer = null;");
    EXPECT_EQ(b.AllWraps.size(), 1u);
    EXPECT_FALSE(b.SoundPlayer);
}

TEST_F(JSBehaviourTest, TemplateWrapsPointAtTheCopiesHolders) {
    start();
    JSBehaviour::registerComponent();
    Client::registerPresentationComponents();
    auto tmpl = engine::buildTemplate(nlohmann::json::parse(R"JSON({
      "name": "npc",
      "components": [{"type": "JSBehaviour", "fields": {"JsModule": "(function (p) {})",
        "AllWraps": [{"ref": "body", "component": "ComponentsWrap"}, null]}}],
      "children": [{"name": "body", "components": [{"type": "ComponentsWrap", "fields": {}}]}]
    })JSON"));
    auto live = mEngine->instantiate(*tmpl);
    auto* b = live->getComponent<JSBehaviour>();
    ASSERT_NE(b, nullptr);
    // The null in the template keeps its place as an empty slot.
    ASSERT_EQ(b->AllWraps.size(), 2u);
    auto* wrap = b->GetWrap("body");
    ASSERT_NE(wrap, nullptr);
    // The reference has to lead to the child made along with this copy. Comparing addresses shows
    // that, where comparing names would not.
    EXPECT_EQ(&wrap->gameObject(), live->children().at(0).get());
}

}  // namespace
