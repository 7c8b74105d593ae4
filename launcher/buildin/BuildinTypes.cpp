/*
 * Describes the built-in screens, the exception recorder and two engine components to the script
 * layer, and registers them in one batch. Each Bind function fills in one type's description and
 * is named in the table in RegisterBuildinTypes, so a new type needs both. Script callbacks arrive
 * as ScriptAction and are turned into plain actions before they reach the message box.
 */
#include "launcher/buildin/BuildinTypes.h"

#include <mutex>
#include <string>

#include "core/script/AutoStaticCodeRegister.h"
#include "core/script/Bind.h"
#include "engine/Component.h"
#include "core/script/bindings/ContainerBinding.h"
#include "engine/Material.h"
#include "core/script/ScriptAction.h"
#include "launcher/buildin/AnalysicTool.h"
#include "launcher/buildin/BuildinLoading.h"
#include "launcher/buildin/BuildinMsgbox.h"
#include "launcher/buildin/GameInit.h"
#include "launcher/buildin/SceneConfig.h"

namespace Client {
namespace {

using script::ScriptAction;

// The getters return pointers to objects that the C++ side owns. Reading Inst from a script may
// build the screen, and so may throw as BuildinLoading::Inst() does.
BuildinLoading* loadingInst() { return &BuildinLoading::Inst(); }
BuildinMsgbox* msgboxInst() { return &BuildinMsgbox::Inst(); }
SceneConfig* sceneConfigInst() { return SceneConfig::Instance(); }

void BindBuildinLoading(script::Class<BuildinLoading>& c) {
    c.Ctor<>()
        .Property("Inst", &loadingInst)
        .Method("SetVisable", &BuildinLoading::SetVisable)
        .Method("SetValue", &BuildinLoading::SetValue);
}

// Default arguments are not part of a function's type, so a bound method pointer would lose them;
// the lambdas leave arguments out to let C++ fill in the titles. Three arguments fit two entries,
// (tip, left, right) and (tip, mid, midlb), which differ in the type of the last one.
void BindBuildinMsgbox(script::Class<BuildinMsgbox>& c) {
    c.Ctor<>()
        .Property("Inst", &msgboxInst)
        .Method("SetVisable", &BuildinMsgbox::SetVisable)
        // The two forms with their default titles, one overload per argument count.
        .Self("SetValue",
              [](BuildinMsgbox& b, const std::string& tip, ScriptAction left, ScriptAction right) {
                  b.SetValue(tip, left.action(), right.action());
              })
        .Self("SetValue",
              [](BuildinMsgbox& b, const std::string& tip, ScriptAction left, ScriptAction right,
                 const std::string& leftt) { b.SetValue(tip, left.action(), right.action(), leftt); })
        .Self("SetValue",
              [](BuildinMsgbox& b, const std::string& tip, ScriptAction left, ScriptAction right, const std::string& leftt,
                 const std::string& rightt) { b.SetValue(tip, left.action(), right.action(), leftt, rightt); })
        .Self("SetValue", [](BuildinMsgbox& b, const std::string& tip, ScriptAction mid) { b.SetValue(tip, mid.action()); })
        .Self("SetValue", [](BuildinMsgbox& b, const std::string& tip, ScriptAction mid, const std::string& midlb) {
            b.SetValue(tip, mid.action(), midlb);
        });
}

void BindAnalysicTool(script::Class<AnalysicTool>& c) { c.Method("RecException", &AnalysicTool::RecException); }

// The Destroyed test lets the script layer ask whether the component behind a script object is
// gone. The mAllSkyBox getter returns a pointer to the member, so an append from a script reaches
// the scene, while the setter replaces the whole content.
void BindSceneConfig(script::Class<SceneConfig>& c) {
    c.Base<engine::Component>()
        .Destroyed([](const SceneConfig& s) { return s.isDestroyed(); })
        .Property("Instance", &sceneConfigInst)
        .Method("SetSkyBoxIndex", &SceneConfig::SetSkyBoxIndex)
        .Method("clear", &SceneConfig::clear)
        // The list itself, so scripts change the scene's own skyboxes.
        .Property("mAllSkyBox", [](SceneConfig& s) { return &s.mAllSkyBox; },
                  [](SceneConfig& s, std::vector<std::shared_ptr<engine::Material>> v) { s.mAllSkyBox = std::move(v); })
        .Method("Awake", &SceneConfig::awake)
        .Method("OnDestroy", &SceneConfig::onDestroy);
}

// mAllSkyBox hands scripts this vector type, so it needs a binding of its own.
void BindMaterialList(script::Class<std::vector<std::shared_ptr<engine::Material>>>& c) { script::BindList(c); }

void BindGameInit(script::Class<GameInit>& c) {
    c.Base<engine::Component>()
        .Destroyed([](const GameInit& g) { return g.isDestroyed(); }).Method("RegisterFont", &GameInit::RegisterFont);
}

}  // namespace

void RegisterBuildinTypes() {
    static std::once_flag once;
    std::call_once(once, [] {
        using script::Entry;
        using script::Kind;
        // The strings are the full names scripts use, and GameInit stands without the Client
        // prefix. AnalysicTool is marked Static because it has only a static method.
        AutoStaticCodeRegister::AddTypes(AutoStaticCodeRegister::Group::Client,
                                         {
                                             Entry<BuildinLoading, &BindBuildinLoading>("Client.BuildinLoading"),
                                             Entry<BuildinMsgbox, &BindBuildinMsgbox>("Client.BuildinMsgbox"),
                                             Entry<AnalysicTool, &BindAnalysicTool>("Client.AnalysicTool", Kind::Static),
                                             Entry<SceneConfig, &BindSceneConfig>("Client.SceneConfig"),
                                             Entry<GameInit, &BindGameInit>("GameInit"),
                                             Entry<std::vector<std::shared_ptr<engine::Material>>, &BindMaterialList>(
                                                 "System.Collections.Generic.List_Material"),
                                         });
    });
}

}  // namespace Client
