/*
 * Tests the CDN server both as an object inside this process and as the separate program CDN_EXE.
 * For each fixture test a fresh server offers a 300000-byte file over TLS, and fetch requests it
 * with libcurl; the tests compare the reply with the file and with the server's own request log.
 * Faults set for a path make the server misbehave in a chosen way, so that the exact bytes a
 * client would see can be pinned down. Where a request has to hang, fetch runs on a second thread
 * and the test polls the log instead of sleeping.
 */
#include "tools/cdn/CdnServer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <random>
#include <thread>

#include <curl/curl.h>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// std::mt19937 yields the same sequence on every platform, so the body is repeatable. Its
// irregular bytes make a slice taken from the wrong offset compare unequal.
std::string makeBody(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng() & 0xff);
    return s;
}

void writeFile(const fs::path& p, const std::string& s) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(s.data(), static_cast<std::streamsize>(s.size()));
}

// rc tells how the transfer ended and status what the server answered. Both are needed, because a
// reply that is cut short can carry a success status. status stays 0 if no answer arrived.
struct Reply {
    CURLcode rc = CURLE_OK;
    long status = 0;
    std::string body;
    std::map<std::string, std::string> headers;  // lower-case names
};

size_t onBody(char* d, size_t s, size_t n, void* u) {
    // libcurl hands over the body in pieces, so they are appended. Returning any other number than
    // the bytes given would make it abort the transfer.
    static_cast<Reply*>(u)->body.append(d, s * n);
    return s * n;
}

size_t onHeader(char* d, size_t s, size_t n, void* u) {
    // libcurl passes one header line per call without a terminating zero, hence the explicit
    // length. "Content-Range: bytes 0-9/300000" is stored as "content-range" with "bytes
    // 0-9/300000". The status line and the closing blank line have no colon and are skipped.
    std::string line(d, s * n);
    auto colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        // tolower is undefined for negative values, so the character goes through unsigned char
        // first.
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
        static_cast<Reply*>(u)->headers[name] = value;
    }
    return s * n;
}

// A plain libcurl GET, so the tests see the server's answer on the wire as it is.
Reply fetch(const std::string& url, const std::string& ca, const std::string& range = {}, long lowSpeedSeconds = 20) {
    Reply r;
    CURL* c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // Some tests call fetch on a second thread, where libcurl must not use signals for its
    // timeouts.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Without this libcurl would resolve "/../" itself and the server would never see such a path.
    curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
    if (!ca.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());
    if (!range.empty()) curl_easy_setopt(c, CURLOPT_RANGE, range.c_str());
    // Less than one byte per second for lowSpeedSeconds ends the transfer with
    // CURLE_OPERATION_TIMEDOUT. This is what keeps a stalled request from hanging a test for good.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, lowSpeedSeconds);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &r);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &r);
    r.rc = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
    curl_easy_cleanup(c);
    return r;
}

// Tests the condition before the clock, so one that already holds returns true at once. The steady
// clock keeps the limit independent of changes to the system time.
template <class F>
bool pollUntil(F ready, std::chrono::seconds limit = std::chrono::seconds(20)) {
    auto until = Clock::now() + limit;
    while (!ready()) {
        if (Clock::now() > until) return false;
        std::this_thread::yield();
    }
    return true;
}

class CdnServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        mDir = fs::temp_directory_path() /
               ("gh-cdn-test-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(mDir);
        mBody = makeBody(300000, 7);
        writeFile(mDir / "root/assets/g1/Android/1/a.zip", mBody);
        writeFile(mDir / "root/version.txt", "12\n");
        // Lies beside the served root, as the target for the requests that try to leave it.
        writeFile(mDir / "outside.txt", "secret");
        cdn::CdnServer::Options o;
        o.root = (mDir / "root").string();
        // Nothing here creates the trust folder; the server makes it when it writes the
        // certificate.
        o.caOut = (mDir / "trust/ca.pem").string();
        // The callback uses this fixture's members and may run while the test thread reads mLog,
        // so both sides take mLogLock.
        o.logLine = [this](const std::string& l) {
            std::lock_guard g(mLogLock);
            mLog.push_back(l);
        };
        mServer = std::make_unique<cdn::CdnServer>(o);
    }
    void TearDown() override {
        // The server has to go first. mLogLock and mLog are declared after mServer and would be
        // destroyed before it, while its callback still refers to them.
        mServer.reset();
        fs::remove_all(mDir);
    }
    std::string url(const std::string& p) const { return mServer->Url(p); }
    std::string ca() const { return mServer->CaFile(); }

    fs::path mDir;
    std::string mBody;
    std::unique_ptr<cdn::CdnServer> mServer;
    std::mutex mLogLock;
    std::vector<std::string> mLog;
    const std::string kZip = "/assets/g1/Android/1/a.zip";
};

