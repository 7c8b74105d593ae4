/*
 * Drives an HttpSender against a test HttpEchoServer and checks status, bytes and logged errors.
 * Post queues the data, which travels as Base64 text; the reply is decoded and handed to the
 * callback inside a later Tick on the test's own thread. A test must therefore keep ticking until
 * its reply arrives, which PostAndWait does for single requests. A failure shows up as status -2,
 * null bytes and one error line. The error sink, the CA file setting and the engine limits are
 * shared by the whole process, so tests that change them put them back.
 */
#include "core/net/HttpSender.h"

#include "engine/Limits.h"
#include "foundation/Base64.h"
#include "foundation/Logger.h"
#include "tools/cdn/Pki.h"
#include "tests/support/net/HttpEchoServer.h"
#include "tests/support/net/UdpGameServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using Client::HttpBytes;
using Client::HttpSender;
using testsupport::HttpEchoServer;
using testsupport::PollUntil;

namespace {

// A null bytes pointer marks a failed request, while an empty reply has a pointer to an empty
// vector; tests rely on that difference.
struct Reply {
    int32_t status = 0;
    HttpBytes bytes;
};

// Captures the error sink; the lines come from pool threads.
class ErrorLines {
public:
    ErrorLines() {
        // The sink holds its own shared_ptr to the state, so a line still being written by a pool
        // thread while this object is destroyed lands in live memory.
        Logger::clntLogError([state = mState](const std::string& text) {
            std::lock_guard lock(state->lock);
            state->lines.push_back(text);
        });
    }
    // Clears the process-wide sink. Two of these objects should not overlap in time: the second
    // takes over the sink, and whichever ends first clears it for both.
    ~ErrorLines() { Logger::clntLogError(nullptr); }
    // Returns a copy made under the lock, so the caller can read it while further lines come in.
    std::vector<std::string> Lines() const {
        std::lock_guard lock(mState->lock);
        return mState->lines;
    }

private:
    struct State {
        std::mutex lock;
        std::vector<std::string> lines;
    };
    std::shared_ptr<State> mState = std::make_shared<State>();
};

// Byte i is seed + 11 * i cut to eight bits. Equal arguments give equal contents, so tests can
// rebuild the expected reply instead of keeping the original.
HttpBytes Bytes(size_t n, uint8_t seed = 1) {
    auto v = std::make_shared<std::vector<uint8_t>>(n);
    for (size_t i = 0; i < n; ++i) (*v)[i] = static_cast<uint8_t>(seed + i * 11);
    return v;
}

// Posts one request and ticks until its reply arrives.
std::optional<Reply> PostAndWait(HttpSender& sender, HttpBytes data) {
    std::optional<Reply> reply;
    // The callback writes to a local by reference without a lock, which works because it runs
    // inside the Tick call made by this same thread below.
    sender.Post(std::move(data), [&](int32_t status, script::ArrayBuffer bytes) { reply = Reply{status, bytes.Bytes()}; });
    if (!PollUntil([&] { return reply.has_value(); }, [&] { sender.Tick(); })) return std::nullopt;
    return reply;
}

// Finds a port that refuses connections: sin_port stays zero, so the kernel picks a free port on
// bind, and the socket is closed without ever listening.
int ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // getsockname reads this as the buffer size and overwrites it with the size of the address, so
    // it must be set beforehand.
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

TEST(HttpSender, PostsBase64TextAndDeliversTheDecodedReply) {
    HttpEchoServer server;
    HttpSender sender(server.Url("/echo"));
    const HttpBytes data = Bytes(1000);
    const auto reply = PostAndWait(sender, data);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    ASSERT_TRUE(reply->bytes);
    EXPECT_EQ(*reply->bytes, *data);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // The body is text, not raw bytes: 1000 bytes become 4 * 334 = 1336 characters.
    EXPECT_EQ(requests[0].body, Base64::Encode(*data));
    EXPECT_EQ(requests[0].contentType, "text/plain");
    EXPECT_EQ(requests[0].contentLength, std::to_string(requests[0].body.size()));
}

TEST(HttpSender, EmptyBodyAndEmptyReply) {
    HttpEchoServer server;
    HttpSender sender(server.Url("/empty"));
    const auto reply = PostAndWait(sender, std::make_shared<std::vector<uint8_t>>());
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    ASSERT_TRUE(reply->bytes);
    EXPECT_TRUE(reply->bytes->empty());
    ASSERT_EQ(server.RequestCount(), 1u);
    // An empty body still has to announce its length as 0 rather than leave the header out.
    EXPECT_EQ(server.Requests()[0].contentLength, "0");
}

TEST(HttpSender, StatusCodesBelow400AreRepliesAndTheRestFail) {
    struct Row {
        int status;
        int32_t expected;
    };
    const Row rows[] = {{200, 200}, {201, 201}, {299, 299}, {400, -2}, {404, -2}, {500, -2}, {503, -2}};
    HttpEchoServer server;
    HttpSender sender(server.Url("/echo"));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.status);
        // A fresh capture for each row keeps one row's error lines out of the next row's count.
        ErrorLines errors;
        sender.SetUrl(server.Url("/status/" + std::to_string(r.status)));
        const auto reply = PostAndWait(sender, Bytes(5));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, r.expected);
        if (r.expected == -2) {
            EXPECT_FALSE(reply->bytes);
            EXPECT_EQ(errors.Lines().size(), 1u);
        } else {
            ASSERT_TRUE(reply->bytes);
            EXPECT_EQ(*reply->bytes, *Bytes(5));
            EXPECT_TRUE(errors.Lines().empty());
        }
    }
}

