// Registers the script-bound types of the launcher (Client.GameChannel, Client.GameLaunch,
// Client.JSBehaviour) with the bound-type registry, in its namespace Client group. Call once at
// start-up, before the first script environment is made (repeated calls do nothing). It also
// registers the JSBehaviour component type for templates.
//
// Scripts see GameLaunch's public fields and its script API under their own names; the server
// configuration fields (ServerConfig, RawServerConfig) cross as plain script objects, copied
// from the JSON at each read and written back whole by assignment; ConnHost is a text or null.
#pragma once

#include "launcher/delivery/GameChannel.h"

namespace script {
template <class T>
class Class;
}

namespace Client {

class GameLaunch;

void RegisterLauncherScriptTypes();

void BindGameLaunch(script::Class<GameLaunch>& c);
void BindGameChannel(script::Class<GameChannel>& c);

}  // namespace Client