TEST_F(CdnServerTest, ServesFilesOverTlsTrustedThroughTheWrittenCa) {
    EXPECT_EQ(ca(), fs::absolute(mDir / "trust/ca.pem").string());
    EXPECT_EQ(mServer->BaseUrl(), "https://127.0.0.1:" + std::to_string(mServer->Port()) + "/");
    EXPECT_EQ(mServer->HostPort(), "127.0.0.1:" + std::to_string(mServer->Port()) + "/");
    Reply r = fetch(url(kZip), ca());
    ASSERT_EQ(r.rc, CURLE_OK) << curl_easy_strerror(r.rc);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, mBody);
    EXPECT_EQ(fetch(url("version.txt"), ca()).body, "12\n");
}

TEST_F(CdnServerTest, ClientWithoutTheCaRefusesTheCertificate) {
    Reply r = fetch(url(kZip), "");  // the system's store does not know the throwaway CA
    // The handshake fails before any HTTP is exchanged, so there can be no body.
    EXPECT_EQ(r.rc, CURLE_PEER_FAILED_VERIFICATION) << curl_easy_strerror(r.rc);
    EXPECT_TRUE(r.body.empty());
}

TEST_F(CdnServerTest, RangeRequestsGetTheRequestedSlice) {
    struct Case { std::string range; size_t from, len; };
    // An open range runs to the end of the file, so from 1000 it has 299000 bytes. A closed range
    // includes its last byte, so 0-9 has ten.
    for (const Case& c : {Case{"1000-", 1000, 299000}, Case{"0-9", 0, 10}, Case{"299990-", 299990, 10}}) {
        Reply r = fetch(url(kZip), ca(), c.range);
        ASSERT_EQ(r.rc, CURLE_OK) << c.range;
        EXPECT_EQ(r.status, 206) << c.range;
        EXPECT_EQ(r.body, mBody.substr(c.from, c.len)) << c.range;
        // The last position is from + len - 1: for the first case 1000 + 299000 - 1 = 299999.
        EXPECT_EQ(r.headers["content-range"], "bytes " + std::to_string(c.from) + "-" +
                                                  std::to_string(c.from + c.len - 1) + "/300000");
    }
}

TEST_F(CdnServerTest, MissingFilesAndPathsOutsideTheRootAre404) {
    // The link itself is inside the root, but its target is not, so the server has to judge the
    // resolved path. The last entry, "/assets", is a folder rather than a file.
    fs::create_symlink(mDir / "outside.txt", mDir / "root/link.txt");
    for (const char* p : {"/nothere.bin", "/../outside.txt", "/assets/../../outside.txt", "/link.txt", "/assets"}) {
        // BaseUrl already ends in a slash, so the one in the path is dropped.
        Reply r = fetch(mServer->BaseUrl() + std::string(p).substr(1), ca());
        EXPECT_EQ(r.status, 404) << p;
        EXPECT_EQ(r.body.find("secret"), std::string::npos) << p;
    }
}

TEST_F(CdnServerTest, NotFoundFaultAppliesForTheGivenNumberOfRequests) {
    // The fields are the fault, a byte position and the number of requests it applies to. With 2,
    // the third request is served normally; the tests that pass -1 see the fault on each matching
    // request.
    mServer->SetFault(kZip, {cdn::Fault::NotFound, 0, 2});
    EXPECT_EQ(fetch(url(kZip), ca()).status, 404);
    EXPECT_EQ(fetch(url(kZip), ca()).status, 404);
    Reply r = fetch(url(kZip), ca());
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, mBody);
}

