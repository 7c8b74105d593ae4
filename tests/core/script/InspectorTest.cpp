#include "core/script/JSManager.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

class Client {
public:
    explicit Client(int port) {
        mFd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(uint16_t(port));
        mConnected = ::connect(mFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~Client() { ::close(mFd); }
    bool Connected() const { return mConnected; }
    void Send(const std::string& line) { ASSERT_EQ(::send(mFd, line.data(), line.size(), 0), ssize_t(line.size())); }
    // Ticks the manager until a full reply line arrives (deadline 5 s).
    nlohmann::json Reply(GCore::JSManager& m) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            m.Tick();
            char buf[4096];
            ssize_t n = ::recv(mFd, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) mIn.append(buf, std::size_t(n));
            auto nl = mIn.find('\n');
            if (nl != std::string::npos) {
                std::string line = mIn.substr(0, nl);
                mIn.erase(0, nl + 1);
                return nlohmann::json::parse(line);
            }
        }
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
    m.DoString("(function () { require('GI'); globalThis.answer = 41; })");
    const int port = m.JsE().InspectorPort();
    ASSERT_GT(port, 0);
    Client c(port);
    ASSERT_TRUE(c.Connected());

    c.Send("{\"id\":1,\"method\":\"list\"}\n");
    auto list = c.Reply(m);
    ASSERT_TRUE(list.is_object()) << list.dump();
    EXPECT_EQ(list["id"], 1);
    EXPECT_EQ(list["result"]["modules"], nlohmann::json::array({"gi.js"}));

    c.Send("{\"id\":2,\"method\":\"evaluate\",\"expression\":\"answer + 1\"}\n");
    auto eval = c.Reply(m);
    EXPECT_EQ(eval["result"]["type"], "number");
    EXPECT_EQ(eval["result"]["text"], "42");

    c.Send("{\"id\":3,\"method\":\"evaluate\",\"expression\":\"nope()\"}\n");
    auto err = c.Reply(m);
    EXPECT_EQ(err["error"]["message"], "ReferenceError: nope is not defined");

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
    GCore::JSManager second(nullptr, GCore::JSManager::Options{port});
    EXPECT_EQ(second.JsE().InspectorPort(), 0);
    EXPECT_EQ(second.DoString("(function () { return 1; })").size(), 1u);
}

TEST(Inspector, PortZeroTurnsItOff) {
    GCore::JSManager m(nullptr, GCore::JSManager::Options{0});
    EXPECT_EQ(m.JsE().InspectorPort(), 0);
}

} // namespace
