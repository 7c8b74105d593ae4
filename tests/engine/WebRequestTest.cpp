/*
 * Drives WebRequest end to end against HTTP and HTTPS servers that run inside the test process on
 * 127.0.0.1. A test calls start(), which builds an Engine with the wanted trust and limits and
 * then two servers with the same routes; it sends a request, steps engine frames until the request
 * is done and checks result, error, body and progress. Server handlers and test share one Gate, so
 * a response can be held back while the client aborts or times out. TearDown opens the gate, drops
 * the engine and then the servers, because each step lets the next one finish.
 */
#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <zlib.h>

#include "EngineFixture.h"
#include "tools/cdn/Pki.h"
#include "engine/Png.h"
#include "engine/Texture.h"
#include "engine/WebRequest.h"

using namespace engine;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// An in-process server on 127.0.0.1 with an ephemeral port; stops when destroyed.
class Loopback {
public:
    // Takes ownership of the server and binds before the thread starts, so port() is valid once
    // the constructor returns. A failed bind throws while mThread is still empty, which leaves no
    // thread to join.
    explicit Loopback(std::unique_ptr<httplib::Server> server) : mServer(std::move(server)) {
        mPort = mServer->bind_to_any_port("127.0.0.1");
        if (mPort <= 0) throw std::runtime_error("loopback server could not bind");
        mThread = std::thread([this] { mServer->listen_after_bind(); });
        // Waits for the listener to be up, so that requests and an early stop() meet a running
        // server. The wait is bounded to 10 seconds.
        auto deadline = Clock::now() + std::chrono::seconds(10);
        while (!mServer->is_running() && Clock::now() < deadline) std::this_thread::yield();
    }
    // stop() makes listen_after_bind() return and so ends the thread body. The join has to come
    // before mServer is destroyed, since the thread works on that server until then.
    ~Loopback() {
        mServer->stop();
        mThread.join();
    }
    int port() const { return mPort; }
    httplib::Server& server() { return *mServer; }

private:
    std::unique_ptr<httplib::Server> mServer;
    std::thread mThread;
    int mPort = 0;
};

// Handler that parks until released (or a deadline), to test aborts without sleeping.
struct Gate {
    std::mutex lock;
    std::condition_variable cv;
    bool open = false;
    // Atomic because the test thread polls it without the lock, whereas open is touched only with
    // the lock held.
    std::atomic<bool> entered{false};
    // Raises entered before blocking, so whoever sees it knows that a handler is holding its
    // response. The predicate lets a release() that came first pass at once, and after 10 seconds
    // the handler goes on regardless, so a test that never releases does not hold the server
    // thread forever.
    void wait() {
        entered = true;
        std::unique_lock g(lock);
        cv.wait_for(g, std::chrono::seconds(10), [&] { return open; });
    }
    // The gate stays open for good: later wait() calls pass straight through, and a second
    // release(), as when TearDown follows a test that already released, changes nothing.
    void release() {
        {
            std::lock_guard g(lock);
            open = true;
        }
        cv.notify_all();
    }
};

