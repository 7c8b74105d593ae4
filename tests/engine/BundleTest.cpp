/*
 * Builds asset bundles in memory or in a temporary directory and checks how they load, fail,
 * unload and serve assets, manifests and scenes. Valid bundles come from BundleWriter; malformed
 * ones are put together entry by entry with rawZip, which can store what the writer would not.
 * Loaded bundles register with the current AssetSystem by name, so a test that reuses a name must
 * unload the earlier bundle first. Asynchronous loads move on as the engine is stepped. The last
 * tests cover limits on nesting, entry count and unpacked size.
 */
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <filesystem>
#include <list>
#include <fstream>

#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "engine/AssetBundle.h"
#include "engine/JsonBounds.h"
#include "engine/Limits.h"
#include "engine/Png.h"
#include "engine/Scene.h"
#include "engine/Template.h"
#include "engine/Texture.h"
#include "engine/Transform.h"

using namespace engine;
using enginetest::EngineTest;
namespace fs = std::filesystem;

namespace {

Bytes textBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Makes an image of one uniform colour with four bytes a pixel. The cast comes first so that the
// whole product is computed as size_t.
Bytes png(int w, int h) { return encodePng(w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4, 0x7f)); }

// A component whose one field is an asset reference, so a test can see whether the reader resolves
// it to the bundle's own texture. A template without "tex" makes at() throw.
struct Holder : ComponentOf<Holder> {
    std::shared_ptr<Texture2D> tex;
    void readFields(const nlohmann::json& f, TemplateReader& r) override { tex = r.assetAs<Texture2D>(f.at("tex")); }
};
// Registration is a side effect of initialising this constant, which makes the type name
// "TestHolder" known before templates that use it are read. Tests that depend on it assert the
// flag first.
const bool registered = [] {
    ComponentRegistry::add<Holder>("TestHolder");
    return true;
}();

Bytes sampleBundle(const std::string& name = "ui/icons.assetpak") {
    BundleWriter w(name);
    w.addDependency("shader.assetpak");
    w.addText("assets/bundleassets/javascript/gi.js.bytes", textBytes("export function init() {}"));
    // The path is stored with a capital S while the template below refers to it in lower case, so
    // resolving the reference also exercises matching without regard to case.
    w.addTexture("assets/ui/icons/Sword.png", png(4, 2));
    w.addTemplate("assets/prefabs/init.prefab",
                  nlohmann::json::parse(R"({"name": "init", "components": [{"type": "TestHolder",
                      "fields": {"tex": {"asset": "assets/ui/icons/sword.png"}}}],
                      "children": [{"name": "child"}]})"));
    return w.finish();
}

// A zip with arbitrary entries, symbolic links included, written with libzip directly.
Bytes rawZip(const std::vector<std::tuple<std::string, std::string, bool>>& entries) {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &err);
    // zip_close gives up the archive's reference to the source. This extra one keeps the buffer
    // alive so that the finished bytes can be read back, and the zip_source_free near the end
    // releases it.
    zip_source_keep(out);
    zip_t* z = zip_open_from_source(out, ZIP_TRUNCATE, &err);
    std::list<std::string> keep;  // stable addresses: libzip reads them at close
    for (auto& [name, data, link] : entries) {
        keep.push_back(data);
        zip_source_t* s = zip_source_buffer(z, keep.back().data(), keep.back().size(), 0);
        zip_int64_t idx = zip_file_add(z, name.c_str(), s, 0);
        // The upper 16 bits of the external attributes hold the Unix mode; 0120777 is a symbolic
        // link with full permissions. The entry's data is then the link target.
        if (link) zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(idx), 0, ZIP_OPSYS_UNIX, (0120777u) << 16);
    }
    zip_close(z);
    zip_source_open(out);
    // The size is not known beforehand: seeking to the end and asking for the position gives it,
    // and the second seek goes back for the read.
    zip_source_seek(out, 0, SEEK_END);
    auto size = zip_source_tell(out);
    zip_source_seek(out, 0, SEEK_SET);
    Bytes b(static_cast<std::size_t>(size));
    zip_source_read(out, b.data(), static_cast<zip_uint64_t>(size));
    zip_source_close(out);
    zip_source_free(out);
    zip_error_fini(&err);
    return b;
}

