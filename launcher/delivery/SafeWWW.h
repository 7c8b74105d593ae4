#pragma once
// SafeWWW: fetches one resource into memory with the engine's web request, retrying an
// attempt that fails or stalls. The attempt loop is a frame-stepped routine on the launcher
// (GameLaunch::Inst, or the host component given), started by the constructor.
//
// An attempt stalls when its count of received bytes has not changed for `timeout` seconds
// of frame time (a steadily progressing transfer never stalls, however slow); a stalled
// attempt is aborted before the next one starts, so no abandoned transfer keeps running, and
// its error reads "Request Time Out!". An HTTP error status fails the attempt like any other
// error. The fetch ends (isDone) after the first success or after `maxtry` attempts.
// Error(): absent until the first attempt starts, empty while one runs, then the last
// attempt's error text, or absent/empty on success. Callers poll isDone() once per frame, then
// test Error(), then read the response from www(). Every host caller uses 3 s and 5 attempts.
// The object may be destroyed before the fetch ends: the routine then stops at its next step
// and aborts its request. Main thread only. Throws std::logic_error when no host is given and
// no launcher lives.

#include <memory>
#include <optional>
#include <string>

#include "engine/Routine.h"
#include "engine/WebRequest.h"

namespace engine {
class Component;
}

namespace Client {

class SafeWWW {
public:
    static constexpr float kTimeout = 3.f;
    static constexpr int kMaxTry = 5;

    SafeWWW(const std::string& url, float timeout = kTimeout, int maxtry = kMaxTry, engine::Component* host = nullptr);
    ~SafeWWW();
    SafeWWW(const SafeWWW&) = delete;
    SafeWWW& operator=(const SafeWWW&) = delete;

    // The request of the current or last attempt (null before the first one).
    std::shared_ptr<engine::WebRequest> www() const;
    void setWww(std::shared_ptr<engine::WebRequest> request);
    bool isDone() const;
    void setIsDone(bool done);
    std::optional<std::string> Error() const;
    // True once done with an absent or empty error.
    bool succeeded() const;
    int attempts() const;

    struct State;

private:
    static engine::Routine attemptLoop(std::shared_ptr<State> state);
    std::shared_ptr<State> mState;
};

}  // namespace Client
