// The demo's scripts on a game instance of their own: the package the packer makes holds
// everything the start-up reads, and the modules, config rows and navigation mesh it packs
// play a match on the real native library (units walk through the gap, bump, arrive, and the
// match record lands in the records database).
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/net/AESEncryptor.h"
#include "core/storage/DBPool.h"
#include "core/world/GameInstance.h"
#include "core/world/IEthereumClient.h"
#include "core/world/NativeDll.h"
#include "data/script/DataScriptTypes.h"
#include "engine/AssetBundle.h"
#include "engine/AudioClipFormat.h"
#include "engine/BundleFormat.h"
#include "engine/Settings.h"
#include "engine/Zip.h"
#include "foundation/Logger.h"
#include "foundation/Md5Hex.h"
#include "launcher/delivery/LaunchRecord.h"
#include "launcher/delivery/ServerConfig.h"
#include "tools/demopack/DemoPack.h"

namespace fs = std::filesystem;

namespace {

// The build has to define GH_DEMO_FOLDER as a path. The tests read this folder and do not write to
// it: the one that needs a damaged demo copies it to a temporary folder first.
const fs::path kDemo = GH_DEMO_FOLDER;

// Stands where the instance expects a chain client. Its Tick does nothing, so a match runs without
// a network or a wallet.
class NoChain : public GCore::IEthereumClient {
 public:
  void Tick() override {}
};

// Collects every Info line; the scripts log through the same facade the host does.
struct LogLines {
  // Guards lines in the three methods below. A test that clears lines directly has to destroy the
  // instance first, as nothing else keeps a logging script out.
  std::mutex lock;
  std::vector<std::string> lines;
  void add(const std::string& s) {
    std::lock_guard<std::mutex> g(lock);
    lines.push_back(s);
  }
  // Matches at the start of a line: rfind with position 0 tries no later position, so "demo init"
  // finds "demo init    content 2" but not a line that merely contains it. The result is a copy,
  // which stays valid while more lines are added.
  std::vector<std::string> matching(const std::string& prefix) {
    std::lock_guard<std::mutex> g(lock);
    std::vector<std::string> out;
    for (const auto& l : lines)
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
  std::string all() {
    std::lock_guard<std::mutex> g(lock);
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
  }
};

class Demo : public ::testing::Test {
 protected:
  void SetUp() override {
    // Drops any resolver an earlier test in this process may have set, since these tests are meant
    // to run on the real native library.
    GCore::NativeDll::setResolver(nullptr);
    DataScriptTypes::AddTypes();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Process id and test name keep parallel runs out of each other's databases. The folder is
    // still emptied first, because process ids are reused and an old profiler.db would change the
    // record ids the tests expect.
    dir = fs::temp_directory_path() / ("gh-demo-" + std::to_string(::getpid()) + "-" + info->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    demo = demopack::Demo::load(kDemo);
    conf = demo.serverConfig("127.0.0.1:9/");
    // The three callbacks hold a pointer to this fixture, so TearDown has to replace them before
    // the fixture goes away. The WARN and ERROR prefixes put the level at the start of the line,
    // where matching can find it.
    Logger::clntLog([this](const std::string& s) { log.add(s); });
    Logger::clntWarning([this](const std::string& s) { log.add("WARN " + s); });
    Logger::clntLogError([this](const std::string& s) { log.add("ERROR " + s); });
  }
  void TearDown() override {
    // GH_DEMO_LOG=1 shows what the scripts logged, also for passing tests.
    if (std::getenv("GH_DEMO_LOG")) std::cout << log.all();
    // The instance ends while the log callbacks are still in place, and the test's folder goes
    // after that. A test that has already destroyed and reset its instance leaves gi null, hence
    // the check.
    if (gi) gi->Destroy();
    gi.reset();
    Logger::clntLog({});
    Logger::clntWarning({});
    Logger::clntLogError({});
    std::error_code ignored;
    // The error code overload keeps a failed removal from throwing out of TearDown.
    fs::remove_all(dir, ignored);
  }

  // A game instance over the demo's modules of one version, as the start-up makes it.
  void Start(bool newerVersion) {
    const fs::path dataDb = dir / "data.db";
    std::vector<fs::path> sql = {demo.file("configRows")};
    // The upgrade runs after the base rows, because it changes a database that already holds them:
    // the check sum goes from demo-content-1 to demo-content-2.
    if (newerVersion) sql.push_back(demo.file("update.upgrade"));
    demopack::buildConfigDb(dataDb, conf["pwd_data_db"], sql);
    dataPool = std::make_shared<GCore::DBPool>();
    // The second argument is true wherever these tests just read a database and false where they
    // write to it. Here the scripts read the config rows, while the profiler database below takes
    // the match record.
    dataPool->InitDB(dataDb.string(), true, conf["pwd_data_db"].get<std::string>(), 0, 100000);
    prfPool = std::make_shared<GCore::DBPool>();
    // The profiler file is not removed here, so a second Start in the same test finds the records
    // of the first. EachRunAddsAMatchRecord relies on this, and TheSameSeedPlaysTheSameMatch
    // deletes the file to avoid it.
    prfPool->InitDB((dir / "profiler.db").string(), false, conf["pwd_prof_db"].get<std::string>(), 0, 100000);

    auto modules = std::make_shared<GCore::JSManager::ScriptMap>();
    for (auto& [key, source] : demo.modules(newerVersion)) (*modules)[key] = source;
    // Builds the mesh with the packer's own converter from the JSON file the demo's spec names, so
    // the match walks on the same data a package would carry.
    const std::vector<uint8_t> nav = demopack::buildNavBlob(
        nlohmann::json::parse(std::ifstream(kDemo / demo.spec["navmeshes"]["meadow"].get<std::string>())));
    GCore::GameInstance::Options options;
    options.InspectorPort = 0;
    gi = GCore::GameInstance::Create(
        conf.dump(), dataPool, prfPool, prfPool, std::make_shared<NoChain>(), modules,
        [nav](std::string key) {
          if (key != "meadow") throw std::runtime_error("no navigation mesh " + key);
          return nav;
        },
        [](std::string) { return std::string(); }, false, nullptr, false, options);
  }

  // Frames at a fixed dt until the match record is complete (or the frame budget is spent).
  int PlayUntilDone(int maxFrames) {
    // Counting starts at 1, so the result is the number of updates played, and -1 means the budget
    // ran out. At 30 frames a second, 1500 frames are 50 seconds of match time. A completion line
    // left over from an earlier run would end the loop after one frame, so the log has to be
    // cleared before a second match.
    for (int f = 1; f <= maxFrames; ++f) {
      gi->Update(1.0f / 30);
      if (!log.matching("demo all units arrived").empty()) return f;
    }
    return -1;
  }

  fs::path dir;
  demopack::Demo demo;
  nlohmann::json conf;
  LogLines log;
  std::shared_ptr<GCore::DBPool> dataPool, prfPool;
  // Declared last, so it would be destroyed before the pools and the log above it, which the
  // running scripts use.
  std::shared_ptr<GCore::GameInstance> gi;
};

TEST_F(Demo, ScriptsPlayAMatchOnTheRealWorld) {
  Start(false);
  EXPECT_EQ(log.matching("demo init").size(), 1u) << log.all();
  // The runs of four spaces are part of the logged text; a change to the separator in the scripts'
  // log lines breaks these prefixes.
  EXPECT_EQ(log.matching("demo config    checkSum demo-content-1").size(), 1u) << log.all();
  EXPECT_EQ(log.matching("demo spawn").size(), 6u) << "three scouts and three guards from the arena's rows\n" << log.all();
  ASSERT_EQ(log.matching("demo wall ray    hit wall").size(), 1u) << log.all();
  EXPECT_EQ(log.matching("demo launch    6 units walking").size(), 1u) << log.all();

  const int frames = PlayUntilDone(1500);
  ASSERT_GT(frames, 0) << "every unit reaches the far side\n" << log.all();
  // At least six and not exactly six, which leaves room for a unit logging more than one arrival.
  EXPECT_GE(log.matching("demo arrived").size(), 6u);
  EXPECT_FALSE(log.matching("demo collide").empty()) << "the teams meet in the gap\n" << log.all();
  EXPECT_EQ(log.matching("demo goal").size() >= 6u, true) << "every unit walks into the far goal zone\n" << log.all();
  EXPECT_TRUE(log.matching("WARN").empty()) << log.all();
  EXPECT_TRUE(log.matching("ERROR").empty()) << log.all();

  // The record the scripts wrote, read back through its own keyed connection.
  gi->Destroy();
  // The instance is ended before the read, so no script can still be writing the record. The
  // fixture's own pool on the same file stays open meanwhile.
  gi.reset();
  GCore::DBPool check;
  check.InitDB((dir / "profiler.db").string(), true, conf["pwd_prof_db"].get<std::string>(), 0, 100000);
  check.Query("select id, user_id, is_received, created_did, arena_uid, game_result from BattleRecordProfiler;");
  // Stepping to the first row has to succeed before any column is read, hence the assertion. The
  // columns below are numbered from 0 in the order of the select.
  ASSERT_TRUE(check.Read());
  EXPECT_EQ(check.ReadInt64(0), 1);
  EXPECT_EQ(check.ReadInt64(1), 1);
  EXPECT_EQ(check.ReadInt(2), 1) << "the match completed";
  EXPECT_EQ(check.ReadInt(3), 1) << "content version 1";
  EXPECT_EQ(check.ReadInt(4), 1);
  // The game_result column holds JSON text, so it is parsed and checked by field, which leaves the
  // scripts free to add more fields.
  const auto result = nlohmann::json::parse(check.ReadText(5));
  EXPECT_EQ(result["units"], 6);
  EXPECT_EQ(result["done"], true);
  EXPECT_GT(result["collisions"].get<int>(), 0);
  // A second row would mean the scripts inserted a new record at the end of the match instead of
  // completing the one they began.
  EXPECT_FALSE(check.Read());
  check.Close();
}

// Compares two runs by the frame count and by the full text of the arrival lines in order, so a
// unit that arrives in a different order shows up even when the totals agree.
TEST_F(Demo, TheSameSeedPlaysTheSameMatch) {
  Start(false);
  const int first = PlayUntilDone(1500);
  // Joined into a string of its own now, because the log is cleared before the second run.
  const std::string arrivals = [&] {
    std::string s;
    for (auto& l : log.matching("demo arrived")) s += l + "\n";
    return s;
  }();
  gi->Destroy();
  gi.reset();
  // Without this, PlayUntilDone would see the first run's completion line and return 1, and the
  // arrival lines of both runs would be added together.
  log.lines.clear();
  // The second run must begin with no earlier match record, as the first did.
  fs::remove(dir / "profiler.db");
  Start(false);
  EXPECT_EQ(PlayUntilDone(1500), first);
  std::string again;
  for (auto& l : log.matching("demo arrived")) again += l + "\n";
  EXPECT_EQ(again, arrivals);
}

// The newer content adds two runners to the six units of the first version, and this match gets a
// larger budget of 2000 frames, about 67 seconds of match time.
TEST_F(Demo, TheNewerContentBringsItsUnitsAndScripts) {
  Start(true);
  EXPECT_EQ(log.matching("demo init    content 2").size(), 1u) << log.all();
  EXPECT_EQ(log.matching("demo config    checkSum demo-content-2").size(), 1u) << log.all();
  EXPECT_EQ(log.matching("demo spawn    runner").size(), 2u) << log.all();
  EXPECT_GT(PlayUntilDone(2000), 0) << log.all();
}

// No frame is played: the record line is logged while the instance is being created. The profiler
// file survives between the two starts, so the second one counts two runs and begins match 2.
TEST_F(Demo, EachRunAddsAMatchRecord) {
  Start(false);
  gi->Destroy();
  gi.reset();
  Start(false);
  EXPECT_EQ(log.matching("demo record    match 2 begun    runs so far 2").size(), 1u) << log.all();
}

TEST_F(Demo, AMissingArenaStopsTheEntryModule) {
  const fs::path dataDb = dir / "data.db";
  // Prepares the database by hand instead of through Start, because the arena row has to be
  // deleted between building the file and creating the instance.
  demopack::buildConfigDb(dataDb, conf["pwd_data_db"], {demo.file("configRows")});
  {
    GCore::DBPool w;
    // Opened for writing in a scope of its own and closed at its end, so the deletion is finished
    // before dataPool opens the file.
    w.InitDB(dataDb.string(), false, conf["pwd_data_db"].get<std::string>(), 0, 100000);
    w.NoQuery("delete from ArenaConfig;");
    w.Close();
  }
  dataPool = std::make_shared<GCore::DBPool>();
  dataPool->InitDB(dataDb.string(), true, conf["pwd_data_db"].get<std::string>(), 0, 100000);
  auto modules = std::make_shared<GCore::JSManager::ScriptMap>();
  for (auto& [key, source] : demo.modules(false)) (*modules)[key] = source;
  GCore::GameInstance::Options options;
  options.InspectorPort = 0;
  try {
    GCore::GameInstance::Create(conf.dump(), dataPool, nullptr, nullptr, std::make_shared<NoChain>(), modules, nullptr,
                                nullptr, false, nullptr, false, options);
    // FAIL records the failure and returns from the test, so the handler below runs just when
    // Create throws.
    FAIL() << "the instance was made without an arena";
  } catch (const std::exception& e) {
    // Searches for the script's message inside the exception text, so a prefix or a stack trace
    // around it does no harm.
    EXPECT_NE(std::string(e.what()).find("no arena 1 in the config database"), std::string::npos) << e.what();
  }
}

// ---- The packed folders ----

std::vector<std::string> AssetPaths(const fs::path& bundle) {
  std::vector<std::string> paths;
  for (const auto& a : engine::readBundleIndex(engine::ZipReader::openFile(bundle.string())).assets) paths.push_back(a.path);
  return paths;
}

TEST_F(Demo, ThePackageHoldsWhatTheStartUpReads) {
  const fs::path pkg = dir / "package";
  demopack::PackageOptions o;
  o.out = pkg;
  o.cdn = "127.0.0.1:4443/";
  // Asking for a settings file makes the packer write the digest of the configuration it sealed,
  // which the checks below read back.
  o.settings = dir / "settings.json";
  const auto r = demopack::packPackage(demo, o);
  // Default settings are enough for the launch record, whose salt is not specific to a package.
  // The server configuration further down needs the settings written with this package.
  const engine::Settings defaults;

  // The launch record checks with the host's salt and names the deployment.
  const auto batc = demopack::readFile(pkg / "batc");
  const auto values = Client::CheckLaunchRecord(std::string(batc.begin(), batc.end()), defaults.key("launchRecordSalt"));
  ASSERT_TRUE(values.has_value());
  EXPECT_EQ(values->codeVersion, "1.0");

  // The configuration opens with the digest the settings carry, and points at the server.
  const auto settings = engine::Settings::load((dir / "settings.json").string());
  EXPECT_EQ(settings.key("serverConfigDigest"), r.serverConfigDigest);
  const auto sealed = demopack::readFile(pkg / "server_conf.conf");
  const auto read = Client::ReadServerConfig(sealed, settings.key("serverConfigDigest"), settings.key("serverConfigKey"),
                                             Client::ServerGroup::local);
  // The cdn option is host, port and a closing slash; the scheme goes in front and assets plus the
  // group name behind it.
  EXPECT_EQ(read.assetURL, "https://127.0.0.1:4443/assets/local");
  EXPECT_TRUE(read.server["en_networks"].is_array());

  // The whole file is the single character, so a trailing newline would fail here.
  EXPECT_EQ(demopack::readFile(pkg / "Android" / "version.txt"), std::vector<uint8_t>{'1'});
  // Bundles the start-up loads, and the manifest that lists them.
  for (const char* b : {"javascript.assetpak", "contracts/demo.assetpak", "navmesh/meadow.assetpak",
                        "prefabs/init.assetpak", "shader.assetpak", "scenes/start.assetpak", "ui/buildin.assetpak",
                        "textures/common_bg.assetpak"}) {
    EXPECT_TRUE(fs::exists(pkg / "Android" / b)) << b;
  }
  // The manifest is a bundle named after its platform folder, hence Android twice in the path.
  const auto manifest = engine::ZipReader::openFile((pkg / "Android" / "Android").string());
  const auto index = engine::readBundleIndex(manifest);
  ASSERT_EQ(index.assets.size(), 1u);
  EXPECT_EQ(index.assets[0].type, engine::AssetType::Manifest);
  // The paths are in lower case, although the contract's own name is not: DemoUpdateTest looks the
  // same asset up as GameNFT.
  EXPECT_EQ(AssetPaths(pkg / "Android" / "contracts/demo.assetpak"),
            (std::vector<std::string>{"assets/bundleassets/contracts/gamenft.json", "assets/bundleassets/contracts/addr.json"}));

  // The pooled unit body comes with the footsteps its sound player plays: a clip made at pack
  // time, of real samples, that the template's audio source names.
  const auto walker = pkg / "Android" / "units/walker.assetpak";
  EXPECT_EQ(AssetPaths(walker), (std::vector<std::string>{"assets/bundleassets/units/walker.prefab",
                                                          "assets/bundleassets/units/walker/footsteps.wav"}));
  {
    const auto zip = engine::ZipReader::openFile(walker.string());
    const auto index = engine::readBundleIndex(zip);
    ASSERT_EQ(index.assets.size(), 2u);
    // Index 1 is the clip because the prefab comes first in the order checked above.
    const auto& record = index.assets[1];
    ASSERT_EQ(record.type, engine::AssetType::AudioClip);
    const auto clip = engine::decodeAudioClip(record, zip.read(record.entry));
    EXPECT_NEAR(clip->length(), 0.5, 1e-3);
    EXPECT_EQ(clip->channels(), 1);
    // The largest absolute sample. Length and channel count alone would also pass for a clip of
    // zeros.
    float peak = 0;
    for (float v : clip->samples()) peak = std::max(peak, std::abs(v));
    EXPECT_GT(peak, 0.1f) << "the clip is not silent";
  }

  // Script modules decrypt with the configuration's key to the demo's sources.
  const auto js = engine::ZipReader::openFile((pkg / "Android" / "javascript.assetpak").string());
  const auto jsIndex = engine::readBundleIndex(js);
  // The key comes from the configuration just opened, so this follows the chain a start-up depends
  // on: settings open the configuration, and the configuration opens the scripts.
  const AESEncryptor cipher(read.raw["pwd_ast"].get<std::string>());
  // The loop skips every other path, so without this flag a bundle lacking gi.js would pass
  // unnoticed.
  bool sawGi = false;
  for (const auto& a : jsIndex.assets) {
    if (a.path != "assets/bundleassets/javascript/gi.js.bytes") continue;
    sawGi = true;
    EXPECT_EQ(cipher.AESDecrypt(js.read(a.entry)), demopack::readFile(kDemo / "scripts" / "gi.js"));
  }
  EXPECT_TRUE(sawGi);

  // The config database opens only with its key.
  GCore::DBPool db;
  db.InitDB((pkg / "Android" / "data.db").string(), true, read.raw["pwd_data_db"].get<std::string>(), 0, 100000);
  db.Query("select checkSum from Info;");
  ASSERT_TRUE(db.Read());
  EXPECT_EQ(db.ReadText(0), "demo-content-1");
  db.Close();
  GCore::DBPool wrong;
  // All three calls are inside, because a wrong key need not show when the file is opened; it may
  // surface at the first query or read.
  EXPECT_THROW(
      {
        wrong.InitDB((pkg / "Android" / "data.db").string(), true, std::string("not the key"), 0, 100000);
        wrong.Query("select checkSum from Info;");
        wrong.Read();
      },
      std::runtime_error);
}

TEST_F(Demo, TheStartSceneCarriesTheNoUpdateChoice) {
  // Both passes pack into the same folder, so the second also shows that packing again replaces
  // the earlier scene.
  for (const bool noUpdate : {false, true}) {
    demopack::PackageOptions o;
    o.out = dir / "package";
    o.noUpdate = noUpdate;
    demopack::packPackage(demo, o);
    const auto zip = engine::ZipReader::openFile((dir / "package" / "Android" / "scenes/start.assetpak").string());
    const auto index = engine::readBundleIndex(zip);
    ASSERT_EQ(index.assets.size(), 1u);
    EXPECT_EQ(index.assets[0].type, engine::AssetType::Scene);
    const auto bytes = zip.read(index.assets[0].entry);
    const auto scene = nlohmann::json::parse(bytes.begin(), bytes.end());
    // The launcher has to be the first component of the first root, and the component holding the
    // server choice the second; the checks go by position.
    const auto& launcher = scene["roots"][0]["components"][0];
    ASSERT_EQ(launcher["type"], "GameLaunch");
    EXPECT_EQ(launcher["fields"]["NoUpdate"], noUpdate);
    EXPECT_EQ(scene["roots"][0]["components"][1]["fields"]["server"], "local");
    EXPECT_FALSE(fs::exists(dir / "settings.json")) << "no settings unless asked for";
  }
}

TEST_F(Demo, TheContentServerFolderListsTheNewerVersion) {
  const fs::path out = dir / "content";
  demopack::packContent(demo, out);
  const fs::path v = out / "assets" / "local" / "Android" / "2";
  EXPECT_EQ(demopack::readFile(out / "assets/local/version/Android/version.txt"), std::vector<uint8_t>{'2'});
  const auto listed = demopack::readFile(v / "files.txt");
  const auto files = nlohmann::json::parse(listed.begin(), listed.end());
  // The manifest, whose name has no dot, is not among the three; it is checked by itself after the
  // loop.
  ASSERT_EQ(files.size(), 3u) << files.dump();
  for (const auto& [name, value] : files.items()) {
    ASSERT_NE(name.find('.'), std::string::npos) << "every listed name has a version part: " << name;
    const auto bytes = demopack::readFile(v / name);
    // Each value is the size in bytes, a colon and the MD5 of the content, so a 5-byte file is
    // listed as "5:" and its digest.
    EXPECT_EQ(value.get<std::string>(), std::to_string(bytes.size()) + ":" + CoreExtensions::CalMD5(bytes)) << name;
  }
  EXPECT_TRUE(fs::exists(v / "Android")) << "the manifest of the newer version";

  // The archive, unpacked below persistent storage, brings the new version and modules.
  const auto zip = engine::ZipReader::openFile((v / "1.zip").string());
  const fs::path persistent = dir / "persistent";
  engine::unpackZip(zip, persistent.string());
  EXPECT_EQ(demopack::readFile(persistent / "Android" / "version.txt"), std::vector<uint8_t>{'2'});
  const auto js = engine::ZipReader::openFile((persistent / "Android" / "javascript.assetpak").string());
  const AESEncryptor cipher(conf["pwd_ast"].get<std::string>());
  bool sawContent = false;
  for (const auto& a : engine::readBundleIndex(js).assets) {
    if (a.path != "assets/bundleassets/javascript/demo/content.js.bytes") continue;
    sawContent = true;
    EXPECT_EQ(cipher.AESDecrypt(js.read(a.entry)), demopack::readFile(kDemo / "update/scripts/demo/content.js"));
  }
  EXPECT_TRUE(sawContent);

  // The upgrade script brings a package's database to the newer one's rows.
  const fs::path upgraded = dir / "upgraded.db";
  demopack::buildConfigDb(upgraded, conf["pwd_data_db"], {demo.file("configRows")});
  {
    GCore::DBPool w;
    w.InitDB(upgraded.string(), false, conf["pwd_data_db"].get<std::string>(), 0, 100000);
    const auto sql = demopack::readFile(v / "1.sql");
    w.NoQuery(std::string(sql.begin(), sql.end()));
    w.Close();
  }
  // A client can reach the newer version by running the upgrade script or by downloading the whole
  // database. Both must end with the same check sum and the same five unit rows, so a change to
  // one has to be made in the other.
  for (const fs::path& db : {upgraded, v / "data.db"}) {
    GCore::DBPool r;
    r.InitDB(db.string(), true, conf["pwd_data_db"].get<std::string>(), 0, 100000);
    r.Query("select checkSum, (select count(*) from UnitConfig) from Info;");
    ASSERT_TRUE(r.Read()) << db;
    EXPECT_EQ(r.ReadText(0), "demo-content-2") << db;
    EXPECT_EQ(r.ReadInt(1), 5) << db;
    r.Close();
  }
}

// Exit code 2 stands for a command line that cannot be used: no command, an option without its
// value, no demo folder, an unknown command. Exit code 1 stands for a demo that cannot be packed.
TEST(DemoPackCommand, RefusesBadArgumentsAndBrokenDemos) {
  std::ostringstream out, err;
  EXPECT_EQ(demopack::run({}, out, err), 2);
  EXPECT_EQ(demopack::run({"package", "--demo"}, out, err), 2);
  EXPECT_EQ(demopack::run({"package", "--out", "/tmp/x"}, out, err), 2);
  EXPECT_EQ(demopack::run({"bake", "--demo", kDemo.string(), "--out", "/tmp/x"}, out, err), 2);

  // A demo whose deployment has no network list is refused before anything is written.
  const fs::path broken = fs::temp_directory_path() / ("gh-demo-broken-" + std::to_string(::getpid()));
  fs::remove_all(broken);
  fs::copy(kDemo, broken, fs::copy_options::recursive);
  auto conf = nlohmann::json::parse(std::ifstream(broken / "server_conf.json"));
  conf["group"]["local"].erase("en_networks");
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the packer reads it.
  std::ofstream(broken / "server_conf.json") << conf.dump();
  // Empties the text of the earlier runs, so the search below sees this run's message alone.
  err.str("");
  EXPECT_EQ(demopack::run({"package", "--demo", broken.string(), "--out", (broken / "out").string()}, out, err), 1);
  EXPECT_NE(err.str().find("en_networks"), std::string::npos) << err.str();

  // Nor is one without the contracts' address file.
  std::ofstream(broken / "server_conf.json") << nlohmann::json::parse(std::ifstream(kDemo / "server_conf.json")).dump();
  fs::remove(broken / "contracts" / "addr.json");
  err.str("");
  EXPECT_EQ(demopack::run({"package", "--demo", broken.string(), "--out", (broken / "out").string()}, out, err), 1);
  EXPECT_NE(err.str().find("\"addr\""), std::string::npos) << err.str();
  fs::remove_all(broken);
}

}  // namespace
