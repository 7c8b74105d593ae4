#pragma once
// Loopback HTTP server (cpp-httplib) for the post queue: binds 127.0.0.1 on an ephemeral port
// and serves on its own thread until destroyed. Routes:
//   POST /echo          200, the request body back
//   POST /status/<n>    status n, the request body back
//   POST /bad           200, a body that is not Base64 text
//   POST /empty         200, an empty body
//   POST /redirect      307 to /echo;  POST /redirect-file  302 to a file: URL
//   POST /hold          waits until Release(), then answers like /echo
// Every request is recorded (path, Content-Type, Content-Length, body).

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace testsupport {

struct HttpRecord {
    std::string path;
    std::string contentType;
    std::string contentLength;
    std::string body;
};

class HttpEchoServer {
public:
    HttpEchoServer();
    /// The same routes over TLS with this certificate and key (PEM files); Url() gives https.
    HttpEchoServer(const std::string& certFile, const std::string& keyFile);
    ~HttpEchoServer();
    HttpEchoServer(const HttpEchoServer&) = delete;
    HttpEchoServer& operator=(const HttpEchoServer&) = delete;

    int Port() const { return mPort; }
    std::string Url(const std::string& path) const;
    std::vector<HttpRecord> Requests() const;
    size_t RequestCount() const;
    /// Lets every held request (and every later one) answer.
    void Release();

private:
    void Start();

    std::unique_ptr<httplib::Server> mServer;
    bool mTls = false;
    int mPort = 0;
    mutable std::mutex mLock;
    std::condition_variable mReleased;
    bool mRelease = false;
    std::vector<HttpRecord> mRequests;
    std::thread mThread;
};

} // namespace testsupport