std::string indexFor(const std::string& entry) {
    // The index lists a single text asset, a.txt, whose data is said to be in the given entry.
    // Whether that entry exists in the archive is up to the caller.
    return R"({"format": 1, "name": "x.assetpak", "assets": [{"path": "a.txt", "name": "a", "type": "text", "entry": ")" +
           entry + R"("}]})";
}

// A bundle of one texture whose index gives the size as these JSON texts.
Bytes textureBundle(const std::string& width, const std::string& height) {
    // The image really is 4 by 2. A width of 4294967300 cut to 32 bits would be 4 and agree with
    // it, so the range check on the index has to catch it.
    const Bytes image = png(4, 2);
    return rawZip({{"bundle.json",
                    R"({"format": 1, "name": "x", "assets": [{"path": "t.png", "name": "t", "type": "texture",
                        "entry": "d", "width": )" + width + R"(, "height": )" + height + "}]}",
                    false},
                   {"d", std::string(image.begin(), image.end()), false}});
}

Bytes formatBundle(const std::string& format) {
    // The asset list is empty, so the format number alone decides whether the bundle loads.
    return rawZip({{"bundle.json", R"({"format": )" + format + R"(, "name": "x", "assets": []})", false}});
}

}  // namespace

class Bundles : public EngineTest {
protected:
    // The process id and the test name keep the directory distinct between test processes running
    // at once and between tests.
    fs::path dir = fs::temp_directory_path() /
                   ("gh-bundles-" + std::to_string(::getpid()) + "-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    void SetUp() override {
        // Leftovers of an earlier run with the same process id would otherwise be seen by this
        // test. Removing a path that does not exist is no error.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string write(const std::string& name, const Bytes& b) {
        auto p = dir / name;
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // file is complete when its path is returned.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
        return p.string();
    }
};

TEST_F(Bundles, RoundTripOfEveryAssetKind) {
    ASSERT_TRUE(registered);
    auto b = AssetBundle::loadFromMemory(sampleBundle());
    EXPECT_EQ(b->bundleName(), "ui/icons.assetpak");
    EXPECT_EQ(b->dependencies(), (std::vector<std::string>{"shader.assetpak"}));
    // Paths are listed in the order they were added and in lower case, whereas the texture's own
    // name keeps its capital letter.
    EXPECT_EQ(b->allAssetNames(), (std::vector<std::string>{"assets/bundleassets/javascript/gi.js.bytes",
                                                            "assets/ui/icons/sword.png", "assets/prefabs/init.prefab"}));
    auto js = b->loadAsset<TextAsset>("gi.js");
    ASSERT_TRUE(js);
    EXPECT_EQ(js->text(), "export function init() {}");
    auto tex = b->loadAsset<Texture2D>("SWORD");  // names match without regard to case
    ASSERT_TRUE(tex);
    EXPECT_EQ(tex->width(), 4);
    EXPECT_EQ(tex->height(), 2);
    EXPECT_EQ(tex->name(), "Sword");
    EXPECT_EQ(b->loadAsset<Texture2D>("assets/ui/icons/sword.png"), tex);  // by path, cached
    auto tmpl = b->loadAsset<GameObject>("init");
    ASSERT_TRUE(tmpl);
    EXPECT_TRUE(tmpl->isTemplate());
    EXPECT_EQ(tmpl->getComponent<Holder>()->tex, tex);  // asset reference resolved in the bundle
    auto copy = eng.instantiate(*tmpl);
    EXPECT_EQ(copy->transform().childCount(), 1);
    // A name that is not in the bundle gives null, while a name that exists with another type
    // throws, so callers can tell an absent asset from a wrong request.
    EXPECT_EQ(b->loadAsset<TextAsset>("missing"), nullptr);
    EXPECT_THROW(b->loadAsset<Texture2D>("gi.js"), std::runtime_error);  // exists, other type
    EXPECT_EQ(b->loadAllAssets(AssetType::Texture).size(), 1u);
}

