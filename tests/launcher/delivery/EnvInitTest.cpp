/*
 * Exercises the component that fixes a game's start-up values from two files in the package
 * folder: a signed launch record and a sealed server configuration. Tests write those files, drive
 * the loading routines to their end and read the outcome from the launch object, the component and
 * process-wide state such as the asset address and the data password. The configuration needs a
 * matching digest in the engine settings, so file and digest are put in place together before a
 * load. The remaining tests cover the derived constants, the cursor and label, and access from
 * templates and scripts.
 */
#include "launcher/EnvInit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/Gui.h"
#include "engine/Input.h"
#include "core/net/AESEncryptor.h"
#include "core/script/JSManager.h"
#include "engine/Screen.h"
#include "engine/Template.h"
#include "engine/Texture.h"
#include "foundation/Md5Hex.h"
#include "launcher/GameLaunch.h"
#include "launcher/delivery/ContentUpdate.h"
#include "tests/launcher/delivery/DeliveryFixture.h"
#include "tools/records/RecordWriter.h"

using namespace Client;
using namespace delivery_test;
using nlohmann::json;

namespace {

// Used as a marker too: tests search logs and error texts for this string, so it must stay
// distinctive enough not to turn up there by chance.
const char* kDataPassword = "pw-data-7731";

// Holds two deployments of different shape, dev and aliyun. The failure test relies on amazonvt1
// being absent, so adding it here would break that case.
json sampleConfig() {
    // In nlohmann's brace syntax a list whose elements are all pairs starting with a string
    // becomes an object, and other lists become arrays; {"mainnet"} is therefore an array of one.
    return json{
        {"proj_name", "P"},
        {"pwd_data_db", kDataPassword},
        {"pwd_prof_db", "pw-prof-1193"},
        {"pwd_ast", "ast-key-55"},
        {"group",
         {{"dev", {{"conn", "fc"}, {"cdn", "cdn.dev.test/"}, {"account_id", "A"}, {"fc_middle", "M"}}},
          {"aliyun", {{"conn", "10.0.0.5:4000"}, {"cdn", "X"}, {"en_networks", {"mainnet"}}}}}},
    };
}

// Gives each test a component and a launch object whose starting values differ from what the
// shipped files carry, so that both a change and the lack of one can be seen.
class EnvInitTest : public DeliveryTest {
protected:
    // The base set-up must come first, because mHostObject is used right after it.
    void SetUp() override {
        DeliveryTest::SetUp();
        mEnv = &mHostObject->addComponent<EnvInit>();
        mLaunch = std::make_shared<GameLaunch>();  // not on an object: no start-up runs
        mLaunch->CodeVersion = "scene";
        mLaunch->ChannelId = GameChannel::GC_TEST;
        // The good and tampered records name dev, so a deployment still at aliyun proves that a
        // record was not applied.
        mEnv->server = ServerGroup::aliyun;
        // The instance is shared by the whole process; without the reset a password left by an
        // earlier test could satisfy a later check.
        ContentUpdate::Instance().DataDbPassword.reset();
    }
    // Adds the expected digest to the base settings. Nothing here assigns mDigest, so a test
    // starts without a digest until it sets one itself.
    engine::Settings settings() override {
        engine::Settings s = DeliveryTest::settings();
        s.setKey("serverConfigDigest", mDigest);
        return s;
    }
    // Seals the configuration into the package and makes the engine expect its digest.
    void shipConfig(const json& config, const std::string& keyText = engine::Settings().key("serverConfigKey")) {
        auto bytes = records::SealServerConfig(config, keyText);
        write(package() / "server_conf.conf", bytes);
        // The digest is taken over the sealed bytes, not the JSON, so it has to follow the sealing
        // and be renewed with each new file.
        mEngine->mutableSettings().setKey("serverConfigDigest", CoreExtensions::CalMD5(bytes));
    }
    void shipRecord(const std::string& text) { write(package() / "batc", text); }
    // Reads the default settings, so records signed here verify only while the fixture leaves the
    // engine's salt at its default.
    static std::string salt() { return engine::Settings().key("launchRecordSalt"); }

    std::string mDigest;
    // Points to the component attached to mHostObject; the fixture does not own it.
    EnvInit* mEnv = nullptr;
    std::shared_ptr<GameLaunch> mLaunch;
};

}  // namespace

// The paths are worked out from the current settings on each call: changing the package root below
// shows in the very next result.
TEST_F(EnvInitTest, RecordAndConfigurationLieAtThePackageRoot) {
    EXPECT_EQ(EnvInit::LaunchRecordPath(), package().string() + "/batc");
    EXPECT_EQ(EnvInit::ServerConfigPath(), package().string() + "/server_conf.conf");
    // A package folder whose own path holds the platform folder keeps it.
    mEngine->mutableSettings().packageRoot = "/data/app/Android/base";
    EXPECT_EQ(EnvInit::LaunchRecordPath(), "/data/app/Android/base/batc");
}

