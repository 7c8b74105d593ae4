// The packed demo against the host's own start-up pieces, in process: the launch record and
// server configuration read as the launcher reads them, the content update routines run
// against tools/cdn serving the newer content version, then the bundles, script modules and
// navigation mesh the start-up hands to the game instance. What the update brings (the
// upgraded config database, the unpacked modules) must be what the scripts then see.
//
// The content loader keeps its persistent root for the life of the process, so every test
// here shares one folder per process and empties it first.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "core/net/AESEncryptor.h"
#include "core/storage/DBPool.h"
#include "core/world/GameInstance.h"
#include "core/world/NativeDll.h"
#include "data/script/DataScriptTypes.h"
#include "foundation/Logger.h"
#include "platform/wallet/EthereumUtil.h"
#include "engine/Component.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Routine.h"
#include "engine/Settings.h"
#include "launcher/BundleLoader.h"
#include "launcher/buildin/GameInit.h"
#include "launcher/delivery/ContentUpdate.h"
#include "launcher/delivery/LaunchRecord.h"
#include "launcher/delivery/ServerConfig.h"
#include "tools/cdn/CdnServer.h"
#include "tools/demopack/DemoPack.h"
#include "tests/launcher/delivery/DeliveryFixture.h"

namespace fs = std::filesystem;

namespace {

const fs::path kDemo = GH_DEMO_FOLDER;

using delivery_test::RoutineHost;

// The path is worked out on the first call and kept, so it stays the same for the whole process,
// as the loader's persistent root does.
fs::path Root() {
  static const fs::path r = fs::temp_directory_path() / ("gh-demo-update-" + std::to_string(::getpid()));
  return r;
}

class DemoUpdate : public ::testing::Test {
 protected:
  // The order matters. The content is packed before the server that offers it starts, and the
  // server runs before the package is made, because its port and certificate file go into the
  // package and its settings.
  void SetUp() override {
    GCore::NativeDll::setResolver(nullptr);
    fs::remove_all(Root());
    fs::create_directories(Root() / "persistent");
    demo = demopack::Demo::load(kDemo);
    demopack::packContent(demo, Root() / "content");
    cdn::CdnServer::Options o;
    o.root = (Root() / "content").string();
    o.pkiDir = (Root() / "pki").string();
    server = std::make_unique<cdn::CdnServer>(o);
    demopack::PackageOptions p;
    p.out = Root() / "package";
    p.cdn = server->HostPort();
    p.caFile = server->CaFile();
    p.settings = Root() / "settings.json";
    demopack::packPackage(demo, p);

    engine::Settings s = engine::Settings::load((Root() / "settings.json").string());
    // The written settings carry the keys and the digest; the two roots are set here so that the
    // engine reads this test's package and writes to its persistent folder.
    s.packageRoot = (Root() / "package").string();
    s.persistentRoot = (Root() / "persistent").string();
    mEngine = std::make_unique<engine::Engine>(s);
    mHostObject = mEngine->createObject("host");
    mHost = &mHostObject->addComponent<RoutineHost>();
    // The update object is shared by the whole process, so what an earlier test left in it is
    // dropped before the first routine runs.
    Client::ContentUpdate::Instance().reset();
  }
  void TearDown() override {
    // mHost points into the object the engine made, so it is cleared first, then the object, then
    // the engine. The server outlives the engine, whose routines send requests to it.
    mHost = nullptr;
    mHostObject = {};
    mEngine.reset();
    server.reset();
    // These statics survive the fixture; clearing them makes a test that forgets ReadRecords fail
    // instead of using an earlier test's address and key.
    Client::BundleLoader::sAssetURL.reset();
    Client::BundleLoader::sScriptKey.reset();
    Client::ContentUpdate::Instance().reset();
    std::error_code ignored;
    fs::remove_all(Root(), ignored);
  }

  void Run(engine::Routine r) { delivery_test::runToEnd(*mEngine, *mHost, std::move(r)); }