TEST_F(Bundles, MalformedOrTruncatedBundlesAreRefusedClearly) {
    Bytes good = sampleBundle();
    // A zip keeps its directory at the end, so the first half alone cannot be opened as an
    // archive.
    Bytes truncated(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
    struct Row {
        const char* name;
        Bytes bytes;
        const char* message;
    };
    // Each message is a part of the expected error text. The row with "../evil" does have that
    // entry in its archive, but the zip reader skips names that climb out, so the index finds its
    // data missing.
    const Row rows[] = {
        {"empty", {}, "archive (memory) is empty"},
        {"not a zip", textBytes("hello, not a zip at all"), "not a valid zip archive"},
        {"truncated", truncated, "not a valid zip archive"},
        {"no index", rawZip({{"data/0", "x", false}}), "has no index"},
        {"index not json", rawZip({{"bundle.json", "{oops", false}}), "index is not valid JSON"},
        {"wrong format", rawZip({{"bundle.json", R"({"format": 9, "name": "x", "assets": []})", false}}),
         "format version 9 is not supported"},
        {"missing data", rawZip({{"bundle.json", indexFor("data/0"), false}}), "data of a.txt is missing"},
        {"unknown type", rawZip({{"bundle.json", R"({"format": 1, "name": "x", "assets": [{"path": "a", "name": "a", "type": "sound", "entry": "d"}]})", false},
                                 {"d", "x", false}}),
         "unknown asset type \"sound\""},
        {"data entry escapes", rawZip({{"bundle.json", indexFor("../evil"), false}, {"../evil", "x", false}}),
         "data of a.txt is missing"},
        // Integers of the index are integral JSON numbers in range: 2^32 + 1 is not read as 1.
        {"format 2^32 + 1", formatBundle("4294967297"), "the index has no format version"},
        {"format -(2^32) + 1", formatBundle("-4294967295"), "the index has no format version"},
        {"format 2^64 - 1", formatBundle("18446744073709551615"), "the index has no format version"},
        {"format 1.5", formatBundle("1.5"), "the index has no format version"},
        {"format 1e300", formatBundle("1e300"), "the index has no format version"},
        {"width 2^32 + 4", textureBundle("4294967300", "2"), "texture t.png has no size"},
        {"height 2.5", textureBundle("4", "2.5"), "texture t.png has no size"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        try {
            AssetBundle::loadFromMemory(r.bytes);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            // Searching for a part of the message leaves room for context around it, and the full
            // text is printed on a mismatch.
            EXPECT_NE(std::string(e.what()).find(r.message), std::string::npos) << e.what();
        }
    }
    // A refused load must leave nothing registered, or a later load under the same name would
    // fail.
    EXPECT_TRUE(AssetSystem::current().loadedBundles().empty());
}

// The same integers in range load; a template's layer is held to the same rule.
TEST_F(Bundles, IntegersInRangeLoadAndATemplateLayerIsCheckedAlike) {
    auto good = AssetBundle::loadFromMemory(textureBundle("4", "2"));
    ASSERT_NE(good, nullptr);
    // Both helper bundles are named "x", so the first must be unloaded before the second can load.
    good->unload(true);
    EXPECT_NE(AssetBundle::loadFromMemory(formatBundle("1")), nullptr);
    BundleWriter w("layers.assetpak");
    try {
        // The writer checks with the reader's code.
        w.addTemplate("assets/prefabs/l.prefab", nlohmann::json::parse(R"({"name": "l", "layer": 4294967299})"));
        ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("\"layer\" must be an integer in 0..31"), std::string::npos) << e.what();
    }
    // 31 is the upper end of the range. The refused value above, 4294967299, is 2^32 + 3 and would
    // pass as layer 3 if it were cut to 32 bits.
    w.addTemplate("assets/prefabs/l.prefab", nlohmann::json::parse(R"({"name": "l", "layer": 31})"));
}

TEST_F(Bundles, FilesOnDiskAreCheckedTheSameWay) {
    Bytes good = sampleBundle();
    // Without an archive comment the zip's end record is 22 bytes, so dropping the last 40 removes
    // it and part of the directory before it.
    auto truncated = write("cut.assetpak", Bytes(good.begin(), good.end() - 40));
    auto missing = (dir / "none.assetpak").string();
    try {
        AssetBundle::loadFromFile(truncated);
        ADD_FAILURE() << "truncated file accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("not a valid zip archive"), std::string::npos) << e.what();
    }
    try {
        AssetBundle::loadFromFile(missing);
        ADD_FAILURE() << "missing file accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("cannot open archive"), std::string::npos) << e.what();
    }
    auto ok = AssetBundle::loadFromFile(write("ok.assetpak", good));
    EXPECT_EQ(ok->loadAsset<TextAsset>("gi.js")->text(), "export function init() {}");
}

TEST_F(Bundles, DamagedAssetDataFailsOnLoadNotSilently) {
    BundleWriter w("t.assetpak");
    w.addTexture("assets/t.png", png(2, 2));
    Bytes b = w.finish();
    // Corrupt the index's recorded size: the PNG header no longer matches it.
    auto zip = ZipReader::openMemory(b);
    BundleIndex idx = readBundleIndex(zip);
    // The index now claims 3 by 2 for a 2 by 2 image. Both numbers are valid on their own, so just
    // the comparison with the PNG can reveal the mismatch.
    idx.assets[0].width = 3;
    std::string text = idx.toJson().dump();
    Bytes lying = rawZip({{"bundle.json", text, false}, {"data/0", std::string(reinterpret_cast<const char*>(png(2, 2).data()), png(2, 2).size()), false}});
    // Loading the bundle succeeds, because the image is compared with the index when the asset is
    // requested.
    auto bundle = AssetBundle::loadFromMemory(lying);
    EXPECT_THROW(bundle->loadAsset<Texture2D>("t"), std::runtime_error);
}

TEST_F(Bundles, TemplatesReferringToThemselvesAreRefused) {
    ASSERT_TRUE(registered);
    BundleWriter w("loop.assetpak");
    // The texture field names the template itself: building it would recurse forever.
    w.addTemplate("assets/a.prefab", nlohmann::json::parse(R"({"name": "a", "components": [{"type": "TestHolder",
                  "fields": {"tex": {"asset": "assets/a.prefab"}}}]})"));
    auto b = AssetBundle::loadFromMemory(w.finish());
    try {
        // The writer and the bundle load both accept the template. The reference is followed when
        // the template is built, and there the loop is detected.
        b->loadAsset<GameObject>("a");
        ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("refers to itself"), std::string::npos) << e.what();
    }
}

