// The transports as scripts see them through the bound-type registry.
#include "core/net/HttpSender.h"
#include "core/net/RaknetConnection.h"
#include "core/script/Convert.h"
#include "core/script/Engine.h"
#include "core/script/JsEnv.h"
#include "core/script/Object.h"
#include "tests/support/net/HttpEchoServer.h"
#include "tests/support/net/UdpGameServer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The engine ends once, after every test of the program.
class EngineEnvironment : public ::testing::Environment {
public:
    // Runs after the last test's fixture has released its JsEnv, so no script environment is alive
    // when the engine shuts down.
    void TearDown() override { script::Engine::ShutDown(); }
};
// Initialising this constant registers the environment before main starts the tests. GoogleTest
// takes ownership of the object and deletes it, so nothing here may do so.
const auto* const kEngineEnv = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

// A loader with no files at all: the scripts in these tests are passed as text, and an attempt to
// read a module ends in an exception that names it.
struct NoFiles final : script::ModuleLoader {
    bool FileExists(const std::string&) override { return false; }
    std::string ReadFile(const std::string& p, std::string& debugpath) override {
        debugpath = p;
        throw std::runtime_error("no file " + p);
    }
};

class NetBindings : public ::testing::Test {
protected:
    void SetUp() override {
        script::JsEnv::Options options;
        // Startup modules would have to come from the loader, which has none to give.
        options.StartupModules.clear();
        env = std::make_unique<script::JsEnv>(loader, options);
        // Each shape matches a callback the scripts hand over: ReceiveCb with type, buffer, offset
        // and length, then the Post callback with status and buffer, OnConnectedCb with a flag,
        // and OnDisconnectedCb with a reason. A test using a callback of another signature should
        // add its shape here.
        env->UsingShape<void(int32_t, script::ArrayBuffer, int32_t, int32_t)>();
        env->UsingShape<void(int32_t, script::ArrayBuffer)>();
        env->UsingShape<void(bool)>();
        env->UsingShape<void(int32_t)>();
    }
    void TearDown() override { env.reset(); }
    // Wraps the body in a function and returns its result as text, so a body needs its own return
    // statement and usually joins several values into one string to compare.
    std::string Run(const std::string& body) {
        auto fn = env->EvaluateFunction<script::Object()>("(function () { " + body + " })", "test");
        return fn().ToString();
    }

    // Declared before env, so it is destroyed after the environment that was built with it.
    NoFiles loader;
    std::unique_ptr<script::JsEnv> env;
};

TEST_F(NetBindings, UdpConnectionShowsItsStateArenaAndConstants) {
    // Arena size and view length are both 2 * 1024 * 1024 = 2097152 bytes.
    EXPECT_EQ(Run("const c = new GCore.RaknetConnection();"
                  "return [c.State === SocketState.SS_CONNECTING, GCore.RaknetConnection.MAX_SIZE,"
                  "        c.Data instanceof ArrayBuffer, c.Data.byteLength, SocketState.SS_DISCONNECTD].join(',');"),
              "true,2097152,true,2097152,2");
}

TEST_F(NetBindings, ScriptDrivesAUdpEchoThroughTheArena) {
    testsupport::UdpGameServer server;
    const std::string port = std::to_string(server.Port());
    // The received text is joined before view[0] is overwritten, hence 7-8-9, and the 42 is then
    // read through c.Data at the same offset. Both loops stop after ten seconds, so a lost message
    // gives a failed comparison instead of a hang.
    EXPECT_EQ(Run("const c = new GCore.RaknetConnection();"
                  "let up = false, got = null;"
                  "c.OnConnectedCb = (ok) => { up = ok; };"
                  "c.OnDisconnectedCb = (reason) => {};"
                  "c.ReceiveCb = (type, ab, offset, len) => {"
                  "  const view = new Uint8Array(ab, offset, len);"
                  "  const text = Array.from(view).join('-');"
                  "  view[0] = 42;"  // the callback's buffer is the arena's memory, not a copy
                  "  got = [type, offset, len, text, new Uint8Array(c.Data)[offset]].join(',');"
                  "};"
                  "c.Connect('127.0.0.1', " + port + ");"
                  "const end = Date.now() + 10000;"
                  "while (!up && Date.now() < end) c.HandleMsgs();"
                  "const b = new System.Collections.Generic.List_Byte(); b.Add(7); b.Add(8); b.Add(9);"
                  "c.SendMsg(513, b);"
                  "while (got === null && Date.now() < end) c.HandleMsgs();"
                  "c.Destroy();"
                  "return got;"),
              "513,0,3,7-8-9,42");
}

TEST_F(NetBindings, ScriptPostsThroughTheHttpQueue) {
    testsupport::HttpEchoServer server;
    // The value 250 shows that bytes above 127 reach the script unsigned. Both waits share one
    // ten-second deadline, and the list b is posted twice, so the first post must leave it usable.
    EXPECT_EQ(Run("const s = new Client.HttpSender('" + server.Url("/echo") + "');"
                  "const b = new System.Collections.Generic.List_Byte(); b.Add(1); b.Add(250);"
                  "let got = null;"
                  "s.Post(b, (status, buf) => { got = status + ':' + Array.from(new Uint8Array(buf)).join('-'); });"
                  "const end = Date.now() + 10000;"
                  "while (got === null && Date.now() < end) s.Tick();"
                  "s.SetUrl('" + server.Url("/status/500") + "');"
                  "let failed = null;"
                  "s.Post(b, (status, buf) => { failed = status + ':' + (buf === null ? 'null' : buf.byteLength); });"
                  "while (failed === null && Date.now() < end) s.Tick();"
                  "s.Dispose();"
                  "return got + ',' + failed;"),
              "200:1-250,-2:null");  // a failed post has no buffer, not an empty one
}

TEST_F(NetBindings, ScriptCallingTheWorkerLoopGetsItsThreadBackAndPostsStillGo) {
    testsupport::HttpEchoServer server;
    // CheckPost is called on the script's own thread, which is also the one that ticks. If either
    // call stayed in the loop, the script would never return; the echo in between shows that the
    // worker still serves posts.
    EXPECT_EQ(Run("const s = new Client.HttpSender('" + server.Url("/echo") + "');"
                  "s.CheckPost();"  // the sender's own worker holds the loop
                  "const b = new System.Collections.Generic.List_Byte(); b.Add(7);"
                  "let got = null;"
                  "s.Post(b, (status, buf) => { got = status + ':' + Array.from(new Uint8Array(buf)).join('-'); });"
                  "const end = Date.now() + 10000;"
                  "while (got === null && Date.now() < end) s.Tick();"
                  "s.Dispose();"
                  "s.CheckPost();"  // after Dispose the loop ends at once
                  "return got;"),
              "200:7");
}

TEST_F(NetBindings, HttpTaskFieldsAreReadableAndSettable) {
    // Both fields start as null. After assignment the list reads back with its one element, so
    // Count is 1.
    EXPECT_EQ(Run("const t = new Client.HttpTask();"
                  "const before = [t.data === null, t.callback === null].join(',');"
                  "t.callback = (s, b) => {};"
                  "const b = new System.Collections.Generic.List_Byte(); b.Add(3); t.data = b;"
                  "return before + ',' + (t.callback !== null) + ',' + t.data.Count;"),
              "true,true,true,1");
}

} // namespace
