// The launcher's scene calls under sceneLock, over scene bundles written per test: loads in
// turn, already loaded scenes, additive activation, stops and errors releasing the lock, and
// unloads that wait for the engine.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/AssetBundle.h"
#include "engine/BundleFormat.h"
#include "engine/Scene.h"
#include "launcher/BundleLoader.h"
#include "tests/launcher/script/ScriptFixture.h"

using Client::BundleLoader;

namespace {

namespace fs = std::filesystem;

// No test here calls start(): the launcher made by the base SetUp is enough for scene calls, and
// the callbacks are C++ functions instead of scripts.
class SceneLockTest : public script_test::ScriptTest {
protected:
    // The bundle loader is shared by the whole process, so its contents are dropped while the
    // test's engine still exists.
    void TearDown() override {
        BundleLoader::Instance().clear();
        ScriptTest::TearDown();
    }

    // Scene bundles "scenes/<name>.assetpak", each holding one scene with one root object; a
    // dependency bundle "env.assetpak" of the given scenes makes their load take frames.
    void writeScenes(const std::vector<std::string>& names, const std::vector<std::string>& withEnv = {}) {
        engine::ManifestData m;
        engine::BundleWriter env("env.assetpak");
        env.addText("assets/env.txt", {'E'});
        // The env bundle is written even if no scene depends on it; withEnv alone decides which
        // loads have to wait for it.
        writeFile(root() / "persistent" / "Android" / "env.assetpak", env.finish());
        m.bundles.push_back({"env.assetpak", {}});
        for (const auto& n : names) {
            const bool dep = std::find(withEnv.begin(), withEnv.end(), n) != withEnv.end();
            engine::BundleWriter w("scenes/" + n + ".assetpak");
            // The dependency is recorded twice, in the scene's own bundle here and in its manifest
            // entry below. Keep the two in step.
            if (dep) w.addDependency("env.assetpak");
            w.addScene("assets/scenes/" + n + ".scene",
                       {{"name", n}, {"roots", nlohmann::json::array({{{"name", n + "Root"}}})}});
            writeFile(root() / "persistent" / "Android" / "scenes" / (n + ".assetpak"), w.finish());
            m.bundles.push_back({"scenes/" + n + ".assetpak", dep ? std::vector<std::string>{"env.assetpak"}
                                                                   : std::vector<std::string>{}});
        }
        engine::BundleWriter mw("android");
        mw.addManifest(m);
        writeFile(root() / "persistent" / "Android" / "Android", mw.finish());
        // Init comes last, once the manifest and the bundles it lists are on disk.
        BundleLoader::Instance().Init();
    }
    // Steps frames until done, within a deadline: bundle files are read on worker threads,
    // so a busy machine needs more frames, not a longer dt.
    bool stepUntil(const std::function<bool()>& done) {
        // The limit is real time and not a number of frames, because the worker threads do not
        // advance with the engine's dt.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < deadline) step();
        // Asks once more after the loop, so a condition that came true just at the deadline still
        // counts.
        return done();
    }
    void step() { mEngine->step(0.02); }
    // A progress callback that records its reports under a label.
    Client::GameLaunch::SceneProgress progress(const std::string& label) {
        // to_string writes six decimals and the first four characters are kept: 1.0 becomes
        // "1.00", and a finished load of a reads "a:1.00:done". The text is cut and not rounded,
        // so 0.999 gives "0.99" and cannot pass for a complete load.
        return [this, label](float f, bool done) { events.push_back(label + ":" + std::to_string(f).substr(0, 4) + (done ? ":done" : "")); };
    }
    bool loaded(const std::string& name) const { return mEngine->sceneByName(name) != nullptr; }
    // Returns events.size() if no entry starts with the prefix. Tests compare against that value
    // to state that a report did not come.
    std::size_t firstIndex(const std::string& prefix) const {
        for (std::size_t i = 0; i < events.size(); ++i)
            if (events[i].rfind(prefix, 0) == 0) return i;
        return events.size();
    }