TEST_F(Bundles, UnsafeZipEntriesAreSkippedAndLogged) {
    // The five bad entries are an absolute path, a parent step behind a directory, the same with
    // backslashes, a drive letter and a symbolic link.
    Bytes z = rawZip({{"ok.txt", "fine", false},
                      {"/etc/abs", "x", false},
                      {"a/../../up", "x", false},
                      {"a\\..\\..\\win", "x", false},
                      {"C:/drive", "x", false},
                      {"link", "/etc/passwd", true}});
    auto reader = ZipReader::openMemory(z, "test.zip");
    // Bad entries do not fail the archive: it opens with the rest, and skipped() lists what was
    // left out.
    ASSERT_EQ(reader.entries().size(), 1u);
    EXPECT_EQ(reader.entries()[0].name, "ok.txt");
    EXPECT_EQ(reader.skipped().size(), 5u);
    EXPECT_TRUE(log.contains(LogType::Warning, "symbolic link"));
    EXPECT_TRUE(log.contains(LogType::Warning, "a/../../up"));
    EXPECT_THROW(reader.read("link"), std::runtime_error);
    fs::path out = dir / "out";
    // The callback maps an entry to its output name, and that result is checked as well: a good
    // entry renamed to "../escape.txt" is not written and the count stays 0.
    EXPECT_EQ(unpackZip(reader, out.string(), [](const std::string& n) { return n == "ok.txt" ? "../escape.txt" : n; }), 0);
    EXPECT_FALSE(fs::exists(dir / "escape.txt"));
    EXPECT_EQ(unpackZip(reader, out.string()), 1);
    EXPECT_TRUE(fs::exists(out / "ok.txt"));
}

