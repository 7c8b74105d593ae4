// The Android side of the app as the engine lets the host reach it: the player activity,
// whose methods are called by name with one text argument (a JSON text) or none, and the
// clipboard plug-in with its one static set-text call.
//
// AndroidPlayer::currentActivity() hands out the app's current activity; callers hold the
// handle only for the length of one call. A host process has no Android side, so the
// current activity is a HeadlessActivity of our own unless another one (a test's recording
// double) is installed with setCurrentActivity. The same goes for the clipboard. An Android
// call that fails throws std::runtime_error naming the method. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace engine::android {

class Activity {
public:
    virtual ~Activity() = default;
    // The activity method `method` with the one text argument `arg`.
    virtual void call(const std::string& method, const std::string& arg) = 0;
    // The activity method `method` without arguments, answering a text or a bool.
    virtual std::string callString(const std::string& method) = 0;
    virtual bool callBool(const std::string& method) = 0;
};

class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void setText(const std::string& text) = 0;
    virtual std::string text() const = 0;
};

class AndroidPlayer {
public:
    static std::shared_ptr<Activity> currentActivity();
    // null puts the headless activity back.
    static void setCurrentActivity(std::shared_ptr<Activity> activity);
    static std::shared_ptr<Clipboard> clipboard();
    // null puts the headless clipboard back.
    static void setClipboard(std::shared_ptr<Clipboard> clipboard);

    // How the Android side talks back: the message `method` with the one text `text` to the
    // active scene object named `objectName` (GameObject::sendMessage). Returns the number of
    // components that handled it; no such object is logged as an error and gives 0.
    static int sendToGame(const std::string& objectName, const std::string& method, const std::string& text);
};

// The activity of a host without an Android side. It keeps what the game told it:
//  - every call in order (method and argument);
//  - "init" with a JSON object: its "channel_id" and "check_update" texts (a missing member
//    reads as none); an argument that is not a JSON object fails like a refused call;
// and answers "getNation" with its nation text and "isLowMemory" with its low-memory flag.
// Any other method name is kept and otherwise ignored, as an activity without that feature
// would; a method answered with a text or a bool that it does not know fails.
class HeadlessActivity final : public Activity {
public:
    struct Call {
        std::string method;
        std::optional<std::string> arg;
    };

    explicit HeadlessActivity(std::string nation = "US") : mNation(std::move(nation)) {}

    void call(const std::string& method, const std::string& arg) override;
    std::string callString(const std::string& method) override;
    bool callBool(const std::string& method) override;

    const std::vector<Call>& calls() const { return mCalls; }
    bool inited() const { return mInited; }
    const std::optional<std::string>& channelId() const { return mChannelId; }
    const std::optional<std::string>& checkUpdate() const { return mCheckUpdate; }
    void setNation(std::string nation) { mNation = std::move(nation); }
    void setLowMemory(bool low) { mLowMemory = low; }

private:
    std::vector<Call> mCalls;
    bool mInited = false;
    std::optional<std::string> mChannelId;
    std::optional<std::string> mCheckUpdate;
    std::string mNation;
    bool mLowMemory = false;
};

class HeadlessClipboard final : public Clipboard {
public:
    void setText(const std::string& text) override { mText = text; }
    std::string text() const override { return mText; }

private:
    std::string mText;
};

}  // namespace engine::android