    // One list takes the reports of all labels in the order they arrive, so the order between two
    // loads can be read from the indexes.
    std::vector<std::string> events;
};

TEST_F(SceneLockTest, TwoLoadsInOneFrameRunOneAfterTheOther) {
    // Both scenes depend on env, so their loads stretch over frames and would overlap if the lock
    // did not hold the second one back.
    writeScenes({"a", "b"}, {"a", "b"});
    mLaunch->ChangeLevel("a", progress("a"), true);
    mLaunch->ChangeLevel("b", progress("b"), true);
    EXPECT_FALSE(mLaunch->sceneLock);  // both wait their first frame
    ASSERT_TRUE(stepUntil([&] { return loaded("a") && loaded("b") && !mLaunch->sceneLock; }));
    const std::size_t aDone = firstIndex("a:1.00:done");
    const std::size_t bFirst = firstIndex("b:");
    ASSERT_LT(aDone, events.size());
    ASSERT_LT(bFirst, events.size());
    // The first report of b, whatever its value, has to come after the final one of a, so b did
    // not even begin while a was loading.
    EXPECT_LT(aDone, bFirst) << ::testing::PrintToString(events);
    EXPECT_EQ(events.back(), "b:1.00:done");
    EXPECT_EQ(mLaunch->runningRoutineCount(), 0u);
}

TEST_F(SceneLockTest, AnAlreadyLoadedSceneReportsOnceAndLoadsNothing) {
    writeScenes({"a"});
    mLaunch->ChangeLevel("a", progress("first"), false);
    ASSERT_TRUE(stepUntil([&] { return loaded("a") && !mLaunch->sceneLock; }));
    const auto* scene = mEngine->sceneByName("a");
    events.clear();
    mLaunch->ChangeLevel("a", progress("again"), false);
    // The scene is loaded from the start here, so only the end of the routine tells that the
    // second call is through.
    ASSERT_TRUE(stepUntil([&] { return mLaunch->runningRoutineCount() == 0; }));
    EXPECT_EQ(events, std::vector<std::string>{"again:1.00:done"});
    EXPECT_EQ(mEngine->sceneByName("a"), scene);  // the same scene, not a new load
    EXPECT_FALSE(mLaunch->sceneLock);
}

TEST_F(SceneLockTest, WithoutProgressCallbackItOnlyTakesAndReleasesTheLock) {
    writeScenes({"a"});
    mLaunch->ChangeLevel("a", nullptr, false);
    // Without a callback no report marks the end, so the wait looks at the scene and the routine
    // count instead.
    ASSERT_TRUE(stepUntil([&] { return loaded("a") && mLaunch->runningRoutineCount() == 0; }));
    mLaunch->ChangeLevel("a", nullptr, false);
    ASSERT_TRUE(stepUntil([&] { return mLaunch->runningRoutineCount() == 0; }));
    EXPECT_FALSE(mLaunch->sceneLock);
}

// The empty name counts as loaded, so ChangeLevel answers it with the single final report and
// leaves the list of scenes as it was.
TEST_F(SceneLockTest, TheEmptyNameLoadsNothing) {
    EXPECT_TRUE(mLaunch->SceneIsLoaded(""));
    EXPECT_FALSE(mLaunch->SceneIsLoaded("nowhere"));
    const auto before = mEngine->loadedScenes().size();
    mLaunch->ChangeLevel("", progress("empty"), false);
    ASSERT_TRUE(stepUntil([&] { return mLaunch->runningRoutineCount() == 0; }));
    EXPECT_EQ(events, std::vector<std::string>{"empty:1.00:done"});
    EXPECT_EQ(mEngine->loadedScenes().size(), before);
}

TEST_F(SceneLockTest, AStopInTheMiddleOfALoadReleasesTheLock) {
    writeScenes({"a", "b"}, {"a"});
    mLaunch->ChangeLevel("a", progress("a"), true);
    ASSERT_TRUE(stepUntil([&] { return mLaunch->sceneLock; }));
    // Makes sure that the stop really falls into the middle: the lock is taken, but the scene is
    // not there yet. The env dependency provides that gap.
    ASSERT_FALSE(loaded("a"));
    mLaunch->stopAllRoutines();  // what the start-up does when it restarts
    EXPECT_FALSE(mLaunch->sceneLock);
    // Later scene calls are not blocked by the stopped one.
    mLaunch->ChangeLevel("b", progress("b"), true);
    ASSERT_TRUE(stepUntil([&] { return loaded("b") && !mLaunch->sceneLock; }));
    // The stopped load does not finish later behind the test's back: its final report is missing
    // even after b has loaded.
    EXPECT_EQ(firstIndex("a:1.00:done"), events.size());
}

TEST_F(SceneLockTest, AFailingProgressCallbackReleasesTheLock) {
    writeScenes({"a", "b"});
    // The exception leaves the callback inside the routine, so the lock has to be released on the
    // error path as well. Otherwise the load of b below would wait until the deadline.
    mLaunch->ChangeLevel("a", [](float, bool) { throw std::runtime_error("progress broke"); }, true);
    ASSERT_TRUE(stepUntil([&] { return mLaunch->runningRoutineCount() == 0; }));
    EXPECT_TRUE(hasProblem("progress broke"));
    EXPECT_FALSE(mLaunch->sceneLock);
    mLaunch->ChangeLevel("b", progress("b"), true);
    ASSERT_TRUE(stepUntil([&] { return loaded("b") && !mLaunch->sceneLock; }));
}

TEST_F(SceneLockTest, AMissingSceneBundleIsReportedAndReleasesTheLock) {
    writeScenes({"a"});
    // The manifest has no entry for ghost, so its load cannot succeed. The checks rule out the
    // final report only, not earlier progress.
    mLaunch->ChangeLevel("ghost", progress("ghost"), false);
    ASSERT_TRUE(stepUntil([&] { return mLaunch->runningRoutineCount() == 0; }));
    EXPECT_FALSE(mLaunch->sceneLock);
    EXPECT_TRUE(hasProblem("ghost"));
    EXPECT_EQ(firstIndex("ghost:1.00:done"), events.size());
}

TEST_F(SceneLockTest, AnAdditiveLoadMakesTheLoadedSceneActive) {
    writeScenes({"a"});
    mLaunch->ChangeLevel("a", nullptr, true);
    ASSERT_TRUE(stepUntil([&] { return loaded("a") && mLaunch->runningRoutineCount() == 0; }));
    EXPECT_EQ(mEngine->activeScene().name(), "a");
}

TEST_F(SceneLockTest, AnAdditiveLoadPrefersTheSceneNamedLikeTheLauncher) {
    writeScenes({"a"});
    // The scene is created by hand under the name the launcher looks for. Its address is compared
    // below, so a newly loaded scene could not stand in for it.
    engine::Scene& own = mEngine->createScene("Launcher");
    mLaunch->ChangeLevel("a", nullptr, true);
    ASSERT_TRUE(stepUntil([&] { return loaded("a") && mLaunch->runningRoutineCount() == 0; }));
    EXPECT_EQ(&mEngine->activeScene(), &own);
}

TEST_F(SceneLockTest, UnloadWaitsForTheEngineThenCallsBack) {
    writeScenes({"a"});
    mLaunch->ChangeLevel("a", nullptr, true);
    ASSERT_TRUE(stepUntil([&] { return loaded("a") && !mLaunch->sceneLock; }));
    bool sceneGoneAtCallback = false;
    int calls = 0;
    mLaunch->UnLoadScene("a", [&] {
        ++calls;
        // Read inside the callback, because a look at the scene after the wait could not tell
        // whether it went before or after the call.
        sceneGoneAtCallback = !loaded("a");
    });
    // Taken at once; the engine unloads in a later frame.
    EXPECT_TRUE(mLaunch->sceneLock);
    EXPECT_TRUE(loaded("a"));
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(stepUntil([&] { return calls > 0; }));
    EXPECT_TRUE(sceneGoneAtCallback);
    EXPECT_FALSE(mLaunch->sceneLock);
    EXPECT_EQ(calls, 1);
}

// When UnLoadScene is called the scene is not loaded yet. The check for a loaded scene therefore
// has to come after the wait for the lock; made at once, it would end as in
// UnloadOfASceneNotLoadedNeverCallsBack.
TEST_F(SceneLockTest, UnloadWaitsForARunningLoad) {
    writeScenes({"a"}, {"a"});
    mLaunch->ChangeLevel("a", progress("a"), true);
    ASSERT_TRUE(stepUntil([&] { return mLaunch->sceneLock; }));
    ASSERT_FALSE(loaded("a"));
    mLaunch->UnLoadScene("a", [&] { events.push_back("unloaded"); });
    ASSERT_TRUE(stepUntil([&] { return mLaunch->runningRoutineCount() == 0; }));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "unloaded");
    EXPECT_LT(firstIndex("a:1.00:done"), firstIndex("unloaded"));
    EXPECT_FALSE(loaded("a"));
}

