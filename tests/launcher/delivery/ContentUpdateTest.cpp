/*
 * Runs the content update against a local CDN server and real files, then checks the version text,
 * bundles, database and manifest left on disk. A test lays down package and local content,
 * publishes a server version and runs the ContentUpdate routines in the order startUpdate() shows,
 * or part of them. Archives and scripts are named after the version they start from: in the folder
 * of version 8, "7.zip" and "7.sql" lead from 7 to 8. ContentUpdate is one shared instance, so
 * SetUp resets it, and tests that play a second start reset it again.
 */
#include "launcher/delivery/ContentUpdate.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/script/JSManager.h"
#include "core/storage/DBPool.h"
#include "engine/BundleFormat.h"
#include "foundation/Md5Hex.h"
#include "launcher/BundleLoader.h"
#include "launcher/GameLaunch.h"
#include "launcher/content/ContentTypes.h"
#include "launcher/delivery/OBBUtil.h"
#include "tests/launcher/delivery/DeliveryFixture.h"
#include "tools/cdn/CdnServer.h"

using namespace Client;
using namespace delivery_test;

namespace {

const char* kPassword = "pw-data-7731";

fs::path cdnRoot() {
    // The process id keeps test processes running side by side out of each other's folder.
    static const fs::path r = fs::temp_directory_path() / ("gh_delivery_cdn_" + std::to_string(::getpid()));
    return r;
}

// Bytes that do not compress.
std::string noise(size_t n) {
    std::string s(n, '\0');
    // A fixed start value gives the same bytes on each run. It must not be zero, because shifts
    // and exclusive-ors of zero stay zero.
    uint32_t x = 2463534242u;
    for (auto& c : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x & 0xff);
    }
    return s;
}

std::string text(const std::vector<uint8_t>& b) { return {b.begin(), b.end()}; }

// A keyed config database whose table Info holds the given check sums.
std::string makeDb(const fs::path& path, const std::vector<std::string>& sums) {
    fs::create_directories(path.parent_path());
    // Removes an earlier file, since CREATE TABLE would fail on a table that already exists.
    fs::remove(path);
    {
        // The pool is closed and gone before the file is read back below, so the returned bytes
        // are the finished database.
        GCore::DBPool pool;
        pool.InitDB(path.string(), false, std::string(kPassword), 0, 100000);
        pool.NoQuery("CREATE TABLE Info(checkSum TEXT);");
        for (const auto& s : sums) pool.NoQuery("INSERT INTO Info VALUES('" + s + "');");
        pool.Close();
    }
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Rows keep the order the query returns; the upgrade tests expect the old row before the added
// one.
std::vector<std::string> sumsOf(const fs::path& path) {
    GCore::DBPool pool;
    pool.InitDB(path.string(), true, std::string(kPassword), 0, 100000);
    pool.Query("select checkSum from Info;");
    std::vector<std::string> out;
    while (pool.Read()) out.push_back(pool.GetString(0));
    pool.Close();
    return out;
}

// Written with libzip itself, so entry names the engine's writer refuses can be made too.
std::string zipOf(const std::vector<std::pair<std::string, std::string>>& files) {
    // One fixed name, removed again at the end, so two calls must not overlap.
    const fs::path file = cdnRoot() / "made.zip";
    int err = 0;
    zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    EXPECT_NE(z, nullptr);
    if (!z) return {};
    for (const auto& [name, body] : files) {
        // The last argument 0 leaves the buffer with the caller. libzip reads it no earlier than
        // zip_close, so the strings in files must live until then.
        zip_source_t* src = zip_source_buffer(z, body.data(), body.size(), 0);
        EXPECT_GE(zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8), 0) << name;
    }
    // Entries are merely queued until this call writes the archive, so the file can be read only
    // afterwards.
    EXPECT_EQ(zip_close(z), 0);
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove(file);
    return bytes;
}

// Builds a manifest that lists a single bundle without dependencies. publish() puts the version
// into that bundle's name, so a test can tell which manifest was stored.
std::string manifestBundle(const std::string& bundleName) {
    engine::BundleWriter w("android");
    engine::ManifestData data;
    data.bundles.push_back({bundleName, {}});
    w.addManifest(data);
    return text(w.finish());
}

class ContentUpdateTest : public DeliveryTest {
protected:
    void SetUp() override {
        fs::remove_all(cdnRoot());
        fs::create_directories(cdnRoot());
        cdn::CdnServer::Options o;
        o.root = cdnRoot().string();
        // Created before the base SetUp because settings() below reads the server's certificate
        // file through mCdn.
        mCdn = std::make_unique<cdn::CdnServer>(o);
        DeliveryTest::SetUp();
        BundleLoader::sAssetURL = "https://" + mCdn->HostPort() + "assets/dev";
        auto& u = ContentUpdate::Instance();
        // The instance outlives a single test, so versions and file list from an earlier one have
        // to go. The password is set again after each reset, here and in the tests.
        u.reset();
        u.DataDbPassword = kPassword;
    }
    void TearDown() override {
        // The reverse of SetUp: the base is taken down while the server still exists.
        DeliveryTest::TearDown();
        mCdn.reset();
        fs::remove_all(cdnRoot());
    }
    engine::Settings settings() override {
        engine::Settings s = DeliveryTest::settings();
        // Lets the engine's https fetches accept the certificate of the local server.
        s.caFile = mCdn->CaFile();
        return s;
    }