// gzip of `n` zero bytes: a small body that unfolds into a large one.
std::string gzipZeros(std::size_t n) {
    z_stream z{};
    // Adding 16 to MAX_WBITS selects the gzip wrapper instead of the zlib one, to match the
    // Content-Encoding header that /bomb sends.
    if (deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("zlib");
    std::string in(n, '\0'), out(deflateBound(&z, n), '\0');
    z.next_in = reinterpret_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    // One call is enough because out holds deflateBound() bytes, room for the whole stream with
    // Z_FINISH. total_out then gives the length really used, and has to be read before
    // deflateEnd().
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Installs the same handlers on either server. The file path is copied into its handler, but gate
// is captured by reference and must outlive the server.
void routes(httplib::Server& s, const std::string& secretFile, Gate& gate) {
    s.Get("/bomb", [](const httplib::Request&, httplib::Response& res) {
        // Compressed on the first request and kept for the rest of the process. 8u << 20 is
        // 8388608 zero bytes, four times the 2 MiB limit that the body limit test sets.
        static const std::string body = gzipZeros(8u << 20);
        res.set_header("Content-Encoding", "gzip");
        res.set_content(body, "application/octet-stream");
    });
    s.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("X-Test", "yes");
        res.set_content("hello world", "text/plain");
    });
    s.Get("/status/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
        // matches[0] is the whole path and matches[1] the digits, so /status/404 answers with
        // status 404.
        res.status = std::stoi(req.matches[1]);
        if (res.status != 204) res.set_content("status body", "text/plain");  // 204 carries no body
    });
    s.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
        // Body and type go back as received, so the test reads from the response what the client
        // really sent. X-Custom returns under another name, which keeps it apart from a header the
        // client might merely repeat.
        res.set_content(req.body, req.get_header_value("Content-Type").c_str());
        res.set_header("X-Seen", req.get_header_value("X-Custom"));
    });
    s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(1 << 20, 'b'), "application/octet-stream");
    });
    s.Get("/png", [](const httplib::Request&, httplib::Response& res) {
        // Four bytes per pixel make 2 * 3 * 4 = 24 bytes. The unequal sides let the texture test
        // tell width from height.
        auto png = encodePng(2, 3, std::vector<std::uint8_t>(2 * 3 * 4, 1));
        res.set_content(std::string(png.begin(), png.end()), "image/png");
    });
    s.Get("/notpng", [](const httplib::Request&, httplib::Response& res) { res.set_content("plain", "text/plain"); });
    s.Get("/to-hello", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/hello"); });
    // A client that followed this redirect would return the contents of secret.txt, which is what
    // the redirect test searches the body for.
    s.Get("/to-file", [secretFile](const httplib::Request&, httplib::Response& res) { res.set_redirect("file://" + secretFile); });
    s.Get("/park", [&gate](const httplib::Request&, httplib::Response& res) {
        gate.wait();
        res.set_content("late", "text/plain");
    });
}

}  // namespace

// The directory and the certificates are made once for the suite, while engine, gate and servers
// are new for each test. gate is declared before the servers, so it is destroyed after the
// handlers that refer to it.
class WebRequests : public ::testing::Test {
protected:
    static inline fs::path sDir;
    static inline cdn::PkiFiles sPki;

    static void SetUpTestSuite() {
        // The process id keeps test runs that overlap in time out of each other's directory, which
        // TearDownTestSuite removes whole.
        sDir = fs::temp_directory_path() / ("gh-web-" + std::to_string(::getpid()));
        fs::create_directories(sDir);
        sPki = cdn::makePki(sDir.string());
        std::ofstream(sDir / "secret.txt") << "local secret";
        std::ofstream(sDir / "plain file.txt") << "file body";
    }
    static void TearDownTestSuite() { fs::remove_all(sDir); }

    // With ca false, caFile keeps its default and the client is not told of the authority made for
    // this suite; the untrusted certificate test depends on that.
    static Settings withCa(bool ca) {
        Settings s;
        if (ca) s.caFile = sPki.caFile;
        return s;
    }

    WebRequests() { Log::setConsoleEcho(false); }
    ~WebRequests() override { Log::setConsoleEcho(true); }

    std::unique_ptr<Engine> eng;
    Gate gate;
    std::unique_ptr<Loopback> http, https;

    // A bodyLimit of 0 keeps the engine's default limit; it does not mean an empty or an unlimited
    // body.
    void start(bool trustCa = true, std::uint64_t bodyLimit = 0) {
        Settings settings = withCa(trustCa);
        if (bodyLimit) settings.limits.fetchBodyBytes = bodyLimit;
        eng = std::make_unique<Engine>(std::move(settings));
        auto plain = std::make_unique<httplib::Server>();
        routes(*plain, (sDir / "secret.txt").string(), gate);
        http = std::make_unique<Loopback>(std::move(plain));
        auto tls = std::make_unique<httplib::SSLServer>(sPki.certFile.c_str(), sPki.keyFile.c_str());
        // ASSERT_TRUE returns from the function it stands in, so start() has to stay void.
        ASSERT_TRUE(tls->is_valid());
        routes(*tls, (sDir / "secret.txt").string(), gate);
        https = std::make_unique<Loopback>(std::move(tls));
    }
    // The gate goes first because a parked handler would otherwise keep the join in ~Loopback
    // waiting for up to 10 seconds. Resetting a null pointer does nothing, so this also holds for
    // a start() that ended early.
    void TearDown() override {
        gate.release();
        eng.reset();  // closes kept-alive connections, so the servers stop at once
        https.reset();
        http.reset();
    }
    std::string httpUrl(const std::string& p) { return "http://127.0.0.1:" + std::to_string(http->port()) + p; }
    std::string httpsUrl(const std::string& p) { return "https://127.0.0.1:" + std::to_string(https->port()) + p; }

