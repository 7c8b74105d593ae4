// GameInstance: construction with its entry modules, the frame loop, game play and callbacks,
// destroy order, failure paths and the utilities, through the recording double of the native
// library (host rules) with scripts made by each test.
#include "core/world/GameInstance.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <mutex>
#include <thread>

#include "core/storage/DBPool.h"
#include "core/world/HtpServer.h"
#include "core/world/NativeDll.h"
#include "core/world/RuntimeSystem.h"
#include "foundation/Logger.h"
#include "tests/core/world/GameScripts.h"
#include "tests/support/nativedll/RecordingNativeLib.h"

namespace {

using GCore::GameInstance;
using gitest::EntryModules;
using gitest::Log;
using gitest::MakeInstance;
using gitest::RunJs;
using nxdouble::RecordingNativeLib;

// Captures Logger's plain and error sinks for the life of the object.
class LogCapture {
 public:
  // The former sinks are kept and put back by the destructor, so a capture leaves these two sinks
  // as it found them. The new ones point to this object and must not outlive it.
  LogCapture() {
    mPlain = Logger::clntLog();
    mError = Logger::clntLogError();
    Logger::clntLog([this](const std::string& s) { Add(s); });
    Logger::clntLogError([this](const std::string& s) { Add(s); });
  }
  ~LogCapture() {
    Logger::clntLog(mPlain);
    Logger::clntLogError(mError);
  }
  // Returns a copy made under the lock, so a caller can walk through it while another thread adds
  // lines. Has must not hold mLock when it calls this, because std::mutex is not recursive.
  std::vector<std::string> Lines() {
    std::lock_guard lock(mLock);
    return mLines;
  }
  void Add(const std::string& s) {
    std::lock_guard lock(mLock);
    mLines.push_back(s);
  }
  bool Has(const std::string& part) {
    for (const auto& l : Lines())
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

 private:
  std::mutex mLock;
  std::vector<std::string> mLines;
  Logger::Sink mPlain, mError;
};

// The snippet given to EntryModules runs during init, after the 'init' entry and before the launch
// script, so its log entry shows which fields are already set at that point. The step 214748364 is
// 0xCCCCCCC, about 0.05 when read as a value scaled by 2^32.
TEST(GameInstance, ConstructionCreatesTheWorldThenRunsGiInitThenLaunch) {
  RecordingNativeLib lib;
  auto made = MakeInstance(EntryModules("globalThis.log.push('steps:' + gi.mLogicStep + ':' + gi.mPhyStep + ':' + gi.WorldCount);"));
  GameInstance& gi = *made.gi;
  EXPECT_EQ(Log(gi), "init,steps:214748364:214748364:1,launch");
  EXPECT_EQ(gi.mLogicStep, 214748364);
  EXPECT_EQ(gi.mPhyStep, 214748364);
  EXPECT_EQ(gi.WorldCount, 1);
  EXPECT_TRUE(gi.IsRunning.load());
  EXPECT_EQ(gi.HtpServer, nullptr);

  auto create = lib.callsOf("entt_create_world");
  ASSERT_EQ(create.size(), 1u);
  const auto& args = create[0].args;
  EXPECT_EQ(args[0].i, 1);                                  // ndep = WorldCount
  EXPECT_EQ(args[1].ptr, gi.mSelfPtr);                       // user data names the instance
  EXPECT_EQ(args[2].ptr, static_cast<const void*>(&gi.mLogicStep));  // addresses, not values
  EXPECT_EQ(args[3].ptr, static_cast<const void*>(&gi.mPhyStep));
  EXPECT_FALSE(args[4].isNull);
  EXPECT_FALSE(args[5].isNull);
  EXPECT_EQ(gi.GameWorld, lib.fakeWorld());
  // The scripts got this very instance.
  EXPECT_EQ(RunJs(gi, "return [globalThis.gi.GameWorld];").at(0).As<int64_t>(),
            static_cast<int64_t>(reinterpret_cast<uintptr_t>(lib.fakeWorld())));
  gi.Destroy();
}

TEST(GameInstance, RequiresTheChainClient) {
  RecordingNativeLib lib;
  // The fifth argument is the chain client. The three pools before it may be null, as the retry in
  // a later test shows, so the null chain is what gets refused.
  EXPECT_THROW(GameInstance::Create("{}", nullptr, nullptr, nullptr, nullptr, EntryModules(), nullptr, nullptr, false,
                                    nullptr),
               std::invalid_argument);
}

// The promise job is queued during the frame delegate but logged after the game play one, so jobs
// wait for the script tick instead of running between delegates. The chain writes to the same log
// through logInto, which places its tick in the sequence. 0.25 is exact in binary, so the script
// prints it without extra digits.
TEST(GameInstance, UpdateRunsFrameTickGamePlayTickScriptsChainInOrder) {
  RecordingNativeLib lib;
  auto made = MakeInstance(EntryModules(R"(
    gi.FrameTickDelegate = (dt) => { log.push('frame:' + dt); Promise.resolve().then(() => log.push('job')); };
    gi.GPTickDelegate = (dt) => log.push('gp:' + dt);)"));
  made.chain->logInto = made.gi;
  made.gi->Update(0.25f);
  EXPECT_EQ(Log(*made.gi), "init,launch,frame:0.25,gp:0.25,job,chain");
  EXPECT_EQ(made.chain->ticks, 1);
  made.gi->Destroy();
}

// The job queued during init appears once, after launch, although two updates run; the chain ticks
// in both.
TEST(GameInstance, UpdateWithoutDelegatesStillTicksScriptsAndChain) {
  RecordingNativeLib lib;
  auto made = MakeInstance(EntryModules("Promise.resolve().then(() => log.push('job'));"));
  made.gi->Update(0.1f);
  made.gi->Update(0.1f);
  EXPECT_EQ(Log(*made.gi), "init,launch,job");
  EXPECT_EQ(made.chain->ticks, 2);
  made.gi->Destroy();
}

// The script clears its flag before it throws, so just the first frame fails. The error skips the
// rest of that Update, which leaves no 'gp' entry and no chain tick. The second Update starts from
// the frame delegate again, hence two 'frame' entries.
TEST(GameInstance, DelegateErrorLeavesThatFrameAndTheNextFrameStartsAgain) {
  RecordingNativeLib lib;
  auto made = MakeInstance(EntryModules(R"(
    globalThis.fail = true;
    gi.FrameTickDelegate = (dt) => { log.push('frame'); if (globalThis.fail) { globalThis.fail = false; throw new Error('frame broke'); } };
    gi.GPTickDelegate = (dt) => log.push('gp');)"));
  EXPECT_THROW(made.gi->Update(0.1f), std::exception);
  EXPECT_EQ(made.chain->ticks, 0);
  made.gi->Update(0.1f);
  EXPECT_EQ(Log(*made.gi), "init,launch,frame,frame,gp");
  EXPECT_EQ(made.chain->ticks, 1);
  made.gi->Destroy();
}

// The mailbox has to exist before init runs, since the script sets its RequestDelegate there.
// GotMsg does not call that delegate at once: 'htp:ping' is logged after the chain entry of the
// next Update. The '<absent>' fallback tells a missing reply from an empty one.
TEST(GameInstance, ServerModeTicksTheMailboxLast) {
  RecordingNativeLib lib;
  auto made = MakeInstance(EntryModules(R"(
    gi.FrameTickDelegate = (dt) => log.push('frame');
    gi.HtpServer.RequestDelegate = (req) => { log.push('htp:' + req); gi.HtpServer.Response('re:' + req); };)"),
                           /*isserver=*/true);
  made.chain->logInto = made.gi;
  ASSERT_NE(made.gi->HtpServer, nullptr);
  made.gi->HtpServer->GotMsg("ping");
  made.gi->Update(0.1f);
  EXPECT_EQ(Log(*made.gi), "init,launch,frame,chain,htp:ping");
  EXPECT_EQ(made.gi->HtpServer->ResponseStr().value_or("<absent>"), "re:ping");
  made.gi->Destroy();
}

// Without server mode gi.HtpServer is null both in the script and in C++. The two NewServer calls
// return different objects, and neither is stored in that field.
TEST(GameInstance, NewServerMakesAFreshMailboxAndLeavesTheFieldAlone) {
  RecordingNativeLib lib;
  auto made = MakeInstance(EntryModules(R"(
    const a = gi.NewServer(80, 'x'), b = gi.NewServer(0, null);
    globalThis.log.push(String(a !== b && a !== null), String(gi.HtpServer === null));)"));
  EXPECT_EQ(Log(*made.gi), "init,true,true,launch");
  EXPECT_EQ(made.gi->HtpServer, nullptr);
  made.gi->Destroy();
}

TEST(GameInstance, CollisionAndPlannerEventsReachTheDelegatesInsideUpdateGamePlay) {
  RecordingNativeLib lib;
  auto made = MakeInstance(EntryModules(R"(
    gi.GPCollisionDelegate = (type, self, other) => log.push('hit:' + type + ':' + self + ':' + other);
    gi.GPRunActionDelegate = (id, pre, next, type) => log.push('act:' + id + ':' + pre + ':' + next + ':' + type);)"));
  // The last id is above the signed 32-bit maximum of 2147483647. Passed on as a signed value it
  // would reach the script as -294967296, so the expected text also checks that ids stay unsigned.
  lib.queueCollision(1, 7, 4000000000u);
  lib.queueAction(3, 0, 9, 0);
  EXPECT_EQ(Log(*made.gi), "init,launch");  // nothing before the world update
  made.gi->UpdateGamePlay();
  EXPECT_EQ(Log(*made.gi), "init,launch,hit:1:7:4000000000,act:3:0:9:0");
  made.gi->Destroy();
}

TEST(GameInstance, EventsWithoutADelegateAreDropped) {
  RecordingNativeLib lib;
  auto made = MakeInstance(EntryModules());
  lib.queueCollision(0, 1, 2);
  lib.queueAction(1, 2, 3, 1);
  EXPECT_NO_THROW(made.gi->UpdateGamePlay());
  EXPECT_EQ(Log(*made.gi), "init,launch");
  made.gi->Destroy();
}

// A script error inside a native callback cannot unwind through the library: it is raised once
// the update returns, and the update's later events are not delivered.
TEST(GameInstance, DelegateErrorInsideTheWorldUpdateIsRaisedAfterIt) {
  // Two collisions are queued and the delegate throws on the first. 'hit:3' is missing from the
  // log even after the next update, so an undelivered event is lost, not kept for later.
  RecordingNativeLib lib;
  auto made = MakeInstance(EntryModules(R"(
    gi.GPCollisionDelegate = (type, self, other) => { log.push('hit:' + self); throw new Error('bad hit'); };)"));
  lib.queueCollision(0, 1, 2);
  lib.queueCollision(0, 3, 4);
  try {
    made.gi->UpdateGamePlay();
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("bad hit"), std::string::npos) << e.what();
  }
  EXPECT_EQ(Log(*made.gi), "init,launch,hit:1");
  lib.queueCollision(0, 5, 6);  // the next update delivers again
  EXPECT_THROW(made.gi->UpdateGamePlay(), std::exception);
  EXPECT_EQ(Log(*made.gi), "init,launch,hit:1,hit:5");
  made.gi->Destroy();
}

TEST(GameInstance, StartAndEndGamePlayBuildAndCleanTheWorld) {
  RecordingNativeLib lib;
  std::vector<std::string> asked;
  // The loader receives the name given to StartGamePlay, and its five bytes become the blob passed
  // to entt_build_nav.
  auto made = MakeInstance(EntryModules(), false, false, [&](std::string key) {
    asked.push_back(key);
    return std::vector<uint8_t>{1, 2, 3, 4, 5};
  });
  // Drops the calls made during construction, so the exact count of two below covers StartGamePlay
  // alone.
  lib.clear();
  made.gi->StartGamePlay("arena");
  ASSERT_EQ(lib.calls().size(), 2u);
  EXPECT_EQ(lib.calls()[0].name, "entt_create_phyworlds");
  EXPECT_EQ(lib.calls()[1].name, "entt_build_nav");
  EXPECT_EQ(lib.calls()[1].args[2].i, 5);  // the blob's length travels with it
  EXPECT_EQ(asked, std::vector<std::string>{"arena"});
  made.gi->EndGamePlay();
  EXPECT_EQ(lib.last().name, "entt_clean");
  made.gi->Destroy();
}

TEST(GameInstance, DestroyClosesDatabasesStopsCleansFreesSystemsThenDisposesScripts) {
  RecordingNativeLib lib;
  LogCapture logs;
  auto chain = std::make_shared<gitest::CountingChain>();
  GameInstance::Options options;
  options.InspectorPort = 0;
  auto db = std::make_shared<GCore::DBPool>();
  auto prf = std::make_shared<GCore::DBPool>();
  auto gi = GameInstance::Create("{}", db, prf, prf, chain, EntryModules(), nullptr, nullptr, false, nullptr, false,
                                 options);
  auto system = gi->CreateRuntSystem();
  system->AddTypeId(1);
  system->AddSystem();
  std::vector<std::string> seen;
  // The hook runs in the middle of Destroy and records the state at that moment. Five entries mean
  // that exactly two lines were logged before it, so the profiler pool is reported once although
  // it was passed twice. IsRunning is already false, while the system still holds its buffer and
  // scripts still run; both end after the clean.
  lib.on<decltype(::entt_clean)>("entt_clean", [&](void*) -> int32_t {
    for (const auto& l : logs.Lines()) seen.push_back(l);
    seen.push_back(gi->IsRunning.load() ? "clean while running" : "clean");
    seen.push_back(system->BufferHeld() ? "buffer held" : "buffer freed");
    seen.push_back(RunJs(*gi, "return ['scripts alive'];").at(0).ToString());
    return 1;
  });
  gi->Destroy();
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_NE(seen[0].find("close data db"), std::string::npos);
  EXPECT_NE(seen[1].find("close prf db"), std::string::npos);
  EXPECT_EQ(seen[2], "clean");
  EXPECT_EQ(seen[3], "buffer held");
  EXPECT_EQ(seen[4], "scripts alive");
  EXPECT_FALSE(system->BufferHeld());
  EXPECT_THROW(gi->JS->JsE(), std::runtime_error);  // disposed last
  gi->Destroy();                                    // a second call does nothing
  EXPECT_EQ(lib.callsOf("entt_clean").size(), 1u);
}

TEST(GameInstance, DestroyWithoutDataDbSkipsItsCloseAndStillCleans) {
  RecordingNativeLib lib;
  LogCapture logs;
  auto made = MakeInstance(EntryModules());
  made.gi->Destroy();
  EXPECT_FALSE(logs.Has("close data db"));
  EXPECT_FALSE(logs.Has("close prf db"));
  EXPECT_EQ(lib.callsOf("entt_clean").size(), 1u);
}

// Free port for an inspector: bound and released at once.
int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose an unused port. getsockname then reads back the choice in
  // network byte order, so it is converted before it is returned.
  addr.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

TEST(GameInstance, FailedConstructionCleansTheWorldAndFreesTheEnvironmentForARetry) {
  struct Row {
    const char* name;
    std::shared_ptr<GCore::JSManager::ScriptMap> modules;
  };
  // This module loads but exports no init, a different failure from the missing gi.js in noGi.
  auto noInit = EntryModules();
  (*noInit)["gi.js"] = {'e', 'x', 'p', 'o', 'r', 't', ' ', 'c', 'o', 'n', 's', 't', ' ', 'x', '=', '1', ';'};
  auto noLaunch = EntryModules();
  noLaunch->erase("launch.js");
  auto noGi = EntryModules();
  noGi->erase("gi.js");
  const Row rows[] = {
      {"missing GI module", noGi},
      {"GI without init", noInit},
      {"error in init", EntryModules("throw new Error('init broke');")},
      {"missing Launch module", noLaunch},
      {"error in Launch", EntryModules("", "throw new Error('launch broke');")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new double for each row starts the entt_clean count at zero, so the one call checked below
    // belongs to the failed start. The retry is destroyed only after that check.
    RecordingNativeLib lib;
    const int port = FreePort();
    GameInstance::Options options;
    options.InspectorPort = port;
    auto chain = std::make_shared<gitest::CountingChain>();
    EXPECT_ANY_THROW(GameInstance::Create("{}", nullptr, nullptr, nullptr, chain, row.modules, nullptr, nullptr, false,
                                          nullptr, false, options));
    EXPECT_EQ(lib.callsOf("entt_clean").size(), 1u);
    // The retry gets the same inspector port: the failed environment let it go.
    auto gi = GameInstance::Create("{}", nullptr, nullptr, nullptr, chain, EntryModules(), nullptr, nullptr, false,
                                   nullptr, false, options);
    EXPECT_EQ(gi->JS->JsE().InspectorPort(), port);
    gi->Destroy();
  }
}

// The instance outlives a failed start (its handle holds it), so it must not keep the
// databases it was given open: they are closed and let go, on the real library.
TEST(GameInstance, FailedConstructionClosesAndReleasesItsDatabases) {
  GCore::NativeDll::setResolver(nullptr);
  LogCapture logs;
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("gi-failed-dbs-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  auto data = std::make_shared<GCore::DBPool>();
  data->InitDB((folder / "data.db").string(), false, std::nullopt);
  data->NoQuery("create table Info (checkSum text);");
  auto prf = std::make_shared<GCore::DBPool>();
  prf->InitDB((folder / "profiler.db").string(), false, std::nullopt);
  // Both connections must be open first, or the null checks after the failed start would prove
  // nothing.
  ASSERT_NE(data->bConn, nullptr);
  ASSERT_NE(prf->bConn, nullptr);
  GameInstance::Options options;
  options.InspectorPort = 0;
  auto chain = std::make_shared<gitest::CountingChain>();
  EXPECT_ANY_THROW(GameInstance::Create("{}", data, prf, prf, chain, EntryModules("throw new Error('init broke');"),
                                        nullptr, nullptr, false, nullptr, false, options));
  EXPECT_EQ(data->bConn, nullptr);
  EXPECT_EQ(prf->bConn, nullptr);
  // A count of 1 leaves the test's own pointer as the sole owner. prf was passed twice, so both of
  // those copies must be released too.
  EXPECT_EQ(data.use_count(), 1);
  EXPECT_EQ(prf.use_count(), 1);
  EXPECT_THROW(data->Query("select checkSum from Info;"), std::runtime_error);
  EXPECT_FALSE(logs.Has("close database after failed start"));  // closed without a fault
  std::filesystem::remove_all(folder);
}

// Update is called with 0.5, yet the steps recorded in dts must come from the simulation thread,
// so the two sources can be told apart by value. The game play delegate calls UpdateGamePlay
// itself, which is how each tick leads to an entt_update call.
TEST(GameInstance, MultiThreadTicksGamePlayOnTheOwningThreadAtTheSimulationCadence) {
  RecordingNativeLib lib;
  auto made = MakeInstance(EntryModules(R"(
    globalThis.dts = [];
    gi.FrameTickDelegate = (dt) => log.push('frame');
    gi.GPTickDelegate = (dt) => { dts.push(dt); gi.UpdateGamePlay(); };)"),
                           false, /*multit=*/true);
  ASSERT_TRUE(made.gi->SimulationThreadRunning());
  // The limit of 20 seconds turns a stalled simulation thread into a failed assertion instead of
  // an endless loop. A steady clock is not moved by changes to the system time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int ticks = 0;
  while (ticks < 3 && std::chrono::steady_clock::now() < deadline) {
    made.gi->Update(0.5f);
    ticks = static_cast<int>(RunJs(*made.gi, "return [dts.length];").at(0).As<double>());
  }
  ASSERT_GE(ticks, 3);
  // The simulation thread's own dt (at least its 10 ms pause), never the frame's 0.5.
  auto r = RunJs(*made.gi, "return [Math.min(...dts), Math.max(...dts)];");
  // The bound is 9.9 ms, slightly under the 10 ms pause, so small rounding of the step does not
  // fail the test.
  EXPECT_GE(r[0].As<double>(), 0.0099);
  EXPECT_LT(r[1].As<double>(), 0.5);
  EXPECT_GE(lib.callsOf("entt_update").size(), 3u);
  made.gi->Destroy();
  EXPECT_FALSE(made.gi->SimulationThreadRunning());
  EXPECT_FALSE(made.gi->IsRunning.load());
}

// In single-thread mode an error in the frame delegate leaves Update as an exception. Here a
// failing game play tick must not make Update throw, and its text goes to the log. Waiting for n
// to reach 2 proves that another tick followed the failed one.
TEST(GameInstance, MultiThreadTickErrorIsLoggedAndTheLoopGoesOn) {
  RecordingNativeLib lib;
  LogCapture logs;
  auto made = MakeInstance(EntryModules(R"(
    globalThis.n = 0;
    gi.GPTickDelegate = (dt) => { n++; throw new Error('tick broke ' + n); };)"),
                           false, true);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  double n = 0;
  while (n < 2 && std::chrono::steady_clock::now() < deadline) {
    EXPECT_NO_THROW(made.gi->Update(0.1f));
    n = RunJs(*made.gi, "return [n];").at(0).As<double>();
  }
  EXPECT_GE(n, 2);
  EXPECT_TRUE(logs.Has("tick broke 1"));
  made.gi->Destroy();
}

TEST(GameInstance, SingleThreadModeStartsNoSimulationThread) {
  RecordingNativeLib lib;
  auto made = MakeInstance(EntryModules());
  EXPECT_FALSE(made.gi->SimulationThreadRunning());
  made.gi->Destroy();
}

// The array has five bytes but partial covers the first three, so the results for 'abc' show that
// the view's length counts, not the array's size. The full array is 'abcXY', whose last two bytes
// need one '=' of padding.
TEST(GameInstance, BufferUtilitiesUseTheBufferBytesAndShareArrays) {
  RecordingNativeLib lib;
  auto made = MakeInstance(EntryModules());
  GameInstance& gi = *made.gi;
  auto bytes = std::make_shared<std::vector<uint8_t>>(std::vector<uint8_t>{'a', 'b', 'c', 'X', 'Y'});
  const script::ArrayBuffer partial(bytes, 3);
  EXPECT_EQ(gi.B64Encode(partial), "YWJj");
  EXPECT_EQ(gi.GenMD5(partial), "900150983cd24fb0d6963f7d28e17f72");  // MD5("abc")
  EXPECT_EQ(gi.B64Encode(script::ArrayBuffer(bytes)), "YWJjWFk=");
  EXPECT_EQ(gi.ArrayBuffer2Bytes(gi.Bytes2ArrayBuffer(bytes)), bytes);  // the very same array
  EXPECT_EQ(gi.Bytes2ArrayBuffer(bytes).Count(), 5);
  EXPECT_EQ(*gi.B64Decode("YWJj").Bytes(), (std::vector<uint8_t>{'a', 'b', 'c'}));
  // Three characters do not fill a base64 group of four, so decoding refuses them.
  EXPECT_THROW(gi.B64Decode("YWJ"), std::invalid_argument);
  // Through the scripts: an ArrayBuffer view over part of an array.
  auto r = RunJs(gi, R"(
    const ab = gi.B64Decode('AAECAwQ=');
    const lst = gi.IntArray(); lst.Add(4);
    return [gi.B64Encode(ab), gi.GenMD5(ab), lst.Count, gi.LongArray().Count, gi.StringArray().Count];)");
  EXPECT_EQ(r.at(0).ToString(), "AAECAwQ=");
  EXPECT_EQ(r.at(1).ToString().size(), 32u);
  EXPECT_EQ(r.at(2).As<double>(), 1);
  EXPECT_EQ(r.at(3).As<double>(), 0);
  EXPECT_EQ(r.at(4).As<double>(), 0);
  gi.Destroy();
}

TEST(GameInstance, ScriptErrorsOfHostMembersCarryTheHostMessage) {
  RecordingNativeLib lib;
  auto made = MakeInstance(EntryModules());
  // The script returns the error text instead of letting the error escape, so C++ can search it; a
  // result of 'no error' fails that search and is printed. Falling back to e itself covers a
  // thrown value that has no message.
  auto r = RunJs(*made.gi, "try { gi.B64Decode('!!'); return ['no error']; } catch (e) { return [String(e.message || e)]; }");
  EXPECT_NE(r.at(0).ToString().find("c# exception:"), std::string::npos) << r.at(0).ToString();
  made.gi->Destroy();
}

}  // namespace