    // The file behind a request: "/assets/dev/" in the path is the folder "assets/dev" below the
    // server's root.
    static fs::path served(const std::string& rel) { return cdnRoot() / "assets" / "dev" / rel; }
    // Publishes a server version: its version text, the files of its folder and files.txt
    // listing them (digests may be overridden to disagree with the files).
    void publish(const std::string& version, const std::map<std::string, std::string>& files,
                 const std::map<std::string, std::string>& listedMd5 = {}, const std::string& versionText = {}) {
        // An empty versionText stands for the version itself, so this helper cannot publish an
        // empty text; a test that needs one writes the file directly.
        write(served("version/Android/version.txt"), versionText.empty() ? version : versionText);
        nlohmann::ordered_json list = nlohmann::ordered_json::object();
        for (const auto& [name, body] : files) {
            write(served("Android/" + version + "/" + name), body);
            // An entry reads "size:digest", so a one-byte body gives "1:" and its MD5. A digest
            // given in listedMd5 replaces the computed one and makes a correct download look
            // damaged.
            auto md5 = listedMd5.count(name) ? listedMd5.at(name) : CoreExtensions::CalMD5(std::string_view(body));
            list[name] = std::to_string(body.size()) + ":" + md5;
        }
        write(served("Android/" + version + "/files.txt"), list.dump());
        // Remembered so that a test can compare the stored manifest byte for byte. It is served
        // under the plain name "Android", beside the files of the version.
        mManifest = manifestBundle("ui/v" + version + ".assetpak");
        write(served("Android/" + version + "/Android"), mManifest);
    }
    std::string path(const std::string& version, const std::string& name) const {
        return "/assets/dev/Android/" + version + "/" + name;
    }
    size_t requests(const std::string& version, const std::string& name) const {
        return mCdn->RequestsFor(path(version, name)).size();
    }
    // Local content of a version: the bundle folder's version text and its database.
    void localContent(const std::string& version, const std::vector<std::string>& sums) {
        write(bundles() / "version.txt", version);
        makeDb(bundles() / "data.db", sums);
    }
    // The same two files as localContent(), but in the package, where checkFirstCopy and
    // CheckCopyDB take them from.
    void packageContent(const std::string& version, const std::vector<std::string>& sums) {
        write(package() / "Android" / "version.txt", version);
        makeDb(package() / "Android" / "data.db", sums);
    }
    // The launcher's update sequence after the configuration.
    void startUpdate() {
        // The order matters: the server check supplies the version and file list, the two copy
        // steps settle what is there locally, and checkUpdate works from both.
        auto& u = ContentUpdate::Instance();
        run(u.checkServerVersionInfo());
        run(u.checkFirstCopy());
        run(u.CheckCopyDB());
        run(u.checkUpdate([this](int64_t now, int32_t total) {
            mProgress.push_back({now, total});
        }));
    }

    std::unique_ptr<cdn::CdnServer> mCdn;
    std::string mManifest;
    // Pairs of bytes so far and total, in the order they were reported.
    std::vector<std::pair<int64_t, int32_t>> mProgress;
};

}  // namespace

TEST_F(ContentUpdateTest, FileListGivesVersionsAndFromVersions) {
    publish("8", {{"3.zip", "a"}, {"5.sql", "b"}, {"8.zip", "c"}, {"data.db", "d"}}, {}, "8\r\n");
    auto& u = ContentUpdate::Instance();
    run(u.checkServerVersionInfo());
    EXPECT_EQ(u.BundleVersion(), "8");  // line breaks stripped
    // The 0 comes from data.db, since the full database suits whatever version is there. The
    // second list below lacks it and then has nothing for version 2.
    EXPECT_EQ(u.FileVersions(), (std::vector<int32_t>{0, 3, 5, 8}));
    EXPECT_EQ(u.fitVersion("8"), "8");
    // Picks the highest listed version that is not above the given one: 6 gives 5, and 2 falls
    // back to 0. A text that is no number also ends at 0.
    EXPECT_EQ(u.fitVersion("6"), "5");
    EXPECT_EQ(u.fitVersion("2"), "0");
    EXPECT_EQ(u.fitVersion("x"), "0");
    EXPECT_EQ(u.getFileSize("8.zip"), 1);
    EXPECT_EQ(u.getFileSize("9.zip"), 0);
    EXPECT_EQ(u.getFileMd5("8.zip"), CoreExtensions::CalMD5(std::string_view("c")));
    // An unlisted name has size 0 but no digest, so asking for its digest throws.
    EXPECT_THROW(u.getFileMd5("9.zip"), std::out_of_range);

    u.reset();
    publish("8", {{"3.zip", "a"}, {"5.sql", "b"}, {"8.zip", "c"}});
    run(u.checkServerVersionInfo());
    EXPECT_EQ(u.fitVersion("2"), std::nullopt);
}