    // Steps frames until the request is done; false at the deadline.
    bool pump(WebRequest& r, std::vector<float>* progress = nullptr) {
        // The deadline runs on the steady clock while each frame claims a fixed 1/60 second, so a
        // stalled request ends the loop after 20 real seconds however many frames were stepped.
        auto deadline = Clock::now() + std::chrono::seconds(20);
        while (!r.isDone() && Clock::now() < deadline) {
            eng->step(1.0 / 60);
            // Sampled after the step, so the last value belongs to the frame that finished the
            // request.
            if (progress) progress->push_back(r.downloadProgress());
        }
        return r.isDone();
    }
};

TEST_F(WebRequests, HttpsGetWithTheConfiguredCa) {
    start();
    auto r = WebRequest::get(httpsUrl("/hello"));
    r->send();
    EXPECT_FALSE(r->isDone());  // never inside send
    ASSERT_TRUE(pump(*r));
    EXPECT_EQ(r->result(), WebResult::Success) << r->error();
    EXPECT_EQ(r->responseCode(), 200);
    EXPECT_EQ(r->text(), "hello world");
    // The server sends X-Test and the lookup uses x-test: header names are matched without regard
    // to case.
    EXPECT_EQ(r->responseHeader("x-test"), "yes");
    EXPECT_EQ(r->downloadProgress(), 1.f);
    EXPECT_EQ(r->downloadedBytes(), 11u);
    // A request object serves for one transfer; sending it again throws even after it is done.
    EXPECT_THROW(r->send(), std::logic_error);
}

TEST_F(WebRequests, HttpsToAnUntrustedCertificateIsAConnectionError) {
    start(false);
    auto r = WebRequest::get(httpsUrl("/hello"));
    r->send();
    ASSERT_TRUE(pump(*r));
    // A failed trust check counts as a connection failure, not an HTTP error, and leaves a message
    // but no data.
    EXPECT_EQ(r->result(), WebResult::ConnectionError);
    EXPECT_FALSE(r->error().empty());
    EXPECT_TRUE(r->data().empty());
}

TEST_F(WebRequests, StatusCodesDecideTheResult) {
    start();
    struct Row {
        int status;
        WebResult result;
    };
    // The 2xx rows succeed, including 204 with its empty body, and the 4xx and 5xx rows are
    // protocol errors although the transfer itself completed.
    const Row rows[] = {{200, WebResult::Success}, {204, WebResult::Success}, {203, WebResult::Success},
                        {400, WebResult::ProtocolError}, {404, WebResult::ProtocolError}, {500, WebResult::ProtocolError}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.status);
        auto r = WebRequest::get(httpUrl("/status/" + std::to_string(row.status)));
        r->send();
        ASSERT_TRUE(pump(*r));
        EXPECT_EQ(r->responseCode(), row.status);
        EXPECT_EQ(r->result(), row.result);
        if (row.result == WebResult::ProtocolError) {
            EXPECT_EQ(r->error(), "HTTP error " + std::to_string(row.status));
            EXPECT_EQ(r->text(), "status body");  // the body of an error stays readable
        } else {
            EXPECT_TRUE(r->error().empty());
        }
    }
}

