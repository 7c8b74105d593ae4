/*
 * Carries messages and queries from C++ to the current Android activity, which is looked up afresh
 * for each call. Messages go out as a method name with JSON text, and queries return a value
 * directly.
 */
#include "platform/native/AndroidInterface.h"

#include <exception>

#include "engine/Log.h"
#include "engine/android/AndroidPlayer.h"

void IPlatform::init(const std::string& channel_id, const std::string& updateurl) {
    PlatformParas paras = PlatformParas::object();
    paras["channel_id"] = channel_id;
    paras["check_update"] = updateurl;
    sendMsg(PC_INIT, paras);
}

void AndroidInterface::sendMsg(const std::string& funcName, const PlatformParas& paras) {
    try {
        // The dump stays inside the try because nlohmann's dump throws on text that is not valid
        // UTF-8.
        const std::string text = paras.dump();
        std::shared_ptr<engine::android::Activity> activity = engine::android::AndroidPlayer::currentActivity();
        // Caught just below, so a missing activity ends as a log line.
        if (!activity) throw std::runtime_error("no current activity");
        activity->call(funcName, text);
    } catch (const std::exception& e) {
        engine::Log::error("AndroidInterface " + funcName + ": " + e.what());
    } catch (...) {
        engine::Log::error("AndroidInterface " + funcName + ": unknown failure");
    }
}

std::string AndroidInterface::NationName() const {
    auto activity = engine::android::AndroidPlayer::currentActivity();
    // No catch here, unlike sendMsg: the caller receives the exception.
    if (!activity) throw std::runtime_error("no current activity");
    return activity->callString("getNation");
}

bool AndroidInterface::isLowMemory() {
    auto activity = engine::android::AndroidPlayer::currentActivity();
    if (!activity) throw std::runtime_error("no current activity");
    return activity->callBool("isLowMemory");
}

void AndroidInterface::clipboard(const std::string& text) { engine::android::AndroidPlayer::clipboard()->setText(text); }
