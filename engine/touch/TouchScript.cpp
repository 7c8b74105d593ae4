/*
 * Reads a text script of timed touches and replays it into an Input. parse() turns lines into
 * events in time order, and start() installs feed() as the input's feed. Each call of feed() then
 * queues the events that have come due and mirrors one finger as the mouse. The feed captures the
 * replay and the replay keeps a plain pointer to the Input, so both must stay in place until
 * stop().
 */
#include "engine/touch/TouchScript.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "engine/Engine.h"

namespace engine {

namespace {

TouchPhase phaseNamed(const std::string& n, int line) {
    if (n == "began") return TouchPhase::Began;
    if (n == "moved") return TouchPhase::Moved;
    if (n == "stationary") return TouchPhase::Stationary;
    if (n == "ended") return TouchPhase::Ended;
    if (n == "canceled") return TouchPhase::Canceled;
    throw std::runtime_error("touch script line " + std::to_string(line) + ": unknown phase \"" + n + "\"");
}

}  // namespace

TouchScript TouchScript::parse(const std::string& text) {
    TouchScript s;
    std::istringstream in(text);
    std::string raw;
    int line = 0;
    double last = 0;
    while (std::getline(in, raw)) {
        ++line;
        // The carriage return is listed because load() opens the file in binary mode, where
        // Windows line ends keep it.
        auto first = raw.find_first_not_of(" \t\r");
        if (first == std::string::npos || raw[first] == '#') continue;
        std::istringstream ls(raw);
        TimedTouch t;
        std::string phase, extra;
        // Reading a further word must fail; if it succeeds, the line has too many fields. A valid
        // line is "0.5 1 100 200 began".
        if (!(ls >> t.time >> t.touch.fingerId >> t.touch.position.x >> t.touch.position.y >> phase) || (ls >> extra))
            throw std::runtime_error("touch script line " + std::to_string(line) +
                                     ": expected \"TIME FINGER X Y PHASE\"");
        if (!std::isfinite(t.time) || t.time < 0 || !std::isfinite(t.touch.position.x) ||
            !std::isfinite(t.touch.position.y))
            throw std::runtime_error("touch script line " + std::to_string(line) + ": bad number");
        // Equal times are allowed, so several fingers can act at once. feed() relies on this
        // order, as it stops at the first event not yet due.
        if (t.time < last)
            throw std::runtime_error("touch script line " + std::to_string(line) + ": events out of time order");
        last = t.time;
        t.touch.phase = phaseNamed(phase, line);
        s.events.push_back(t);
    }
    return s;
}

TouchScript TouchScript::load(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read the touch script " + path);
    std::stringstream ss;
    ss << f.rdbuf();
    return parse(ss.str());
}

TouchReplay::~TouchReplay() { stop(); }

void TouchReplay::start(Input& input, double startTime) {
    // Detaches from any earlier input first, so that one is not left calling this replay.
    stop();
    mInput = &input;
    mStart = startTime;
    mNext = 0;
    mPointerFinger.reset();
    mDown.clear();
    input.setFeed([this] { feed(); });
}

void TouchReplay::stop() {
    if (!mInput) return;
    mInput->setFeed({});
    mInput = nullptr;
}

void TouchReplay::feed() {
    Engine* e = Engine::tryCurrent();
    if (!mInput || !e) return;
    const double now = e->time() - mStart;
    // The small tolerance absorbs rounding: started at 0.1, an engine time of 0.3 gives slightly
    // less than 0.2, yet an event at 0.2 must play in that frame.
    while (mNext < mScript.events.size() && mScript.events[mNext].time <= now + 1e-9) {
        const Touch& t = mScript.events[mNext++].touch;
        mInput->queueTouch(t);
        const bool isDown = std::find(mDown.begin(), mDown.end(), t.fingerId) != mDown.end();
        const bool lifts = t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled;
        if (!isDown && t.phase == TouchPhase::Began) {
            mDown.push_back(t.fingerId);
            // Only a finger landing while no other is down becomes the pointer. If fingers 1 and 2
            // are down and 1 lifts, the button is released and 2 does not take over.
            if (!mPointerFinger && mDown.size() == 1) {
                mPointerFinger = t.fingerId;
                mInput->setMousePosition(t.position);
                mInput->pressMouseButton(0);
            }
        } else if (isDown) {
            if (mPointerFinger == t.fingerId) mInput->setMousePosition(t.position);
            if (lifts) {
                std::erase(mDown, t.fingerId);
                if (mPointerFinger == t.fingerId) {
                    mPointerFinger.reset();
                    mInput->releaseMouseButton(0);
                }
            }
        }
    }
    // A script that leaves a finger down keeps the feed installed until stop() is called.
    if (finished() && mDown.empty()) stop();
}

}  // namespace engine