// Scripts read the update side's state through the content loader.
TEST_F(ContentUpdateTest, ScriptsReachTheUpdateMembers) {
    publish("8", {{"3.zip", "a"}, {"5.sql", "b"}, {"8.zip", "c"}});
    localContent("5", {});
    auto& u = ContentUpdate::Instance();
    run(u.checkServerVersionInfo());
    // The types must be registered before the script below names Client.BundleLoader.
    RegisterContentTypes();
    write(bundles() / "note.txt", "hello");
    GCore::JSManager js(nullptr, GCore::JSManager::Options{0});
    auto r = js.DoString(R"((function () {
        const B = Client.BundleLoader, L = B.Instance;
        const server = L.BundleVersion, local = L.LocalBundleVersion;
        L.BundleVersion = "9";
        L.StreamingVersion = 4;
        const text = { value: "unchanged" }, missing = { value: "unchanged" };
        B.readString(B.BundlePath("note.txt"), text);
        B.readString(B.BundlePath("none.txt"), missing);
        let md5Error = "";
        try { L.getFileMd5("9.zip"); } catch (e) { md5Error = String(e); }
        return [server, local, L.BundleVersion, L.StreamingVersion, L.fitVersion("6"), L.fitVersion("2"),
                L.GetBundleVersion(), L.getFileSize("8.zip"), L.getFileSize("9.zip"), L.getFileMd5("8.zip"),
                md5Error, text.value, missing.value];
    }))");
    // The script read this value before it assigned "9", so index 0 still holds the server's
    // version while index 2 shows the new one.
    EXPECT_EQ(r.at(0).As<std::string>(), "8");
    EXPECT_EQ(r.at(1).As<std::string>(), u.LocalBundleVersion());
    EXPECT_EQ(r.at(2).As<std::string>(), "9");
    // The assignment in the script reached the C++ object itself, not a copy on the script side.
    EXPECT_EQ(u.BundleVersion(), "9");
    EXPECT_EQ(r.at(3).As<double>(), 4);
    EXPECT_EQ(u.StreamingVersion, 4);
    EXPECT_EQ(r.at(4).As<std::string>(), "5");
    // The empty optional arrives in the script as null.
    EXPECT_TRUE(r.at(5).IsNull()) << "no archive fits version 2";
    EXPECT_EQ(r.at(6).As<double>(), 5);
    // Index 6 is the version from the local version.txt, 5; indexes 7 and 8 are file sizes, where
    // an unlisted file gives 0.
    EXPECT_EQ(r.at(7).As<double>(), 1);
    EXPECT_EQ(r.at(8).As<double>(), 0);
    EXPECT_EQ(r.at(9).As<std::string>(), CoreExtensions::CalMD5(std::string_view("c")));
    // The out_of_range thrown in C++ becomes a script exception that the script's own catch
    // receives.
    EXPECT_NE(r.at(10).As<std::string>().find("c# exception:"), std::string::npos) << r.at(10).As<std::string>();
    EXPECT_EQ(r.at(11).As<std::string>(), "hello");
    // Reading a missing file leaves the holder's value as it was instead of emptying it.
    EXPECT_EQ(r.at(12).As<std::string>(), "unchanged");
}

TEST_F(ContentUpdateTest, MalformedFileListFails) {
    // A server name is shown cut short, however long it is.
    const std::string longName(5000, 'n');
    const struct {
        const char* what;
        std::string list;
    } cases[] = {
        {"no colon", R"({"8.zip": "12abc"})"},
        {"size not decimal", R"({"8.zip": "x:abc"})"},
        {"name without dot", R"({"data": "1:abc"})"},
        {"not an object", R"(["8.zip"])"},
        {"not JSON", R"({"8.zip": )"},
        {"value not a text", R"({"8.zip": 5})"},
        {"bad entry after good ones", R"({"9.zip": "9:new", "10.sql": "4:new", "data": "1:abc"})"},
        {"long name without dot", "{\"" + longName + "\": \"1:abc\"}"},
        {"long name not a text", "{\"" + longName + ".zip\": []}"},
    };
    auto& u = ContentUpdate::Instance();
    // A good list is loaded first, so each refused one below has something it could damage.
    publish("8", {{"3.zip", "a"}, {"8.zip", "c"}});
    run(u.checkServerVersionInfo());
    ASSERT_EQ(u.FileVersions(), (std::vector<int32_t>{3, 8}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write(served("Android/8/files.txt"), c.list);
        const std::string e = errorOf(u.checkServerVersionInfo());
        EXPECT_NE(e, "(no error)");
        // The names of 5000 characters would break this bound if the message repeated them in
        // full.
        EXPECT_LT(e.size(), 300u) << e.substr(0, 300);
        // A list refused half way leaves the one held as it was.
        EXPECT_EQ(u.FileVersions(), (std::vector<int32_t>{3, 8}));
        EXPECT_EQ(u.getFileSize("8.zip"), 1);
        // The case with a bad last entry lists 9.zip and 10.sql first. Were entries stored while
        // being read, they would turn up here, so the new list may take over only once it is
        // wholly valid.
        EXPECT_EQ(u.getFileSize("9.zip"), 0);
        EXPECT_THROW(u.getFileMd5("10.sql"), std::out_of_range);
    }
}

TEST_F(ContentUpdateTest, MissingServerVersionRaisesTheFetchError) {
    const std::string e = errorOf(ContentUpdate::Instance().checkServerVersionInfo());
    EXPECT_NE(e, "(no error)");
    // A failing fetch is tried five times before its error comes out.
    EXPECT_EQ(mCdn->RequestsFor("/assets/dev/version/Android/version.txt").size(), 5u);
}

// A server version that is no number is its own error, before any file list is asked for;
// a long one is cut short in the message.
TEST_F(ContentUpdateTest, ServerVersionThatIsNoNumberIsItsOwnError) {
    const std::string longText(5000, 'v');
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"abc\n", "\"abc\""},
        {"8.5", "\"8.5\""},
        {"", "\"\""},
        {" 8", "\" 8\""},
        {longText, "\"" + std::string(40, 'v') + "...\""},
    };
    // A trailing line break is stripped, so "abc\n" is shown as "abc". A leading blank is kept and
    // makes " 8" invalid. The long text is shown as 40 characters and three dots.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        // Written directly because publish() would replace the empty text by the version.
        write(served("version/Android/version.txt"), c.text);
        const std::string e = errorOf(ContentUpdate::Instance().checkServerVersionInfo());
        EXPECT_NE(e.find("server content version " + c.shown + " is not a decimal number"), std::string::npos) << e;
        // The text itself was fetched without trouble, so the message must not read like a failed
        // download.
        EXPECT_EQ(e.find("HTTP error"), std::string::npos) << e;
        EXPECT_LT(e.size(), 200u);
    }
    size_t lists = 0;
    // Searches the whole request log, because a list could have been asked for under whichever bad
    // version was read.
    for (const auto& r : mCdn->Requests())
        if (r.path.find("files.txt") != std::string::npos) ++lists;
    EXPECT_EQ(lists, 0u);
    // The refusals leave nothing behind that would stop a valid version from being read.
    publish("8", {{"8.zip", "c"}});
    EXPECT_EQ(errorOf(ContentUpdate::Instance().checkServerVersionInfo()), "(no error)");
}