TEST_F(Bundles, ABundleAlreadyLoadedIsRefusedUntilUnloaded) {
    auto a = AssetBundle::loadFromMemory(sampleBundle());
    try {
        AssetBundle::loadFromMemory(sampleBundle());
        ADD_FAILURE() << "second load accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("already loaded"), std::string::npos);
    }
    // Unloading frees the name, so the same bundle loads again below, while the old handle refuses
    // further requests.
    a->unload(false);
    EXPECT_FALSE(a->isLoaded());
    EXPECT_THROW(a->loadAsset<TextAsset>("gi.js"), std::runtime_error);
    EXPECT_NO_THROW(AssetBundle::loadFromMemory(sampleBundle()));
}

TEST_F(Bundles, UnloadKeepsLoadedAssetsUntilNobodyUsesThem) {
    auto a = AssetBundle::loadFromMemory(sampleBundle());
    auto tex = a->loadAsset<Texture2D>("sword");
    { auto js = a->loadAsset<TextAsset>("gi.js"); }
    a->unload(false);
    EXPECT_FALSE(tex->isDestroyed());
    EXPECT_EQ(tex->width(), 4);
    auto& sys = AssetSystem::current();
    EXPECT_EQ(sys.keptAssetCount(), 2u);
    EXPECT_EQ(sys.unloadUnusedAssets(), 1);  // the text asset; the texture is still held
    EXPECT_EQ(sys.keptAssetCount(), 1u);
    // With the last outside reference gone, the next pass releases the texture too.
    tex.reset();
    EXPECT_EQ(sys.unloadUnusedAssets(), 1);

    auto b = AssetBundle::loadFromMemory(sampleBundle());
    auto tex2 = b->loadAsset<Texture2D>("sword");
    // Passing true destroys the loaded assets even though tex2 still holds one. The object stays
    // valid to ask but its image bytes are gone.
    b->unload(true);
    EXPECT_TRUE(tex2->isDestroyed());
    EXPECT_TRUE(tex2->pngBytes().empty());
}