TEST_F(SceneLockTest, UnloadOfASceneNotLoadedNeverCallsBack) {
    int calls = 0;
    mLaunch->UnLoadScene("nowhere", [&] { ++calls; });
    EXPECT_FALSE(mLaunch->sceneLock);
    // Several frames pass so that a delayed callback would have had its chance.
    for (int i = 0; i < 5; ++i) step();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(mLaunch->runningRoutineCount(), 0u);
    EXPECT_TRUE(hasProblem("nowhere"));
}

TEST_F(SceneLockTest, AStopWhileAnUnloadWaitsReleasesTheLock) {
    writeScenes({"a"});
    mLaunch->ChangeLevel("a", nullptr, true);
    ASSERT_TRUE(stepUntil([&] { return loaded("a") && !mLaunch->sceneLock; }));
    int calls = 0;
    mLaunch->UnLoadScene("a", [&] { ++calls; });
    ASSERT_TRUE(mLaunch->sceneLock);
    // The unload took the lock at the call, so stopping its routine has to give the lock back. The
    // callback belongs to that routine and is lost with it; whether the scene itself still goes is
    // not checked.
    mLaunch->stopAllRoutines();
    EXPECT_FALSE(mLaunch->sceneLock);
    for (int i = 0; i < 3; ++i) step();
    EXPECT_EQ(calls, 0);
}