TEST_F(ContentUpdateTest, EqualVersionDownloadsNothingButTheManifest) {
    packageContent("8", {"pkg8"});
    localContent("8", {"local8"});
    // The archive and database are there to be taken, so the zero counts below show a decision and
    // not a lack of files. x.db is just a scratch file; its bytes are what gets published.
    publish("8", {{"7.zip", zipOf({{"Android/version.txt", "8"}})}, {"data.db", makeDb(cdnRoot() / "x.db", {"srv8"})}});
    startUpdate();
    auto& u = ContentUpdate::Instance();
    EXPECT_EQ(u.LocalBundleVersion(), "8");
    EXPECT_EQ(requests("8", "7.zip"), 0u);
    EXPECT_EQ(requests("8", "data.db"), 0u);
    // Neither "pkg8" nor "srv8": with equal versions the local database stays.
    EXPECT_EQ(sumsOf(bundles() / "data.db"), std::vector<std::string>{"local8"});
    // The manifest lands where the loader reads it (the platform folder's own case).
    EXPECT_EQ(read(BundleLoader::ManifestPath()), mManifest);
    ASSERT_TRUE(BundleLoader::Instance().Manifest());
    EXPECT_EQ(BundleLoader::Instance().Manifest()->allAssetBundles(), std::vector<std::string>{"ui/v8.assetpak"});
}

TEST_F(ContentUpdateTest, NewerVersionUnpacksTheArchiveAndUpgradesTheDatabase) {
    packageContent("7", {"pkg7"});
    localContent("7", {"v7"});
    write(bundles() / "ui" / "old.assetpak", "old");
    // Entries below "Android/" land in the bundle folder without that prefix. The last one points
    // outside it and has to be skipped with a log line while the others are unpacked.
    const std::string zip = zipOf({{"Android/version.txt", "8\n"},
                                   {"Android/ui/old.assetpak", "new"},
                                   {"Android/ui/added.assetpak", "added"},
                                   {"../escape.txt", "x"}});
    publish("8", {{"7.zip", zip}, {"7.sql", "INSERT INTO Info VALUES('up8');"},
                  {"data.db", makeDb(cdnRoot() / "x.db", {"srv8"})}});
    LogCapture log;
    startUpdate();
    auto& u = ContentUpdate::Instance();
    // The archive's version text is "8\n"; the line break is gone here.
    EXPECT_EQ(u.LocalBundleVersion(), "8");
    EXPECT_EQ(u.GetBundleVersion(), 8);
    EXPECT_EQ(read(bundles() / "ui" / "old.assetpak"), "new");
    EXPECT_EQ(read(bundles() / "ui" / "added.assetpak"), "added");
    EXPECT_FALSE(fs::exists(root() / "escape.txt"));
    EXPECT_TRUE(log.contains("../escape.txt")) << log.all();
    // The old row is still there and the script's row follows it, so the script ran on the local
    // database. That is why the full data.db was not requested.
    EXPECT_EQ(sumsOf(bundles() / "data.db"), (std::vector<std::string>{"v7", "up8"}));
    EXPECT_EQ(requests("8", "data.db"), 0u);
    // Records the version the database has reached, which keeps a later start from running the
    // script again.
    EXPECT_EQ(read(ContentUpdate::DbVersionPath()), "8");
    for (const char* temp : {"temp.zip", "temp.sql", "temp.db", "data.db.upgrade"})
        EXPECT_FALSE(fs::exists(bundles() / temp)) << temp;
    // Names the from-version the downloaded archive belongs to; a later start compares it before
    // resuming a partial file.
    EXPECT_EQ(read(bundles() / "updatev.txt"), "7");
    ASSERT_FALSE(mProgress.empty());
    // The reported total is the size of the archive alone, without the script.
    EXPECT_EQ(mProgress.back().second, static_cast<int32_t>(zip.size()));
    EXPECT_TRUE(log.contains("assets UPDATE server: https://"));
    EXPECT_TRUE(log.contains("server version ----------------8"));
}