TEST_F(Bundles, AsynchronousFileLoadReportsProgressAndCompletesInAFrame) {
    auto path = write("icons.assetpak", sampleBundle());
    auto req = AssetBundle::loadFromFileAsync(path);
    // The request cannot be finished before a frame has been stepped, so this holds however fast
    // the file is read.
    EXPECT_FALSE(req->isDone());
    EXPECT_EQ(req->bundle(), nullptr);
    float last = 0;
    // One limit of ten seconds serves the three loading loops, so a load that never finishes fails
    // the following assertion and does not hang the test.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!req->isDone() && std::chrono::steady_clock::now() < deadline) {
        eng.step(1.0 / 60);
        // Progress may stand still between frames but must not go back.
        EXPECT_GE(req->progress(), last);
        last = req->progress();
    }
    ASSERT_TRUE(req->isDone());
    EXPECT_EQ(req->progress(), 1.f);
    ASSERT_TRUE(req->bundle());
    EXPECT_TRUE(req->error().empty());
    // Loaded bundles are found by name without regard to case: the stored name is
    // ui/icons.assetpak.
    EXPECT_EQ(AssetSystem::current().findLoaded("UI/Icons.assetpak"), req->bundle());

    auto areq = req->bundle()->loadAssetAsync("sword", AssetType::Texture);
    EXPECT_FALSE(areq->isDone());
    eng.step(1.0 / 60);
    ASSERT_TRUE(areq->isDone());
    EXPECT_TRUE(std::dynamic_pointer_cast<Texture2D>(areq->asset()));

    // The same bundle again: refused once its load completes.
    auto again = AssetBundle::loadFromFileAsync(path);
    while (!again->isDone() && std::chrono::steady_clock::now() < deadline) eng.step(1.0 / 60);
    ASSERT_TRUE(again->isDone());
    EXPECT_EQ(again->bundle(), nullptr);
    EXPECT_NE(again->error().find("already loaded"), std::string::npos);

    auto bad = AssetBundle::loadFromFileAsync((dir / "missing.assetpak").string());
    while (!bad->isDone() && std::chrono::steady_clock::now() < deadline) eng.step(1.0 / 60);
    ASSERT_TRUE(bad->isDone());
    EXPECT_EQ(bad->bundle(), nullptr);
    EXPECT_NE(bad->error().find("cannot open archive"), std::string::npos);
    // A failed load is also logged, so it is noticed even when the caller does not read error().
    EXPECT_TRUE(log.contains(LogType::Error, "cannot open archive"));
}

TEST_F(Bundles, ManifestListsDependenciesDepthFirstWithoutRepeats) {
    ManifestData m;
    m.bundles = {{"scenes/a.assetpak", {"ui/b.assetpak", "tex/c.assetpak"}},
                 {"ui/b.assetpak", {"tex/c.assetpak", "tex/d.assetpak"}},
                 {"tex/c.assetpak", {}},
                 {"tex/d.assetpak", {"scenes/a.assetpak"}}};  // a cycle back to the start
    BundleWriter w("Android");
    w.addManifest(m);
    auto b = AssetBundle::loadFromMemory(w.finish());
    auto man = b->loadAsset<AssetBundleManifest>(kManifestAssetName);
    ASSERT_TRUE(man);
    EXPECT_EQ(man->allAssetBundles().size(), 4u);
    // From a the walk takes b, then b's own c and d. The link from d leads back to a, which is not
    // listed as its own dependency, and a's direct link to c adds nothing as c is already there.
    EXPECT_EQ(man->allDependencies("scenes/a.assetpak"),
              (std::vector<std::string>{"ui/b.assetpak", "tex/c.assetpak", "tex/d.assetpak"}));
    EXPECT_EQ(man->directDependencies("ui/b.assetpak"), (std::vector<std::string>{"tex/c.assetpak", "tex/d.assetpak"}));
    // An unknown bundle gives an empty list and not an error.
    EXPECT_TRUE(man->allDependencies("unknown.assetpak").empty());
}

