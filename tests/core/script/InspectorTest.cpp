/*
 * Drives the script environment's inspector, which answers JSON requests line by line on a TCP
 * port, through a real loopback socket. The inspector makes progress inside JSManager::Tick, so
 * the client ticks the manager between non-blocking reads; a blocking read would stall the thread
 * that has to produce the answer. The first line of a connection must carry the token, and later
 * lines go without it. The checks cover start-up and port choice, refusal without the token, the
 * token file, and the limits on lines, requests, replies and evaluation time.
 */
#include "core/script/JSManager.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/Limits.h"

#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A plain socket client that runs on the same thread as the manager it talks to. ClosedBy and
// Reply both tick that manager while they wait.
class Client {
public:
    explicit Client(int port, int receiveBuffer = 0) {
        mFd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Set before connecting, because TCP takes the size of its receive window into account
        // when the connection is made. 0 keeps the system's default.
        if (receiveBuffer > 0) ::setsockopt(mFd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(uint16_t(port));
        // This returns without a tick: the kernel completes the connection for a listening socket
        // before the program accepts it.
        mConnected = ::connect(mFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~Client() { ::close(mFd); }
    bool Connected() const { return mConnected; }
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the test program. The caller supplies the newline that ends a request.
    void Send(const std::string& line) { ASSERT_EQ(::send(mFd, line.data(), line.size(), MSG_NOSIGNAL), ssize_t(line.size())); }
    // Ticks the manager until the inspector closes this connection (deadline 5 s).
    bool ClosedBy(GCore::JSManager& m) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            m.Tick();
            char buf[4096];
            ssize_t n = ::recv(mFd, buf, sizeof buf, MSG_DONTWAIT);
            // A result of 0 is an orderly close, and an error such as a reset also counts as
            // closed. EAGAIN or EWOULDBLOCK only means that nothing has arrived yet.
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return true;
            // Bytes that come before the close are kept, so a test can check through Received that
            // no answer was sent.
            if (n > 0) mIn.append(buf, std::size_t(n));
        }
        return false;
    }
    const std::string& Received() const { return mIn; }
    int Fd() const { return mFd; }
    // Ticks the manager until a full reply line arrives (deadline 5 s).
    nlohmann::json Reply(GCore::JSManager& m) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            m.Tick();
            char buf[4096];
            ssize_t n = ::recv(mFd, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) mIn.append(buf, std::size_t(n));
            // One read may bring part of a reply or several replies. Only the first full line is
            // taken, and the rest stays in mIn for the next call.
            auto nl = mIn.find('\n');
            if (nl != std::string::npos) {
                std::string line = mIn.substr(0, nl);
                mIn.erase(0, nl + 1);
                return nlohmann::json::parse(line);
            }
        }
        // On a timeout the caller gets a JSON null, for which is_object() and contains() are
        // false, so the test fails instead of hanging.
        return nullptr;
    }

private:
    int mFd = -1;
    bool mConnected = false;
    std::string mIn;
};

TEST(Inspector, ListsAndEvaluatesInTheEnvironmentOnLoopback) {
    auto map = std::make_shared<GCore::JSManager::ScriptMap>();
    std::string src = "export const v = 1;";
    (*map)["gi.js"] = std::vector<uint8_t>(src.begin(), src.end());
    GCore::JSManager m(map, GCore::JSManager::Options{script::JsEnv::kEphemeralPort});
    // The request for 'GI' finds the entry stored as gi.js, and the module is later listed under
    // that stored name.
    m.DoString("(function () { require('GI'); globalThis.answer = 41; })");
    const int port = m.JsE().InspectorPort();
    ASSERT_GT(port, 0);
    Client c(port);
    ASSERT_TRUE(c.Connected());

    c.Send("{\"id\":1,\"method\":\"list\",\"token\":\"" + m.JsE().InspectorToken() + "\"}\n");
    auto list = c.Reply(m);
    ASSERT_TRUE(list.is_object()) << list.dump();
    EXPECT_EQ(list["id"], 1);
    EXPECT_EQ(list["result"]["modules"], nlohmann::json::array({"gi.js"}));

    // No token is sent any more. The expression sees the global that DoString set, so it runs in
    // the same environment: 41 + 1 gives the text "42", with the type reported separately.
    c.Send("{\"id\":2,\"method\":\"evaluate\",\"expression\":\"answer + 1\"}\n");
    auto eval = c.Reply(m);
    EXPECT_EQ(eval["result"]["type"], "number");
    EXPECT_EQ(eval["result"]["text"], "42");

    c.Send("{\"id\":3,\"method\":\"evaluate\",\"expression\":\"nope()\"}\n");
    auto err = c.Reply(m);
    EXPECT_EQ(err["error"]["message"], "ReferenceError: nope is not defined");

    // Two lines go out in one send. After the token has been accepted, a line that is not JSON
    // gets an error reply and leaves the connection open, so the second line is still answered
    // under its own id.
    c.Send("not json\n{\"id\":5,\"method\":\"other\"}\n");
    EXPECT_TRUE(c.Reply(m).contains("error"));
    auto unknown = c.Reply(m);
    EXPECT_EQ(unknown["id"], 5);
    EXPECT_TRUE(unknown.contains("error"));
}

