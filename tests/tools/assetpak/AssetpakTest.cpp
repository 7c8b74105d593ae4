/*
 * Exercises the packer executable named by ASSETPAK_EXE from the outside. Each fixture test writes
 * input files into a scratch folder, runs the program through the shell, then looks at its exit
 * code, its captured output and the files it left. Bundles that were written are loaded back in
 * this process through AssetBundle, so the packer's writing and the engine's reading are checked
 * against each other while the fixture's Engine is alive. The extension table is tested by direct
 * calls instead, without the program.
 */
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "engine/AssetBundle.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Png.h"
#include "engine/Texture.h"
#include "engine/Transform.h"
#include "engine/skeleton/SkeletonData.h"
#include "tools/assetpak/Packer.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

class Assetpak : public ::testing::Test {
protected:
    // The process id and test name keep parallel runs apart. GoogleTest sets the current test info
    // before it constructs the fixture, so a member initialiser may read it.
    fs::path dir = fs::temp_directory_path() /
                   ("gh-assetpak-" + std::to_string(::getpid()) + "-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::unique_ptr<Engine> eng;

    void SetUp() override {
        Log::setConsoleEcho(false);
        // A process id can come round again, so a folder left by an aborted run is cleared before
        // use.
        fs::remove_all(dir);
        fs::create_directories(dir / "src/ui");
        eng = std::make_unique<Engine>();
    }
    void TearDown() override {
        // The engine is destroyed before the folder is deleted and before console logging comes
        // back on, the reverse of the order in SetUp.
        eng.reset();
        fs::remove_all(dir);
        Log::setConsoleEcho(true);
    }
    void put(const std::string& rel, const std::string& text) {
        // An ofstream does not create missing folders, so the parents are made first. The unnamed
        // stream closes at the end of its statement, which puts the whole file on disk before the
        // tool runs.
        fs::create_directories((dir / rel).parent_path());
        std::ofstream(dir / rel, std::ios::binary) << text;
    }
    void putBytes(const std::string& rel, const Bytes& b) {
        fs::create_directories((dir / rel).parent_path());
        // The explicit length keeps zero bytes, which PNG data contains.
        std::ofstream(dir / rel, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    // Runs the packer binary; returns its exit code.
    int tool(const std::string& args) {
        // The arguments go to the shell as one unquoted string, so spaces separate them. Both
        // redirections truncate their file, so out.txt and err.txt hold the output of the latest
        // run only.
        std::string cmd = std::string(ASSETPAK_EXE) + " " + args + " > " + (dir / "out.txt").string() + " 2> " +
                          (dir / "err.txt").string();
        // system returns a wait status, not an exit code. WEXITSTATUS has meaning only after a
        // normal exit, and the -1 used otherwise cannot be mistaken for the 0, 1 or 2 that the
        // tests look for.
        int rc = std::system(cmd.c_str());
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    std::string errText() {
        std::stringstream ss;
        // Inserting an empty file sets the failbit on ss, but str() still returns the empty text.
        ss << std::ifstream(dir / "err.txt").rdbuf();
        return ss.str();
    }
    std::string p(const std::string& rel) { return (dir / rel).string(); }
};

}  // namespace

TEST_F(Assetpak, FolderRoundTripThroughTheTool) {
    put("src/javascript/GI.js.bytes", "export const x = 1;");
    // Width and height differ so that swapping them would show. The pixel data is four bytes per
    // pixel, 3 * 5 * 4 = 60.
    putBytes("src/ui/Icon.png", encodePng(3, 5, std::vector<std::uint8_t>(3 * 5 * 4, 9)));
    put("src/prefabs/init.prefab", R"({"name": "init", "children": [{"name": "hud", "active": false}]})");
    put("src/scenes/arena.scene", R"({"name": "arena", "roots": [{"name": "ground"}]})");
    // An asset's name is the prefix plus its path below --dir in lower case:
    // src/javascript/GI.js.bytes becomes assets/bundleassets/javascript/gi.js.bytes. The run is
    // asserted because all later steps need the file.
    ASSERT_EQ(tool("pack -o " + p("out/all.assetpak") + " --name All.assetpak --dir " + p("src") +
                   " --prefix assets/bundleassets/ --dep shader.assetpak"), 0)
        << errText();

    auto b = AssetBundle::loadFromFile(p("out/all.assetpak"));
    EXPECT_EQ(b->bundleName(), "all.assetpak");
    EXPECT_EQ(b->dependencies(), (std::vector<std::string>{"shader.assetpak"}));
    // The comparison includes the order, which is alphabetical by full path.
    EXPECT_EQ(b->allAssetNames(), (std::vector<std::string>{"assets/bundleassets/javascript/gi.js.bytes",
                                                            "assets/bundleassets/prefabs/init.prefab",
                                                            "assets/bundleassets/scenes/arena.scene",
                                                            "assets/bundleassets/ui/icon.png"}));
    // Assets are also found by a short name, the file name without folders and last extension, in
    // either case: "GI.js" finds gi.js.bytes.
    EXPECT_EQ(b->loadAsset<TextAsset>("GI.js")->text(), "export const x = 1;");
    auto tex = b->loadAsset<Texture2D>("icon");
    EXPECT_EQ(tex->width(), 3);
    EXPECT_EQ(tex->height(), 5);
    auto tmpl = b->loadAsset<GameObject>("init");
    ASSERT_TRUE(tmpl);
    // The child's inactive flag must survive packing, since a child without the flag would not
    // show a loss.
    EXPECT_FALSE(tmpl->transform().getChild(0).gameObject().activeSelf());
    EXPECT_EQ(b->sceneNames(), (std::vector<std::string>{"arena"}));

    ASSERT_EQ(tool("list " + p("out/all.assetpak")), 0);
    std::stringstream ss;
    ss << std::ifstream(dir / "out.txt").rdbuf();
    EXPECT_NE(ss.str().find("texture assets/bundleassets/ui/icon.png"), std::string::npos);
}

// In a list file, "path" gives the name inside the bundle and "file" the source on disk. The
// sources are relative and the test does not change its working directory, so they are resolved
// from the folder of list.json. The first entry has no "type" and must still load as text.
TEST_F(Assetpak, ListFileNamesPathsAndTypes) {
    put("files/readme", "plain");
    put("files/unit.json", R"({"name": "unit"})");
    put("list.json", R"({"name": "units.assetpak", "dependencies": ["base.assetpak"],
        "assets": [{"path": "assets/units/readme.txt", "file": "files/readme"},
                   {"path": "assets/units/unit.prefab", "file": "files/unit.json", "type": "template"}]})");
    ASSERT_EQ(tool("pack -o " + p("units.assetpak") + " --list " + p("list.json")), 0) << errText();
    auto b = AssetBundle::loadFromFile(p("units.assetpak"));
    EXPECT_EQ(b->dependencies(), (std::vector<std::string>{"base.assetpak"}));
    EXPECT_EQ(b->loadAsset<TextAsset>("readme")->text(), "plain");
    EXPECT_EQ(b->loadAsset<GameObject>("unit")->name(), "unit");
}

TEST_F(Assetpak, ManifestOfASetOfBundles) {
    put("a/x.txt", "a");
    put("b/y.txt", "b");
    // Bundle a names b as a dependency before b has been packed. Packing only records the name;
    // the check that it exists comes with the manifest command.
    ASSERT_EQ(tool("pack -o " + p("a.assetpak") + " --name a.assetpak --dir " + p("a") + " --dep b.assetpak"), 0) << errText();
    ASSERT_EQ(tool("pack -o " + p("b.assetpak") + " --name b.assetpak --dir " + p("b")), 0) << errText();
    ASSERT_EQ(tool("manifest -o " + p("Android") + " --name Android " + p("a.assetpak") + " " + p("b.assetpak")), 0) << errText();
    // The manifest is itself a bundle, holding one known asset that lists the set.
    auto m = AssetBundle::loadFromFile(p("Android"))->loadAsset<AssetBundleManifest>(kManifestAssetName);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->allAssetBundles(), (std::vector<std::string>{"a.assetpak", "b.assetpak"}));
    EXPECT_EQ(m->allDependencies("a.assetpak"), (std::vector<std::string>{"b.assetpak"}));

    // A dependency outside the set is refused.
    EXPECT_EQ(tool("manifest -o " + p("Bad") + " --name Bad " + p("a.assetpak")), 1);
    EXPECT_NE(errText().find("depends on b.assetpak, which is not in the set"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "Bad"));
}

TEST_F(Assetpak, BadInputFailsWithAMessageAndNoFile) {
    // Exit code 2 stands for a command line the tool cannot use, and 1 for input that fails while
    // being processed. The message is a part of the expected error text, not all of it.
    struct Row {
        const char* name;
        std::string args;
        int code;
        const char* message;
    };
    // These are one broken input for each stage: a PNG without PNG data, JSON that ends early, and
    // valid JSON whose name is a number.
    put("badtex/t.png", "not really a png");
    put("badjson/x.prefab", "{");
    put("badtmpl/x.prefab", R"({"name": 3})");
    const Row rows[] = {
        {"no command", "", 2, "usage"},
        {"unknown option", "pack --zip", 2, "unknown option --zip"},
        {"both sources", "pack -o x --dir a --list b", 2, "exactly one of --dir or --list"},
        {"no name", "pack -o " + p("x") + " --dir " + p("badtex"), 2, "needs --name"},
        {"missing folder", "pack -o " + p("x") + " --name x --dir " + p("nothing"), 1, "does not exist"},
        {"not a png", "pack -o " + p("x") + " --name x --dir " + p("badtex"), 1, "data is not a PNG image"},
        {"bad json", "pack -o " + p("x") + " --name x --dir " + p("badjson"), 1, "malformed JSON"},
        {"bad template", "pack -o " + p("x") + " --name x --dir " + p("badtmpl"), 1, "needs a text \"name\""},
        {"list of a non-bundle", "list " + p("badtex/t.png"), 1, "not a valid zip archive"},
    };
    for (const auto& r : rows) {
        // Adds the row's name to each failure reported in this pass, since all rows share the same
        // check lines.
        SCOPED_TRACE(r.name);
        EXPECT_EQ(tool(r.args), r.code);
        EXPECT_NE(errText().find(r.message), std::string::npos) << errText();
        EXPECT_FALSE(fs::exists(dir / "x"));
    }
}

// Only the last extension counts and its case does not, so crate.gltf.bytes is text while
// Crate.GLTF is a mesh. A name such as ".png" is all stem and no extension, as in std::filesystem,
// and falls back to text.
TEST(AssetpakTypes, ChosenByExtension) {
    EXPECT_EQ(assetpak::typeForFile("a/B.PNG"), AssetType::Texture);
    EXPECT_EQ(assetpak::typeForFile("init.prefab"), AssetType::Template);
    EXPECT_EQ(assetpak::typeForFile("arena.scene"), AssetType::Scene);
    EXPECT_EQ(assetpak::typeForFile("units/Hero.SKELETON"), AssetType::Skeleton);
    EXPECT_EQ(assetpak::typeForFile("gi.js.bytes"), AssetType::Text);
    EXPECT_EQ(assetpak::typeForFile(".png"), AssetType::Text);
    EXPECT_EQ(assetpak::typeForFile("models/Crate.GLTF"), AssetType::Mesh);
    EXPECT_EQ(assetpak::typeForFile("crate.glb"), AssetType::Mesh);
    EXPECT_EQ(assetpak::typeForFile("crate.gltf.bytes"), AssetType::Text);
}

TEST_F(Assetpak, SkeletonDataIsPackedFromItsJsonForm) {
    // The rotate keys are pairs of time and angle. The last key is at time 1, which gives the
    // duration of 1 checked below.
    put("src/units/hero.skeleton", R"({"width": 200, "height": 150, "scale": 0.01,
        "bones": [{"name": "root"}], "slots": [{"name": "210001", "bone": "root", "attachment": "210001/1"}],
        "skins": [{"name": "default", "attachments": {"210001": {"210001/1": {"width": 2, "height": 2}}}}],
        "animations": {"run": {"bones": {"root": {"rotate": [[0, 0], [1, 90]]}}}}})");
    ASSERT_EQ(tool("pack -o " + p("out/hero.assetpak") + " --name units/hero.assetpak --dir " + p("src") +
                   " --prefix assets/"), 0)
        << errText();
    auto b = AssetBundle::loadFromFile(p("out/hero.assetpak"));
    auto data = b->loadAsset<SkeletonDataAsset>("hero");
    ASSERT_TRUE(data);
    EXPECT_FLOAT_EQ(data->scale, 0.01f);
    EXPECT_FLOAT_EQ(data->GetSkeletonData()->width, 200);
    // Asserted, because the next line dereferences the result.
    ASSERT_NE(data->GetSkeletonData()->findAnimation("run"), nullptr);
    EXPECT_FLOAT_EQ(data->GetSkeletonData()->findAnimation("run")->duration, 1);

    // The bone refers to a parent that is not defined. The tool has to report it while packing and
    // leave no bundle behind.
    put("bad/units/broken.skeleton", R"({"bones": [{"name": "arm", "parent": "nobody"}]})");
    EXPECT_NE(tool("pack -o " + p("out/broken.assetpak") + " --name broken.assetpak --dir " + p("bad")), 0);
    EXPECT_NE(errText().find("parent nobody"), std::string::npos) << errText();
    EXPECT_FALSE(fs::exists(p("out/broken.assetpak")));
}