TEST_F(CdnServerTest, DropClosesTheConnectionAtTheGivenFileByte) {
    mServer->SetFault(kZip, {cdn::Fault::Drop, 100000, -1});
    // The transfer fails, but the bytes that came before the cut are kept in the body.
    Reply r = fetch(url(kZip), ca());
    EXPECT_NE(r.rc, CURLE_OK);
    EXPECT_EQ(r.body, mBody.substr(0, 100000));
    // A resume past the drop point still drops at once; one before it gets up to the point.
    Reply r2 = fetch(url(kZip), ca(), "40000-");
    EXPECT_NE(r2.rc, CURLE_OK);
    EXPECT_EQ(r2.body, mBody.substr(40000, 60000));
    auto log = mServer->RequestsFor(kZip);
    ASSERT_EQ(log.size(), 2u);
    // bytesSent counts body bytes only; the headers are not part of it.
    EXPECT_EQ(log[0].bytesSent, 100000);
    EXPECT_EQ(log[1].range, "bytes=40000-");
    EXPECT_EQ(log[1].fault, cdn::Fault::Drop);
}

TEST_F(CdnServerTest, IgnoreRangeAnswersWithTheWholeFileAsA200) {
    mServer->SetFault(kZip, {cdn::Fault::IgnoreRange, 0, -1});
    Reply r = fetch(url(kZip), ca(), "1000-");
    // libcurl accepts a 200 in answer to CURLOPT_RANGE, so only the status and headers reveal that
    // the range was ignored.
    ASSERT_EQ(r.rc, CURLE_OK) << curl_easy_strerror(r.rc);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, mBody);
    EXPECT_EQ(r.headers["content-length"], "300000");
    EXPECT_EQ(r.headers.count("content-range"), 0u);
}

TEST_F(CdnServerTest, WrongOffsetAnswersA206FromAnotherPlace) {
    mServer->SetFault(kZip, {cdn::Fault::WrongOffset, 0, -1});
    Reply r = fetch(url(kZip), ca(), "5000-");
    ASSERT_EQ(r.rc, CURLE_OK) << curl_easy_strerror(r.rc);
    EXPECT_EQ(r.status, 206);
    // The header honestly names the slice that was sent, which starts at the fault's byte instead
    // of the requested 5000.
    EXPECT_EQ(r.headers["content-range"], "bytes 0-299999/300000");
    EXPECT_EQ(r.body, mBody);
    // Setting a fault for the same path again replaces the earlier rule.
    mServer->SetFault(kZip, {cdn::Fault::WrongOffset, 123, -1});
    Reply r2 = fetch(url(kZip), ca(), "5000-");
    EXPECT_EQ(r2.headers["content-range"], "bytes 123-299999/300000");
    EXPECT_EQ(r2.body, mBody.substr(123));
    // Without a range the file is served normally.
    Reply r3 = fetch(url(kZip), ca());
    EXPECT_EQ(r3.status, 200);
    EXPECT_EQ(r3.body, mBody);
}

TEST_F(CdnServerTest, WrongDigestChangesExactlyOneByteAlsoInRanges) {
    mServer->SetFault(kZip, {cdn::Fault::WrongDigest, 150000, -1});
    Reply r = fetch(url(kZip), ca());
    // The size is asserted because the loop below indexes both bodies by the same position.
    ASSERT_EQ(r.body.size(), mBody.size());
    size_t diffs = 0;
    for (size_t i = 0; i < mBody.size(); ++i) diffs += r.body[i] != mBody[i];
    EXPECT_EQ(diffs, 1u);
    EXPECT_NE(r.body[150000], mBody[150000]);
    // The fault's byte is counted in the file, not in the reply, so in this three-byte slice the
    // changed byte is the middle one.
    Reply tail = fetch(url(kZip), ca(), "149999-150001");
    ASSERT_EQ(tail.body.size(), 3u);
    EXPECT_EQ(tail.body[0], mBody[149999]);
    EXPECT_NE(tail.body[1], mBody[150000]);
    // A byte past the end is clamped to the last one.
    mServer->SetFault(kZip, {cdn::Fault::WrongDigest, 1 << 30, -1});
    Reply last = fetch(url(kZip), ca());
    ASSERT_EQ(last.body.size(), mBody.size());
    EXPECT_NE(last.body.back(), mBody.back());
    EXPECT_EQ(last.body.substr(0, mBody.size() - 1), mBody.substr(0, mBody.size() - 1));
}

