#pragma once
// CdnServer: a loopback HTTPS content server for tests, benches and the demo.
//
// Serves the files below a content folder by GET/HEAD ("/a/b.zip" is <root>/a/b.zip), with
// single and multiple byte ranges, over TLS with a certificate made at start by a throwaway
// certificate authority; CaFile() is the PEM file a client trusts (engine settings' caFile).
// Paths that leave the folder ("..", symbolic links pointing out) are answered with 404.
//
// Fault rules make a path misbehave for a number of requests (or for all of them):
//   Stall       sends `byte` bytes of the body (0: not even the headers), then holds the
//               connection without sending anything until ReleaseStalls(), Stop() or the
//               stall limit (Options::stallLimit) has passed; then the connection closes
//               without the rest of the body (a stall at 0 may send the headers first).
//   Drop        sends the body up to file offset `byte` (exclusive) and closes the connection.
//   NotFound    answers 404 although the file exists.
//   IgnoreRange answers a range request with 200 and the whole file.
//   WrongOffset answers a range request with a 206 whose body and Content-Range start at file
//               offset `byte` instead of the requested one (no range: answered normally).
//   WrongDigest serves the file with the byte at offset `byte` (clamped to the last byte)
//               inverted, so its digest differs from the real file's.
// Every request is logged (method, path, Range header, status, fault, body bytes sent).
//
// The server listens from construction until Stop() or destruction; it binds Options::host
// (127.0.0.1 unless told) and Options::port (0: an ephemeral port, read with Port()).
// Construction throws std::runtime_error when the folder is missing, the certificate cannot
// be made or the port cannot be bound. Thread-safe: every public member may be called from
// any thread while the server runs.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cdn {

enum class Fault { None, Stall, Drop, NotFound, IgnoreRange, WrongOffset, WrongDigest };

// "none", "stall", "drop", "404", "full200", "offset206", "digest"; parseFault throws
// std::invalid_argument for any other text.
const char* faultName(Fault f);
Fault parseFault(const std::string& text);

struct FaultRule {
    Fault fault = Fault::None;
    int64_t byte = 0;
    int times = -1;  // requests it still applies to; -1 = every request
};

struct RequestRecord {
    std::string method;
    std::string path;
    std::string range;  // the Range header as sent, empty when none
    int status = 0;
    Fault fault = Fault::None;
    int64_t bytesSent = 0;  // body bytes written (updated while the body streams)
};

class CdnServer {
public:
    struct Options {
        std::string root;                // content folder (must exist)
        std::string host = "127.0.0.1";
        int port = 0;
        bool tls = true;                 // false: plain HTTP (no certificate made)
        std::string pkiDir;              // where ca.pem, cert.pem and key.pem go; empty: a
                                         // private temporary folder removed by the destructor
        std::string caOut;               // extra copy of the CA certificate, when not empty
        std::chrono::milliseconds stallLimit{60000};
        std::function<void(const std::string&)> logLine;  // one line per finished request
    };

    explicit CdnServer(Options options);
    ~CdnServer();
    CdnServer(const CdnServer&) = delete;
    CdnServer& operator=(const CdnServer&) = delete;

    int Port() const { return mPort; }
    const std::string& Root() const { return mRoot; }
    // "https://127.0.0.1:<port>/" (or http), ending with "/".
    std::string BaseUrl() const;
    std::string Url(const std::string& path) const;
    // Host and port followed by "/" ("127.0.0.1:<port>/"): the form a server configuration's
    // `cdn` value takes.
    std::string HostPort() const;
    const std::string& CaFile() const { return mCaFile; }

    // Path as in the request ("/a/b.zip"; a missing leading "/" is added). Replaces any rule
    // of the same path.
    void SetFault(const std::string& path, FaultRule rule);
    void ClearFault(const std::string& path);
    void ClearFaults();

    std::vector<RequestRecord> Requests() const;
    std::vector<RequestRecord> RequestsFor(const std::string& path) const;
    void ClearRequests();

    // Ends every stall now (those connections close).
    void ReleaseStalls();
    // Stops listening and ends every connection; idempotent.
    void Stop();

    struct Impl;

private:
    std::string mRoot;
    std::string mCaFile;
    int mPort = 0;
    std::unique_ptr<Impl> mImpl;
};

}  // namespace cdn