TEST(HttpSender, ClosedPortFailsWithOneErrorLine) {
    ErrorLines errors;
    HttpSender sender("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/echo");
    const auto reply = PostAndWait(sender, Bytes(3));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, -2);
    EXPECT_FALSE(reply->bytes);
    EXPECT_EQ(errors.Lines().size(), 1u);
}

TEST(HttpSender, OnlyHttpAndHttpsUrlsAndRedirectsAreFollowed) {
    HttpEchoServer server;
    HttpSender sender(server.Url("/redirect"));
    auto reply = PostAndWait(sender, Bytes(8));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    ASSERT_TRUE(reply->bytes);
    EXPECT_EQ(*reply->bytes, *Bytes(8));

    // A URL that cannot be used is reported like any other failed request, through the callback,
    // and not by an exception from SetUrl or Post.
    for (const std::string& url : {server.Url("/redirect-file"), std::string("file:///etc/hostname"),
                                  std::string("ftp://127.0.0.1/x"), std::string("not a url")}) {
        SCOPED_TRACE(url);
        ErrorLines errors;
        sender.SetUrl(url);
        reply = PostAndWait(sender, Bytes(8));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, -2);
        EXPECT_EQ(errors.Lines().size(), 1u);
    }
}

TEST(HttpSender, InvalidBase64ReplyFailsAndIsLogged) {
    HttpEchoServer server;
    HttpSender sender(server.Url("/bad"));
    ErrorLines errors;
    const auto reply = PostAndWait(sender, Bytes(4));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, -2);
    EXPECT_FALSE(reply->bytes);
    ASSERT_EQ(errors.Lines().size(), 1u);
    // Looks for a word rather than the full message, so the wording of the line can change as long
    // as it still names Base64.
    EXPECT_NE(errors.Lines()[0].find("Base64"), std::string::npos);
}

TEST(HttpSender, NullDataFails) {
    HttpEchoServer server;
    HttpSender sender(server.Url("/echo"));
    ErrorLines errors;
    const auto reply = PostAndWait(sender, nullptr);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, -2);
    // Null data is turned down before anything reaches the server, yet the callback still runs
    // with -2.
    EXPECT_EQ(server.RequestCount(), 0u);
    EXPECT_EQ(errors.Lines().size(), 1u);
}

TEST(HttpSender, TheHundredAndFirstQueuedPostIsRefused) {
    HttpEchoServer server;
    HttpSender sender(server.Url("/echo"));
    sender.Dispose();  // holds the worker back: nothing queued from here on is taken
    // Fills every slot. A null callback is allowed, as no reply is awaited here.
    for (int i = 0; i < HttpSender::kSlots; ++i) sender.Post(Bytes(1), nullptr);
    EXPECT_EQ(sender.Queued(), 100);
    // The try block is used instead of EXPECT_THROW because the message text is checked too.
    try {
        sender.Post(Bytes(1), nullptr);
        FAIL() << "the 101st post was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "data out of array size");
    }
    // The refused post must leave the queue as it was, still at 100.
    EXPECT_EQ(sender.Queued(), 100);
    sender.Tick();
    EXPECT_EQ(server.RequestCount(), 0u);
}

TEST(HttpSender, CallbacksRunOnlyInsideTick) {
    HttpEchoServer server;
    HttpSender sender(server.Url("/echo"));
    int calls = 0;
    sender.Post(Bytes(2), [&](int32_t, script::ArrayBuffer) { ++calls; });
    // Passing nullptr means nothing ticks during this wait, so the server has the request while
    // the callback must still be pending.
    ASSERT_TRUE(PollUntil([&] { return server.RequestCount() == 1; }, nullptr));
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(PollUntil([&] { return calls == 1; }, [&] { sender.Tick(); }));
}

TEST(HttpSender, EveryReplyReachesItsOwnCallbackAcrossSlotReuse) {
    // 150 requests through 100 slots, many in flight at once: a completion that read its slot
    // again (instead of what it took) would answer the wrong callback.
    HttpEchoServer server;
    HttpSender sender(server.Url("/echo"));
    constexpr int kTotal = 150;
    int done = 0;
    int wrong = 0;
    auto post = [&](int i) {
        // Length 10 + i and seed i make every payload different: request 0 has 10 bytes and
        // request 149 has 159. A reply given to the wrong callback therefore cannot match.
        const HttpBytes data = Bytes(static_cast<size_t>(10 + i), static_cast<uint8_t>(i));
        // data is captured by value to keep the bytes alive until the comparison; the counters are
        // captured by reference and change only inside Tick, so they need no lock.
        sender.Post(data, [&, data](int32_t status, script::ArrayBuffer buffer) {
            const HttpBytes reply = buffer.Bytes();
            ++done;
            if (status != 200 || !reply || *reply != *data) ++wrong;
        });
    };
    for (int i = 0; i < 90; ++i) post(i);
    // Posting more than 100 at once would throw. With at most 39 left in the queue, the 60 posts
    // that follow bring it to 99 at most.
    ASSERT_TRUE(PollUntil([&] { return sender.Queued() < 40; }, [&] { sender.Tick(); }));
    for (int i = 90; i < kTotal; ++i) post(i);
    ASSERT_TRUE(PollUntil([&] { return done == kTotal; }, [&] { sender.Tick(); }, std::chrono::milliseconds(30000)));
    EXPECT_EQ(wrong, 0);
}

