/*
 * Sends queued posts from background threads and hands their results back to the thread that
 * ticks. Post fills a ring slot, Loop empties it and starts Request on a pool thread, Request
 * calls Perform for the blocking curl transfer, and the completion it queues on mTCall runs the
 * callback during Tick. All of them work on one State held by shared pointer, whose mLock guards
 * the URL and the handover of slots. The owner has to keep calling Tick, or finished requests stay
 * undelivered.
 */
#include "core/net/HttpSender.h"

#include "foundation/Base64.h"
#include "foundation/CircleList.h"
#include "foundation/Logger.h"

#include "engine/Limits.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace Client {

std::string HttpSender::sCaFile;

struct HttpSender::State {
    ThreadCall mTCall;
    std::mutex mLock;  // the URL, and the ring from taking a slot until it is filled
    std::condition_variable mWake;
    std::string mUrl;
    CircleList<HttpTask> mAllTasks{kSlots, [] { return std::make_unique<HttpTask>(); }, true};
    std::atomic<bool> mActive{true};
    std::atomic<bool> mLooping{false};  // a worker holds the loop
};

namespace {

// Perform holds one of these as a function-local static, so curl's global setup runs once and is
// finished before any request makes a handle, even when the first two start on different threads.
struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

struct Reply {
    std::string text;
    std::uint64_t limit = 0;
    bool tooLong = false;
};

// Called from curl's frames: must not throw.
size_t AppendReply(char* data, size_t size, size_t count, void* user) noexcept {
    try {
        auto* r = static_cast<Reply*>(user);
        // Compares the chunk with the room left. With a limit of 100 and 90 bytes held, 10 more
        // fit and 11 are refused. The inner min keeps the unsigned subtraction from wrapping below
        // zero.
        if (size * count > r->limit - std::min<std::uint64_t>(r->limit, r->text.size())) {
            r->tooLong = true;
            return 0;  // makes curl fail the transfer
        }
        r->text.append(data, size * count);
        return size * count;
    } catch (...) {
        return 0;  // makes curl fail the transfer
    }
}

struct Outcome {
    bool ok = false;
    long status = 0;
    std::string reply;
    std::string error;
};

// Blocks until the transfer ends and reports every curl failure through Outcome. curl does not
// copy the post body, so body must stay alive and unchanged until curl_easy_perform returns.
Outcome Perform(const std::string& url, const std::string& body) {
    static CurlGlobal global;
    Outcome out;
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        out.error = "HTTP request could not be made";
        return out;
    }
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: text/plain");
    headers = curl_slist_append(headers, "Expect:");  // no 100-continue round trip before the body
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> headerGuard(headers, curl_slist_free_all);
    char errorText[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    // Makes curl treat a status of 400 or more as a failed transfer, so such replies take the
    // error path below.
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    // Keeps curl from using signals for timeouts, which is needed because requests run on several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &AppendReply);
    Reply reply;
    reply.limit = engine::limits().httpReplyBytes;
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply);
    if (!HttpSender::sCaFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, HttpSender::sCaFile.c_str());
    const CURLcode rc = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.status);
    if (rc != CURLE_OK) {
        // An overlong reply is tested first, since curl itself sees just a failed write and would
        // give that as the reason.
        out.error = reply.tooLong ? engine::limitError("the reply", "httpReplyBytes", reply.limit)
                                  : errorText[0] ? errorText : curl_easy_strerror(rc);
        return out;
    }
    out.reply = std::move(reply.text);
    out.ok = true;
    return out;
}

