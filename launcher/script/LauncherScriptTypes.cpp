/*
 * Adds the launcher's script-bound types to the registry's Client group, each paired with the
 * function that binds its members, and registers the JSBehaviour component type.
 */
#include "launcher/script/LauncherScriptTypes.h"

#include <mutex>

#include "core/script/AutoStaticCodeRegister.h"
#include "launcher/GameLaunch.h"
#include "launcher/JSBehaviour.h"
#include "launcher/delivery/GameChannel.h"

namespace Client {

void RegisterLauncherScriptTypes() {
    static std::once_flag once;
    // Keeps a repeated call from adding the same entries again. If AddTypes throws, the flag stays
    // unset and the next call tries again.
    std::call_once(once, [] {
        using script::Entry;
        AutoStaticCodeRegister::AddTypes(AutoStaticCodeRegister::Group::Client,
                                         {
                                             Entry<GameChannel, &BindGameChannel>("Client.GameChannel", script::Kind::Enum),
                                             Entry<GameLaunch, &BindGameLaunch>("Client.GameLaunch"),
                                             Entry<JSBehaviour, &BindJSBehaviour>("Client.JSBehaviour"),
                                             Entry<WrapMap, &BindWrapMap>(
                                                 "System.Collections.Generic.Dictionary_String_ComponentsWrap"),
                                         });
    });
    // Stands outside the call_once, so it runs at every call.
    JSBehaviour::registerComponent();
}

}  // namespace Client
