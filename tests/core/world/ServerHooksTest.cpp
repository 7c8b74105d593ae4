// HtpServer mailbox and the IRedisConnect contract as scripts call it.
#include "core/world/HtpServer.h"
#include "core/world/IRedisConnect.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/world/GameInstance.h"
#include "tests/core/world/GameScripts.h"
#include "tests/support/nativedll/RecordingNativeLib.h"

namespace {

using GCore::HtpServer;

// The second GotMsg overwrites the first, so only "b" is waiting when the first Tick runs. The
// second Tick finds nothing new and does not call the delegate again, which keeps got at one
// element.
TEST(HtpServer, OnlyTheLastRequestBeforeATickIsHandedOnOnce) {
  HtpServer server;
  std::vector<std::string> got;
  server.RequestDelegate([&](std::string r) { got.push_back(r); });
  EXPECT_FALSE(server.ResponseStr().has_value());
  server.GotMsg("a");
  server.GotMsg("b");
  server.Tick(0);
  server.Tick(0);
  EXPECT_EQ(got, std::vector<std::string>{"b"});
  // After the hand-over the request is present but empty. The "<absent>" fallback would show up if
  // the optional had been reset instead.
  EXPECT_EQ(server.RequestStr().value_or("<absent>"), "");
}

TEST(HtpServer, GotMsgClearsTheReplyOfThePreviousRequest) {
  HtpServer server;
  // The delegate calls Response on the same server while Tick is still running it, so Tick has to
  // tolerate that re-entry.
  server.RequestDelegate([&](std::string r) { server.Response("re:" + r); });
  server.GotMsg("one");
  server.Tick(0);
  EXPECT_EQ(server.ResponseStr().value_or("<absent>"), "re:one");
  server.GotMsg("two");
  // No Tick has run for "two" yet. Seeing "re:one" here would pair the old reply with the new
  // request.
  EXPECT_EQ(server.ResponseStr().value_or("<absent>"), "");
}

TEST(HtpServer, ADelegateErrorLeavesTheRequestPending) {
  HtpServer server;
  int calls = 0;
  server.RequestDelegate([&](std::string) {
    // Only the first call throws. The error passes through Tick to its caller and "x" stays in
    // place, so the next Tick delivers it again and calls reaches 2.
    if (++calls == 1) throw std::runtime_error("busy");
  });
  server.GotMsg("x");
  EXPECT_THROW(server.Tick(0), std::runtime_error);
  EXPECT_EQ(server.RequestStr().value_or(""), "x");
  server.Tick(0);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(server.RequestStr().value_or("<absent>"), "");
}

// Written for the sanitizers: a server host's threads post requests while the owner ticks.
TEST(HtpServer, RequestsFromOtherThreadsWhileTicking) {
  HtpServer server;
  std::atomic<int> handled{0};
  server.RequestDelegate([&](std::string r) {
    handled++;
    server.Response(r);
  });
  std::atomic<bool> stop{false};
  std::thread host([&] {
    for (int i = 0; i < 2000; ++i) server.GotMsg("req" + std::to_string(i));
    stop = true;
  });
  while (!stop) server.Tick(0);
  host.join();
  // The loop can end with the last request still waiting, because stop may be seen before another
  // Tick runs. This Tick after the join collects it. Later requests overwrite earlier ones, so the
  // number handled depends on timing and only a lower bound can be checked.
  server.Tick(0);
  EXPECT_GE(handled.load(), 1);
  EXPECT_EQ(server.RequestStr().value_or("<absent>"), "");
}

// A store supplied by a server host (recording what scripts asked).
class FakeRedis : public GCore::IRedisConnect {
 public:
  // Connect, SetString, SetInt, LockKey and SetBytes are recorded here in call order. The getters,
  // SetBool and SetFloat return fixed answers and leave no entry.
  std::vector<std::string> calls;
  void Connect(const std::string& host, int32_t port) override { calls.push_back("Connect " + host + ":" + std::to_string(port)); }
  bool SetString(const std::string& key, const std::string& value, Expiry expiry) override {
    calls.push_back("SetString " + key + "=" + value + " " + ExpiryText(expiry));
    return true;
  }
  std::string GetString(const std::string& key) override { return "s:" + key; }
  int32_t GetInt(const std::string&) override { return 42; }
  bool GetBool(const std::string&) override { return true; }
  bool SetInt(const std::string& key, int32_t val, Expiry expiry) override {
    calls.push_back("SetInt " + key + "=" + std::to_string(val) + " " + ExpiryText(expiry));
    return true;
  }
  bool SetBool(const std::string&, bool, Expiry) override { return false; }
  float GetFloat(const std::string&) override { return 1.5f; }
  bool SetFloat(const std::string&, float, Expiry) override { return true; }
  void LockKey(const std::string& key, std::function<void(bool)> lockcb, int32_t maxsecs) override {
    calls.push_back("LockKey " + key + " " + std::to_string(maxsecs));
    // The callback runs before LockKey returns, which puts "locked:true" ahead of the getter
    // results in the script's log.
    lockcb(true);
  }
  std::vector<uint8_t> GetBytes(const std::string&) override { return {1, 2, 3}; }
  bool SetBytes(const std::string& key, const std::vector<uint8_t>& val) override {
    calls.push_back("SetBytes " + key + " " + std::to_string(val.size()));
    return true;
  }
  // An expiry of 1500 becomes "1500ms", and an empty optional becomes "none".
  static std::string ExpiryText(const Expiry& e) { return e ? std::to_string(e->count()) + "ms" : "none"; }
};

TEST(IRedisConnect, ScriptsCallTheSuppliedStoreWithDefaults) {
  nxdouble::RecordingNativeLib lib;
  auto redis = std::make_shared<FakeRedis>();
  auto chain = std::make_shared<gitest::CountingChain>();
  GCore::GameInstance::Options options;
  options.InspectorPort = 0;
  auto gi = GCore::GameInstance::Create("{}", nullptr, nullptr, nullptr, chain, gitest::EntryModules(R"(
    const r = gi.Redis;
    r.Connect('127.0.0.1', 6379);
    r.SetString('a', 'b');
    r.SetString('a', 'c', 1500);
    r.SetInt('n', 3);
    r.LockKey('k', (ok) => log.push('locked:' + ok));
    r.SetBytes('bytes', r.GetBytes('x'));
    log.push(r.GetString('q'), r.GetInt('q'), r.GetFloat('q'));)"),
                                         nullptr, nullptr, true, redis, false, options);
  // Arguments the script leaves out arrive as defaults: no expiry for the first SetString and for
  // SetInt, and 30 seconds for LockKey. The 3 after "bytes" shows that the array from GetBytes
  // came back through the script with its length intact.
  EXPECT_EQ(redis->calls, (std::vector<std::string>{"Connect 127.0.0.1:6379", "SetString a=b none",
                                                    "SetString a=c 1500ms", "SetInt n=3 none", "LockKey k 30",
                                                    "SetBytes bytes 3"}));
  EXPECT_EQ(gitest::Log(*gi), "init,locked:true,s:q,42,1.5,launch");
  // The script returns the error as text, so the native side can search it. If construction
  // succeeded, "made" would come back and the search would miss.
  auto r = gitest::RunJs(*gi, "try { new GCore.IRedisConnect(); return ['made']; } catch (e) { return [String(e.message || e)]; }");
  EXPECT_NE(r.at(0).ToString().find("invalid arguments to GCore.IRedisConnect constructor"), std::string::npos)
      << r.at(0).ToString();
  gi->Destroy();
}

}  // namespace
