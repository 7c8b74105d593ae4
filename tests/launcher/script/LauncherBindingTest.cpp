// The launcher as scripts see it: its fields (the server configuration as plain objects), the
// screen and clipboard members, the sound forwarders and their error while the manager is
// missing, and the scene calls with script callbacks.
#include <string>

#include <gtest/gtest.h>

#include "engine/Audio.h"
#include "engine/BundleFormat.h"
#include "engine/ui/Strings.h"
#include "launcher/BundleLoader.h"
#include "launcher/buildin/GameInit.h"
#include "presentation/PresentationTypes.h"
#include "presentation/pool/PoolManager.h"
#include "presentation/unit/VUnit.h"
#include "engine/Camera.h"
#include "presentation/camera/CameraController.h"
#include "engine/Screen.h"
#include "presentation/sound/SoundManager.h"
#include "presentation/sound/SoundPlayer.h"
#include "tests/launcher/script/ScriptFixture.h"

namespace {

// start() is part of SetUp, so a game instance is running and Client.GameLaunch.Inst is set before
// a test body begins. The managers, the camera rig and the start-up screen are not there; tests
// either expect the error for that or create what they need.
class LauncherBindingTest : public script_test::ScriptTest {
protected:
    // The size is fixed here because ScreenAndClipboard expects exactly 1080 by 2400.
    engine::Settings settings() override {
        engine::Settings s = ScriptTest::settings();
        s.screenWidth = 1080;
        s.screenHeight = 2400;
        return s;
    }
    void SetUp() override {
        ScriptTest::SetUp();
        start();
    }
    void TearDown() override {
        // bg is static and outlives the test, so it is emptied while the engine that owns the
        // player still exists.
        SoundPlayer::bg = nullptr;
        ScriptTest::TearDown();
    }
    std::string one(const std::string& body) {
        auto r = js(body);
        return r.empty() ? std::string("<none>") : r[0].ToString();
    }
};

TEST_F(LauncherBindingTest, ScriptsReachTheLauncherAndItsFields) {
    mLaunch->CodeVersion = "1.2";
    mLaunch->ChannelId = Client::GameChannel::GC_WALLET;
    // ChannelId arrives as the plain number 3, and so does the enum constant, which is why the
    // strict comparison holds. The second 3 in the expected text is AutoRetryInit.
    EXPECT_EQ(one("const g = Client.GameLaunch.Inst; return [g.CodeVersion + '|' + g.ChannelId + '|' + "
                  "(g.ChannelId === Client.GameChannel.GC_WALLET) + '|' + g.USING_BUNDLE + '|' + g.AutoRetryInit + '|' + "
                  "g.sceneLock + '|' + (g.GI === globalThis.gi) + '|' + g.PlayInEditor()];"),
              "1.2|3|true|true|3|false|true|false");
    // Assignments in a script write through to the launcher's own fields.
    js("Client.GameLaunch.Inst.debugPhyDepth = 4; Client.GameLaunch.Inst.NoUpdate = true;");
    EXPECT_EQ(mLaunch->debugPhyDepth, 4);
    EXPECT_TRUE(mLaunch->NoUpdate);
}

TEST_F(LauncherBindingTest, TheServerConfigurationReadsAsPlainObjects) {
    // A configuration not yet filled in reads as null and not as an empty object.
    EXPECT_EQ(one("return [String(Client.GameLaunch.Inst.ServerConfig)];"), "null");
    mLaunch->RawServerConfig = nlohmann::json::parse(R"({"proj_name":"demo","group":{"dev":{"cdn":"c.example/"}}})");
    // The assignment copies the chosen group, so the en_networks added below appears in
    // ServerConfig and not in RawServerConfig.
    mLaunch->ServerConfig = mLaunch->RawServerConfig["group"]["dev"];
    mLaunch->ServerConfig["en_networks"] = nlohmann::json::array({"bsc", "eth"});
    EXPECT_EQ(one("const g = Client.GameLaunch.Inst; return [g.RawServerConfig.proj_name + '|' + g.ServerConfig.cdn + '|' + "
                  "g.ServerConfig.en_networks.join('+') + '|' + g.RawServerConfig.group.dev.cdn];"),
              "demo|c.example/|bsc+eth|c.example/");
    // A script object replaces the whole value instead of merging into it: en_networks is gone
    // afterwards.
    js("Client.GameLaunch.Inst.ServerConfig = { cdn: 'other/', n: 2 };");
    EXPECT_EQ(mLaunch->ServerConfig, nlohmann::json::parse(R"({"cdn":"other/","n":2})"));
}

// The field is an optional text: no value reads as null in a script, and writing null removes the
// value. Another type, such as the number 5, raises an error that the script catches and returns
// as text.
TEST_F(LauncherBindingTest, ConnHostIsATextOrNull) {
    EXPECT_EQ(one("return [String(Client.GameLaunch.Inst.ConnHost)];"), "null");
    mLaunch->ConnHost = "https://conn";
    EXPECT_EQ(one("return [Client.GameLaunch.Inst.ConnHost];"), "https://conn");
    js("Client.GameLaunch.Inst.ConnHost = null;");
    EXPECT_FALSE(mLaunch->ConnHost.has_value());
    EXPECT_NE(one("try { Client.GameLaunch.Inst.ConnHost = 5; return ['set']; } catch (e) { return [String(e)]; }")
                  .find("ConnHost must be a text or null"),
              std::string::npos);
}

TEST_F(LauncherBindingTest, ScreenAndClipboard) {
    EXPECT_EQ(one("return [Client.GameLaunch.Inst.GetCurrentResolution()];"), "1080*2400");
    EXPECT_EQ(one("const g = Client.GameLaunch.Inst; return [g.ScreenWidth + 'x' + g.ScreenHeight];"), "1080x2400");
    js("const g = Client.GameLaunch.Inst; g.SetScreenResolution(720, 1280, false); g.CopyText('code 42');");
    auto& screen = engine::Screen::current();
    EXPECT_EQ(screen.width(), 720);
    EXPECT_EQ(screen.height(), 1280);
    EXPECT_FALSE(screen.fullScreen());
    // The full-screen flag and the mode are two separate values: the flag is off here while the
    // mode still reads FullScreenWindow.
    EXPECT_EQ(screen.fullScreenMode(), engine::FullScreenMode::FullScreenWindow);
    EXPECT_EQ(screen.copyBuffer(), "code 42");
    // The mode is set to Windowed first, so that the check below proves that SetScreenFull changes
    // the mode as well as the flag.
    screen.setFullScreenMode(engine::FullScreenMode::Windowed);
    js("Client.GameLaunch.Inst.SetScreenFull(true);");
    EXPECT_TRUE(screen.fullScreen());
    EXPECT_EQ(screen.fullScreenMode(), engine::FullScreenMode::FullScreenWindow);
    // A size the engine refuses reaches the script as an error.
    EXPECT_NE(one("try { Client.GameLaunch.Inst.SetScreenResolution(0, 10, true); return ['set']; } catch (e) { return [String(e)]; }")
                  .find("c# exception:"),
              std::string::npos);
}

TEST_F(LauncherBindingTest, SoundForwardersNeedTheSoundManager) {
    // No test step has created the manager yet. The script returns the caught error as text, so a
    // call that quietly went through would show up as "done".
    for (const char* call : {"SetAudioVolume(0.5)", "SetAudioVolumeIsBan(false)", "SetBgVolume(0.5)", "SetBgVolumeIsBan(false)"}) {
        const std::string text =
            one(std::string("try { Client.GameLaunch.Inst.") + call + "; return ['done']; } catch (e) { return [String(e)]; }");
        EXPECT_NE(text.find("the sound manager (soundmgr) does not exist yet"), std::string::npos) << call << ": " << text;
    }
}

TEST_F(LauncherBindingTest, SoundLevelsAreStoredAndTheBackgroundMusicFollows) {
    // The forwarders look for the manager under this name, the one their error message gives.
    mLaunch->CreateManager<SoundManager>("soundmgr");
    SoundManager& mgr = *SoundManager::Instance();
    // No background player yet: the level is only stored.
    js("Client.GameLaunch.Inst.SetBgVolume(0.5);");
    // The rate reads 0 as long as the ban holds, although 0.5 is already stored.
    EXPECT_EQ(mgr.BgVolumeRate(), 0.0f);  // still banned
    auto music = mEngine->createObject("music");
    auto& source = music->addComponent<engine::AudioSource>();
    auto& player = music->addComponent<SoundPlayer>();
    player.source = engine::Ref<engine::AudioSource>(&source);
    player.soundTp = SoundType::ST_BACKGROUND;
    // The background player is put in place by hand. From here on a changed level also has to
    // reach the volume of its source.
    SoundPlayer::bg = engine::Ref<SoundPlayer>(&player);
    // Lifting the ban brings out the level stored earlier: both the rate and the source go to 0.5
    // without another SetBgVolume.
    js("Client.GameLaunch.Inst.SetBgVolumeIsBan(false);");
    EXPECT_FLOAT_EQ(mgr.BgVolumeRate(), 0.5f);
    EXPECT_FLOAT_EQ(source.volume(), 0.5f);
    js("Client.GameLaunch.Inst.SetBgVolume(0.25);");
    EXPECT_FLOAT_EQ(source.volume(), 0.25f);
    // Effects only store.
    js("const g = Client.GameLaunch.Inst; g.SetAudioVolumeIsBan(false); g.SetAudioVolume(0.75);");
    EXPECT_FALSE(mgr.IsBanAudio());
    EXPECT_FLOAT_EQ(mgr.AudioVolumeRate(), 0.75f);
    // The effect level of 0.75 must not leak into the background source, which keeps its 0.25.
    EXPECT_FLOAT_EQ(source.volume(), 0.25f);
}

TEST_F(LauncherBindingTest, CameraForwardersNeedTheRig) {
    // Rigs of earlier tests are destroyed with their engines and read as absent.
    EXPECT_EQ(one("return [String(Client.GameLaunch.Inst.GetMainCameraActor())];"), "null");
    for (const char* call : {"SetCamSize(3)", "SetCamSizeRange(1, 9)"}) {
        const std::string text =
            one(std::string("try { Client.GameLaunch.Inst.") + call + "; return ['done']; } catch (e) { return [String(e)]; }");
        EXPECT_NE(text.find("the camera rig (CameraController) does not exist yet"), std::string::npos) << call << ": " << text;
    }
    auto rigObject = mEngine->createObject("rig");
    auto& camera = rigObject->addComponent<engine::Camera>();
    auto& rig = rigObject->addComponent<Client::CameraController>();
    rig.cam = engine::Ref<engine::Camera>(&camera);
    // Adding the component is enough for the launcher to find the rig; the test hands it over
    // nowhere.
    EXPECT_EQ(mLaunch->GetMainCameraActor(), &rig);
    js("Client.GameLaunch.Inst.SetCamSize(3.5); Client.GameLaunch.Inst.SetCamSizeRange(1, 9);");
    // The size given by the script ends up in the camera assigned to rig.cam, so that reference is
    // set before the calls.
    EXPECT_FLOAT_EQ(camera.orthographicSize, 3.5f);
}

TEST_F(LauncherBindingTest, SceneCallsTakeScriptCallbacks) {
    // The empty scene name loads nothing and reports once, with 1 and true. The scene nowhere is
    // not loaded, so its unload callback does not run, and the log ends up with a single entry.
    js("Client.GameLaunch.Inst.ChangeLevel('', (f, done) => log.push('prg:' + f + ':' + done));"
       "Client.GameLaunch.Inst.UnLoadScene('nowhere', () => log.push('unloaded'));");
    // Scene changes run as routines over frames, so the report needs a few steps to arrive.
    for (int i = 0; i < 3; ++i) mEngine->step(0.02);
    EXPECT_EQ(log(), "prg:1:true");
    EXPECT_FALSE(mLaunch->sceneLock);
    EXPECT_EQ(one("return [Client.GameLaunch.Inst.SceneIsLoaded('') + '|' + Client.GameLaunch.Inst.SceneIsLoaded('x')];"),
              "true|false");
    // A callback of the wrong type is refused by the call itself and reaches the script as an
    // error.
    EXPECT_NE(one("try { Client.GameLaunch.Inst.UnLoadScene('x', 5); return ['done']; } catch (e) { return [String(e)]; }")
                  .find("UnLoadScene: the callback must be a function"),
              std::string::npos);
}

TEST_F(LauncherBindingTest, LanguageNeedsTheStartupScreen) {
    EXPECT_NE(one("try { Client.GameLaunch.Inst.SetUILanguage('en'); return ['done']; } catch (e) { return [String(e)]; }")
                  .find("SetUILanguage: the start-up screen's GameInit does not exist"),
              std::string::npos);
}

TEST_F(LauncherBindingTest, LanguageSwitchesTheStringsSource) {
    auto screen = mEngine->createObject("init");
    // The start-up screen's component is handed to the launcher by hand; without it SetUILanguage
    // stops with the error of the test above.
    mLaunch->setInitObj(engine::Ref<::GameInit>(&screen->addComponent<::GameInit>()));
    engine::ManifestData m;
    // The manifest lists only the French bundle. That is what makes the later switch to de fail.
    m.bundles.push_back({"language/fr.assetpak", {}});
    engine::BundleWriter mw("android");
    mw.addManifest(m);
    writeFile(root() / "persistent" / "Android" / "Android", mw.finish());
    engine::BundleWriter fr("language/fr.assetpak");
    const std::string xml = R"(<resources><string name="menu.play">Jouer</string></resources>)";
    fr.addText("assets/language/fr.txt", std::vector<uint8_t>(xml.begin(), xml.end()));
    writeFile(root() / "persistent" / "Android" / "language" / "fr.assetpak", fr.finish());
    // Init comes after both files are written, since it needs the manifest on disk.
    Client::BundleLoader::Instance().Init();
    js("Client.GameLaunch.Inst.SetUILanguage('fr');");
    EXPECT_EQ(engine::ui::StringsSource::lookup("menu.play").value_or("<none>"), "Jouer");
    // A language without its asset fails after the fonts switched, and keeps the strings.
    EXPECT_NE(one("try { Client.GameLaunch.Inst.SetUILanguage('de'); return ['done']; } catch (e) { return [String(e)]; }")
                  .find("the language asset language/de was not found"),
              std::string::npos);
    EXPECT_EQ(engine::ui::StringsSource::lookup("menu.play").value_or("<none>"), "Jouer");
    // The bundle loader and the strings source belong to the process and not to the fixture, so
    // both are emptied here to keep the French text out of later tests.
    Client::BundleLoader::Instance().clear();
    engine::ui::StringsSource::clear();
}

TEST_F(LauncherBindingTest, UnitAndLineForwardersNeedThePools) {
    // The null callback of CreateUnitAsync does not matter here: the missing pool manager is what
    // gets reported.
    for (const char* call : {"CreateUnit('units/hero')", "CreateLine('lines/arc')", "CreateUnitAsync('units/hero', null)"}) {
        const std::string text =
            one(std::string("try { Client.GameLaunch.Inst.") + call + "; return ['done']; } catch (e) { return [String(e)]; }");
        EXPECT_NE(text.find("the pool manager (poolmgr) does not exist yet"), std::string::npos) << call << ": " << text;
    }
}

TEST_F(LauncherBindingTest, CreateUnitPassesOnThePoolsNotFound) {
    // With the manager in place the error now comes from the pool's own search for the asset, and
    // the launcher lets it through to the script.
    mLaunch->CreateManager<Client::PoolManager>("poolmgr");
    EXPECT_NE(one("try { Client.GameLaunch.Inst.CreateUnit('units/none'); return ['done']; } catch (e) { return [String(e)]; }")
                  .find("not found units/none"),
              std::string::npos);
}

TEST_F(LauncherBindingTest, CreateUnitHandsOutAPooledUnitMadeFromItsTemplate) {
    // The template inside the bundle names VUnit by text, so the presentation components are
    // registered before a unit is made from it.
    Client::registerPresentationComponents();
    mLaunch->CreateManager<Client::PoolManager>("poolmgr");
    engine::ManifestData m;
    m.bundles.push_back({"units/hero.assetpak", {}});
    engine::BundleWriter mw("android");
    mw.addManifest(m);
    writeFile(root() / "persistent" / "Android" / "Android", mw.finish());
    engine::BundleWriter hero("units/hero.assetpak");
    // The component has no fields of its own; its presence is what lets CreateUnit return a VUnit.
    hero.addTemplate("assets/units/hero.prefab",
                     {{"name", "hero"}, {"components", nlohmann::json::array({{{"type", "VUnit"}, {"fields", nlohmann::json::object()}}})}});
    writeFile(root() / "persistent" / "Android" / "units" / "hero.assetpak", hero.finish());
    Client::BundleLoader::Instance().Init();
    Client::VUnit* unit = mLaunch->CreateUnit("units/hero");
    ASSERT_NE(unit, nullptr);
    // rfind with position 0 tests for a prefix, so the name may carry a suffix after hero.
    EXPECT_EQ(unit->gameObject().name().rfind("hero", 0), 0u);
    // The same path reuses its pool.
    EXPECT_NE(mLaunch->CreateUnit("units/hero"), unit);
    // Both units came out of one pool, so the count stays at 1 although two were created.
    EXPECT_EQ(Client::PoolManager::Instance()->allPools().size(), 1u);
    Client::BundleLoader::Instance().clear();
}

}  // namespace
