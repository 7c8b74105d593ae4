// Registers the script-bound types of the built-in screens and pieces with the bound-type
// registry (group `Client`): Client.BuildinLoading, Client.BuildinMsgbox,
// Client.AnalysicTool, Client.SceneConfig and GameInit. Call once at start-up, before the
// first script environment is made; repeated calls do nothing. Main thread only.
//
// A button action from a script is a plain action without arguments: it needs no registered
// callback shape, and null or undefined means absent.
#pragma once

namespace Client {
void RegisterBuildinTypes();
}