TEST_F(SceneLockTest, DestroyingTheLauncherMidLoadEndsTheRoutineSafely) {
    writeScenes({"a"}, {"a"});
    mLaunch->ChangeLevel("a", progress("a"), true);
    ASSERT_TRUE(stepUntil([&] { return mLaunch->sceneLock; }));
    mEngine->destroy(mLaunch->gameObject());
    // The destroy is carried out in this step, and afterwards the static Inst is empty.
    step();
    EXPECT_EQ(Client::GameLaunch::Inst, nullptr);
    // The object is gone, so the fixture's pointer is emptied before anything can use it again.
    mLaunch = nullptr;
    // These frames give the bundle reads that were under way time to finish while no launcher
    // exists. The load must not report after that.
    for (int i = 0; i < 5; ++i) mEngine->step(0.02);
    EXPECT_EQ(firstIndex("a:1.00:done"), events.size());
}

TEST_F(SceneLockTest, ChangeLevelNeedsALauncher) {
    mEngine->destroy(mLaunch->gameObject());
    mEngine->step(0.02);
    mLaunch = nullptr;
    Client::GameLaunch other;  // never attached: only the missing Inst matters
    // The error comes straight out of the call and not from a routine, so the caller sees it
    // without a step.
    EXPECT_THROW(other.ChangeLevel("a", nullptr, false), std::logic_error);
}

}  // namespace