TEST_F(WebRequests, PostSendsBodyTypeAndHeaders) {
    start();
    auto r = WebRequest::post(httpsUrl("/echo"), std::string("a=1&b=2"));
    r->setRequestHeader("X-Custom", "abc");
    r->send();
    ASSERT_TRUE(pump(*r));
    EXPECT_EQ(r->result(), WebResult::Success) << r->error();
    EXPECT_EQ(r->text(), "a=1&b=2");
    // post() was given no type here, so this is its default for a string body, sent back by /echo
    // as the response type.
    EXPECT_EQ(r->responseHeader("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(r->responseHeader("X-Seen"), "abc");
    EXPECT_EQ(r->uploadProgress(), 1.f);

    // The leading 0 would cut the body short if any step treated it as a C string, and 255 would
    // show a change of encoding.
    auto bin = WebRequest::post(httpUrl("/echo"), WebRequest::Bytes{0, 1, 2, 255}, "application/x-bin");
    bin->send();
    ASSERT_TRUE(pump(*bin));
    EXPECT_EQ(bin->data(), (WebRequest::Bytes{0, 1, 2, 255}));
}

TEST_F(WebRequests, HeaderInjectionIsRefused) {
    start();
    auto r = WebRequest::get(httpUrl("/hello"));
    // A line break in a name or value could start a header line of its own, so the setter throws
    // at once, before anything is sent.
    EXPECT_THROW(r->setRequestHeader("X-A", "v\r\nX-Evil: 1"), std::invalid_argument);
    EXPECT_THROW(r->setRequestHeader("X-A\n", "v"), std::invalid_argument);
    EXPECT_THROW(r->setRequestHeader("", "v"), std::invalid_argument);
    EXPECT_THROW(r->setTimeout(-1), std::invalid_argument);
}

TEST_F(WebRequests, ProgressRisesToOneOnALargeBody) {
    start();
    auto r = WebRequest::get(httpUrl("/big"));
    r->send();
    std::vector<float> progress;
    ASSERT_TRUE(pump(*r, &progress));
    EXPECT_EQ(r->downloadedBytes(), 1u << 20);
    // Neighbouring samples may be equal, since a frame can pass without new bytes, but a later one
    // is never lower.
    for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i], progress[i - 1]);
    EXPECT_EQ(progress.back(), 1.f);
}

TEST_F(WebRequests, RedirectsFollowHttpButNeverReachFiles) {
    start();
    auto ok = WebRequest::get(httpUrl("/to-hello"));
    ok->send();
    ASSERT_TRUE(pump(*ok));
    EXPECT_EQ(ok->result(), WebResult::Success);
    EXPECT_EQ(ok->text(), "hello world");

    auto bad = WebRequest::get(httpUrl("/to-file"));
    bad->send();
    ASSERT_TRUE(pump(*bad));
    EXPECT_EQ(bad->result(), WebResult::ConnectionError);
    // Checked apart from the result, because a request could report failure and still carry the
    // file's content in its body.
    EXPECT_EQ(bad->text().find("local secret"), std::string::npos);
    EXPECT_FALSE(bad->error().empty());
}

TEST_F(WebRequests, FileAddressesReadLocalFiles) {
    start();
    struct Row {
        const char* name;
        std::string url;
        WebResult result;
        std::string body;
    };
    const Row rows[] = {
        {"plain", "file://" + (sDir / "secret.txt").string(), WebResult::Success, "local secret"},
        {"escaped blank", "file://" + (sDir / "plain%20file.txt").string(), WebResult::Success, "file body"},
        {"localhost host", "file://localhost" + (sDir / "secret.txt").string(), WebResult::Success, "local secret"},
        {"missing", "file://" + (sDir / "nothing.txt").string(), WebResult::ConnectionError, ""},
        {"relative", "file://relative/path", WebResult::ConnectionError, ""},
        {"other scheme", "ftp://127.0.0.1/x", WebResult::ConnectionError, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto r = WebRequest::get(row.url);
        r->send();
        // Local files follow the same rule as network transfers: the outcome appears in a later
        // frame, not inside send().
        EXPECT_FALSE(r->isDone());
        ASSERT_TRUE(pump(*r));
        EXPECT_EQ(r->result(), row.result) << r->error();
        EXPECT_EQ(r->text(), row.body);
    }
}

TEST_F(WebRequests, TextureRequestsDecodeOrReportDataErrors) {
    start();
    auto r = WebRequest::getTexture(httpsUrl("/png"));
    r->send();
    ASSERT_TRUE(pump(*r));
    ASSERT_EQ(r->result(), WebResult::Success) << r->error();
    ASSERT_TRUE(r->texture());
    EXPECT_EQ(r->texture()->width(), 2);
    EXPECT_EQ(r->texture()->height(), 3);

    auto bad = WebRequest::getTexture(httpUrl("/notpng"));
    bad->send();
    ASSERT_TRUE(pump(*bad));
    // The transfer succeeded and the bytes "plain" failed to decode as PNG, hence a result
    // distinct from connection and protocol errors.
    EXPECT_EQ(bad->result(), WebResult::DataProcessingError);
    EXPECT_EQ(bad->texture(), nullptr);
}

TEST_F(WebRequests, AbortEndsATransferInFlight) {
    start();
    auto r = WebRequest::get(httpUrl("/park"));
    r->send();
    // Steps until the server has entered the handler, which proves that the transfer is under way
    // before it is aborted.
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!gate.entered && Clock::now() < deadline) eng->step(1.0 / 60);
    ASSERT_TRUE(gate.entered);
    // No frame is stepped between abort() and the checks, so the request must be done and gone
    // from the client's count by the time abort() returns.
    r->abort();
    EXPECT_TRUE(r->isDone());
    EXPECT_EQ(r->result(), WebResult::ConnectionError);
    EXPECT_EQ(r->error(), "request aborted");
    EXPECT_EQ(WebClient::current().activeCount(), 0u);
    gate.release();
}