// Runs on a pool thread. The callback holder is moved into the completion, so the callback is
// destroyed on the owner thread after it runs.
void Request(std::shared_ptr<HttpSender::State> state, HttpBytes data, std::shared_ptr<HttpSender::Callback> callback) {
    Outcome out;
    if (!data) {
        out.error = "HTTP post has no data";
    } else {
        std::string url;
        {
            // Holds the lock for the copy alone. A later SetUrl does not affect this request, and
            // the transfer does not block Post or the worker.
            std::lock_guard lock(state->mLock);
            url = state->mUrl;
        }
        out = Perform(url, Base64::Encode(*data));
    }
    data.reset();
    if (!out.ok) {
        Logger::Error("http post failed: ", out.error);
        state->mTCall.CallInMainThread([callback = std::move(callback)] {
            if (*callback) (*callback)(-2, script::ArrayBuffer());
        });
        return;
    }
    state->mTCall.CallInMainThread([callback = std::move(callback), status = static_cast<int32_t>(out.status),
                                    reply = std::move(out.reply)] {
        // Decoding waits until Tick runs this completion, so a transfer that succeeded can still
        // end in -2 here if its text is not Base64.
        auto bytes = std::make_shared<std::vector<uint8_t>>();
        if (!Base64::TryDecode(reply, *bytes)) {
            Logger::Error("http post failed: the reply is not valid Base64 text");
            if (*callback) (*callback)(-2, script::ArrayBuffer());
            return;
        }
        if (*callback) (*callback)(status, script::ArrayBuffer(std::move(bytes)));
    });
}

} // namespace

HttpSender::HttpSender(std::string url) : mState(std::make_shared<State>()) {
    mState->mUrl = std::move(url);
    std::shared_ptr<State> state = mState;
    state->mLooping = true;  // claimed before the pool starts it, so no other caller can take it
    // The lambda captures the shared state and not this, which lets the loop finish its last turn
    // after the sender is destroyed.
    ThreadCall::CallInThread([state] { Loop(state); });
}

HttpSender::~HttpSender() {
    Dispose();
}

void HttpSender::SetUrl(std::string url) {
    std::lock_guard lock(mState->mLock);
    mState->mUrl = std::move(url);
}

// The lock is held from taking the slot until both members are set, so the worker cannot pop a
// half-filled one.
void HttpSender::Post(HttpBytes data, Callback cb) {
    std::lock_guard lock(mState->mLock);
    HttpTask& slot = mState->mAllTasks.push();  // throws on a full ring, changing nothing
    slot.data = std::move(data);
    slot.callback = std::move(cb);
}

void HttpSender::Tick() {
    mState->mTCall.Tick();
}

// Sets the flag before waking the worker, so that the woken wait sees it. A notification that
// arrives just before the worker starts waiting costs at most one 10 ms turn.
void HttpSender::Dispose() {
    mState->mActive = false;
    mState->mWake.notify_all();
}

int32_t HttpSender::Queued() const {
    return mState->mAllTasks.DataCount();
}

void HttpSender::CheckPost() {
    // The exchange tests and claims the loop in one step, so two callers cannot both enter it.
    if (mState->mLooping.exchange(true)) return;
    Loop(mState);
}

// Runs until mActive is cleared, holding the lock except while it waits or starts a request. The
// pause follows every turn, even with more requests queued, so a full ring of 100 takes about a
// second to start.
void HttpSender::Loop(const std::shared_ptr<State>& state) {
    // Gives up the claim on the loop however it ends, by return or by exception. It is declared
    // before the lock and so runs after the lock is released.
    struct Release {
        State& s;
        ~Release() { s.mLooping = false; }
    } release{*state};
    std::unique_lock lock(state->mLock);
    while (state->mActive) {
        if (HttpTask* slot = state->mAllTasks.pop()) {
            HttpBytes data = std::move(slot->data);
            auto callback = std::make_shared<Callback>(std::move(slot->callback));
            slot->data.reset();
            // A moved-from std::function has an unspecified value, so the slot's callback is
            // cleared explicitly.
            slot->callback = nullptr;
            lock.unlock();
            ThreadCall::CallInThread([state, data = std::move(data), callback = std::move(callback)]() mutable {
                Request(state, std::move(data), std::move(callback));
            });
            lock.lock();
        }
        // One request starts per turn; Dispose ends the wait early.
        state->mWake.wait_for(lock, std::chrono::milliseconds(10), [&] { return !state->mActive; });
    }
}

} // namespace Client
