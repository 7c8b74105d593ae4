// ScriptAction: a script function the host takes as an action without arguments (a button's
// click, the "done" of a scene unload). Plain actions are not among the registered callback
// shapes (those are the parameterised ones), so a binding declares a parameter of this type
// instead of std::function<void()>: any callable matches, and so do null and undefined (no
// action); other values do not match, so an overload set can go on to its next member.
//
// action() gives the host's std::function, empty for no action. It calls the script function
// like any delegate: on the script thread (a call from another thread runs at the next Tick),
// and not at all once the function's environment has ended.
#pragma once

#include <functional>

#include "core/script/Convert.h"

namespace script {

struct ScriptAction {
    ScriptRef fn;
    bool empty() const { return !fn.Alive(); }
    std::function<void()> action() const {
        if (empty()) return {};
        return ScriptFunction<void()>{fn};
    }
};

template <>
struct Convert<ScriptAction> {
    static bool Is(JSContext*, JS::HandleValue v) { return v.isNullOrUndefined() || detail::IsCallable(v); }
    static ScriptAction From(JSContext* cx, JS::HandleValue v) {
        if (v.isNullOrUndefined()) return {};
        // A member with one signature skips Is(); the value is checked here as well.
        if (!detail::IsCallable(v)) throw ArgMismatch{};
        return {Convert<ScriptRef>::From(cx, v)};
    }
};

}  // namespace script