TEST_F(ContentUpdateTest, FullDatabaseReplacesTheLocalOne) {
    const struct {
        const char* what;
        std::map<std::string, std::string> extra;
    } cases[] = {
        {"no script listed", {}},
        {"script fails to apply", {{"7.sql", "ALTER TABLE Info RENAME COLUMN checkSum TO s;"}}},
        {"script does not parse", {{"7.sql", "INSERT INTO Nowhere VALUES(;"}}},
    };
    for (const auto& c : cases) {
        // Each case plays a separate start, so the state in memory goes and the password is set
        // anew.
        ContentUpdate::Instance().reset();
        ContentUpdate::Instance().DataDbPassword = kPassword;
        packageContent("7", {"pkg7"});
        localContent("7", {"v7"});
        // The previous case left a record of 8 here, which could pass for a finished upgrade in
        // this one.
        fs::remove(ContentUpdate::DbVersionPath());
        std::map<std::string, std::string> files = c.extra;
        files["7.zip"] = zipOf({{"Android/version.txt", "8"}});
        files["data.db"] = makeDb(cdnRoot() / "x.db", {"srv8"});
        publish("8", files);
        startUpdate();
        // The row "v7" is gone, so the local database was replaced as a whole and not merged.
        EXPECT_EQ(sumsOf(bundles() / "data.db"), std::vector<std::string>{"srv8"}) << c.what;
        EXPECT_EQ(read(ContentUpdate::DbVersionPath()), "8") << c.what;
        EXPECT_FALSE(fs::exists(bundles() / "temp.db")) << c.what;
        // This working copy must not stay behind either, including when the script has failed on
        // it.
        EXPECT_FALSE(fs::exists(bundles() / "data.db.upgrade")) << c.what;
        EXPECT_EQ(ContentUpdate::Instance().LocalBundleVersion(), "8") << c.what;
    }
}

TEST_F(ContentUpdateTest, InterruptedUnpackKeepsTheOldVersionAndNeverReappliesTheScript) {
    packageContent("7", {"pkg7"});
    localContent("7", {"v7"});
    // A folder where the archive wants a file: the unpack breaks off after its first file.
    write(bundles() / "ui" / "b.assetpak" / "blocker", "x");
    const std::string zip = zipOf({{"Android/version.txt", "8"},
                                   {"Android/ui/a.assetpak", "new a"},
                                   {"Android/ui/b.assetpak", "new b"}});
    publish("8", {{"7.zip", zip}, {"7.sql", "INSERT INTO Info VALUES('up8');"},
                  {"data.db", makeDb(cdnRoot() / "x.db", {"srv8"})}});
    auto& u = ContentUpdate::Instance();
    run(u.checkServerVersionInfo());
    run(u.checkFirstCopy());
    run(u.CheckCopyDB());
    // An empty progress callback is accepted.
    const std::string e = errorOf(u.checkUpdate({}));
    EXPECT_NE(e.find("b.assetpak"), std::string::npos) << e;
    // version.txt is the archive's first entry, yet the old text is still there. The new version
    // must not appear before all else is unpacked, or the next start would take the half-unpacked
    // content as complete.
    EXPECT_EQ(read(bundles() / "version.txt"), "7");  // old version intact
    EXPECT_EQ(u.GetBundleVersion(), 7);
    // The script had already run when the unpacking failed, so the database is ahead of the
    // version text. Only its own record tells the next start not to run it again.
    EXPECT_EQ(sumsOf(bundles() / "data.db"), (std::vector<std::string>{"v7", "up8"}));
    EXPECT_EQ(requests("8", "7.zip"), 1u);  // the complete archive is kept, not fetched again

    // The next start: the blocker is gone, the kept archive is unpacked, the script is not run.
    fs::remove_all(bundles() / "ui" / "b.assetpak");
    // Plays a restart: the state in memory is lost, while the kept archive and the records on disk
    // remain.
    u.reset();
    u.DataDbPassword = kPassword;
    startUpdate();
    EXPECT_EQ(u.LocalBundleVersion(), "8");
    EXPECT_EQ(read(bundles() / "version.txt"), "8");
    EXPECT_EQ(read(bundles() / "ui" / "b.assetpak"), "new b");
    // A second run of the script would add another "up8" row.
    EXPECT_EQ(sumsOf(bundles() / "data.db"), (std::vector<std::string>{"v7", "up8"}));
    EXPECT_EQ(requests("8", "7.zip"), 1u);
    EXPECT_EQ(requests("8", "7.sql"), 1u);
    EXPECT_EQ(requests("8", "data.db"), 0u);
}

