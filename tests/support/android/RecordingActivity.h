// A recording double of the Android activity: keeps every call in order, answers text and
// bool methods from tables set by the test, and can be told to refuse a method (it then
// throws std::runtime_error, as a failed Android call does). Install it with
// engine::android::AndroidPlayer::setCurrentActivity; the guard below puts the headless
// activity back when the test ends.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/android/AndroidPlayer.h"

namespace testsupport {

class RecordingActivity final : public engine::android::Activity {
public:
    struct Call {
        std::string method;
        std::optional<std::string> arg;
    };

    void call(const std::string& method, const std::string& arg) override {
        calls.push_back({method, arg});
        refuse(method);
    }
    std::string callString(const std::string& method) override {
        calls.push_back({method, std::nullopt});
        refuse(method);
        auto it = texts.find(method);
        if (it == texts.end()) throw std::runtime_error("no text answer for " + method);
        return it->second;
    }
    bool callBool(const std::string& method) override {
        calls.push_back({method, std::nullopt});
        refuse(method);
        auto it = bools.find(method);
        if (it == bools.end()) throw std::runtime_error("no bool answer for " + method);
        return it->second;
    }

    std::vector<Call> calls;
    std::map<std::string, std::string> texts;
    std::map<std::string, bool> bools;
    std::set<std::string> refused;

private:
    void refuse(const std::string& method) const {
        if (refused.count(method)) throw std::runtime_error("the activity refused " + method);
    }
};

// Installs a RecordingActivity for the guard's life.
class ActivityGuard {
public:
    ActivityGuard() : activity(std::make_shared<RecordingActivity>()) {
        engine::android::AndroidPlayer::setCurrentActivity(activity);
    }
    ~ActivityGuard() { engine::android::AndroidPlayer::setCurrentActivity(nullptr); }
    ActivityGuard(const ActivityGuard&) = delete;
    ActivityGuard& operator=(const ActivityGuard&) = delete;
    std::shared_ptr<RecordingActivity> activity;
};

}  // namespace testsupport