TEST_F(CdnServerTest, StallHoldsAfterTheGivenBytesUntilReleased) {
    mServer->SetFault(kZip, {cdn::Fault::Stall, 1000, 1});
    // fetch blocks until the stall ends, so it needs its own thread. If a later assertion leaves
    // the test, the future's destructor waits for the fetch, which its low-speed limit brings to
    // an end.
    auto pending = std::async(std::launch::async, [&] { return fetch(url(kZip), ca()); });
    ASSERT_TRUE(pollUntil([&] {
        auto log = mServer->RequestsFor(kZip);
        // The log entry exists and is updated while the request is still being served, which makes
        // this poll possible.
        return !log.empty() && log[0].bytesSent == 1000;
    }));
    // A wait of zero only asks for the state: the fetch is still unfinished after its 1000 bytes.
    EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    mServer->ReleaseStalls();
    Reply r = pending.get();
    EXPECT_NE(r.rc, CURLE_OK);
    EXPECT_EQ(r.body, mBody.substr(0, 1000));
    // The rule applied once: the next request is served whole.
    EXPECT_EQ(fetch(url(kZip), ca()).body, mBody);
}

TEST_F(CdnServerTest, StallBeforeAnyByteTimesOutAClientAndStopEndsIt) {
    mServer->SetFault(kZip, {cdn::Fault::Stall, 0, -1});
    Reply r = fetch(url(kZip), ca(), {}, 1);  // a client that gives up after 1 s without bytes
    EXPECT_EQ(r.rc, CURLE_OPERATION_TIMEDOUT);
    EXPECT_TRUE(r.body.empty());
    // A second stalled request is cut when the server stops.
    auto pending = std::async(std::launch::async, [&] { return fetch(url(kZip), ca()); });
    // The timed-out request above is also in the log, so the second one brings the count to two.
    ASSERT_TRUE(pollUntil([&] { return mServer->RequestsFor(kZip).size() == 2; }));
    auto t0 = Clock::now();
    mServer->Stop();
    Reply r2 = pending.get();
    EXPECT_NE(r2.rc, CURLE_OK);
    EXPECT_TRUE(r2.body.empty());
    // Ten seconds is well below the client's own limit of 20, so passing shows that Stop ended the
    // request and not the client's timeout.
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(10));
}

TEST_F(CdnServerTest, RequestLogRecordsEveryRequest) {
    fetch(url(kZip), ca(), "10-19");
    fetch(url("/nothere"), ca());
    auto log = mServer->Requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[0].path, kZip);
    EXPECT_EQ(log[0].range, "bytes=10-19");
    EXPECT_EQ(log[0].status, 206);
    EXPECT_EQ(log[0].bytesSent, 10);
    EXPECT_EQ(log[1].status, 404);
    // The client can have its reply before the log line has been delivered, so the test waits for
    // both lines.
    ASSERT_TRUE(pollUntil([&] {
        std::lock_guard g(mLogLock);
        return mLog.size() == 2;
    }));
    // Taken only after polling, because the lambda above locks the same non-recursive mutex.
    std::lock_guard g(mLogLock);
    EXPECT_EQ(mLog[0], "GET " + kZip + " range=bytes=10-19 status=206 fault=none bytes=10");
    mServer->ClearRequests();
    EXPECT_TRUE(mServer->Requests().empty());
}

TEST(CdnFaultNames, RoundTripAndRejectUnknown) {
    for (auto f : {cdn::Fault::None, cdn::Fault::Stall, cdn::Fault::Drop, cdn::Fault::NotFound,
                   cdn::Fault::IgnoreRange, cdn::Fault::WrongOffset, cdn::Fault::WrongDigest})
        EXPECT_EQ(cdn::parseFault(cdn::faultName(f)), f);
    EXPECT_THROW(cdn::parseFault("explode"), std::invalid_argument);
}