TEST_F(EnvInitTest, GoodLaunchRecordSetsVersionChannelAndDeployment) {
    shipRecord(records::SignLaunchRecord({{"codev", "1.2.0"}, {"channel", "GC_GOOGLE"}, {"host", "dev"}}, salt()));
    run(mEnv->loadLaunchRecord(*mLaunch));
    EXPECT_EQ(mLaunch->CodeVersion, "1.2.0");
    EXPECT_EQ(mLaunch->ChannelId, GameChannel::GC_GOOGLE);
    EXPECT_EQ(mEnv->server, ServerGroup::dev);
}

TEST_F(EnvInitTest, TamperedLaunchRecordIsLoggedAndChangesNothing) {
    std::string text = records::SignLaunchRecord({{"codev", "1.2.0"}, {"host", "dev"}}, salt());
    // Both version strings have five characters, so only the signed content changes; the layout
    // and the old signature stay intact.
    text.replace(text.find("1.2.0"), 5, "9.9.9");
    shipRecord(text);
    LogCapture log;
    // A signature that does not match is not an error of the routine: it runs to its end, logs and
    // leaves the values alone. Malformed text, in the next test, does raise an error.
    run(mEnv->loadLaunchRecord(*mLaunch));
    EXPECT_TRUE(log.contains("key not pair"));
    EXPECT_EQ(mLaunch->CodeVersion, "scene");
    EXPECT_EQ(mEnv->server, ServerGroup::aliyun);
    // A record signed without the salt fails the same way.
    shipRecord(records::SignLaunchRecord({{"codev", "1.2.0"}}, ""));
    run(mEnv->loadLaunchRecord(*mLaunch));
    EXPECT_EQ(mLaunch->CodeVersion, "scene");
}

TEST_F(EnvInitTest, MalformedLaunchRecordStopsTheStart) {
    // The first two texts break the layout. The last two are correctly signed, so they pass the
    // signature check and fail on a name that matches no enumerator.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"no separator", "codev=1.2.0"},
        {"signature without =", "codev=1.2.0#signature"},
        {"unknown channel", records::SignLaunchRecord({{"channel", "google"}}, salt())},
        {"unknown deployment", records::SignLaunchRecord({{"host", "prod"}}, salt())},
    };
    for (const auto& c : cases) {
        shipRecord(c.text);
        // The text "(no error)" stands for a routine that ended normally, so any other text means
        // the load failed.
        EXPECT_NE(errorOf(mEnv->loadLaunchRecord(*mLaunch)), "(no error)") << c.what;
        EXPECT_EQ(mLaunch->CodeVersion, "scene") << c.what;
    }
}

// The launch record is optional: without the file the routine ends normally. A missing server
// configuration, by contrast, is an error.
TEST_F(EnvInitTest, MissingLaunchRecordKeepsTheSceneValues) {
    run(mEnv->loadLaunchRecord(*mLaunch));
    EXPECT_EQ(mLaunch->CodeVersion, "scene");
    EXPECT_EQ(mEnv->server, ServerGroup::aliyun);
}

TEST_F(EnvInitTest, ServerConfigurationSetsHostsKeysAndContentAddress) {
    shipConfig(sampleConfig());
    LogCapture log;
    ServerConfigResult result;
    // The deployment selects the object under "group" when the load runs, so it must be set before
    // the load.
    mEnv->server = ServerGroup::dev;
    run(mEnv->loadServerConfig(*mLaunch, &result));
    // With conn "fc" the host is put together from other fields: account_id A, fc_middle M,
    // proj_name P and the deployment name dev give A.M/P-dev.
    EXPECT_EQ(mLaunch->ConnHost, "https://A.M/P-dev/data/data/");
    EXPECT_EQ(BundleLoader::sAssetURL, "https://cdn.dev.test/assets/dev");
    EXPECT_EQ(BundleLoader::sScriptKey, "ast-key-55");
    EXPECT_EQ(ContentUpdate::Instance().DataDbPassword, kDataPassword);
    // The raw value is the whole document, while the server value is only the chosen deployment's
    // object. Both reach the caller's result and the launch object.
    EXPECT_EQ(result.raw, sampleConfig());
    EXPECT_EQ(result.server, sampleConfig()["group"]["dev"]);
    EXPECT_EQ(mLaunch->RawServerConfig, sampleConfig());
    EXPECT_EQ(mLaunch->ServerConfig, sampleConfig()["group"]["dev"]);
    // The capture began before the load, so these checks cover all that the load logged.
    EXPECT_FALSE(log.contains(kDataPassword)) << log.all();
    EXPECT_FALSE(log.contains("ast-key-55")) << log.all();
}