TEST_F(Bundles, ScenesLoadSinglyOrAdditivelyAndUnloadInAFrame) {
    BundleWriter w("scenes/arena.assetpak");
    w.addScene("assets/scenes/arena.scene", nlohmann::json::parse(R"({"name": "arena",
        "roots": [{"name": "ground"}, {"name": "spawn", "position": [1, 0, 2]}]})"));
    w.addScene("assets/scenes/hud.scene", nlohmann::json::parse(R"({"name": "hud", "roots": [{"name": "bar"}]})"));
    auto b = AssetBundle::loadFromMemory(w.finish());
    EXPECT_EQ(b->sceneNames(), (std::vector<std::string>{"arena", "hud"}));

    auto keep = eng.createObject("launcher");
    // This object must survive the single load below, unlike "old", which belongs to the scene
    // being replaced.
    eng.dontDestroyOnLoad(*keep);
    auto old = eng.createObject("old");
    auto& sys = AssetSystem::current();
    auto op = sys.loadSceneAsync("arena", LoadSceneMode::Single);
    EXPECT_FALSE(op->isDone());
    std::vector<float> progress;
    while (!op->isDone()) {
        eng.step(0.1);
        progress.push_back(op->progress());
    }
    // The load takes two frames: it reports 0.9 in the first and reaches 1 in the second, when the
    // new scene is in place.
    EXPECT_EQ(progress, (std::vector<float>{0.9f, 1.f}));
    EXPECT_EQ(eng.activeScene().name(), "arena");
    EXPECT_EQ(eng.activeScene().handle(), op->sceneHandle());
    EXPECT_FALSE(old);  // the single load unloaded the earlier scene
    EXPECT_TRUE(keep);
    ASSERT_NE(eng.find("spawn"), nullptr);
    EXPECT_EQ(eng.find("spawn")->transform().position(), Vector3(1, 0, 2));

    Scene& hud = sys.loadScene("hud", LoadSceneMode::Additive);
    EXPECT_EQ(eng.activeScene().name(), "arena");  // additive keeps the active scene
    EXPECT_TRUE(hud.isLoaded());
    EXPECT_NE(eng.find("bar"), nullptr);
    // The request alone changes nothing: "bar" is still found until the next step performs the
    // unload.
    auto un = sys.unloadSceneAsync("hud");
    EXPECT_NE(eng.find("bar"), nullptr);
    eng.step(0.1);
    EXPECT_TRUE(un->isDone());
    EXPECT_EQ(eng.find("bar"), nullptr);
    EXPECT_EQ(eng.sceneByName("hud"), nullptr);
    EXPECT_THROW(sys.loadSceneAsync("nowhere", LoadSceneMode::Single), std::runtime_error);
    // The two failures differ in type: a scene that no bundle provides is a runtime_error, and
    // unloading a scene that is not loaded is an invalid_argument.
    EXPECT_THROW(sys.unloadSceneAsync("nowhere"), std::invalid_argument);
}

namespace {

// `levels` nested arrays around a number, built without recursion.
std::string deepArrays(std::size_t levels) { return std::string(levels, '[') + "1" + std::string(levels, ']'); }

// Runs `f`, which must throw std::runtime_error with `text` in its message.
template <class F>
void expectRefused(F&& f, const std::string& text) {
    // ADD_FAILURE records the failure without throwing, so it is not caught here. Exceptions of
    // another type pass through and fail the test.
    try {
        f();
        ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what();
    }
}

}  // namespace

TEST_F(Bundles, DeeplyNestedJsonIsRefusedAtEveryBundleReader) {
    const std::string deep = deepArrays(100000);
    // The index itself.
    expectRefused([&] { readBundleIndex(ZipReader::openMemory(rawZip({{"bundle.json", deep, false}}))); },
                  "exceeds the limit jsonDepth (1024)");
    // A template whose field holds the nesting: refused when loaded, with no stack overflow on
    // the way (neither the parse, nor the error text, nor the destruction recurses).
    const std::string tmpl = R"({"name": "t", "components": [{"type": "TestHolder", "fields": {"tex": )" + deep + "}}]}";
    // A valid bundle is written first, just to get a proper index. The next archive keeps that
    // index but puts the deep text in the entry where the template's data belongs.
    Bytes good = [&] {
        BundleWriter w("deep.assetpak");
        w.addTemplate("assets/t.prefab", nlohmann::json::parse(R"({"name": "t"})"));
        return w.finish();
    }();
    BundleIndex idx = readBundleIndex(ZipReader::openMemory(good));
    Bytes hostile = rawZip({{"bundle.json", idx.toJson().dump(), false}, {idx.assets[0].entry, tmpl, false}});
    // The bundle itself loads, as its index is shallow; the nesting is met when the template is
    // requested.
    auto bundle = AssetBundle::loadFromMemory(hostile);
    expectRefused([&] { bundle->loadAsset<GameObject>("t"); }, "jsonDepth");
    // Nesting that valid content uses still loads (templates 256 objects deep, about 512 levels).
    std::string nested = R"({"name": "n0")";
    // The loop opens 255 children inside n0, and the next one closes them. That makes 256 objects
    // and 255 arrays, 511 levels, below the limit of 1024.
    for (int i = 1; i < 256; ++i) nested += R"(, "children": [{"name": "n)" + std::to_string(i) + "\"";
    for (int i = 1; i < 256; ++i) nested += "}]";
    nested += "}";
    BundleWriter w("ok.assetpak");
    w.addTemplate("assets/n.prefab", nlohmann::json::parse(nested));
    auto ok = AssetBundle::loadFromMemory(w.finish());
    auto root = ok->loadAsset<GameObject>("n");
    ASSERT_TRUE(root);
}

