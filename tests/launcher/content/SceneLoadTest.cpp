/*
 * Runs the loader's scene routine on a component and records each progress report it makes.
 * Dependencies fill the range from 0 to one half, the scene itself the rest, and a single report
 * of 1.0 with the done flag ends a successful load. Each test writes its bundles and manifest
 * first, calls Init(), starts the routine, then steps the engine until the recorded reports or
 * loadingN show the end.
 */
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/Component.h"
#include "engine/GameObject.h"
#include "engine/Scene.h"
#include "tests/launcher/content/ContentFixture.h"

using Client::BundleLoader;

namespace {

// An empty component, needed because routines are started on a component and run as the engine
// steps.
class Host : public engine::ComponentOf<Host> {};

class SceneLoadTest : public content_test::ContentTest {
protected:
    void SetUp() override {
        ContentTest::SetUp();
        mHost = &mEngine->createObject("Host")->addComponent<Host>();
    }
    // Writes a scene bundle under a lower-case file name while the scene inside keeps its case:
    // "Battle" gives scenes/battle.assetpak holding assets/scenes/Battle.scene. Tests repeat the
    // same dependencies in the manifest under that lower-case name.
    static void writeScene(const std::string& sname, const std::vector<std::string>& deps) {
        const std::string lower = engine::toLowerAscii(sname);
        engine::BundleWriter w("scenes/" + lower + ".assetpak");
        for (const auto& d : deps) w.addDependency(d);
        // The explicit array() keeps the single root inside a JSON list; bare braces around one
        // element may be taken as the element itself.
        w.addScene("assets/scenes/" + sname + ".scene", {{"name", sname}, {"roots", nlohmann::json::array({{{"name", "Root"}}})}});
        writeFile(persistent() / "Android" / "scenes" / (lower + ".assetpak"), w.finish());
    }
    std::vector<std::pair<float, bool>> reports;
    BundleLoader::ProgressCallback record() {
        // Captures the fixture, so the callback must not be called after the test has ended.
        return [this](float f, bool fin) { reports.emplace_back(f, fin); };
    }
    Host* mHost = nullptr;
};

TEST_F(SceneLoadTest, SceneWithoutDependenciesReportsFromHalfToDone) {
    writeScene("Battle", {});
    engine::ManifestData m;
    m.bundles = {{"scenes/battle.assetpak", {}}};
    writeManifest(m);
    BundleLoader::Instance().Init();
    mHost->startRoutine(BundleLoader::Instance().loadScene("Battle", engine::LoadSceneMode::Additive, record()));
    // The load is counted as soon as the routine is started, before any engine step.
    EXPECT_EQ(BundleLoader::Instance().loadingN, 1);
    // The empty check comes first because back() on an empty vector is undefined.
    ASSERT_TRUE(stepUntil([&] { return !reports.empty() && reports.back().second; }));
    EXPECT_GE(reports.front().first, 0.5f);
    EXPECT_EQ(reports.back(), std::make_pair(1.0f, true));
    // Writing i + 1 < size() leaves out the last report and avoids the wrap of size() - 1 on an
    // empty vector.
    for (std::size_t i = 0; i + 1 < reports.size(); ++i) EXPECT_FALSE(reports[i].second);
    EXPECT_EQ(BundleLoader::Instance().loadingN, 0);
    // The scene's own name, not lower-cased, is what the engine loaded.
    EXPECT_NE(mEngine->sceneByName("Battle"), nullptr);
}

TEST_F(SceneLoadTest, DependenciesLoadTogetherAndReportTheFirstHalf) {
    writeBundle("env.assetpak", {{"assets/env.txt", bytesOf("E")}});
    writeBundle("fx.assetpak", {{"assets/fx.txt", bytesOf("F")}});
    writeScene("town", {"env.assetpak", "fx.assetpak"});
    engine::ManifestData m;
    m.bundles = {{"env.assetpak", {}}, {"fx.assetpak", {}}, {"scenes/town.assetpak", {"env.assetpak", "fx.assetpak"}}};
    writeManifest(m);
    BundleLoader::Instance().Init();
    mHost->startRoutine(BundleLoader::Instance().loadScene("town", engine::LoadSceneMode::Additive, record()));
    // Both dependencies are under way at once, before the scene's own bundle.
    const auto slots = BundleLoader::Instance().cachedPaths();
    EXPECT_EQ(slots, (std::vector<std::string>{BundleLoader::BundlePath("env.assetpak"),
                                               BundleLoader::BundlePath("fx.assetpak")}));
    ASSERT_FALSE(reports.empty());
    // None of the two dependencies has settled yet, so progress starts at 0.
    EXPECT_EQ(reports[0], std::make_pair(0.0f, false));
    ASSERT_TRUE(stepUntil([&] { return !reports.empty() && reports.back().second; }));
    // Dependency reports stay below one half; the scene's own start at one half.
    std::size_t i = 0;
    while (i < reports.size() && reports[i].first < 0.5f) ++i;
    // Index i now stands at the first report of one half or more, which shows that the scene's own
    // phase was reported.
    ASSERT_LT(i, reports.size());
    // Progress may repeat a value but never goes back, and no report before the last carries the
    // done flag.
    for (std::size_t j = 0; j + 1 < reports.size(); ++j) {
        EXPECT_LE(reports[j].first, reports[j + 1].first) << j;
        EXPECT_FALSE(reports[j].second) << j;
    }
    EXPECT_EQ(reports.back(), std::make_pair(1.0f, true));
    EXPECT_EQ(BundleLoader::Instance().loadingN, 0);
}

TEST_F(SceneLoadTest, CachedDependencyCountsAsSettled) {
    writeBundle("env.assetpak", {{"assets/env.txt", bytesOf("E")}});
    writeBundle("fx.assetpak", {{"assets/fx.txt", bytesOf("F")}});
    writeScene("town", {"env.assetpak", "fx.assetpak"});
    engine::ManifestData m;
    m.bundles = {{"env.assetpak", {}}, {"fx.assetpak", {}}, {"scenes/town.assetpak", {"env.assetpak", "fx.assetpak"}}};
    writeManifest(m);
    BundleLoader::Instance().Init();
    // Loading env beforehand puts it in the loader's cache, which leaves only fx to load.
    ASSERT_NE(BundleLoader::Instance().loadBundle(BundleLoader::BundlePath("env.assetpak"), 0), nullptr);
    mHost->startRoutine(BundleLoader::Instance().loadScene("town", engine::LoadSceneMode::Additive, record()));
    ASSERT_TRUE(stepUntil([&] { return !reports.empty() && reports.back().second; }));
    // One of two settled from the start: every dependency report is one quarter.
    ASSERT_GE(reports.size(), 3u);
    // One of two dependencies settled gives 1/2 of the first half: 0.5 * 1/2 = 0.25.
    EXPECT_EQ(reports[0], std::make_pair(0.25f, false));
    for (const auto& r : reports) {
        if (r.first < 0.5f) {
            EXPECT_EQ(r, std::make_pair(0.25f, false));
        }
    }
    EXPECT_NE(mEngine->sceneByName("town"), nullptr);
}

TEST_F(SceneLoadTest, MissingSceneBundleEndsWithoutTheFinalReport) {
    writeManifest({});
    BundleLoader::Instance().Init();
    mHost->startRoutine(BundleLoader::Instance().loadScene("Nowhere", engine::LoadSceneMode::Single, record()));
    // Waits on loadingN, since no done report arrives here and waiting for one would run out. A
    // failed load must still bring the count back to 0.
    ASSERT_TRUE(stepUntil([&] { return BundleLoader::Instance().loadingN == 0; }));
    EXPECT_TRUE(reports.empty());
    // The routine has ended rather than staying parked on the missing bundle.
    EXPECT_EQ(mHost->runningRoutineCount(), 0u);
}

}  // namespace