TEST_F(WebRequests, DroppedRequestsAndTimeoutsCleanUp) {
    start();
    {
        auto r = WebRequest::get(httpUrl("/park"));
        // The handler holds its response for up to 10 seconds, so it is the timeout that ends this
        // request, well within the 20 seconds pump() allows.
        r->setTimeout(0.2);
        r->send();
        ASSERT_TRUE(pump(*r));
        EXPECT_EQ(r->result(), WebResult::ConnectionError);
    }
    gate.release();
    auto dropped = WebRequest::get(httpUrl("/hello"));
    dropped->send();
    // A count of exactly one also shows that the timed-out request has left the client.
    EXPECT_EQ(WebClient::current().activeCount(), 1u);
    dropped.reset();  // the client keeps it until done
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (WebClient::current().activeCount() > 0 && Clock::now() < deadline) eng->step(1.0 / 60);
    EXPECT_EQ(WebClient::current().activeCount(), 0u);
}

TEST_F(WebRequests, BodiesPastTheLimitFailOnDecodedBytes) {
    // 2u << 20 is 2097152, the figure the error text below must name.
    start(true, 2u << 20);
    // 8 MiB of zeros arrive as a few KiB of gzip: the limit counts what they unfold to.
    auto bomb = WebRequest::get(httpUrl("/bomb"));
    bomb->send();
    ASSERT_TRUE(pump(*bomb));
    EXPECT_EQ(bomb->result(), WebResult::ConnectionError);
    EXPECT_NE(bomb->error().find("exceeds the limit fetchBodyBytes (2097152)"), std::string::npos) << bomb->error();
    EXPECT_TRUE(bomb->data().empty());
    EXPECT_EQ(bomb->data().capacity(), 0u);  // nothing of the refused body stays held
    EXPECT_EQ(WebClient::current().activeCount(), 0u);

    // Below the limit the same road works, and a request may set a limit of its own.
    auto big = WebRequest::get(httpUrl("/big"));
    big->send();
    ASSERT_TRUE(pump(*big));
    EXPECT_EQ(big->result(), WebResult::Success) << big->error();
    EXPECT_EQ(big->data().size(), 1u << 20);
    auto tight = WebRequest::get(httpUrl("/big"));
    // A limit of 1000 on the request overrides the engine's 2097152, so the 1048576-byte body that
    // just succeeded now fails. Once sent, the request takes no new limit.
    tight->setBodyLimit(1000);
    tight->send();
    ASSERT_TRUE(pump(*tight));
    EXPECT_EQ(tight->result(), WebResult::ConnectionError);
    EXPECT_NE(tight->error().find("fetchBodyBytes (1000)"), std::string::npos) << tight->error();
    EXPECT_THROW(tight->setBodyLimit(5), std::logic_error);

    // A local file past the limit is refused before it is read.
    {
        // 3u << 20 is 3145728 bytes, above the 2097152 allowed. The inner scope closes the stream,
        // so the whole file is on disk before the request looks at it.
        std::ofstream f(sDir / "large.bin", std::ios::binary);
        f << std::string(3u << 20, 'x');
    }
    auto file = WebRequest::get("file://" + (sDir / "large.bin").string());
    file->send();
    ASSERT_TRUE(pump(*file));
    EXPECT_EQ(file->result(), WebResult::ConnectionError);
    EXPECT_NE(file->error().find("fetchBodyBytes"), std::string::npos) << file->error();
    EXPECT_TRUE(file->data().empty());
}