TEST(HttpSender, HttpsTrustsTheConfiguredCaBundleOnly) {
    // The process id in the name keeps test processes running at the same time from sharing, or
    // deleting, each other's certificates.
    const auto folder = std::filesystem::temp_directory_path() / ("httpsender-pki-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const cdn::PkiFiles pki = cdn::makePki(folder.string());
    HttpEchoServer server(pki.certFile, pki.keyFile);
    HttpSender sender(server.Url("/echo"));
    {
        // The system's bundle does not know the test authority.
        ErrorLines errors;
        const auto reply = PostAndWait(sender, Bytes(4));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, -2);
        EXPECT_EQ(errors.Lines().size(), 1u);
    }
    // This setting is static and is read for a sender that already exists, so the second request
    // succeeds without building a new one.
    HttpSender::sCaFile = pki.caFile;
    const auto reply = PostAndWait(sender, Bytes(4));
    // Cleanup comes before the assertions, because a failed ASSERT returns at once and would leave
    // the setting and the folder behind for later tests.
    HttpSender::sCaFile.clear();
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    ASSERT_TRUE(reply->bytes);
    EXPECT_EQ(*reply->bytes, *Bytes(4));
}

TEST(HttpSender, SetUrlRedirectsLaterRequests) {
    HttpEchoServer server;
    HttpSender sender(server.Url("/echo"));
    ASSERT_TRUE(PostAndWait(sender, Bytes(1)));
    sender.SetUrl(server.Url("/status/202"));
    const auto reply = PostAndWait(sender, Bytes(1));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 202);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].path, "/status/202");
}

TEST(HttpSender, RequestsInFlightOutliveDisposeAndTheSender) {
    HttpEchoServer server;
    auto sender = std::make_unique<HttpSender>(server.Url("/hold"));
    std::optional<Reply> reply;
    sender->Post(Bytes(6), [&](int32_t status, script::ArrayBuffer bytes) { reply = Reply{status, bytes.Bytes()}; });
    // Dispose must come after the server has the request; otherwise the request might still be
    // queued, and queued posts are not sent once the sender is disposed.
    ASSERT_TRUE(PollUntil([&] { return server.RequestCount() == 1; }, nullptr));
    sender->Dispose();
    sender->Post(Bytes(6), nullptr);  // accepted, never sent
    server.Release();
    ASSERT_TRUE(PollUntil([&] { return reply.has_value(); }, [&] { sender->Tick(); }));
    EXPECT_EQ(reply->status, 200);
    // The count stays at 1: the post made after Dispose never left the queue.
    EXPECT_EQ(server.RequestCount(), 1u);

    // A sender destroyed while its request is held: the request completes into a queue that
    // no one drains, without touching freed memory.
    HttpEchoServer second;
    auto gone = std::make_unique<HttpSender>(second.Url("/echo"));
    gone->Post(Bytes(6), [](int32_t, script::ArrayBuffer) { ADD_FAILURE() << "no Tick, no callback"; });
    ASSERT_TRUE(PollUntil([&] { return second.RequestCount() == 1; }, nullptr));
    gone.reset();
}

} // namespace

TEST(HttpSender, RepliesPastTheLimitFailWithoutBeingKept) {
    engine::Limits tight;
    tight.httpReplyBytes = 1000;
    engine::setLimits(tight);
    // The destructor brings back the default limits on every way out, including a failed ASSERT.
    // Being declared before the server and the sender, it runs after both are gone.
    struct Restore { ~Restore() { engine::setLimits(engine::Limits{}); } } restore;
    HttpEchoServer server;
    HttpSender sender(server.Url("/echo"));
    ErrorLines errors;
    // The echo of 600 bytes is 800 Base64 characters: within the limit.
    auto reply = PostAndWait(sender, Bytes(600));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    ASSERT_TRUE(reply->bytes);
    EXPECT_EQ(reply->bytes->size(), 600u);
    // 900 bytes echo as 1200 characters: the request fails as any other failure does.
    reply = PostAndWait(sender, Bytes(900));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, -2);
    EXPECT_FALSE(reply->bytes);
    // One line for both requests together, so the reply within the limit logged nothing.
    ASSERT_EQ(errors.Lines().size(), 1u);
    EXPECT_NE(errors.Lines()[0].find("exceeds the limit httpReplyBytes (1000)"), std::string::npos) << errors.Lines()[0];
}
