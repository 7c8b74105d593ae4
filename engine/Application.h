// The running application as components see it: its platform, storage paths, frame-rate
// target and quit request. The headless host stands in for the Android build of the game
// (its content folders are the Android ones), so the platform is Android and the host is a
// mobile platform. Paths come from the current engine's settings; without an engine they
// are empty and quit does nothing. Main thread only.
#pragma once

#include <string>

#include "engine/Settings.h"

namespace engine {

enum class RuntimePlatform : int { Android, LinuxPlayer };

class Application {
public:
    static RuntimePlatform platform() { return RuntimePlatform::Android; }
    static bool isMobilePlatform() { return true; }
    // Writable storage of the app (Settings::persistentRoot).
    static std::string persistentDataPath();
    // Read-only package storage (Settings::packageRoot).
    static std::string streamingAssetsPath();
    // The app's identifier and version (the Android side's package name and version code).
    static std::string identifier();
    static std::string version();
    static NetworkReachability internetReachability();
    static int targetFrameRate();
    static void setTargetFrameRate(int fps);
    static bool runInBackground();
    static void setRunInBackground(bool on);
    // True while an engine runs and no quit has taken effect.
    static bool isPlaying();
    // Asks the engine to quit at the end of the current frame.
    static void quit();
};

const char* runtimePlatformName(RuntimePlatform p);

}  // namespace engine
