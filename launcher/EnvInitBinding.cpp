// Script binding of EnvInit and the deployment enumeration. The constants are read-only
// statics; RawServConfig is a slot for scripts that the host never reads.
#include <mutex>

#include "core/script/AutoStaticCodeRegister.h"
#include "core/script/Bind.h"
#include "engine/Component.h"
#include "launcher/EnvInit.h"
#include "launcher/script/JsonValue.h"
#include "engine/Texture.h"

namespace Client {

// Scripts see exactly the names listed here, so a member added to ServerGroup stays unknown to
// them until it gets its own line.
void BindServerGroup(script::Class<ServerGroup>& c) {
    c.Constant("local", ServerGroup::local)
        .Constant("dev", ServerGroup::dev)
        .Constant("dev2", ServerGroup::dev2)
        .Constant("aliyun", ServerGroup::aliyun)
        .Constant("amazonrelease", ServerGroup::amazonrelease)
        .Constant("amazonvt1", ServerGroup::amazonvt1);
}

// The properties given only a getter cannot be assigned by scripts. Their getters run on each
// read, so Inst and the key and digest texts follow the current component and settings, while
// cDelta is fixed at compile time and is bound as a constant. RawServConfig passes through
// JsonValue in both directions, and its setter replaces the whole stored value.
void BindEnvInit(script::Class<EnvInit>& c) {
    c.Base<engine::Component>()
        .Destroyed([](const EnvInit& e) { return e.isDestroyed(); })
        .Property("Inst", +[]() { return EnvInit::Inst; })
        .Property("cReEncrypt", +[]() { return EnvInit::cReEncrypt(); })
        .Property("cSps1", +[]() { return EnvInit::cSps1(); })
        .Property("cSps2", +[]() { return EnvInit::cSps2(); })
        .Property("cSps3", +[]() { return EnvInit::cSps3(); })
        .Constant("cDelta", EnvInit::cDelta)
        .Field("Symbols", &EnvInit::Symbols)
        .Field("server", &EnvInit::server)
        .Property(
            "RawServConfig", [](EnvInit& e) { return JsonValue{e.RawServConfig}; },
            [](EnvInit& e, JsonValue v) { e.RawServConfig = std::move(v.value); })
        .Field("CursorPress", &EnvInit::CursorPress)
        .Field("CursorNormal", &EnvInit::CursorNormal)
        .Method("Update", &EnvInit::Update);
}

// EnvInit::awake calls this for each component that wakes, and call_once lets only the first
// successful call register. If the registration throws, the flag stays unset and the next call
// tries again.
void RegisterEnvInitTypes() {
    static std::once_flag once;
    std::call_once(once, [] {
        using script::Entry;
        // ServerGroup is registered along with EnvInit because the bound field `server` has that
        // type.
        AutoStaticCodeRegister::AddTypes(AutoStaticCodeRegister::Group::Client,
                                         {
                                             Entry<ServerGroup, &BindServerGroup>("Client.ServerGroup", script::Kind::Enum),
                                             Entry<EnvInit, &BindEnvInit>("Client.EnvInit"),
                                         });
    });
}

}  // namespace Client