  // What the launcher does with the two records before the update.
  nlohmann::json ReadRecords() {
    const auto& settings = mEngine->settings();
    const auto batc = demopack::readFile(Root() / "package" / "batc");
    const auto values = Client::CheckLaunchRecord(std::string(batc.begin(), batc.end()), settings.key("launchRecordSalt"));
    // An EXPECT, because the ASSERT macros return without a value and cannot be used in a function
    // that returns one.
    EXPECT_TRUE(values && values->server == Client::ServerGroup::local);
    const auto conf = Client::ReadServerConfig(demopack::readFile(Root() / "package" / "server_conf.conf"),
                                               settings.key("serverConfigDigest"), settings.key("serverConfigKey"),
                                               Client::ServerGroup::local);
    Client::BundleLoader::sAssetURL = conf.assetURL;
    Client::BundleLoader::sScriptKey = conf.raw["pwd_ast"].get<std::string>();
    Client::ContentUpdate::Instance().DataDbPassword = conf.raw["pwd_data_db"].get<std::string>();
    return conf.raw;
  }

  // Opens the database the loader currently resolves and closes it again, so no connection stays
  // open while an update changes the file. Without a row the result is an empty string, which no
  // expectation here accepts.
  std::string CheckSum(const nlohmann::json& conf) {
    GCore::DBPool db;
    db.InitDB(Client::BundleLoader::BundlePath("data.db"), true, conf["pwd_data_db"].get<std::string>(), 0, 100000);
    db.Query("select checkSum from Info;");
    const std::string sum = db.Read() ? db.ReadText(0) : "";
    db.Close();
    return sum;
  }

  demopack::Demo demo;
  std::unique_ptr<cdn::CdnServer> server;
  std::unique_ptr<engine::Engine> mEngine;
  engine::Ref<engine::GameObject> mHostObject;
  RoutineHost* mHost = nullptr;
};

TEST_F(DemoUpdate, TheUpdateRoutinesBringThePackageToTheNewerVersion) {
  const nlohmann::json conf = ReadRecords();
  auto& update = Client::ContentUpdate::Instance();
  // The routines run in the launcher's order, each building on the one before: the server's
  // version, the first copy of the package's version, the copied database, then the update itself.
  Run(update.checkServerVersionInfo());
  EXPECT_EQ(update.BundleVersion(), "2");
  Run(update.checkFirstCopy());
  EXPECT_EQ(update.LocalBundleVersion(), "1") << "first start: the package's version";
  // The result picks the update files by the version they start from: "1" leads to 1.zip and 1.sql
  // in the folder of version 2.
  ASSERT_EQ(update.fitVersion(update.LocalBundleVersion()), std::optional<std::string>("1"));
  EXPECT_GE(update.getFileSize("1.zip"), 1) << "the launcher refuses an update without an archive";
  Run(update.CheckCopyDB());
  EXPECT_EQ(CheckSum(conf), "demo-content-1") << "the package's database, copied";
  Run(update.checkUpdate({}));
  EXPECT_EQ(update.LocalBundleVersion(), "2");
  EXPECT_EQ(CheckSum(conf), "demo-content-2") << "the upgrade script ran on the copied database";
  // The server's request log shows which way the database was updated, which the check sum alone
  // cannot tell.
  EXPECT_FALSE(server->RequestsFor("/assets/local/Android/2/1.sql").empty());
  EXPECT_TRUE(server->RequestsFor("/assets/local/Android/2/data.db").empty()) << "the script applied, no full download";

  // What the start-up then loads: manifest, share bundles, modules, the navigation mesh.
  auto& loader = Client::BundleLoader::Instance();
  // Runs after the update, so the loader takes up the manifest the archive brought. The manifest
  // has to be there before the bundles below are loaded.
  loader.Init();
  ASSERT_TRUE(loader.Manifest());
  loader.LoadPublic();
  EXPECT_TRUE(loader.shareBundle("shader.assetpak")) << "the share bundle is in the package";
  const auto modules = loader.loadAllJS();
  ASSERT_TRUE(modules.count("gi.js") && modules.count("launch.js") && modules.count("demo/content.js"));
  const auto& content = modules.at("demo/content.js");
  EXPECT_EQ(std::vector<uint8_t>(content.begin(), content.end()),
            demopack::readFile(kDemo / "update/scripts/demo/content.js"))
      << "the archive's modules replaced the package's";
  const auto nav = loader.loadAssetFromBundle<engine::TextAsset>("navmesh/meadow");
  ASSERT_TRUE(nav);
  EXPECT_EQ(nav->bytes(), demopack::buildNavBlob(nlohmann::json::parse(
                              demopack::readFile(kDemo / demo.spec["navmeshes"]["meadow"].get<std::string>()))));
  // The template names its components by type, so they have to be registered before it is read.
  Client::registerBuildinComponents();
  const auto init = loader.loadAssetFromBundle<engine::GameObject>("prefabs/init");
  ASSERT_TRUE(init) << "the start-up template reads with the host's components";
  EXPECT_NE(mEngine->instantiate(*init)->getComponent<GameInit>(), nullptr);

  GCore::EthereumUtil::Files contracts;
  // The map is keyed by the asset's name without folder or extension, which is why the checks
  // below ask for addr and GameNFT.
  for (const auto& a : loader.loadAllAssetBundle<engine::TextAsset>("contracts/")) contracts[a->name()] = a->bytes();
  ASSERT_TRUE(contracts.count("addr")) << "the contract descriptions carry the address file";
  ASSERT_TRUE(contracts.count("GameNFT")) << "the contract file keeps the case of its name";

  // The game instance as the start-up makes it, over what the update brought.
  DataScriptTypes::AddTypes();
  auto dataDb = std::make_shared<GCore::DBPool>();
  dataDb->InitDB(Client::BundleLoader::BundlePath("data.db"), true, conf["pwd_data_db"].get<std::string>(), 0, 100000);
  auto prfDb = std::make_shared<GCore::DBPool>();
  prfDb->InitDB((Root() / "persistent" / "profiler.db").string(), false, conf["pwd_prof_db"].get<std::string>(), 0,
                100000);
  auto networks = std::make_shared<std::vector<std::string>>();
  for (const auto& n : conf["group"]["local"]["en_networks"]) networks->push_back(n.get<std::string>());
  auto chain = std::make_shared<GCore::EthereumUtil>(contracts, "", networks);
  ASSERT_TRUE(chain->AddrMap.has_value());
  std::vector<std::string> lines;
  // The callback refers to a local vector, so it is removed again before the test ends.
  Logger::clntLog([&lines](const std::string& l) { lines.push_back(l); });
  GCore::GameInstance::Options options;
  options.InspectorPort = 0;
  auto gi = GCore::GameInstance::Create(
      conf.dump(), dataDb, prfDb, prfDb, chain, std::make_shared<GCore::JSManager::ScriptMap>(modules),
      [&loader](std::string key) {
        auto a = loader.loadAssetFromBundle<engine::TextAsset>("navmesh/" + key);
        if (!a) throw std::runtime_error("no navigation mesh " + key);
        return a->bytes();
      },
      [](std::string) { return std::string(); }, false, nullptr, false, options);
  // Thirty frames are one second of match time. The lines counted below come from the start of the
  // match, so it need not be played to its end.
  for (int f = 0; f < 30; ++f) gi->Update(1.0f / 30);
  gi->Destroy();
  Logger::clntLog({});
  auto count = [&lines](const std::string& prefix) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  };
  EXPECT_EQ(count("demo init    content 2"), 1);
  EXPECT_EQ(count("demo config    checkSum demo-content-2"), 1);
  EXPECT_EQ(count("demo spawn    runner"), 2);
  // The six units of the first version and the two runners of the newer one.
  EXPECT_EQ(count("demo launch    8 units walking"), 1);
}