TEST(CdnServerOptions, MissingRootIsRefused) {
    cdn::CdnServer::Options o;
    o.root = "/nonexistent/content/folder";
    // The constructor itself throws, so no server object ever exists for a missing root.
    EXPECT_THROW(cdn::CdnServer s(o), std::runtime_error);
}

TEST_F(CdnServerTest, PlainHttpModeServesWithoutCertificate) {
    cdn::CdnServer::Options o;
    o.root = (mDir / "root").string();
    o.tls = false;
    cdn::CdnServer plain(o);
    EXPECT_TRUE(plain.CaFile().empty());
    // rfind with position 0 can match only at the start, so this tests for the prefix.
    EXPECT_EQ(plain.BaseUrl().rfind("http://", 0), 0u);
    EXPECT_EQ(fetch(plain.Url("version.txt"), {}).body, "12\n");
}

// The program: prints its port, serves with the given faults, logs, stops on SIGTERM.
TEST_F(CdnServerTest, ProgramPrintsItsPortServesAndStopsOnSigterm) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    // All strings are made before the fork. The fixture's server is already running here, and the
    // child of a threaded process should make only async-signal-safe calls until exec.
    std::string ca = (mDir / "prog/ca.pem").string(), log = (mDir / "prog.log").string();
    // Fault, byte and count come in the same order as in SetFault, so the first request gets a 404
    // and the second the file.
    std::string root = (mDir / "root").string(), fault = kZip + "=404:0:1";
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child's standard output becomes the pipe. _exit is reached only if exec fails, and it
    // skips the exit handlers and buffers inherited from the test process.
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 2);
        ::execl(CDN_EXE, CDN_EXE, "--root", root.c_str(), "--port", "0", "--ca-out", ca.c_str(), "--log",
                log.c_str(), "--fault", fault.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    // The parent has closed its write end, so if the program ends without printing, read returns 0
    // and the loop stops with an empty line instead of blocking. Port 0 lets the system choose,
    // which is why the number must be read back.
    std::string line;
    char ch;
    while (::read(out[0], &ch, 1) == 1 && ch != '\n') line += ch;
    ::close(out[0]);
    ASSERT_FALSE(line.empty());
    int port = std::stoi(line);
    ASSERT_GT(port, 0);
    std::string base = "https://127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(fetch(base + kZip, ca).status, 404);
    Reply r = fetch(base + kZip, ca);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, mBody);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    int status = 0;
    // Waiting for the exit comes before reading the log, so that the program has finished writing
    // it. WIFEXITED would be false if the signal had killed the program rather than made it stop
    // in order.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::ifstream in(log);
    std::string l1, l2;
    std::getline(in, l1);
    std::getline(in, l2);
    // A request without a Range header is logged with "-". The fault appears under the same name
    // as on the command line.
    EXPECT_EQ(l1, "GET " + kZip + " range=- status=404 fault=404 bytes=10");
    EXPECT_EQ(l2, "GET " + kZip + " range=- status=200 fault=none bytes=300000");
}

TEST(CdnProgram, BadArgumentsExitWithUsage) {
    // The rows are no arguments, an option without its value, a port that is not a number, an
    // unknown fault name and an unknown option.
    for (std::vector<std::string> args : {std::vector<std::string>{}, {"--root"}, {"--root", "/tmp", "--port", "x"},
                                          {"--root", "/tmp", "--fault", "/a=explode"}, {"--bogus"}}) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(devnull, 1);
            ::dup2(devnull, 2);
            // execv wants writable char pointers and a null pointer at the end. The strings belong
            // to args, which has to stay unchanged until the call.
            std::vector<char*> argv{const_cast<char*>(CDN_EXE)};
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(CDN_EXE, argv.data());
            ::_exit(127);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        // A failed exec would give 127, so it cannot pass as the usage error.
        EXPECT_EQ(WEXITSTATUS(status), 2);
    }
}

}  // namespace
