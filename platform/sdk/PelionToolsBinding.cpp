/*
 * Describes PelionTools to the script layer: its base class, its destroyed test, the Instance
 * property, five callbacks and the methods that open SDK pages or return the age tips. Callbacks
 * assigned by a script end up in the std::function fields that the component's event listeners
 * read.
 */
#include "platform/sdk/PelionToolsBinding.h"

#include <string>

#include "core/script/Bind.h"
#include "engine/Component.h"
#include "core/script/ScriptAction.h"
#include "platform/sdk/PelionTools.h"

namespace Client {

namespace {

// The anti-addiction notice and the device check's two flags have no registered callback
// shape, so their fields take any script function directly.
template <class Sig>
std::function<Sig> fromScript(const script::ScriptAction& fn) {
    // An empty script function must become an empty std::function, because the listeners in
    // PelionTools test the field before calling. A wrapper around nothing would count as set.
    if (fn.empty()) return {};
    return script::ScriptFunction<Sig>{fn.fn};
}

}  // namespace

void BindPelionTools(script::Class<PelionTools>& c) {
    c.Base<engine::Component>()
        .Destroyed([](const PelionTools& p) { return p.isDestroyed(); })
        .Property("Instance", &PelionTools::Instance)
        .Property(
            "onAntiAddictionCallback", [](PelionTools& p) { return p.onAntiAddictionCallback; },
            [](PelionTools& p, script::ScriptAction fn) { p.onAntiAddictionCallback = fromScript<void()>(fn); })
        .Field("onRealNameSuccess", &PelionTools::onRealNameSuccess)
        .Field("onRealNameFail", &PelionTools::onRealNameFail)
        .Property(
            "onCheckDeviceRealNameSuccess", [](PelionTools& p) { return p.onCheckDeviceRealNameSuccess; },
            [](PelionTools& p, script::ScriptAction fn) {
                // The signature is written out because it cannot be deduced from a ScriptAction;
                // it has to match the type of the field.
                p.onCheckDeviceRealNameSuccess = fromScript<void(bool, bool)>(fn);
            })
        .Field("onCheckDeviceRealNameFail", &PelionTools::onCheckDeviceRealNameFail)
        .Method("OpenUserProtocol", &PelionTools::OpenUserProtocol)
        .Method("OpenPrivacyProtocol", &PelionTools::OpenPrivacyProtocol)
        .Method("OpenIdentifyProtocol", &PelionTools::OpenIdentifyProtocol)
        .Method("OpenPersonalPrivacySettingsWindow", &PelionTools::OpenPersonalPrivacySettingsWindow)
        .Method("GetAgeLimitTips", &PelionTools::GetAgeLimitTips);
}

}  // namespace Client
