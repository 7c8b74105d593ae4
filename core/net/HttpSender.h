#pragma once
// Queued HTTP POST client for the scripts. Post puts a byte buffer and a reply callback into a
// ring of 100 slots; a worker on a pool thread takes the oldest slot every 10 ms and starts its
// request (body: the Base64 text of the bytes, Content-Type "text/plain"); the request runs on a
// pool thread of its own, so several can be in flight and they complete in any order. The reply
// (HTTP status, the Base64-decoded body) or the failure (-2, no buffer) reaches the callback
// only inside Tick, on the thread that calls it.
//
// Failures, each logged once with Logger::Error: no data, a URL that is not http or https (also
// after a redirect), connection or transfer errors, a status of 400 or more, a reply longer
// than the httpReplyBytes limit (engine/Limits.h; the transfer stops there), and a reply that
// is not valid Base64.
//
// The worker and the requests in flight share the sender's state, so they outlive Dispose and
// the sender safely: Dispose stops the worker after its current wait, queued requests are never
// sent, requests in flight still complete into the queue that Tick drains. When the worker takes
// a slot it moves the data and the callback out of it, so a reused slot never mixes requests.
// A callback runs, and is released, on the thread that calls Tick; only a completion left in
// the queue of a sender that is gone is released wherever the last reference drops.

#include "core/net/ThreadCall.h"
#include "core/script/Object.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace script {
template <class T> class Class;
}

namespace Client {

/// A byte array shared with the caller (no copy).
using HttpBytes = std::shared_ptr<std::vector<uint8_t>>;

struct HttpTask {
    /// The bytes to post; the slot shares the caller's bytes.
    HttpBytes data;
    /// Receives (status, a new buffer with the decoded reply) or (-2, a null buffer).
    std::function<void(int32_t status, script::ArrayBuffer reply)> callback;
};

class HttpSender {
public:
    using Callback = decltype(HttpTask::callback);

    /// Ring capacity.
    static constexpr int32_t kSlots = 100;
    /// CA bundle for https [opt: empty uses the system's].
    static std::string sCaFile;

    explicit HttpSender(std::string url);
    ~HttpSender();
    HttpSender(const HttpSender&) = delete;
    HttpSender& operator=(const HttpSender&) = delete;

    /// Requests started afterwards go to url.
    void SetUrl(std::string url);
    /// Queues a request. Throws std::runtime_error "data out of array size" when 100 requests
    /// wait for the worker; the ring is then unchanged.
    void Post(HttpBytes data, Callback cb);
    /// Delivers completed requests; owner thread.
    void Tick();
    /// Stops the worker; nothing queued is sent afterwards.
    void Dispose();
    /// The worker's loop. A sender has one worker, started on the thread pool by the
    /// constructor; while it runs (until Dispose) a further call returns at once, since a
    /// second loop would take nothing from the ring that the first does not and would hold the
    /// caller's thread (a script's: the main thread) until Dispose. After Dispose it returns at once.
    void CheckPost();

    /// Requests waiting in the ring for the worker.
    int32_t Queued() const;

    struct State;

private:
    static void Loop(const std::shared_ptr<State>& state);
    std::shared_ptr<State> mState;
};

/// Script bindings (core/net/NetBindings.cpp).
void BindHttpTask(script::Class<HttpTask>& c);
void BindHttpSender(script::Class<HttpSender>& c);

} // namespace Client