// Walks through the stages at which a load can stop: fetching, digest, decryption and choice of
// deployment. Each error must be distinguishable from the digest message where that matters.
TEST_F(EnvInitTest, ServerConfigurationFailures) {
    // Missing file: the fetch's error, prefixed.
    const std::string missing = errorOf(mEnv->loadServerConfig(*mLaunch));
    // rfind with position 0 can match only at the start, so a result of 0 means the text begins
    // with the prefix.
    EXPECT_EQ(missing.rfind("Error: ", 0), 0u) << missing;
    EXPECT_NE(missing, "Error: check config file fail");

    // One byte changed: the digest check fails before any decryption.
    shipConfig(sampleConfig());
    std::string bytes = read(package() / "server_conf.conf");
    // Flips a single bit in the middle; the length stays the same and the configured digest still
    // belongs to the unchanged bytes.
    bytes[bytes.size() / 2] ^= 0x01;
    write(package() / "server_conf.conf", bytes);
    EXPECT_EQ(errorOf(mEnv->loadServerConfig(*mLaunch)), "Error: check config file fail");

    // Sealed under another key (digest set to match): a cipher error that quotes nothing.
    LogCapture log;
    // shipConfig also renews the digest, so this file passes the digest check and the load gets as
    // far as the cipher. The key has 16 characters, like the usual one.
    shipConfig(sampleConfig(), "someone-elses-k!");
    const std::string wrongKey = errorOf(mEnv->loadServerConfig(*mLaunch));
    EXPECT_NE(wrongKey, "(no error)");
    EXPECT_NE(wrongKey, "Error: check config file fail");
    EXPECT_EQ(wrongKey.find(kDataPassword), std::string::npos);

    // Not the deployment's object.
    mEnv->server = ServerGroup::amazonvt1;
    shipConfig(sampleConfig());
    // The message must name the deployment that was looked for, so that a wrong choice can be told
    // from a damaged file.
    EXPECT_NE(errorOf(mEnv->loadServerConfig(*mLaunch)).find("amazonvt1"), std::string::npos);
    // No load in this test succeeds, so the address must still be unset: a failed load may not
    // leave a partly applied configuration.
    EXPECT_FALSE(BundleLoader::sAssetURL.has_value());
    EXPECT_FALSE(log.contains(kDataPassword));
}