TEST_F(ContentUpdateTest, ArchiveWithWrongDigestIsRetriedABoundedNumberOfTimes) {
    packageContent("7", {"pkg7"});
    localContent("7", {"v7"});
    // The digest listed for 7.zip disagrees with the served file, so each download arrives
    // complete and is still refused.
    publish("8", {{"7.zip", zipOf({{"Android/version.txt", "8"}})}, {"data.db", makeDb(cdnRoot() / "x.db", {"srv8"})}},
            {{"7.zip", std::string(32, '0')}});
    auto& u = ContentUpdate::Instance();
    run(u.checkServerVersionInfo());
    run(u.checkFirstCopy());
    const std::string e = errorOf(u.checkUpdate({}));
    EXPECT_NE(e.find("7.zip"), std::string::npos) << e;
    // One request per attempt: the archive is fetched again after each mismatch until the limit is
    // reached.
    EXPECT_EQ(requests("8", "7.zip"), static_cast<size_t>(ContentUpdate::digestAttempts()));
    EXPECT_EQ(u.LocalBundleVersion(), "7");
    EXPECT_EQ(read(bundles() / "version.txt"), "7");
    EXPECT_FALSE(fs::exists(bundles() / "temp.zip"));  // complete but wrong: not kept
}

TEST_F(ContentUpdateTest, DatabaseWithWrongDigestIsRetriedABoundedNumberOfTimes) {
    packageContent("7", {"pkg7"});
    localContent("7", {"v7"});
    // Lowers the limit to 2, so exactly two requests are expected below.
    mEngine->mutableSettings().setKey("updateDigestAttempts", "2");
    publish("8", {{"7.zip", zipOf({{"Android/version.txt", "8"}})}, {"data.db", makeDb(cdnRoot() / "x.db", {"srv8"})}},
            {{"data.db", std::string(32, 'f')}});
    auto& u = ContentUpdate::Instance();
    run(u.checkServerVersionInfo());
    run(u.checkFirstCopy());
    // Runs the database step by itself, without the archive step before it.
    const std::string e = errorOf(u.checkDBUpdate({}, false));
    EXPECT_NE(e.find("data.db"), std::string::npos) << e;
    EXPECT_EQ(requests("8", "data.db"), 2u);
    EXPECT_EQ(sumsOf(bundles() / "data.db"), std::vector<std::string>{"v7"});  // untouched
    EXPECT_FALSE(fs::exists(bundles() / "temp.db"));
}

TEST_F(ContentUpdateTest, PartialArchiveOfAnotherFromVersionIsDropped) {
    packageContent("6", {"pkg6"});
    localContent("6", {"v6"});
    // The noise keeps the archive above 1000 bytes, so a cut after 300 bytes leaves a real
    // remainder to fetch.
    const std::string zip = zipOf({{"Android/version.txt", "8"}, {"Android/x.assetpak", noise(5000)}});
    ASSERT_GT(zip.size(), 1000u);
    publish("8", {{"6.zip", zip}, {"data.db", makeDb(cdnRoot() / "x.db", {"srv8"})}});
    // 300 bytes left from from-version 5: not resumed.
    write(bundles() / "temp.zip", std::string(300, 'q'));
    // The partial file belongs to version 5 but the update now starts from 6, so its bytes are of
    // another archive. Appending to them would spoil the result.
    write(bundles() / "updatev.txt", "5");
    startUpdate();
    EXPECT_EQ(ContentUpdate::Instance().LocalBundleVersion(), "8");
    auto reqs = mCdn->RequestsFor(path("8", "6.zip"));
    ASSERT_EQ(reqs.size(), 1u);
    // No Range header: the archive was fetched from its first byte.
    EXPECT_EQ(reqs[0].range, "");

    // The same from-version: resumed from byte 300.
    ContentUpdate::Instance().reset();
    ContentUpdate::Instance().DataDbPassword = kPassword;
    localContent("6", {"v6"});
    // The first round recorded 8 here, while this round starts again from a database of version 6.
    fs::remove(ContentUpdate::DbVersionPath());
    // The true first 300 bytes this time, so that the joined file matches the listed digest.
    write(bundles() / "temp.zip", zip.substr(0, 300));
    write(bundles() / "updatev.txt", "6");
    // Leaves just the second round's requests to be counted.
    mCdn->ClearRequests();
    startUpdate();
    reqs = mCdn->RequestsFor(path("8", "6.zip"));
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].range, "bytes=300-");
    EXPECT_EQ(read(bundles() / "version.txt"), "8");
}

TEST_F(ContentUpdateTest, FirstStartEmptiesTheBundleFolderAndTakesThePackageVersion) {
    packageContent("9", {"pkg9"});
    // There is a file but no version.txt in the bundle folder, which makes this a first start.
    write(bundles() / "stale.assetpak", "stale");
    publish("9", {{"data.db", makeDb(cdnRoot() / "x.db", {"srv9"})}});
    auto& u = ContentUpdate::Instance();
    run(u.checkServerVersionInfo());
    run(u.checkFirstCopy());
    EXPECT_EQ(u.LocalBundleVersion(), "9");
    EXPECT_EQ(u.StreamingVersion, 9);
    // Emptied, but the folder itself must remain, as the next check shows.
    EXPECT_FALSE(fs::exists(bundles() / "stale.assetpak"));
    EXPECT_TRUE(fs::is_directory(bundles()));
    // The database comes from the package, and a stale upgrade record goes with it.
    write(ContentUpdate::DbVersionPath(), "12");
    run(u.CheckCopyDB());
    EXPECT_EQ(sumsOf(bundles() / "data.db"), std::vector<std::string>{"pkg9"});
    EXPECT_FALSE(fs::exists(ContentUpdate::DbVersionPath()));
}

