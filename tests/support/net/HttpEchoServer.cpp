/*
 * Serves a fixed set of POST routes on loopback and records what arrives, so a test can compare
 * what a client sent with what it got back. The two constructors differ in the server object they
 * make and share Start, which registers the routes, binds the port and starts the serving thread.
 * Handlers run on server threads, so the request list and the release flag are guarded by one
 * mutex.
 */
#include "tests/support/net/HttpEchoServer.h"

#include <httplib.h>

#include <stdexcept>

namespace testsupport {

HttpEchoServer::HttpEchoServer() : mServer(std::make_unique<httplib::Server>()) {
    Start();
}

HttpEchoServer::HttpEchoServer(const std::string& certFile, const std::string& keyFile)
    : mServer(std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str())), mTls(true) {
    // Checked before Start, so no thread is running yet when this throws.
    if (!mServer->is_valid()) throw std::runtime_error("test HTTPS server could not load its certificate");
    Start();
}

void HttpEchoServer::Start() {
    // The handlers copy this lambda, as they outlive Start. It runs before the answer is set, so a
    // client that has its reply finds its request recorded.
    auto record = [this](const httplib::Request& req) {
        std::lock_guard lock(mLock);
        mRequests.push_back({req.path, req.get_header_value("Content-Type"), req.get_header_value("Content-Length"), req.body});
    };
    mServer->Post("/echo", [record](const httplib::Request& req, httplib::Response& res) {
        record(req);
        res.set_content(req.body, "text/plain");
    });
    mServer->Post(R"(/status/(\d+))", [record](const httplib::Request& req, httplib::Response& res) {
        record(req);
        res.status = std::stoi(req.matches[1]);
        res.set_content(req.body, "text/plain");
    });
    mServer->Post("/bad", [record](const httplib::Request& req, httplib::Response& res) {
        record(req);
        res.set_content("not base64 text!", "text/plain");
    });
    mServer->Post("/empty", [record](const httplib::Request& req, httplib::Response& res) {
        record(req);
        res.set_content("", "text/plain");
    });
    mServer->Post("/redirect", [record](const httplib::Request& req, httplib::Response& res) {
        record(req);
        // 307 keeps method and body, so a client that follows it leaves two records, one here and
        // one for /echo.
        res.set_redirect("/echo", 307);
    });
    mServer->Post("/redirect-file", [record](const httplib::Request& req, httplib::Response& res) {
        record(req);
        res.set_redirect("file:///etc/hostname", 302);
    });
    mServer->Post("/hold", [this, record](const httplib::Request& req, httplib::Response& res) {
        record(req);
        // Taken only after record has given the mutex back, since it cannot be locked twice by one
        // thread.
        std::unique_lock lock(mLock);
        // The 30 s limit lets the request finish even if Release() is never called.
        mReleased.wait_for(lock, std::chrono::seconds(30), [this] { return mRelease; });
        res.set_content(req.body, "text/plain");
    });
    mPort = mServer->bind_to_any_port("127.0.0.1");
    if (mPort <= 0) throw std::runtime_error("test HTTP server could not bind");
    mThread = std::thread([this] { mServer->listen_after_bind(); });
    // stop() is only heard once the accept loop runs.
    while (!mServer->is_running()) std::this_thread::yield();
}

HttpEchoServer::~HttpEchoServer() {
    // Held handlers go first, otherwise the join would wait for them until their time limit.
    Release();
    mServer->stop();
    mThread.join();
}

std::string HttpEchoServer::Url(const std::string& path) const {
    return std::string(mTls ? "https" : "http") + "://127.0.0.1:" + std::to_string(mPort) + path;
}

std::vector<HttpRecord> HttpEchoServer::Requests() const {
    std::lock_guard lock(mLock);
    return mRequests;
}

size_t HttpEchoServer::RequestCount() const {
    std::lock_guard lock(mLock);
    return mRequests.size();
}

void HttpEchoServer::Release() {
    {
        std::lock_guard lock(mLock);
        mRelease = true;
    }
    mReleased.notify_all();
}

} // namespace testsupport
