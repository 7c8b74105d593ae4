// Web requests: GET and POST of http and https addresses, GET of file addresses, and
// texture requests, on one libcurl multi handle per engine polled once per frame.
//
// Create a request, optionally set headers, then send(). The transfer advances during the
// frame tasks (Engine.h step 2); isDone() turns true in a later frame, never inside send().
// Outcome: result() Success (status below 400), ProtocolError (status 400 or more; the
// body is still in data()), ConnectionError (no response: refused, unreachable, TLS or
// certificate failure, time-out, a redirect to anything but http or https, an unreadable
// file), DataProcessingError (a texture request whose body is not a PNG); error() holds a
// plain text then. Only http and https are fetched over the network, redirects included
// (at most 10); file addresses ("file:///abs/path") are read from disk directly and never
// reached by a redirect. HTTPS certificates are verified against the CA file of the
// settings (the system's store when none is set). Main thread only; curl's callbacks run
// inside the frame task and never let an exception through.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class Engine;
class Texture2D;
class WebClient;
struct WebCallbacks;

enum class WebResult { InProgress, Success, ConnectionError, ProtocolError, DataProcessingError };

class WebRequest : public std::enable_shared_from_this<WebRequest> {
public:
    using Bytes = std::vector<std::uint8_t>;

    static std::shared_ptr<WebRequest> get(const std::string& url);
    static std::shared_ptr<WebRequest> post(const std::string& url, Bytes body,
                                            const std::string& contentType = "application/octet-stream");
    static std::shared_ptr<WebRequest> post(const std::string& url, const std::string& body,
                                            const std::string& contentType = "application/x-www-form-urlencoded");
    // GET whose body becomes a texture once done.
    static std::shared_ptr<WebRequest> getTexture(const std::string& url);

    ~WebRequest();

    // Throws std::invalid_argument for a name or value holding a line break or a name that
    // is empty, and std::logic_error once sent.
    void setRequestHeader(const std::string& name, const std::string& value);
    // Most bytes of decoded body the request keeps; a longer body fails the transfer as a
    // ConnectionError naming the limit and drops what was received. 0 (the default) means
    // the fetchBodyBytes limit in force when the request is sent. Before send() only.
    void setBodyLimit(std::uint64_t bytes);
    // Whole-transfer limit in seconds; 0 (the default) means none.
    void setTimeout(double seconds);
    // Starts the transfer; throws std::logic_error when already sent.
    void send();
    // Stops a running transfer: done, ConnectionError "request aborted".
    void abort();

    const std::string& url() const { return mUrl; }
    const std::string& method() const { return mMethod; }
    bool isDone() const { return mDone; }
    WebResult result() const { return mResult; }
    const std::string& error() const { return mError; }
    long responseCode() const { return mStatus; }
    // 0..1; 1 once done with a response. 0 while the total size is unknown.
    float downloadProgress() const;
    float uploadProgress() const;
    std::uint64_t downloadedBytes() const { return mBody.size(); }
    const Bytes& data() const { return mBody; }
    std::string text() const { return {mBody.begin(), mBody.end()}; }
    // Header value (name compared without regard to case) or empty.
    std::string responseHeader(const std::string& name) const;
    // For texture requests that succeeded; null otherwise.
    std::shared_ptr<Texture2D> texture() const { return mTexture; }

private:
    friend class WebClient;
    friend struct WebCallbacks;
    WebRequest(std::string method, std::string url);
    void finish(WebResult r, std::string error);
    std::string bodyLimitError() const;

    std::string mMethod;
    std::string mUrl;
    Bytes mUpload;
    std::string mContentType;
    std::vector<std::pair<std::string, std::string>> mHeaders;
    double mTimeout = 0;
    bool mWantTexture = false;
    bool mSent = false;
    bool mDone = false;
    WebResult mResult = WebResult::InProgress;
    std::string mError;
    long mStatus = 0;
    Bytes mBody;
    std::map<std::string, std::string> mResponseHeaders;  // lower-case names
    std::int64_t mDlNow = 0, mDlTotal = 0, mUlNow = 0, mUlTotal = 0;
    std::shared_ptr<Texture2D> mTexture;
    void* mEasy = nullptr;         // CURL*
    void* mHeaderList = nullptr;   // curl_slist*
    WebClient* mClient = nullptr;
    bool mCallbackFailed = false;
    std::uint64_t mBodyLimit = 0;
    bool mBodyLimitHit = false;
    char mErrorBuffer[256] = {};
};

// One per engine: the multi handle and the requests in flight.
class WebClient {
public:
    explicit WebClient(Engine& engine);
    ~WebClient();
    static WebClient& current();
    std::size_t activeCount() const { return mActive.size(); }

private:
    friend class WebRequest;
    void start(const std::shared_ptr<WebRequest>& r);
    void startFile(const std::shared_ptr<WebRequest>& r);
    void remove(WebRequest& r);
    void poll();

    Engine& mEngine;
    std::uint64_t mTask = 0;
    void* mMulti = nullptr;  // CURLM*
    std::vector<std::shared_ptr<WebRequest>> mActive;
    std::vector<std::shared_ptr<WebRequest>> mFileDone;  // file reads finishing next frame
};

}  // namespace engine