TEST_F(ContentUpdateTest, NewerPackageWithFullContentStartsOver) {
    packageContent("9", {"pkg9"});
    // This file marks a package that holds the full content, the one thing in the package that
    // differs from the next test.
    write(package() / "Android" / "prefabs" / "full.txt", "1");
    localContent("7", {"v7"});
    write(bundles() / "ui" / "a.assetpak", "a");
    write(persistent() / "language" / "en.txt", "en");
    write(persistent() / "lang.zip", "zip");
    // An archive from 7 is listed too, so the local content could be updated; the full package is
    // still preferred.
    publish("9", {{"7.zip", "z"}, {"data.db", makeDb(cdnRoot() / "x.db", {"srv9"})}});
    auto& u = ContentUpdate::Instance();
    run(u.checkServerVersionInfo());
    run(u.checkFirstCopy());
    EXPECT_EQ(u.LocalBundleVersion(), "9");
    // The language files go in this test and in the next, whether or not the local bundles are
    // kept.
    EXPECT_FALSE(fs::exists(persistent() / "language"));
    EXPECT_FALSE(fs::exists(persistent() / "lang.zip"));
    EXPECT_FALSE(fs::exists(bundles() / "ui" / "a.assetpak"));
}

TEST_F(ContentUpdateTest, NewerPackageWithAnArchiveKeepsTheLocalContent) {
    packageContent("9", {"pkg9"});
    localContent("7", {"v7"});
    write(bundles() / "ui" / "a.assetpak", "a");
    write(persistent() / "language" / "en.txt", "en");
    write(persistent() / "lang.zip", "zip");
    // The package has no full.txt here, so the local content is kept and 7.zip can bring it up to
    // date.
    publish("9", {{"7.zip", "z"}});
    auto& u = ContentUpdate::Instance();
    run(u.checkServerVersionInfo());
    run(u.checkFirstCopy());
    EXPECT_EQ(u.LocalBundleVersion(), "7");
    EXPECT_FALSE(fs::exists(persistent() / "language"));
    EXPECT_FALSE(fs::exists(persistent() / "lang.zip"));
    EXPECT_EQ(read(bundles() / "ui" / "a.assetpak"), "a");
}

TEST_F(ContentUpdateTest, StreamingAndExtraFileChecks) {
    write(package() / "Android" / "prefabs" / "full.txt", "1");
    write(bundles() / "extra" / "local.txt", "l");
    auto& u = ContentUpdate::Instance();
    // Starts empty, so the first check also fails if the callback is never made.
    std::optional<bool> answer;
    auto keep = [&answer](bool b) { answer = b; };
    run(u.checkStreamingFull("prefabs/full.txt", keep));
    EXPECT_EQ(answer, true);
    run(u.checkStreamingFull("prefabs/none.txt", keep));
    EXPECT_EQ(answer, false);
    run(u.checkExtraFiles("extra/local.txt", keep));
    EXPECT_EQ(answer, true);
    // checkExtraFiles also looks in the package when the bundle folder lacks the file, and
    // lower-cases the name: "Prefabs/Full.txt" finds "prefabs/full.txt".
    run(u.checkExtraFiles("Prefabs/Full.txt", keep));
    EXPECT_EQ(answer, true);
    run(u.checkExtraFiles("extra/none.txt", keep));
    EXPECT_EQ(answer, false);
}

TEST_F(ContentUpdateTest, VersionTextsLoseLineBreaksAndMustBeNumbers) {
    auto& u = ContentUpdate::Instance();
    // Without a version.txt the version is 0 and no error is raised.
    EXPECT_EQ(u.GetBundleVersion(), 0);
    write(bundles() / "version.txt", "12\r\n");
    EXPECT_EQ(u.GetBundleVersion(), 12);
    write(bundles() / "version.txt", "1.5");
    EXPECT_THROW(u.GetBundleVersion(), std::runtime_error);
    // A text that is no number is named cut short, not echoed whole.
    write(bundles() / "version.txt", std::string(100000, '7') + "x");
    try {
        (void)u.GetBundleVersion();
        ADD_FAILURE() << "a version text that is no number was read";
    } catch (const std::runtime_error& e) {
        EXPECT_LT(std::string(e.what()).size(), 200u);
        EXPECT_NE(std::string(e.what()).find("local content version"), std::string::npos) << e.what();
    }
    write(package() / "Android" / "version.txt", "9\n");
    // A routine, unlike GetBundleVersion(): it leaves its result in StreamingVersion.
    run(u.GetStreamingVersion());
    EXPECT_EQ(u.StreamingVersion, 9);
    std::string s = "kept";
    ContentUpdate::readString((bundles() / "none.txt").string(), s);
    // A missing file leaves the caller's text alone, so a default can be put in before the call.
    EXPECT_EQ(s, "kept");
}

