/*
 * Carries out single-use web requests on one curl multi handle that a frame task drives. send()
 * passes a request either to start(), which sets up a curl easy handle, or to startFile(), which
 * reads the disk at once and queues the outcome. poll() later lets curl move data through
 * WebCallbacks into the request's buffers, and closes what has ended with finish(). While a
 * transfer runs, mActive shares ownership of its request, so the raw pointers given to curl stay
 * good even if the caller lets go. remove() undoes start() and has to come before the multi handle
 * is destroyed.
 */
#include "engine/WebRequest.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>

#include "engine/Engine.h"
#include "engine/Limits.h"
#include "engine/Log.h"
#include "engine/Services.h"
#include "engine/Texture.h"

namespace engine {

namespace {

// curl's global setup has to precede its other calls; the flag lets later clients in the same
// process pass straight through.
void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string lower(std::string s) {
    // tolower is undefined for negative values, which a plain char can hold for bytes above 127,
    // hence the cast.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The prefix must be given in lower case, since only s is folded: "File" as prefix would match
// nothing.
bool startsWithNoCase(const std::string& s, const char* prefix) {
    std::size_t n = std::strlen(prefix);
    return s.size() >= n && lower(s.substr(0, n)) == prefix;
}

// "file:///a/b%20c" -> "/a/b c"; empty when the address is not a local file address.
std::string filePathOf(const std::string& url) {
    std::string rest = url.substr(7);  // after "file://"
    // "localhost/" has ten characters and nine are cut, so the slash stays: "localhost/tmp/a"
    // becomes "/tmp/a". Another host, as in "server/a", fails the slash test below and gives an
    // empty result.
    if (startsWithNoCase(rest, "localhost/")) rest = rest.substr(9);
    if (rest.empty() || rest[0] != '/') return {};
    std::string out;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // A percent sign without two hex digits after it is copied as it stands, so "/50%" stays
        // "/50%". The digit test also keeps stoi from throwing.
        if (rest[i] == '%' && i + 2 < rest.size() && std::isxdigit(static_cast<unsigned char>(rest[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(rest[i + 2]))) {
            out.push_back(static_cast<char>(std::stoi(rest.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(rest[i]);
        }
    }
    // "%00" decodes to a NUL, where C file functions would end the path early, so such an address
    // is refused.
    if (out.find('\0') != std::string::npos) return {};
    return out;
}

}  // namespace

// Header and progress callbacks need the private fields.
struct WebCallbacks {
    // With a limit of 100 and 90 bytes held, 10 are left: a chunk of 10 fits, one of 20 is
    // refused. The min() keeps the unsigned subtraction from wrapping. Returning less than the
    // chunk size makes curl end the transfer, and mBodyLimitHit lets poll() name the limit instead
    // of curl's write error.
    static size_t onWrite(char* data, size_t size, size_t n, void* user) {
        auto* r = static_cast<WebRequest*>(user);
        try {
            // Counted on decoded bytes, so a small compressed body cannot unfold past it.
            if (size * n > r->mBodyLimit - std::min<std::uint64_t>(r->mBodyLimit, r->mBody.size())) {
                r->mBodyLimitHit = true;
                return 0;
            }
            r->mBody.insert(r->mBody.end(), data, data + size * n);
            return size * n;
        } catch (...) {
            return 0;  // makes curl fail the transfer (out of memory)
        }
    }
    static size_t onHeader(char* data, size_t size, size_t n, void* user) {
        auto* r = static_cast<WebRequest*>(user);
        try {
            std::string line(data, size * n);
            if (line.rfind("HTTP/", 0) == 0) {
                r->mResponseHeaders.clear();  // a new response (after a redirect)
                return size * n;
            }
            auto colon = line.find(':');
            if (colon != std::string::npos) {
                // Folded here and again in responseHeader(), so both sides of the lookup agree.
                // "Content-Type: image/png" plus its line end is stored as "content-type" with
                // "image/png"; a repeated header keeps its last value.
                std::string name = lower(line.substr(0, colon));
                std::string value = line.substr(colon + 1);
                auto b = value.find_first_not_of(" \t");
                auto e = value.find_last_not_of(" \t\r\n");
                value = b == std::string::npos ? "" : value.substr(b, e - b + 1);
                r->mResponseHeaders[name] = value;
            }
            return size * n;
        } catch (...) {
            // An exception must not unwind through curl's C frames. Returning 0 for a header line
            // fails the transfer instead.
            r->mCallbackFailed = true;
            return 0;
        }
    }
    // The totals stay 0 while curl does not know them, which the progress getters test for. A
    // non-zero return would abort the transfer.
    static int onProgress(void* user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow) {
        auto* r = static_cast<WebRequest*>(user);
        r->mDlTotal = dlTotal;
        r->mDlNow = dlNow;
        r->mUlTotal = ulTotal;
        r->mUlNow = ulNow;
        return 0;
    }
};

WebRequest::WebRequest(std::string method, std::string url) : mMethod(std::move(method)), mUrl(std::move(url)) {}

// Detaches from curl while the buffers it points into still exist.
WebRequest::~WebRequest() {
    if (mClient) mClient->remove(*this);
}

std::shared_ptr<WebRequest> WebRequest::get(const std::string& url) {
    return std::shared_ptr<WebRequest>(new WebRequest("GET", url));
}

std::shared_ptr<WebRequest> WebRequest::post(const std::string& url, Bytes body, const std::string& contentType) {
    auto r = std::shared_ptr<WebRequest>(new WebRequest("POST", url));
    r->mUpload = std::move(body);
    r->mContentType = contentType;
    return r;
}

std::shared_ptr<WebRequest> WebRequest::post(const std::string& url, const std::string& body, const std::string& contentType) {
    return post(url, Bytes(body.begin(), body.end()), contentType);
}

std::shared_ptr<WebRequest> WebRequest::getTexture(const std::string& url) {
    auto r = get(url);
    // Has no effect on the transfer itself; finish() reads it to decode the body.
    r->mWantTexture = true;
    return r;
}

void WebRequest::setRequestHeader(const std::string& name, const std::string& value) {
    if (mSent) throw std::logic_error("headers cannot change once the request is sent");
    // start() joins name and value into one "name: value" C string. A line break would begin
    // another header, a NUL would cut the string short, and a colon in the name would move the
    // point where the value starts. Repeated names are added, not replaced.
    auto bad = [](const std::string& s) { return s.find_first_of("\r\n") != std::string::npos || s.find('\0') != std::string::npos; };
    if (name.empty() || bad(name) || bad(value) || name.find(':') != std::string::npos)
        throw std::invalid_argument("request header name or value is not allowed");
    mHeaders.emplace_back(name, value);
}

void WebRequest::setBodyLimit(std::uint64_t bytes) {
    if (mSent) throw std::logic_error("the body limit cannot change once the request is sent");
    mBodyLimit = bytes;
}

std::string WebRequest::bodyLimitError() const {
    return limitError("response body of " + mUrl, "fetchBodyBytes", mBodyLimit);
}

void WebRequest::setTimeout(double seconds) {
    // Written as a negation so that NaN, which fails every ordering comparison, is refused too.
    if (!(seconds >= 0)) throw std::invalid_argument("time-out must be zero or positive");
    mTimeout = seconds;
}

// mSent is not reset, so a request serves one send. shared_from_this() needs a shared_ptr owner,
// which the factory functions provide. The default body limit is fixed here, before either path
// reads it.
void WebRequest::send() {
    if (mSent) throw std::logic_error("request already sent");
    mSent = true;
    if (mBodyLimit == 0) mBodyLimit = limits().fetchBodyBytes;
    WebClient& c = WebClient::current();
    auto self = shared_from_this();
    if (startsWithNoCase(mUrl, "file://")) c.startFile(self);
    else c.start(self);
}

// Does nothing before send() or after completion. A file request has no mClient and stays queued
// in mFileDone, where poll() passes over it because it is already done.
void WebRequest::abort() {
    if (mDone || !mSent) return;
    if (mClient) mClient->remove(*this);
    finish(WebResult::ConnectionError, "request aborted");
}

// A finished response counts as 1 even if its size was never known. A failed transfer keeps its
// last fraction: 50 of 200 bytes stays 0.25.
float WebRequest::downloadProgress() const {
    if (mDone && mResult != WebResult::ConnectionError) return 1.f;
    if (mDlTotal <= 0) return 0.f;
    return std::min(1.f, static_cast<float>(mDlNow) / static_cast<float>(mDlTotal));
}

float WebRequest::uploadProgress() const {
    if (mDone && mResult != WebResult::ConnectionError) return 1.f;
    if (mUlTotal <= 0) return 0.f;
    return std::min(1.f, static_cast<float>(mUlNow) / static_cast<float>(mUlTotal));
}

std::string WebRequest::responseHeader(const std::string& name) const {
    auto it = mResponseHeaders.find(lower(name));
    return it == mResponseHeaders.end() ? std::string() : it->second;
}

// Decoding is tried on success alone, so the error page of a 404 stays a ProtocolError. A body
// that cannot be decoded changes the result but remains in mBody.
void WebRequest::finish(WebResult r, std::string error) {
    if (r == WebResult::Success && mWantTexture) {
        try {
            mTexture = Texture2D::fromPng(mBody);
            mTexture->setName(mUrl);
        } catch (const std::exception& e) {
            r = WebResult::DataProcessingError;
            error = std::string("response is not a texture: ") + e.what();
        }
    }
    mResult = r;
    mError = std::move(error);
    mDone = true;
}

// ---- client

WebClient::WebClient(Engine& engine) : mEngine(engine) {
    globalInit();
    mMulti = curl_multi_init();
    if (!mMulti) throw std::runtime_error("cannot create the web request handle");
    // Registered last: if the constructor throws earlier, no task is left holding a pointer to a
    // dead client.
    mTask = mEngine.addFrameTask([this] { poll(); });
}

// The task goes first so that poll() cannot run on a half-closed client. The loop walks a copy
// because remove() erases from mActive, and the copy keeps the requests alive meanwhile. Easy
// handles must leave the multi handle before it is cleaned up.
WebClient::~WebClient() {
    mEngine.removeFrameTask(mTask);
    for (auto& r : std::vector(mActive)) remove(*r);
    mFileDone.clear();
    curl_multi_cleanup(static_cast<CURLM*>(mMulti));
}

WebClient& WebClient::current() { return Engine::current().services().web(); }

// Failures are only noted in mError here; poll() turns a non-empty mError into a ConnectionError.
void WebClient::startFile(const std::shared_ptr<WebRequest>& r) {
    // Read now; report in the next frame like any other transfer.
    std::string path = filePathOf(r->mUrl);
    if (r->mMethod != "GET") {
        r->mError = "file addresses can only be read";
    } else if (path.empty()) {
        r->mError = "file address is not an absolute local path: " + r->mUrl;
    } else {
        std::ifstream in(path, std::ios::binary);
        std::error_code ec;
        const auto size = std::filesystem::file_size(path, ec);
        if (!in) {
            r->mError = "cannot read " + path;
        } else if (!ec && size > r->mBodyLimit) {
            r->mError = r->bodyLimitError();
        } else {
            r->mBody.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            if (in.bad()) r->mError = "cannot read " + path;
        }
    }
    mFileDone.push_back(r);
}

void WebClient::start(const std::shared_ptr<WebRequest>& r) {
    CURL* e = curl_easy_init();
    if (!e) {
        r->mError = "cannot create a transfer";
        mFileDone.push_back(r);  // reported next frame as a connection error
        return;
    }
    r->mEasy = e;
    r->mClient = this;
    curl_easy_setopt(e, CURLOPT_URL, r->mUrl.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // curl keeps separate scheme lists for the first address and for redirects, and its default
    // for redirects also admits FTP.
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, r->mErrorBuffer);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, WebCallbacks::onWrite);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, r.get());
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, WebCallbacks::onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, r.get());
    // Without this curl never calls onProgress, as its progress reports are off by default.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, WebCallbacks::onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, r.get());
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    // VERIFYPEER checks the certificate chain; the value 2 here also requires the certificate to
    // match the host name. One does not replace the other.
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    const std::string& ca = mEngine.settings().caFile;
    if (!ca.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, ca.c_str());
    // 2.5 seconds become 2500 ms. Zero skips the option and leaves the transfer without a time
    // limit.
    if (r->mTimeout > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(r->mTimeout * 1000));
    if (r->mMethod == "POST") {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        // curl does not copy this buffer, so mUpload must stay unchanged until the transfer has
        // ended.
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, r->mUpload.data());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r->mUpload.size()));
    }
    curl_slist* headers = nullptr;
    if (r->mMethod == "POST" && !r->mContentType.empty())
        headers = curl_slist_append(headers, ("Content-Type: " + r->mContentType).c_str());
    for (auto& [n, v] : r->mHeaders) headers = curl_slist_append(headers, (n + ": " + v).c_str());
    if (headers) curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
    // curl does not copy the list either; it is kept here for remove() to free after the easy
    // handle is gone.
    r->mHeaderList = headers;
    // A plain pointer without ownership, by which poll() gets from a finished handle back to its
    // request.
    curl_easy_setopt(e, CURLOPT_PRIVATE, r.get());
    if (curl_multi_add_handle(static_cast<CURLM*>(mMulti), e) != CURLM_OK) {
        // remove() releases the easy handle and header list; the request then goes the same way as
        // a failed file read and is reported by poll().
        remove(*r);
        r->mError = "cannot start the transfer";
        mFileDone.push_back(r);
        return;
    }
    mActive.push_back(r);
}

