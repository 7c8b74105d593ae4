/*
 * Runs a fetch as a loop of attempts in a coroutine, with the public object as a thin handle on
 * it. Both hold the same State through a shared pointer: the loop writes the current request, the
 * error and the done flag there, and the accessors read them back. The destructor raises a flag
 * and aborts an unfinished request; the loop sees the flag after its frame wait and ends.
 */
#include "launcher/delivery/SafeWWW.h"

#include <stdexcept>

#include "engine/Component.h"
#include "engine/Engine.h"
#include "launcher/GameLaunch.h"

namespace Client {

struct SafeWWW::State {
    std::string url;
    float mTimeout = kTimeout;
    int mMaxTry = kMaxTry;
    std::shared_ptr<engine::WebRequest> www;
    bool isDone = false;
    std::optional<std::string> mError;
    int attempts = 0;
    bool orphaned = false;  // the SafeWWW object is gone
};

SafeWWW::SafeWWW(const std::string& url, float timeout, int maxtry, engine::Component* host)
    : mState(std::make_shared<State>()) {
    if (!host) host = GameLaunch::Inst;
    if (!host) throw std::logic_error("SafeWWW needs a live launcher to run on");
    mState->url = url;
    mState->mTimeout = timeout;
    mState->mMaxTry = maxtry;
    // The routine gets its own shared pointer, so State stays alive when this object is destroyed
    // while the loop waits for a frame.
    host->startRoutine(attemptLoop(mState));
}

SafeWWW::~SafeWWW() {
    mState->orphaned = true;
    if (!mState->isDone && mState->www) mState->www->abort();
}

std::shared_ptr<engine::WebRequest> SafeWWW::www() const { return mState->www; }
void SafeWWW::setWww(std::shared_ptr<engine::WebRequest> request) { mState->www = std::move(request); }
bool SafeWWW::isDone() const { return mState->isDone; }
void SafeWWW::setIsDone(bool done) { mState->isDone = done; }
std::optional<std::string> SafeWWW::Error() const { return mState->mError; }
bool SafeWWW::succeeded() const { return mState->isDone && (!mState->mError || mState->mError->empty()); }
int SafeWWW::attempts() const { return mState->attempts; }

engine::Routine SafeWWW::attemptLoop(std::shared_ptr<State> s) {
    int count = 0;
    for (;;) {
        if (s->orphaned) co_return;
        // A failed attempt leaves www set and a non-empty error, which keeps the loop going. With
        // mMaxTry 5, the fifth failure leaves count at 5 and the next pass through here ends the
        // fetch with that last error kept.
        if (count >= s->mMaxTry || (s->www && (!s->mError || s->mError->empty()))) {
            s->isDone = true;
            co_return;
        }
        // One attempt.
        auto request = engine::WebRequest::get(s->url);
        s->www = request;
        s->attempts = ++count;
        // Empty rather than absent while the attempt runs. After the wait loop, text in here means
        // the stall limit was hit, and the request's result is then not looked at.
        s->mError = std::string();
        request->send();
        double stall = 0;
        std::uint64_t last = 0;
        while (!request->isDone() && stall < s->mTimeout) {
            // Bytes received, not the progress fraction: that stays 0 while the size is unknown.
            std::uint64_t now = request->downloadedBytes();
            if (now != last) {
                last = now;
                stall = 0;
            }
            // With a limit of 3 s and frames of 0.5 s, the sixth frame in a row without new bytes
            // brings this to 3.0 and aborts the attempt.
            stall += engine::Engine::current().deltaTime();
            if (stall >= s->mTimeout) {
                s->mError = "Request Time Out!";
                request->abort();
                break;
            }
            co_await engine::NextFrame{};
            if (s->orphaned) {
                request->abort();
                co_return;
            }
        }
        if (s->mError->empty()) {
            if (request->result() == engine::WebResult::Success) s->mError.reset();
            else s->mError = request->error().empty() ? std::string("request failed") : request->error();
        }
    }
}

}  // namespace Client

