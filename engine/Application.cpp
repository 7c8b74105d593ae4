/*
 * Forwards static calls to whichever engine is current at that moment and keeps no state of its
 * own. Each accessor asks Engine::tryCurrent again and tests the result, so without an engine a
 * getter gives a neutral value and a setter does nothing.
 */
#include "engine/Application.h"

#include "engine/Engine.h"

namespace engine {

std::string Application::persistentDataPath() {
    Engine* e = Engine::tryCurrent();
    return e ? e->persistentPath() : std::string();
}

std::string Application::streamingAssetsPath() {
    Engine* e = Engine::tryCurrent();
    return e ? e->packagePath() : std::string();
}

std::string Application::identifier() {
    Engine* e = Engine::tryCurrent();
    return e ? e->settings().android.packageName : std::string();
}

std::string Application::version() {
    Engine* e = Engine::tryCurrent();
    // The version is the integer version code in decimal, so code 12 gives "12".
    return e ? std::to_string(e->settings().android.versionCode) : std::string();
}

NetworkReachability Application::internetReachability() {
    Engine* e = Engine::tryCurrent();
    return e ? e->reachability() : NetworkReachability::NotReachable;
}

int Application::targetFrameRate() {
    Engine* e = Engine::tryCurrent();
    return e ? e->targetFrameRate() : -1;
}

void Application::setTargetFrameRate(int fps) {
    if (Engine* e = Engine::tryCurrent()) e->setTargetFrameRate(fps);
}

bool Application::runInBackground() {
    Engine* e = Engine::tryCurrent();
    return e && e->runInBackground();
}

void Application::setRunInBackground(bool on) {
    if (Engine* e = Engine::tryCurrent()) e->setRunInBackground(on);
}

bool Application::isPlaying() {
    Engine* e = Engine::tryCurrent();
    // Turns false once the engine reports a quit request, even while that engine still exists.
    return e && !e->quitRequested();
}

void Application::quit() {
    if (Engine* e = Engine::tryCurrent()) e->quit();
}

const char* runtimePlatformName(RuntimePlatform p) {
    switch (p) {
    case RuntimePlatform::Android: return "Android";
    case RuntimePlatform::LinuxPlayer: return "LinuxPlayer";
    }
    // Reached only by a value outside the enumerators, such as one cast from an int.
    return "Unknown";
}

}  // namespace engine