// Each handle is set to null once freed, so a second call does no harm. The erase comes last
// because it may drop the last reference to r, after which r must not be touched.
void WebClient::remove(WebRequest& r) {
    if (r.mEasy) {
        curl_multi_remove_handle(static_cast<CURLM*>(mMulti), static_cast<CURL*>(r.mEasy));
        curl_easy_cleanup(static_cast<CURL*>(r.mEasy));
        r.mEasy = nullptr;
    }
    if (r.mHeaderList) {
        curl_slist_free_all(static_cast<curl_slist*>(r.mHeaderList));
        r.mHeaderList = nullptr;
    }
    r.mClient = nullptr;
    std::erase_if(mActive, [&](auto& p) { return p.get() == &r; });
}

void WebClient::poll() {
    // The queue is moved out before it is walked, so an outcome is reported once.
    for (auto& r : std::exchange(mFileDone, {})) {
        if (r->mDone) continue;
        if (r->mError.empty()) r->finish(WebResult::Success, "");
        else r->finish(WebResult::ConnectionError, r->mError);
    }
    if (mActive.empty()) return;
    int running = 0;
    curl_multi_perform(static_cast<CURLM*>(mMulti), &running);
    int left = 0;
    // Several transfers may end in one call, so messages are read until none is left.
    while (CURLMsg* m = curl_multi_info_read(static_cast<CURLM*>(mMulti), &left)) {
        if (m->msg != CURLMSG_DONE) continue;
        WebRequest* raw = nullptr;
        curl_easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, &raw);
        if (!raw) continue;
        // remove() below drops the reference in mActive; this one keeps the request alive through
        // finish().
        auto keep = raw->shared_from_this();
        CURLcode code = m->data.result;
        long status = 0;
        curl_easy_getinfo(m->easy_handle, CURLINFO_RESPONSE_CODE, &status);
        raw->mStatus = status;
        // The result code, status and error text are taken before remove(), because the message
        // dies with the handle. The error buffer holds a more exact text than the code's general
        // one when curl has filled it.
        std::string detail = raw->mErrorBuffer[0] ? raw->mErrorBuffer : curl_easy_strerror(code);
        remove(*raw);
        if (code != CURLE_OK) {
            // After too many redirects the last status, such as 302, is kept; other failures
            // report 0, even if a status line had arrived.
            raw->mStatus = code == CURLE_TOO_MANY_REDIRECTS ? status : 0;
            raw->mBody.clear();
            // clear() alone would keep the partial body's memory reserved.
            raw->mBody.shrink_to_fit();
            raw->finish(WebResult::ConnectionError, raw->mBodyLimitHit ? raw->bodyLimitError() : detail);
        } else if (status >= 400) {
            raw->finish(WebResult::ProtocolError, "HTTP error " + std::to_string(status));
        } else {
            raw->finish(WebResult::Success, "");
        }
    }
}

}  // namespace engine
