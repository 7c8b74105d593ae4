// The bound-type registry: the ordered table of every host type scripts reach by name.
//
// `Register(env)` hands each type of the table, in order, to a new script environment (the
// environment calls it once while it is being made); a type's member table is built only
// when a script first reaches the type. By-value types are marked in the table itself.
//
// The table lives in AutoStaticCodeRegister.cpp, in four groups: engine and system library
// types, UI toolkit types, namespace `Client`, namespace `GCore`. Layers above core
// (launcher/, presentation/, platform/) cannot be named by core: they hand their lines to
// `AddTypes` at start-up, before the first environment is made. Main thread only.
#pragma once

#include "core/script/Bind.h"

#include <string>
#include <vector>

namespace script {
class JsEnv;
}

class AutoStaticCodeRegister {
public:
    enum class Group { EngineAndSystem = 1, UiToolkit = 2, Client = 3, GCore = 4 };

    static void Register(script::JsEnv& env);
    // Appends `entries` to the end of `group`, for environments made from now on.
    static void AddTypes(Group group, std::vector<script::TypeEntry> entries);
    // Fills the table's reserved line of `entry.fullName` (a type of an upper layer that has a
    // fixed place in the list, such as GCore.EthereumUtil); an unfilled line is skipped.
    // std::invalid_argument when the table reserves no such line.
    static void FillSlot(script::TypeEntry entry);
    // Full names in registration order.
    static std::vector<std::string> TypeNames();
};