TEST_F(DemoUpdate, ASecondStartFindsTheContentCurrent) {
  ReadRecords();
  auto& update = Client::ContentUpdate::Instance();
  Run(update.checkServerVersionInfo());
  Run(update.checkFirstCopy());
  Run(update.CheckCopyDB());
  Run(update.checkUpdate({}));
  // Forgets the downloads of the first start, so the checks at the end see the second start alone.
  server->ClearRequests();

  // Resetting the update object while the persistent folder stays is what a restart of the program
  // looks like. The reset also drops the database password, so the records are read again.
  update.reset();
  ReadRecords();
  Run(update.checkServerVersionInfo());
  Run(update.checkFirstCopy());
  // The package still holds version 1, so "2" shows that the first copy did not put the old
  // content over the updated one.
  EXPECT_EQ(update.LocalBundleVersion(), "2");
  Run(update.CheckCopyDB());
  Run(update.checkUpdate({}));
  // With the local version equal to the server's, neither the archive, nor the upgrade script, nor
  // the full database may be requested again.
  EXPECT_TRUE(server->RequestsFor("/assets/local/Android/2/1.zip").empty());
  EXPECT_TRUE(server->RequestsFor("/assets/local/Android/2/1.sql").empty());
  EXPECT_TRUE(server->RequestsFor("/assets/local/Android/2/data.db").empty());
}

}  // namespace