TEST_F(ContentUpdateTest, ManifestThatIsNoBundleKeepsTheStoredOne) {
    localContent("8", {"local8"});
    packageContent("8", {"pkg8"});
    publish("8", {});
    // Replaces whatever manifest is stored by a text that is easy to recognise.
    write(BundleLoader::ManifestPath(), "stored");
    write(served("Android/8/Android"), "not a bundle");
    auto& u = ContentUpdate::Instance();
    run(u.checkServerVersionInfo());
    run(u.checkFirstCopy());
    // Local and server version are both 8, so the manifest is the one thing left to fetch and the
    // error must come from it.
    EXPECT_NE(errorOf(u.checkUpdate({})), "(no error)");
    // The download has to prove to be a bundle before it replaces the stored file.
    EXPECT_EQ(read(BundleLoader::ManifestPath()), "stored");
    // Not served at all: the fetch's error.
    fs::remove(served("Android/8/Android"));
    EXPECT_NE(errorOf(u.checkUpdate({})).find("manifest"), std::string::npos);
}

TEST_F(ContentUpdateTest, ExpansionFileIsUnpackedOnceAndMarkedOnlyWhenComplete) {
    auto& android = mEngine->mutableSettings().android;
    android.storageFolder = (root() / "external").string();
    android.packageName = "com.gamehost.test";
    android.versionCode = 3;
    // Comes after the settings above and before the first lookup, so that the file is searched for
    // with the new values.
    OBBUtil::ResetCache();
    // The name is made of "main", the version code 3 and the package name, below "Android/obb" in
    // the storage folder.
    const fs::path obb = root() / "external" / "Android" / "obb" / "com.gamehost.test" / "main.3.com.gamehost.test.obb";
    // Entries below "assets/Android/" land in the bundle folder without that prefix.
    write(obb, zipOf({{"assets/Android/version.txt", "9"}, {"assets/Android/ui/x.assetpak", "from obb"}}));
    packageContent("9", {"pkg9"});
    write(bundles() / "stale.assetpak", "stale");
    publish("9", {});
    auto& u = ContentUpdate::Instance();
    run(u.checkServerVersionInfo());
    run(u.checkFirstCopy());
    EXPECT_EQ(read(bundles() / "ui" / "x.assetpak"), "from obb");
    EXPECT_FALSE(fs::exists(bundles() / "stale.assetpak"));
    // The marker holds the path of the unpacked file. That path contains the version code, so the
    // file of a newer build does not match it.
    EXPECT_EQ(read(persistent() / "obbversion"), obb.string());
    EXPECT_EQ(u.LocalBundleVersion(), "9");

    // The same file again: not unpacked a second time.
    write(bundles() / "ui" / "x.assetpak", "changed");
    run(u.checkFirstCopy());
    EXPECT_EQ(read(bundles() / "ui" / "x.assetpak"), "changed");

    // A new file that cannot be read: no marker for it, so the next start tries again.
    fs::remove(persistent() / "obbversion");
    write(obb, "not a zip");
    // run() expects no error here: an unreadable expansion file does not stop the start.
    run(u.checkFirstCopy());
    EXPECT_FALSE(fs::exists(persistent() / "obbversion"));

    // Built as an app bundle: the expansion file is not looked at.
    write(obb, zipOf({{"assets/Android/ui/x.assetpak", "again"}}));
    auto launch = mEngine->createObject("launch");
    // Switched off before the component is added; the test needs just the launcher's flag, not a
    // running launcher.
    launch->setActive(false);
    auto& gl = launch->addComponent<GameLaunch>();
    gl.UsingAAB = true;
    GameLaunch::Inst = &gl;
    write(bundles() / "ui" / "x.assetpak", "kept");
    write(bundles() / "version.txt", "9");
    run(u.checkFirstCopy());
    EXPECT_EQ(read(bundles() / "ui" / "x.assetpak"), "kept");
    // The static pointer refers to a component of this test's engine and must not outlive it.
    GameLaunch::Inst = nullptr;
}

TEST_F(ContentUpdateTest, AnUpdateStoppedMidwayOrLeftRunningAtShutdownEndsCleanly) {
    publish("8", {});
    // The server holds back its answer, so the fetch is certain to be under way when the routine
    // is stopped.
    mCdn->SetFault("/assets/dev/version/Android/version.txt", cdn::FaultRule{cdn::Fault::Stall, 0, -1});
    bool finished = false;
    std::exception_ptr error;
    // finished and error are handed to the routine, so both are declared ahead of it and live
    // until the engine is gone.
    mHost->startRoutine(finishFlag(ContentUpdate::Instance().checkServerVersionInfo(), finished, error));
    for (int i = 0; i < 5; ++i) mEngine->step(1.0 / 30);
    EXPECT_FALSE(finished);
    EXPECT_NE(mEngine->find("fetch"), nullptr);  // no launcher: the fetch hosts itself
    mHost->stopAllRoutines();  // the fetch's own host object goes at the end of the frame
    mEngine->step(1.0 / 30);
    EXPECT_EQ(mEngine->find("fetch"), nullptr);
    // Left running when the engine goes.
    mHost->startRoutine(finishFlag(ContentUpdate::Instance().checkServerVersionInfo(), finished, error));
    mEngine->step(1.0 / 30);
    // Destroys the engine with a fetch still waiting for its answer. From here on mHost must not
    // be used.
    mEngine.reset();
    // Drops the handle to an object of the destroyed engine before TearDown runs.
    mHostObject = {};
    // Lets go of the requests still held back, before TearDown destroys the server.
    mCdn->ReleaseStalls();
}