TEST(Inspector, PortInUseIsLoggedAndStartUpGoesOn) {
    GCore::JSManager first(nullptr, GCore::JSManager::Options{script::JsEnv::kEphemeralPort});
    const int port = first.JsE().InspectorPort();
    ASSERT_GT(port, 0);
    // Asks for the very port that the first manager holds. InspectorPort() then reports 0, the
    // same value as when the inspector is turned off.
    GCore::JSManager second(nullptr, GCore::JSManager::Options{port});
    EXPECT_EQ(second.JsE().InspectorPort(), 0);
    EXPECT_EQ(second.DoString("(function () { return 1; })").size(), 1u);
}

TEST(Inspector, PortZeroTurnsItOff) {
    GCore::JSManager m(nullptr, GCore::JSManager::Options{0});
    EXPECT_EQ(m.JsE().InspectorPort(), 0);
}

// Builds the opening line for a connection. It is a list request and gets a reply of its own,
// which a test has to read before the replies it wants to examine.
std::string Hello(const GCore::JSManager& m) {
    return "{\"id\":0,\"method\":\"list\",\"token\":\"" + const_cast<GCore::JSManager&>(m).JsE().InspectorToken() + "\"}\n";
}

TEST(Inspector, OnlyAConnectionWithTheTokenIsAnswered) {
    GCore::JSManager m(nullptr, GCore::JSManager::Options{script::JsEnv::kEphemeralPort});
    const int port = m.JsE().InspectorPort();
    ASSERT_GT(port, 0);
    const std::string token = m.JsE().InspectorToken();
    ASSERT_EQ(token.size(), 32u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    GCore::JSManager other(nullptr, GCore::JSManager::Options{script::JsEnv::kEphemeralPort});
    EXPECT_NE(other.JsE().InspectorToken(), token);  // one per run, never built in

    // The expression leaves a global behind, so a refused request that was evaluated all the same
    // could be detected afterwards.
    const std::string eval = R"("method":"evaluate","expression":"globalThis.reached = 1")";
    const std::string firsts[] = {
        "{\"id\":1," + eval + "}\n",                                    // no token
        "{\"id\":1," + eval + ",\"token\":\"" + std::string(32, '0') + "\"}\n",  // a wrong one
        "{\"id\":1," + eval + ",\"token\":\"" + token.substr(0, 31) + "\"}\n",   // a prefix
        "{\"id\":1," + eval + ",\"token\":7}\n",
        "not json\n",
    };
    for (const auto& first : firsts) {
        SCOPED_TRACE(first);
        Client c(port);
        ASSERT_TRUE(c.Connected());
        c.Send(first);
        // The connection must end without a single byte of reply, whatever was wrong with its
        // first line.
        EXPECT_TRUE(c.ClosedBy(m));
        EXPECT_TRUE(c.Received().empty());
    }
    // Asks the environment itself, because silence on the socket alone would not prove that
    // nothing was evaluated.
    EXPECT_EQ(m.DoString("(function () { return typeof globalThis.reached; })")[0].ToString(), "undefined");

    // With the token, the connection stays answered without repeating it.
    Client c(port);
    c.Send(Hello(m));
    EXPECT_TRUE(c.Reply(m).contains("result"));
    c.Send("{\"id\":2,\"method\":\"evaluate\",\"expression\":\"6 * 7\"}\n");
    EXPECT_EQ(c.Reply(m)["result"]["text"], "42");
}

TEST(Inspector, TheTokenFileIsTheOwnersAlone) {
    // The process id in the name keeps test runs that happen at the same time out of each other's
    // directory.
    const auto dir = std::filesystem::temp_directory_path() / ("gh-inspector-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "inspector.token";
    // The file exists beforehand with old text and, after the chmod, is readable by everyone, so
    // the test shows that start-up replaces the content and also narrows the mode of an existing
    // file.
    std::ofstream(file) << "stale";
    ::chmod(file.c_str(), 0644);
    {
        GCore::JSManager::Options options{script::JsEnv::kEphemeralPort};
        options.InspectorTokenFile = file.string();
        GCore::JSManager m(nullptr, options);
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        // The mask keeps the permission bits alone; 0600 is read and write for the owner and
        // nothing for others.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        std::string text;
        std::getline(std::ifstream(file), text);
        EXPECT_EQ(text, m.JsE().InspectorToken());
        Client c(m.JsE().InspectorPort());
        c.Send("{\"id\":1,\"method\":\"list\",\"token\":\"" + text + "\"}\n");
        EXPECT_TRUE(c.Reply(m).contains("result"));
    }
    std::filesystem::remove_all(dir);
}

TEST(Inspector, LinesRequestsRepliesAndEvaluationsAreBounded) {
    // The limits are made small so that each can be reached quickly; those not named here keep
    // their defaults.
    engine::Limits tight;
    tight.inspectorLineBytes = 1000;
    tight.inspectorLinesPerTick = 2;
    tight.inspectorReplyBytes = 64 * 1024;
    tight.inspectorEvaluateMs = 200;
    engine::setLimits(tight);
    // Puts the default limits back even when an ASSERT leaves the test early. Being declared
    // before the manager, it is destroyed after it, so the manager lives under the tight limits
    // throughout.
    struct Restore { ~Restore() { engine::setLimits(engine::Limits{}); } } restore;
    GCore::JSManager m(nullptr, GCore::JSManager::Options{script::JsEnv::kEphemeralPort});
    const int port = m.JsE().InspectorPort();

    // A line past the limit closes the client, also when its end follows in the same read.
    {
        Client c(port);
        c.Send(Hello(m));
        ASSERT_TRUE(c.Reply(m).contains("result"));
        // The padding alone is 2000 bytes against a limit of 1000, and the newline travels in the
        // same send.
        c.Send("{\"id\":1,\"method\":\"list\",\"pad\":\"" + std::string(2000, 'x') + "\"}\n");
        EXPECT_TRUE(c.ClosedBy(m));
    }
    // Requests beyond the per-tick bound wait for the next tick.
    {
        Client c(port);
        c.Send(Hello(m));
        ASSERT_TRUE(c.Reply(m).contains("result"));
        std::string burst;
        for (int i = 1; i <= 5; ++i) burst += "{\"id\":" + std::to_string(i) + ",\"method\":\"list\"}\n";
        c.Send(burst);
        // The ids must come back as 1 to 5, so requests held over to a later tick are neither lost
        // nor reordered.
        for (int i = 1; i <= 5; ++i) EXPECT_EQ(c.Reply(m)["id"], i);
        // Counted per tick: one tick of the environment answers at most two of them.
        c.Send(burst);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::string got;
        int ticks = 0;
        while (std::count(got.begin(), got.end(), '\n') < 5 && std::chrono::steady_clock::now() < deadline) {
            m.Tick();
            ++ticks;
            char buf[65536];
            // Empties the socket after each tick, so that the count of ticks reflects the
            // inspector's pace and not unread data.
            for (ssize_t n; (n = ::recv(c.Fd(), buf, sizeof buf, MSG_DONTWAIT)) > 0;) got.append(buf, std::size_t(n));
        }
        EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), 5);
        // With at most two requests answered per tick, five need 2 + 2 + 1, hence three ticks or
        // more.
        EXPECT_GE(ticks, 3);
    }
    // A script that never ends is stopped at the time limit and the environment goes on.
    {
        Client c(port);
        c.Send(Hello(m));
        ASSERT_TRUE(c.Reply(m).contains("result"));
        // The loop runs inside a tick on this thread, so without the 200 ms limit Reply could not
        // reach its own deadline check.
        c.Send("{\"id\":9,\"method\":\"evaluate\",\"expression\":\"for (;;) {}\"}\n");
        const auto stopped = c.Reply(m);
        EXPECT_EQ(stopped["id"], 9);
        EXPECT_EQ(stopped["error"]["message"], "the evaluation exceeds the limit inspectorEvaluateMs (200) and was stopped");
        c.Send("{\"id\":10,\"method\":\"evaluate\",\"expression\":\"1 + 1\"}\n");
        EXPECT_EQ(c.Reply(m)["result"]["text"], "2");
        EXPECT_EQ(m.DoString("(function () { return 3; })")[0].ToString(), "3");
    }
    // A client that never reads its replies is closed once they pass the bound.
    {
        // A small receive buffer makes the kernel hold little, so unread replies soon pile up on
        // the inspector's side.
        Client c(port, 4096);
        c.Send(Hello(m));
        // Each short request asks for 30000 characters. Three such replies make 90000, above the
        // bound of 65536, but the kernel's buffers absorb some first, so the loop keeps on
        // sending.
        const std::string big = "{\"method\":\"evaluate\",\"expression\":\"'y'.repeat(30000)\"}\n";
        bool closed = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!closed && std::chrono::steady_clock::now() < deadline) {
            // EAGAIN means that the send buffer is full for now; any other error is taken as the
            // closed connection.
            if (::send(c.Fd(), big.data(), big.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN) closed = true;
            m.Tick();
            char probe;
            // Peeking looks for the close without consuming data, so the client still counts as
            // one that never reads.
            if (::recv(c.Fd(), &probe, 1, MSG_PEEK | MSG_DONTWAIT) == 0) closed = true;
        }
        EXPECT_TRUE(closed);
    }
}

} // namespace
