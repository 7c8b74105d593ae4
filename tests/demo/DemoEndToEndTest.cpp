// The demo package started by gamehost, as a player's device starts it: once with a launcher
// that skips the update, and once against the content server of tools/cdn offering the newer
// content version, which the start-up downloads (database upgrade, patch archive, manifest)
// before the scripts run.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/storage/DBPool.h"
#include "core/world/NativeDll.h"
#include "tests/demo/HostRun.h"
#include "tools/cdn/CdnServer.h"
#include "tools/demopack/DemoPack.h"

namespace fs = std::filesystem;

namespace {

const fs::path kDemo = GH_DEMO_FOLDER;
const std::string kGamehost = GH_GAMEHOST;
constexpr auto kDeadline = std::chrono::seconds(120);
// Paced frames for long enough to finish the update and the match's first legs: the update's
// downloads take wall time, the match a number of frames.
const char* const kSeconds = "12";
const char* const kFps = "100";

class DemoEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    GCore::NativeDll::setResolver(nullptr);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = fs::temp_directory_path() / ("gh-demo-e2e-" + std::to_string(::getpid()) + "-" + info->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    demo = demopack::Demo::load(kDemo);
    conf = demo.serverConfig("");
  }
  void TearDown() override {
    if (::testing::Test::HasFailure()) std::cout << "gamehost printed:\n" << last.all();
    cdn.reset();
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }

  void Pack(bool noUpdate) {
    demopack::PackageOptions o;
    o.out = dir / "package";
    o.noUpdate = noUpdate;
    o.settings = dir / "settings.json";
    if (cdn) {
      o.cdn = cdn->HostPort();
      o.caFile = cdn->CaFile();
    } else {
      o.cdn = "127.0.0.1:9/";  // the discard port: nothing may be fetched from it
    }
    demopack::packPackage(demo, o);
  }

  void ServeNewer() {
    demopack::packContent(demo, dir / "content");
    cdn::CdnServer::Options o;
    o.root = (dir / "content").string();
    o.pkiDir = (dir / "pki").string();
    cdn = std::make_unique<cdn::CdnServer>(o);
  }

  demotest::HostResult Run() {
    last = demotest::RunHost(kGamehost,
                             {"--package", (dir / "package").string(), "--persistent", (dir / "persistent").string(),
                              "--settings", (dir / "settings.json").string(), "--seconds", kSeconds, "--fps", kFps},
                             kDeadline);
    return last;
  }

  std::string Persistent(const std::string& rel) {
    const auto b = demopack::readFile(dir / "persistent" / rel);
    return std::string(b.begin(), b.end());
  }

  std::string ConfigCheckSum() {
    GCore::DBPool db;
    db.InitDB((dir / "persistent" / "Android" / "data.db").string(), true, conf["pwd_data_db"].get<std::string>(), 0,
              100000);
    db.Query("select checkSum from Info;");
    std::string sum = db.Read() ? db.ReadText(0) : "";
    db.Close();
    return sum;
  }

  std::vector<std::string> RecordsOf() {
    GCore::DBPool db;
    db.InitDB((dir / "persistent" / "profiler.db").string(), true, conf["pwd_prof_db"].get<std::string>(), 0, 100000);
    db.Query("select id, is_received, created_did from BattleRecordProfiler order by id;");
    std::vector<std::string> rows;
    while (db.Read()) rows.push_back(db.ReadText(0) + ":" + db.ReadText(1) + ":" + db.ReadText(2));
    db.Close();
    return rows;
  }

  int Fetches(const std::string& path) { return static_cast<int>(cdn->RequestsFor(path).size()); }

  fs::path dir;
  demopack::Demo demo;
  nlohmann::json conf;
  std::unique_ptr<cdn::CdnServer> cdn;
  demotest::HostResult last;
};

