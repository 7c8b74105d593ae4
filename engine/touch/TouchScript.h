// Timed touches replayed into the engine's input, the headless stand-in for a finger on the
// screen.
//
// A touch script is text, one event a line: "TIME FINGER X Y PHASE", TIME in seconds from the
// moment the replay starts, FINGER a whole number, X and Y screen pixels from the bottom-left,
// PHASE one of began, moved, stationary, ended, canceled. Blank lines and lines starting with
// "#" are skipped. Events must come in time order. parse throws std::runtime_error naming the
// line of the first fault.
//
// TouchReplay::start installs itself as the input's feed: at the start of every frame it
// queues each event whose time has come (frame time since the start, so a fixed-dt run
// replays the same events in the same frames), and drives the pointer from the first finger
// (the one that went down while no other was touching): the pointer follows its point, and
// the primary button goes down with it and up when it lifts. The replay ends after its last
// event; stop() ends it early. One replay per input; main thread only.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/Input.h"

namespace engine {

struct TimedTouch {
    double time = 0;
    Touch touch;
};

class TouchScript {
public:
    static TouchScript parse(const std::string& text);
    // Throws std::runtime_error when the file cannot be read or does not parse.
    static TouchScript load(const std::string& path);

    std::vector<TimedTouch> events;
};

class TouchReplay {
public:
    explicit TouchReplay(TouchScript script) : mScript(std::move(script)) {}
    ~TouchReplay();
    TouchReplay(const TouchReplay&) = delete;
    TouchReplay& operator=(const TouchReplay&) = delete;

    // Starts replaying into `input` from frame time `startTime` (usually Engine::time()).
    void start(Input& input, double startTime);
    void stop();
    bool running() const { return mInput != nullptr; }
    bool finished() const { return mNext >= mScript.events.size(); }
    std::size_t played() const { return mNext; }

private:
    void feed();
    TouchScript mScript;
    Input* mInput = nullptr;
    double mStart = 0;
    std::size_t mNext = 0;
    std::optional<int> mPointerFinger;
    std::vector<int> mDown;
};

}  // namespace engine