TEST_F(Bundles, ArchivesPastTheEntryOrUnpackLimitAreRefusedBeforeWriting) {
    Limits tight;
    tight.zipEntries = 3;
    tight.unpackBytes = 1000;
    setLimits(tight);
    // Limits are shared by the whole process, so the destructor puts the defaults back however the
    // test ends, an early return from a failed assertion included.
    struct Restore { ~Restore() { setLimits(Limits{}); } } restore;
    expectRefused([&] { ZipReader::openMemory(rawZip({{"a", "1", false}, {"b", "2", false}, {"c", "3", false}, {"d", "4", false}}), "many.zip"); },
                  "archive many.zip: its 4 entries exceeds the limit zipEntries (3)");
    // Opening succeeds, since two entries are within the limit of three. The sizes are added up
    // when unpacking starts: 600 + 600 exceeds 1000, although either entry alone would fit.
    auto large = ZipReader::openMemory(rawZip({{"a", std::string(600, 'a'), false}, {"b", std::string(600, 'b'), false}}), "large.zip");
    fs::path out = dir / "out";
    expectRefused([&] { unpackZip(large, out.string()); }, "its 1200 unpacked bytes exceeds the limit unpackBytes (1000)");
    EXPECT_FALSE(fs::exists(out / "a"));  // checked before the first entry is written
    auto fits = ZipReader::openMemory(rawZip({{"a", std::string(600, 'a'), false}}), "fits.zip");
    EXPECT_EQ(unpackZip(fits, out.string()), 1);
}

TEST(JsonBounds, DepthIsMeasuredWithoutRecursionAndValuesAreCutShort) {
    const auto deep = nlohmann::json::parse(deepArrays(200000));
    // The depth counts nested arrays and objects, so a bare number has depth 0.
    EXPECT_EQ(jsonDepth(deep), 200000u);
    EXPECT_EQ(jsonDepth(nlohmann::json::parse("1")), 0u);
    // The longest path is the outer object, the array in "a", the object in it and the empty array
    // in "b": 4. Empty containers count as a level.
    EXPECT_EQ(jsonDepth(nlohmann::json::parse(R"({"a": [1, {"b": []}], "c": {}})")), 4u);
    EXPECT_THROW(requireJsonDepth(deep, "x"), std::runtime_error);
    // The limit is inclusive: 1024 levels pass and 1025 do not.
    EXPECT_NO_THROW(requireJsonDepth(nlohmann::json::parse(deepArrays(1024)), "x"));
    EXPECT_THROW(requireJsonDepth(nlohmann::json::parse(deepArrays(1025)), "x"), std::runtime_error);
    // Containers are described by their element count, so the text stays short however deep the
    // value goes.
    EXPECT_EQ(describeJson(deep), "an array of 1 elements");
    EXPECT_EQ(describeJson(nlohmann::json::parse(R"({"a": 1, "b": 2})")), "an object of 2 members");
    EXPECT_EQ(describeJson(nlohmann::json(12)), "12");
    const std::string cut = describeJson(nlohmann::json(std::string(500, 'q')));
    // A long value is cut to 40 characters in total: 37 of its own and three dots.
    EXPECT_EQ(cut.size(), 40u);
    EXPECT_EQ(cut.substr(37), "...");
}
