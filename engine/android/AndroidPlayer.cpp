/*
 * Holds one process-wide activity and one clipboard, each in a function-local static. The getters
 * create a headless one when the slot is empty and keep it there, so later calls reach the same
 * instance. sendToGame goes the other way, from a name to an object of the current engine's scene.
 * The headless activity records a call before deciding its answer, so calls that throw are
 * recorded too.
 */
#include "engine/android/AndroidPlayer.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Log.h"

namespace engine::android {

namespace {

std::shared_ptr<Activity>& installedActivity() {
    static std::shared_ptr<Activity> activity;
    return activity;
}

std::shared_ptr<Clipboard>& installedClipboard() {
    static std::shared_ptr<Clipboard> clipboard;
    return clipboard;
}

// A missing or null member gives nullopt, while any other non-text, such as 5, throws.
std::optional<std::string> textMember(const nlohmann::json& j, const char* name) {
    auto it = j.find(name);
    if (it == j.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw std::runtime_error(std::string("init: \"") + name + "\" must be a text");
    return it->get<std::string>();
}

}  // namespace

std::shared_ptr<Activity> AndroidPlayer::currentActivity() {
    auto& a = installedActivity();
    if (!a) a = std::make_shared<HeadlessActivity>();
    return a;
}

void AndroidPlayer::setCurrentActivity(std::shared_ptr<Activity> activity) { installedActivity() = std::move(activity); }

std::shared_ptr<Clipboard> AndroidPlayer::clipboard() {
    auto& c = installedClipboard();
    if (!c) c = std::make_shared<HeadlessClipboard>();
    return c;
}

void AndroidPlayer::setClipboard(std::shared_ptr<Clipboard> clipboard) { installedClipboard() = std::move(clipboard); }

int AndroidPlayer::sendToGame(const std::string& objectName, const std::string& method, const std::string& text) {
    GameObject* target = Engine::current().find(objectName);
    if (!target) {
        Log::error("android: no object " + objectName + " receives " + method);
        return 0;
    }
    return target->sendMessage(method, MessageArg(text));
}

void HeadlessActivity::call(const std::string& method, const std::string& arg) {
    mCalls.push_back({method, arg});
    if (method != "init") return;
    // With exceptions off, malformed text comes back discarded and fails with the same error as
    // valid JSON of another kind, such as [1].
    const nlohmann::json j = nlohmann::json::parse(arg, nullptr, false);
    if (j.is_discarded() || !j.is_object()) throw std::runtime_error("init: the argument is not a JSON object");
    // Both members are read before any field changes, so a throw leaves the state of an earlier
    // init intact.
    auto channel = textMember(j, "channel_id");
    auto update = textMember(j, "check_update");
    mChannelId = std::move(channel);
    mCheckUpdate = std::move(update);
    mInited = true;
}

std::string HeadlessActivity::callString(const std::string& method) {
    mCalls.push_back({method, std::nullopt});
    if (method == "getNation") return mNation;
    throw std::runtime_error("the activity has no text method " + method);
}

bool HeadlessActivity::callBool(const std::string& method) {
    mCalls.push_back({method, std::nullopt});
    if (method == "isLowMemory") return mLowMemory;
    throw std::runtime_error("the activity has no bool method " + method);
}

}  // namespace engine::android
