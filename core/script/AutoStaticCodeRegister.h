// The bound-type registry: the ordered table of every host type scripts reach by name.
//
// `Register(env)` hands each type of the table, in order, to a new script environment (the
// environment calls it once while it is being made); a type's member table is built only
// when a script first reaches the type. By-value types are marked in the table itself.
//
// The table lives in AutoStaticCodeRegister.cpp: four groups of listed types (engine and system
// library, UI toolkit, namespace `Client`, namespace `GCore`), then the types outside the list.
// Layers above core (launcher/, presentation/, platform/) cannot be named by core: the table
// reserves a line for each of their listed types, and they hand their lines to `AddTypes` at
// start-up, before the first environment is made; a reserved line nobody filled is skipped.
// Every other type (messages, enums, helpers, extra containers) is registered after the
// listed ones, the core's own first, then the upper layers' ordered by full name, so the
// order never depends on the order of the start-up calls. Main thread only.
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
    // Hands upper-layer lines to the registry, for environments made from now on: a name with a
    // reserved line fills it (whatever `group` says); with Group::UiToolkit any other name is
    // appended to the toolkit group in the order given; any other name of any other group joins
    // the off-list tail. Giving the same line again changes nothing; another type under a name
    // already taken throws std::invalid_argument.
    static void AddTypes(Group group, std::vector<script::TypeEntry> entries);
    // Fills the reserved line of `entry.fullName` only; std::invalid_argument when the table
    // reserves no such line.
    static void FillSlot(script::TypeEntry entry);
    // Full names in registration order.
    static std::vector<std::string> TypeNames();
};