// Parse errors from the JSON library can quote the input they stopped at, which here would be text
// next to a password. The load must report the failure without passing such text on.
TEST_F(EnvInitTest, BadJsonConfigurationFailsWithoutQuotingIt) {
    const std::string text = std::string("{\"pwd_data_db\": \"") + kDataPassword + "\", oops";
    // Encrypts directly, because the sealing helper takes a parsed JSON value and this text is
    // deliberately not valid JSON.
    auto bytes = AESEncryptor(EnvInit::cReEncrypt())
                     .AESEncrypt(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    write(package() / "server_conf.conf", bytes);
    // With a matching digest and the right key, parsing is the first step that can fail.
    mEngine->mutableSettings().setKey("serverConfigDigest", CoreExtensions::CalMD5(bytes));
    const std::string e = errorOf(mEnv->loadServerConfig(*mLaunch));
    EXPECT_NE(e, "(no error)");
    EXPECT_EQ(e.find(kDataPassword), std::string::npos) << e;
}

TEST_F(EnvInitTest, ConstantsComeFromTheSettings) {
    EXPECT_EQ(EnvInit::cReEncrypt(), "Rw7TqbLd2HvN0pXe");
    EXPECT_EQ(EnvInit::cDelta, 63793853358);
    // No digest configured: no pieces.
    EXPECT_EQ(EnvInit::cSps1() + EnvInit::cSps2() + EnvInit::cSps3(), "");
    const std::string digest = "0123456789abcdef0123456789abcdef";
    mEngine->mutableSettings().setKey("serverConfigDigest", digest);
    // The pieces are 10, 10 and 12 characters long: positions 0 to 9, 10 to 19 and 20 to 31 of the
    // 32-digit digest. Joined in order they must give it back.
    EXPECT_EQ(EnvInit::cSps1(), "0123456789");
    EXPECT_EQ(EnvInit::cSps2(), "abcdef0123");
    EXPECT_EQ(EnvInit::cSps3(), "456789abcdef");
    EXPECT_EQ(EnvInit::cSps1() + EnvInit::cSps2() + EnvInit::cSps3(), digest);
    // The key is read from the settings on each call, not kept from the first one.
    mEngine->mutableSettings().setKey("serverConfigKey", "0123456789abcdef");
    EXPECT_EQ(EnvInit::cReEncrypt(), "0123456789abcdef");
}

TEST_F(EnvInitTest, CursorFollowsTheLeftButtonAndTheLabelNamesTheDeployment) {
    auto normal = std::make_shared<engine::Texture2D>();
    auto press = std::make_shared<engine::Texture2D>();
    auto object = mEngine->createObject("env");
    // Kept inactive while the fields are filled in, so that the activation below already finds
    // both cursor textures and the deployment.
    object->setActive(false);
    auto& env = object->addComponent<EnvInit>();
    env.CursorNormal = normal;
    env.CursorPress = press;
    env.server = ServerGroup::dev;
    object->setActive(true);
    auto& screen = engine::Screen::current();
    // SetUp has already made another component of this type; the shared pointer must name the one
    // activated here.
    EXPECT_EQ(EnvInit::Inst, &env);
    EXPECT_EQ(screen.cursorTexture(), normal);
    EXPECT_EQ(screen.cursorHotSpot().x, 0.f);
    EXPECT_EQ(screen.cursorMode(), engine::CursorMode::Auto);

    // The press is noticed in the next frame, hence the step before each check of the cursor.
    engine::Input::current().pressMouseButton(0);
    mEngine->step(1.0 / 30);
    EXPECT_EQ(screen.cursorTexture(), press);
    mEngine->step(1.0 / 30);  // held: no edge, no change
    EXPECT_EQ(screen.cursorTexture(), press);
    engine::Input::current().releaseMouseButton(0);
    mEngine->step(1.0 / 30);
    EXPECT_EQ(screen.cursorTexture(), normal);

    bool found = false;
    // Searches all labels instead of taking the first, since the fixture's own component may add
    // one too.
    for (const auto& l : engine::Gui::current().labels()) found = found || l.text == "server:dev";
    EXPECT_TRUE(found);
}

TEST_F(EnvInitTest, TemplateFieldsSetDeploymentAndSymbols) {
    registerEnvInitComponent();
    registerEnvInitComponent();  // safe to repeat
    // The additional braces around the component make an array with one element, because
    // "components" is a list.
    const json t = {{"name", "launch"},
                    {"components", {{{"type", "EnvInit"}, {"fields", {{"server", "amazonrelease"}, {"Symbols", {"CLIENT"}}}}}}}};
    auto tree = engine::buildTemplate(t);
    auto* env = tree->getComponent<EnvInit>();
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(env->server, ServerGroup::amazonrelease);
    // The template's list replaces the default one instead of adding to it: THREAD_SAFE is gone.
    EXPECT_EQ(env->Symbols, std::vector<std::string>{"CLIENT"});
    EXPECT_EQ(EnvInit().Symbols, (std::vector<std::string>{"CLIENT", "THREAD_SAFE"}));

    // "prod" names no deployment, so building the tree must fail instead of falling back to a
    // default.
    const json bad = {{"name", "launch"}, {"components", {{{"type", "EnvInit"}, {"fields", {{"server", "prod"}}}}}}};
    EXPECT_THROW(engine::buildTemplate(bad), std::runtime_error);
}

TEST_F(EnvInitTest, ScriptsReadTheDeploymentAndTheConstants) {
    RegisterEnvInitTypes();
    RegisterEnvInitTypes();  // repeated calls do nothing
    mEnv->server = ServerGroup::dev2;
    mEngine->mutableSettings().setKey("serverConfigDigest", "0123456789abcdef0123456789abcdef");
    GCore::JSManager js(nullptr, GCore::JSManager::Options{0});
    // The script reads the deployment before writing it, so the first element is the host's value
    // and the later check sees the script's.
    auto r = js.DoString(R"((function () {
        const e = Client.EnvInit.Inst;
        const before = e.server;
        e.server = Client.ServerGroup.amazonvt1;
        e.Symbols = ["CLIENT", "THREAD_SAFE", "DEMO"];
        return [before, Client.EnvInit.cReEncrypt, Client.EnvInit.cSps1 + Client.EnvInit.cSps2 +
                Client.EnvInit.cSps3, Client.EnvInit.cDelta, Client.ServerGroup.aliyun];
    }))");
    // Enumerators reach scripts as plain numbers: dev2 is 2 and aliyun, below, is 3.
    EXPECT_EQ(r.at(0).As<double>(), 2);
    EXPECT_EQ(r.at(1).As<std::string>(), "Rw7TqbLd2HvN0pXe");
    EXPECT_EQ(r.at(2).As<std::string>(), "0123456789abcdef0123456789abcdef");
    // The value does not fit in 32 bits, so the binding has to carry it at a greater width.
    EXPECT_EQ(r.at(3).As<int64_t>(), 63793853358);
    EXPECT_EQ(r.at(4).As<double>(), 3);
    EXPECT_EQ(mEnv->server, ServerGroup::amazonvt1);  // the script's writes reached the host
    EXPECT_EQ(mEnv->Symbols.size(), 3u);
}
