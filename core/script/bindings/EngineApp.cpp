// The engine's static services as scripts see them: debug output, frame time, the
// application and quality settings.
#include "core/script/bindings/EngineTypes.h"

#include "core/script/Bind.h"
#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/QualitySettings.h"
#include "engine/Time.h"

namespace script {
namespace {

// A script's message as text: null and undefined print as "Null".
std::string MessageText(const Object& message) { return message.IsNull() ? std::string("Null") : message.ToString(); }

} // namespace

void BindDebug(Class<engine::Debug>& c) {
    using engine::Debug;
    // The three log methods take an Object rather than a string, so the conversion to text, with
    // its null case, happens in MessageText before the engine is called. A call to drawLine may
    // omit its last two arguments, which then become white and 0.0.
    c.Method("log", [](Object message) { Debug::log(MessageText(message)); })
        .Method("logWarning", [](Object message) { Debug::logWarning(MessageText(message)); })
        .Method("logError", [](Object message) { Debug::logError(MessageText(message)); })
        .Method("drawLine", &Debug::drawLine, Defaults(engine::Color::white(), 0.0));
}

void BindTime(Class<engine::Time>& c) {
    using engine::Time;
    // The getters take no object, which makes them static properties, and each read asks the
    // engine again, so no value is cached here. No setters are given, so scripts can only read the
    // clock.
    c.Property("deltaTime", [] { return Time::deltaTime(); })
        .Property("time", [] { return Time::time(); })
        .Property("frameCount", [] { return Time::frameCount(); })
        .Property("realtimeSinceStartup", [] { return Time::realtimeSinceStartup(); });
}

void BindApplication(Class<engine::Application>& c) {
    using engine::Application;
    // Only targetFrameRate and runInBackground get a setter; the other properties are read-only to
    // scripts. The frame rate is an int32_t in both directions.
    c.Property("platform", [] { return Application::platform(); })
        .Property("isMobilePlatform", [] { return Application::isMobilePlatform(); })
        .Property("persistentDataPath", [] { return Application::persistentDataPath(); })
        .Property("streamingAssetsPath", [] { return Application::streamingAssetsPath(); })
        .Property("identifier", [] { return Application::identifier(); })
        .Property("version", [] { return Application::version(); })
        .Property("internetReachability", [] { return Application::internetReachability(); })
        .Property("targetFrameRate", [] { return int32_t(Application::targetFrameRate()); },
                  [](int32_t fps) { Application::setTargetFrameRate(fps); })
        .Property("runInBackground", [] { return Application::runInBackground(); },
                  [](bool on) { Application::setRunInBackground(on); })
        .Property("isPlaying", [] { return Application::isPlaying(); })
        .Method("quit", [] { Application::quit(); });
}

void BindQualitySettings(Class<engine::QualitySettings>& c) {
    using engine::QualitySettings;
    // The level can be set in two ways: assigning the property makes a one-argument engine call,
    // while the method also passes apply, which is true when the script omits it. Level 2 through
    // the method thus calls setQualityLevel(2, true).
    c.Property("names", [] { return QualitySettings::names(); })
        .Property("qualityLevel", [] { return int32_t(QualitySettings::qualityLevel()); },
                  [](int32_t level) { QualitySettings::setQualityLevel(level); })
        .Method("setQualityLevel", [](int32_t level, bool apply) { QualitySettings::setQualityLevel(level, apply); }, Defaults(true));
}

void BindRuntimePlatform(Class<engine::RuntimePlatform>& c) {
    // Scripts can name only these two platforms through this class; another enumerator needs its
    // own Constant call.
    c.Constant("Android", engine::RuntimePlatform::Android).Constant("LinuxPlayer", engine::RuntimePlatform::LinuxPlayer);
}

void BindNetworkReachability(Class<engine::NetworkReachability>& c) {
    using R = engine::NetworkReachability;
    // Each constant takes its value from the engine's enumerator, so no number is repeated here
    // that could drift from the engine's.
    c.Constant("NotReachable", R::NotReachable)
        .Constant("ViaCarrier", R::ViaCarrier)
        .Constant("ViaLocalArea", R::ViaLocalArea);
}

void BindDelegateBase(Class<DelegateBase>&) {
    // No members of its own: scripts pass functions where delegates are taken.
}

} // namespace script
