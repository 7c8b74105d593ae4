// Script binding of the launcher: its public fields and its script API, and the release
// channel enumeration.
#include <stdexcept>
#include <string>

#include "core/script/Bind.h"
#include "engine/Component.h"
#include "core/script/ScriptAction.h"
#include "core/world/GameInstance.h"
#include "launcher/GameLaunch.h"
#include "launcher/script/JsonValue.h"
#include "launcher/script/LauncherScriptTypes.h"
#include "presentation/camera/CameraController.h"
#include "presentation/unit/LineRendererHelp.h"
#include "presentation/unit/VUnit.h"


namespace Client {

// Scripts see the enumerators under the quoted names. The list is kept by hand, so a channel added
// to GameChannel needs its own entry here before scripts can name it through this class.
void BindGameChannel(script::Class<GameChannel>& c) {
    c.Constant("GC_TEST", GameChannel::GC_TEST)
        .Constant("GC_GOOGLE", GameChannel::GC_GOOGLE)
        .Constant("GC_IOS", GameChannel::GC_IOS)
        .Constant("GC_WALLET", GameChannel::GC_WALLET);
}

// Ties script-visible names to launcher members. The quoted names are the contract: a C++ member
// may be renamed as long as its text here stays, whereas changing the text breaks the scripts that
// use it. Field entries name a member directly, while the Property entries with two lambdas
// convert on the way: ServerConfig and RawServerConfig are wrapped in a JsonValue when read and
// moved out of one when assigned. Inst is given a getter alone. The Destroyed test lets the
// binding ask isDestroyed() about a launcher that a script still refers to.
void BindGameLaunch(script::Class<GameLaunch>& c) {
    c.Base<engine::Component>()
        .Destroyed([](const GameLaunch& g) { return g.isDestroyed(); })
        .Property("Inst", []() { return GameLaunch::Inst; })
        // Fields.
        .Field("UsingAAB", &GameLaunch::UsingAAB)
        .Field("NoUpdate", &GameLaunch::NoUpdate)
        .Field("ChannelId", &GameLaunch::ChannelId)
        .Field("CodeVersion", &GameLaunch::CodeVersion)
        .Field("USING_BUNDLE", &GameLaunch::USING_BUNDLE)
        .Field("Inited", &GameLaunch::Inited)
        .Field("AutoRetryInit", &GameLaunch::AutoRetryInit)
        .Field("GI", &GameLaunch::GI)
        .Field("sceneLock", &GameLaunch::sceneLock)
        .Field("HttpReplyDelegate", &GameLaunch::HttpReplyDelegate)
        .Property(
            "ServerConfig", [](GameLaunch& g) { return JsonValue{g.ServerConfig}; },
            [](GameLaunch& g, JsonValue v) { g.ServerConfig = std::move(v.value); })
        .Property(
            "RawServerConfig", [](GameLaunch& g) { return JsonValue{g.RawServerConfig}; },
            [](GameLaunch& g, JsonValue v) { g.RawServerConfig = std::move(v.value); })
        .Property(
            "ConnHost", [](GameLaunch& g) { return g.ConnHost ? script::Object(*g.ConnHost) : script::Object(); },
            [](GameLaunch& g, script::Object v) {
                // Null and empty text stay distinct: null clears the optional, so the next read
                // gives null again, while "" is stored and reads back as "". A value of another
                // kind throws before ConnHost is touched, so the old host remains.
                if (v.IsNull())
                    g.ConnHost.reset();
                else if (v.Is<std::string>())
                    g.ConnHost = v.As<std::string>();
                else
                    throw std::invalid_argument("ConnHost must be a text or null");
            })
        .Field("ALLOW_BACKGROUND", &GameLaunch::ALLOW_BACKGROUND)
        .Field("debugPhyDepth", &GameLaunch::debugPhyDepth)
        .Method("PlayInEditor", &GameLaunch::PlayInEditor)
        // Script API.
        .Method("CopyText", &GameLaunch::CopyText)
        .Method("GetCurrentResolution", &GameLaunch::GetCurrentResolution)
        .Method("SetScreenResolution", &GameLaunch::SetScreenResolution)
        .Method("SetScreenFull", &GameLaunch::SetScreenFull)
        .Property("ScreenWidth", &GameLaunch::ScreenWidth)
        .Property("ScreenHeight", &GameLaunch::ScreenHeight)
        .Method("SetUILanguage", &GameLaunch::SetUILanguage)
        .Method("SetCamSize", &GameLaunch::SetCamSize)
        .Method("SetCamSizeRange", &GameLaunch::SetCamSizeRange)
        .Method("GetMainCameraActor", &GameLaunch::GetMainCameraActor)
        .Method("SetAudioVolumeIsBan", &GameLaunch::SetAudioVolumeIsBan)
        .Method("SetAudioVolume", &GameLaunch::SetAudioVolume)
        .Method("SetBgVolume", &GameLaunch::SetBgVolume)
        .Method("SetBgVolumeIsBan", &GameLaunch::SetBgVolumeIsBan)
        .Method("CreateUnit", &GameLaunch::CreateUnit)
        .Method("CreateLine", &GameLaunch::CreateLine)
        .Method("CreateUnitAsync", &GameLaunch::CreateUnitAsync)
        .Method("ChangeLevel", &GameLaunch::ChangeLevel, script::Defaults(false))
        .Method("SceneIsLoaded", &GameLaunch::SceneIsLoaded)
        .Self("UnLoadScene",
              [](GameLaunch& g, std::string name, script::ScriptAction callback) {
                  // This overload takes the callback as a ScriptAction and passes on what action()
                  // returns, the form the launcher's own method accepts. The overload below has
                  // the same name and a looser second parameter, and exists only to throw; a
                  // change to the parameters here has to keep the two distinguishable.
                  g.UnLoadScene(name, callback.action());
              })
        // Anything else in the callback's place: say what is wrong rather than "invalid arguments".
        .Self("UnLoadScene", [](GameLaunch&, std::string, script::Object) {
            throw std::invalid_argument("UnLoadScene: the callback must be a function");
        });
}

}  // namespace Client