TEST_F(DemoEndToEnd, NoUpdateStartsThePackagedContent) {
  ServeNewer();  // a newer version is offered, but this launcher does not ask
  Pack(true);
  const auto r = Run();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.matching("demo init    content 1").size(), 1u);
  EXPECT_EQ(r.matching("demo config    checkSum demo-content-1").size(), 1u);
  EXPECT_EQ(r.matching("demo launch    6 units walking").size(), 1u);
  EXPECT_EQ(r.matching("demo all units arrived").size(), 1u) << "the match finishes its first legs";
  EXPECT_FALSE(r.matching("demo collide").empty());
  // Every pooled body plays its walk slot (dust and footsteps) on each leg and stops it on
  // arrival.
  EXPECT_EQ(r.matching("demo slots played").size(), 6u + r.matching("demo slots stopped").size());
  EXPECT_EQ(r.matching("demo slots played").size(), r.matching("dust on").size());
  EXPECT_GE(r.matching("demo slots stopped").size(), 6u);
  EXPECT_EQ(r.matching("demo slots stopped").size(), r.matching("dust off").size());
  // The start-up copied the package's config database; the scripts wrote their record.
  EXPECT_EQ(ConfigCheckSum(), "demo-content-1");
  EXPECT_EQ(RecordsOf(), (std::vector<std::string>{"1:1:1"}));
  EXPECT_FALSE(fs::exists(dir / "persistent" / "Android" / "javascript.assetpak")) << "no archive was unpacked";
  EXPECT_TRUE(cdn->Requests().empty()) << "the content server was never asked";
}

TEST_F(DemoEndToEnd, TheStartUpUpdatesFromTheContentServer) {
  ServeNewer();
  Pack(false);
  const auto r = Run();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);
  // The newer content reached the scripts: its modules and its database rows.
  EXPECT_EQ(r.matching("demo init    content 2").size(), 1u);
  EXPECT_EQ(r.matching("demo config    checkSum demo-content-2").size(), 1u);
  EXPECT_EQ(r.matching("demo spawn    runner").size(), 2u);
  EXPECT_EQ(r.matching("demo launch    8 units walking").size(), 1u);
  EXPECT_EQ(Persistent("Android/version.txt"), "2");
  EXPECT_EQ(ConfigCheckSum(), "demo-content-2");
  EXPECT_EQ(Fetches("/assets/local/version/Android/version.txt"), 1);
  EXPECT_EQ(Fetches("/assets/local/Android/2/files.txt"), 1);
  EXPECT_GE(Fetches("/assets/local/Android/2/1.sql"), 1);
  EXPECT_GE(Fetches("/assets/local/Android/2/1.zip"), 1);
  EXPECT_GE(Fetches("/assets/local/Android/2/Android"), 1);
  EXPECT_EQ(RecordsOf().size(), 1u);

  // A second start finds the content current: no archive, no database download.
  cdn->ClearRequests();
  const auto again = Run();
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_EQ(again.matching("demo init    content 2").size(), 1u);
  EXPECT_EQ(Fetches("/assets/local/Android/2/1.zip"), 0);
  EXPECT_EQ(Fetches("/assets/local/Android/2/data.db"), 0);
  EXPECT_EQ(RecordsOf().size(), 2u) << "each run records its match";
}

TEST_F(DemoEndToEnd, ACutDownloadOfThePatchArchiveResumes) {
  ServeNewer();
  const std::string zip = "/assets/local/Android/2/1.zip";
  cdn->SetFault(zip, {cdn::Fault::Drop, 6000, 1});
  Pack(false);
  const auto r = Run();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.matching("demo init    content 2").size(), 1u);
  EXPECT_EQ(Persistent("Android/version.txt"), "2");
  const auto requests = cdn->RequestsFor(zip);
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[0].fault, cdn::Fault::Drop);
  EXPECT_EQ(requests[1].range, "bytes=6000-") << "the second request carries on where the first was cut";
}

TEST_F(DemoEndToEnd, AnUnreachableContentServerFailsTheStartUp) {
  Pack(false);  // the package points at the discard port
  const auto r = Run();
  ASSERT_FALSE(r.timedOut);
  EXPECT_NE(r.exitCode, 0) << "a start-up that cannot finish is reported";
  EXPECT_FALSE(r.matching("the start-up stopped").empty());
  EXPECT_TRUE(r.matching("demo launch").empty());
}

}  // namespace
