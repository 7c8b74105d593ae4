/*
 * Brings the local content and its database up to a server version, in coroutines that wait frame
 * by frame while fetches and worker threads do the slow work. checkServerVersionInfo fills the
 * server version and the file list, checkFirstCopy settles the local version, and checkUpdate
 * compares the two, so it expects both to have run. checkFirstCopy itself asks fitVersion for a
 * patch, which finds nothing while the file list is empty. Within checkUpdate the database comes
 * first, then the patch archive, then the manifest. Small helpers above the class do the strict
 * number parsing and the replacing of files by rename.
 */
#include "launcher/delivery/ContentUpdate.h"

#include "engine/JsonBounds.h"
#include <algorithm>
#include <atomic>
#include <charconv>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/storage/DBPool.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Settings.h"
#include "engine/Zip.h"
#include "launcher/BundleLoader.h"
#include "launcher/GameLaunch.h"
#include "launcher/UExtensions.h"
#include "launcher/delivery/OBBUtil.h"
#include "launcher/delivery/SmallFetch.h"
#include "launcher/delivery/VerifiedDownload.h"
#include "platform/PlatformTools.h"

namespace Client {

namespace fs = std::filesystem;

namespace {

// Line breaks go wherever they stand, not just at the end: "12\r\n" gives "12", and so does
// "1\n2".
std::string stripLineBreaks(std::string s) {
    s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == '\r' || c == '\n'; }), s.end());
    return s;
}

// The whole text has to be one number that fits 32 bits. "12a" fails because parsing stops before
// the end, "2147483648" because it overflows, and " 12" or "+12" because from_chars takes neither
// a space nor a plus sign. A leading minus is accepted.
std::optional<int32_t> decimal(std::string_view text) {
    if (text.empty()) return std::nullopt;
    int32_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

// A version text as an error shows it: it came from outside, so it is cut short.
std::string shownVersion(const std::string& text) {
    constexpr std::size_t kShown = 40;
    return "\"" + (text.size() <= kShown ? text : text.substr(0, kShown) + "...") + "\"";
}

// Integer value of a version text; 0 for an empty one; a text that is no number raises.
int32_t versionValue(const std::string& text, const char* what) {
    // readString leaves its result empty when the file does not exist, so 0 is how the callers see
    // that there is no version.
    if (text.empty()) return 0;
    auto v = decimal(text);
    if (!v) throw std::runtime_error(std::string(what) + " " + shownVersion(text) + " is not a decimal number");
    return *v;
}

// Cuts at the last dot: "12.zip" and "12.sql" both give 12. "data.db" gives 0, and so does
// "1.2.zip", since "1.2" is no integer.
int32_t entryVersion(const std::string& name) {
    auto dot = name.rfind('.');
    return decimal(std::string_view(name).substr(0, dot)).value_or(0);
}

// Serves URLs and file paths alike. An empty first part gets no separator, and backslashes in
// either part turn into slashes: "a\b" and "c" give "a/b/c".
std::string join(const std::string& a, const std::string& b) {
    std::string out = a;
    if (!out.empty() && out.back() != '/' && out.back() != '\\') out += '/';
    out += b;
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

std::string platform() { return PlatformTools::PlatformName(); }

// Without a current engine the result is an empty path rather than an error.
std::string caFile() {
    auto* e = engine::Engine::tryCurrent();
    return e ? e->settings().caFile : std::string();
}

void writeWhole(const std::string& path, const void* data, std::size_t size) {
    // Written beside the target and renamed over it, so a reader never sees half a file.
    const std::string tmp = path + ".part";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        // Closing flushes what is still buffered, so a full disk may show up only here. The stream
        // is therefore tested after the close and before the rename.
        out.close();
        if (!out) throw std::runtime_error("cannot write " + tmp);
    }
    fs::rename(tmp, path);
}

void writeText(const std::string& path, const std::string& text) { writeWhole(path, text.data(), text.size()); }

// A failure is ignored, a missing file included, so callers may use it for leftovers that may not
// be there.
void removeFile(const std::string& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

// A path that cannot be examined counts as not there, since the error code is dropped.
bool exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// Runs work on a thread of its own and waits for it frame by frame; its exception is
// raised at the caller. A routine stopped meanwhile waits for the work to end.
engine::Routine offFrame(std::function<void()> work) {
    struct State {
        std::atomic<bool> done{false};
        std::exception_ptr error;
    };
    // The state is shared by the routine and the thread, so it lives as long as the longer of the
    // two needs it.
    auto state = std::make_shared<State>();
    std::thread worker([state, work = std::move(work)] {
        try {
            work();
        } catch (...) {
            // An exception leaving the thread's function would end the process, so it is parked
            // here for the caller.
            state->error = std::current_exception();
        }
        // Set last, with release order: a routine that reads true with acquire order also sees the
        // error stored before it.
        state->done.store(true, std::memory_order_release);
    });
    // Destroying a std::thread that is still joinable ends the process. This guard is declared
    // after the thread and so is destroyed before it, which joins the thread even when the routine
    // is dropped in the middle of its wait.
    struct Join {
        std::thread& t;
        ~Join() {
            if (t.joinable()) t.join();
        }
    } join{worker};
    while (!state->done.load(std::memory_order_acquire)) co_await engine::NextFrame{};
    // Returns almost at once, as the work is already done, and leaves the guard nothing to join.
    worker.join();
    if (state->error) std::rethrow_exception(state->error);
}

}  // namespace

ContentUpdate& ContentUpdate::Instance() {
    static ContentUpdate instance;
    return instance;
}

// DataDbPassword is left alone, as it is set once at start-up. "1.00" is not a whole number, so
// fitVersion counts it as version 0.
void ContentUpdate::reset() {
    mBundleVersion = "1.00";
    mLocalBundleVersion = "1.00";
    StreamingVersion = 0;
    mFileVersions.clear();
    mFilesSize.clear();
    mFileMd5.clear();
}

// The same number also limits how often checkUpdate tries to unpack an archive.
int ContentUpdate::digestAttempts() { return VerifiedDownload::fromSettings().digestTries; }

std::string ContentUpdate::DbVersionPath() { return BundleLoader::BundlePath("data.db.version"); }

// A missing file leaves the result as it was, while a file that exists but cannot be opened
// raises. Callers pass in an empty string and take an empty result for "no file".
void ContentUpdate::readString(const std::string& path, std::string& result) {
    if (!exists(path)) return;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    result.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An unlisted name gives 0 here but raises in getFileMd5. The callers ask for both before a
// download starts, so an unlisted file stops them there.
int32_t ContentUpdate::getFileSize(const std::string& fn) const {
    auto it = mFilesSize.find(fn);
    return it == mFilesSize.end() ? 0 : it->second;
}

std::string ContentUpdate::getFileMd5(const std::string& fn) const {
    auto it = mFileMd5.find(fn);
    if (it == mFileMd5.end()) throw std::out_of_range("\"" + fn + "\" is not in the server's file list");
    return it->second;
}

int32_t ContentUpdate::VersionNumber(const std::string& text, const char* what) {
    return versionValue(stripLineBreaks(text), what);
}

void ContentUpdate::parseFileList(const std::string& text) {
    nlohmann::ordered_json list;
    try {
        list = nlohmann::ordered_json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        throw std::runtime_error(std::string("files.txt is not valid JSON: ") + e.what());
    }
    engine::requireJsonDepth(list, "files.txt");
    if (!list.is_object()) throw std::runtime_error("files.txt is not a JSON object");
    // Read whole before anything is kept, so a list that fails half way leaves no half of it.
    struct Entry {
        // Points at the key inside the parsed list, which outlives the entries and is not changed
        // while they are in use.
        const std::string* name;
        int32_t size;
        std::string md5;
    };
    std::vector<Entry> entries;
    std::vector<int32_t> versions;
    for (auto it = list.begin(); it != list.end(); ++it) {
        const std::string& name = it.key();
        // Names come from the server: shown cut short.
        const auto shown = [&name] { return engine::describeJson(nlohmann::json(name)); };
        if (!it.value().is_string()) throw std::runtime_error("files.txt: the value of " + shown() + " is not a text");
        const std::string& value = it.value().get_ref<const std::string&>();
        // The size ends at the first colon and the digest at the second, if there is one:
        // "1234:abcd:x" gives size 1234 and digest "abcd".
        auto colon = value.find(':');
        if (colon == std::string::npos) throw std::runtime_error("files.txt: " + shown() + " has no \":\"");
        auto size = decimal(std::string_view(value).substr(0, colon));
        if (!size) throw std::runtime_error("files.txt: the size of " + shown() + " is not a decimal number");
        if (name.find('.') == std::string::npos) throw std::runtime_error("files.txt: " + shown() + " has no \".\"");
        std::string md5 = value.substr(colon + 1);
        if (auto c2 = md5.find(':'); c2 != std::string::npos) md5.resize(c2);
        entries.push_back({&name, *size, std::move(md5)});
        const int32_t v = entryVersion(name);
        // Several files may share a version, as "12.zip" and "12.sql" do; it is kept once.
        if (std::find(versions.begin(), versions.end(), v) == versions.end()) versions.push_back(v);
    }
    // Ascending order is what fitVersion relies on when it walks from the back to find the highest
    // version that fits.
    std::sort(versions.begin(), versions.end());
    for (auto& e : entries) {
        mFilesSize[*e.name] = e.size;
        mFileMd5[*e.name] = std::move(e.md5);
    }
    mFileVersions = std::move(versions);
}

engine::Routine ContentUpdate::checkServerVersionInfo() {
    FetchResult r;
    {
        auto step = FetchSmall(join(join(join(BundleLoader::sAssetURL.value_or(""), "version"), platform()), "version.txt"), r);
        co_await std::move(step);
    }
    if (!r.ok) throw std::runtime_error(r.error);
    mBundleVersion = stripLineBreaks(r.text());
    // The version names the server's folder of this content: a text that is no number would
    // only surface as a missing file list there.
    if (!decimal(mBundleVersion))
        throw std::runtime_error("server content version " + shownVersion(mBundleVersion) + " is not a decimal number");
    engine::Log::info("server version ----------------" + mBundleVersion);

    FetchResult list;
    {
        // This fetch has to follow the first one, because the folder of the file list is named
        // after the version just read.
        auto step = FetchSmall(join(BundleLoader::ServerOssBundlePath(mBundleVersion), "files.txt"), list);
        co_await std::move(step);
    }
    if (!list.ok) throw std::runtime_error(list.error);
    parseFileList(list.text());
}

// An archive made for exactly this version wins. Otherwise the highest listed version not above it
// is taken, and a text that is no whole number counts as 0.
std::optional<std::string> ContentUpdate::fitVersion(const std::string& version) const {
    if (mFilesSize.count(version + ".zip")) return version;
    const int32_t n = decimal(version).value_or(0);
    // With only 10.zip, 20.zip and 30.zip listed, "25" gives "20", while "5" is below all of them
    // and gives no value.
    for (auto it = mFileVersions.rbegin(); it != mFileVersions.rend(); ++it)
        if (*it <= n) return std::to_string(*it);
    return std::nullopt;
}

int32_t ContentUpdate::GetBundleVersion() const {
    std::string text;
    readString(BundleLoader::BundlePath("version.txt"), text);
    return versionValue(stripLineBreaks(text), "local content version");
}

engine::Routine ContentUpdate::GetStreamingVersion() {
    FetchResult r;
    {
        auto step = FetchSmall(FileUrl(BundleLoader::DownloadStreamingBundlePath("version.txt")), r);
        co_await std::move(step);
    }
    std::string persistent;
    readString(BundleLoader::BundlePath("version.txt"), persistent);
    // When the package has no readable version, the persistent one stands in. The package then
    // counts as no newer than the local content, and the result is 0 if neither exists.
    const std::string text = stripLineBreaks(r.ok ? r.text() : persistent);
    StreamingVersion = versionValue(text, "package content version");
}

// The fetch serves as an existence test for a file of the package: its content is dropped and
// success is the answer.
engine::Routine ContentUpdate::checkStreamingFull(std::string path, Answer callback) {
    FetchResult r;
    {
        auto step = FetchSmall(FileUrl(BundleLoader::StreamingTwin(BundleLoader::BundlePath(path))), r);
        co_await std::move(step);
    }
    if (callback) callback(r.ok);
}

// Answers true when the file is in the persistent folder or in the package. The package is asked
// even if the local file is there.
engine::Routine ContentUpdate::checkExtraFiles(std::string path, Answer callback) {
    FetchResult r;
    const std::string local = BundleLoader::BundlePath(path);
    {
        auto step = FetchSmall(FileUrl(BundleLoader::StreamingTwin(local)), r);
        co_await std::move(step);
    }
    if (callback) callback(exists(local) || r.ok);
}

// Decides what the local version is before an update. A new expansion file is unpacked first, then
// the local version is compared with the package's. Content older than the package is kept if a
// patch can lead on from it and the package is not marked as full; otherwise the folder is cleared
// and the routine runs again.
engine::Routine ContentUpdate::checkFirstCopy() {
    const std::string bundleFolder = BundleLoader::BundlePath("");
    const std::string root = BundleLoader::PersistentDataPath();
    // The expansion file is skipped only when a launch instance exists and has UsingAAB set;
    // without an instance this branch runs.
    if (!(GameLaunch::Inst && GameLaunch::Inst->UsingAAB)) {
        const auto main = OBBUtil::GetMainOBBPath();
        const std::string marker = join(root, "obbversion");
        std::string unpacked;
        readString(marker, unpacked);
        // The marker holds the path of the expansion file last unpacked, so a different path
        // triggers a new unpack. Its existence is tested too, because a missing marker reads as an
        // empty text.
        if (main && !(exists(marker) && unpacked == *main)) {
            // A new expansion file replaces the whole bundle folder.
            std::error_code ec;
            fs::remove_all(bundleFolder, ec);
            fs::create_directories(bundleFolder);
            OBBUtil::checkUnzipObb();
            while (!OBBUtil::finish.load(std::memory_order_acquire)) co_await engine::NextFrame{};
            // Marked only when every entry was written, so a broken unpack is tried again.
            if (OBBUtil::Succeeded())
                writeText(marker, *main);
            else
                engine::Log::error("expansion file " + *main + " was not unpacked: " +
                                   OBBUtil::LastError().value_or("unknown error"));
        }
    }
    fs::create_directories(bundleFolder);

    // Read after the expansion step, since that step may have replaced the whole folder along with
    // its "version.txt".
    const int32_t local = GetBundleVersion();
    {
        auto step = GetStreamingVersion();
        co_await std::move(step);
    }
    if (local != 0) {
        mLocalBundleVersion = std::to_string(local);
        if (local < StreamingVersion) {
            // The package brings newer content: its language data replaces the old one.
            std::error_code ec;
            fs::remove_all(join(root, "language"), ec);
            removeFile(join(root, "lang.zip"));
            bool full = false;
            {
                // The callback writes to a local variable by reference, which works because the
                // step is awaited before that variable goes out of scope.
                auto step = checkStreamingFull("prefabs/full.txt", [&full](bool held) { full = held; });
                co_await std::move(step);
            }
            // Needs the server's file list: with an empty list there is no fitting version, and
            // the branch below starts over from the package.
            auto from = fitVersion(std::to_string(local));
            if (full || !from || from->empty()) {
                UExtensions::delFiles(bundleFolder, true);
                {
                    // Runs the whole check again on the cleared folder, so the inner call sets the
                    // local version from what is there now.
                    auto step = checkFirstCopy();
                    co_await std::move(step);
                }
            }
        }
    } else {
        // Without a local version, whatever else lies in the folder belongs to no known state. It
        // is emptied, and the package's version becomes the one to update from.
        std::error_code ec;
        fs::remove_all(bundleFolder, ec);
        fs::create_directories(bundleFolder);
        mLocalBundleVersion = std::to_string(StreamingVersion);
    }
}

engine::Routine ContentUpdate::CheckCopyDB() {
    fs::create_directories(BundleLoader::BundlePath(""));
    {
        auto step = GetStreamingVersion();
        co_await std::move(step);
    }
    const std::string db = BundleLoader::BundlePath("data.db");
    // An existing database is kept as long as the local content is at least as new as the package.
    // With local 15 and package 12 nothing is copied; with local 12 and package 15 it is.
    if (exists(db) && GetBundleVersion() >= StreamingVersion) co_return;
    FetchResult r;
    {
        auto step = FetchSmall(FileUrl(BundleLoader::DownloadStreamingBundlePath("data.db")), r);
        co_await std::move(step);
    }
    if (!r.ok) throw std::runtime_error(r.error);
    // The record goes first: a start cut off between the two steps copies the package's
    // database again rather than trusting a record that no longer describes it.
    removeFile(DbVersionPath());
    // std::function copies its captures, so the bytes sit behind a shared pointer: copying the
    // work copies a pointer and not the database.
    auto bytes = std::make_shared<std::vector<uint8_t>>(std::move(r.bytes));
    {
        auto step = offFrame([bytes, db] { writeWhole(db, bytes->data(), bytes->size()); });
        co_await std::move(step);
    }
}

// The parameters are taken by value because the coroutine still uses them after the calling
// expression has ended. The error is a reference, so the caller must keep that variable alive
// until the step has been awaited.
engine::Routine ContentUpdate::download(std::string path, std::string url, int64_t size, std::string md5,
                                        Progress callback, std::optional<std::string>& error) {
    VerifiedDownload d(path, url, size, md5, VerifiedDownload::fromSettings(), caFile());
    while (!d.Poll()) {
        // Progress is reported from the first byte on. The total fits 32 bits because the sizes
        // passed in come from the file list, which holds 32-bit numbers.
        if (d.NowSize() >= 1 && callback) callback(d.NowSize(), static_cast<int32_t>(size));
        co_await engine::NextFrame{};
    }
    // A download quicker than a frame still shows where it ended.
    if (d.NowSize() >= 1 && callback) callback(d.NowSize(), static_cast<int32_t>(size));
    // A failure is handed back rather than raised, so checkDBUpdate can fall back from the script
    // to the full database.
    error = d.Error();
}

// Tries three ways in order: nothing to do when the record already names the server version, then
// the upgrade script, then the full database. Passing true for falsefull rules the script out.
engine::Routine ContentUpdate::checkDBUpdate(Progress callback, bool falsefull) {
    const std::string db = BundleLoader::BundlePath("data.db");
    const std::string record = DbVersionPath();
    std::string reached;
    readString(record, reached);
    reached = stripLineBreaks(reached);
    if (!reached.empty() && reached == mBundleVersion && exists(db)) {
        engine::Log::info("data.db is already at version " + reached);
        co_return;
    }
    // The script is named after the version it starts from and lies in the folder of the version
    // it leads to: from 12 to 15 it is "12.sql" in the folder of 15.
    const std::string name = mLocalBundleVersion + ".sql";
    const std::string server = BundleLoader::ServerBundlePath(mBundleVersion);
    // A script upgrades the local version's database only; a database brought elsewhere
    // already (an update cut off before its archive) takes the full download.
    if (mFilesSize.count(name) && !falsefull && (reached.empty() || reached == mLocalBundleVersion)) {
        const std::string tempSql = BundleLoader::BundlePath("temp.sql");
        std::optional<std::string> error;
        {
            auto step = download(tempSql, join(server, name), getFileSize(name), getFileMd5(name), callback, error);
            co_await std::move(step);
        }
        // The fallback has to await a download, which a catch handler is not allowed to do. The
        // outcome is carried out of the try block in this flag instead.
        bool applied = false;
        try {
            // Raised inside the try block so that a failed download of the script is logged and
            // followed by the full download, just like a script that fails to run.
            if (error) throw std::runtime_error(*error);
            if (!DataDbPassword) throw std::runtime_error("no password for data.db is configured");
            const std::string password = *DataDbPassword;
            const std::string copy = db + ".upgrade";
            // The worker gets copies of the paths and the password, so it touches no member that
            // the main thread may use meanwhile.
            auto apply = offFrame([db, copy, tempSql, password] {
                std::string sql;
                readString(tempSql, sql);
                // copy_file raises when its target exists, so a copy left by an interrupted
                // upgrade has to go first.
                removeFile(copy);
                fs::copy_file(db, copy);
                try {
                    GCore::DBPool pool;
                    pool.InitDB(copy, false, password, 0, 100000);
                    try {
                        pool.NoQuery(sql);
                    } catch (...) {
                        // A second error from closing is swallowed so that the error of the script
                        // itself reaches the log.
                        try {
                            pool.Close();
                        } catch (...) {
                        }
                        throw;
                    }
                    // The pool is closed before the rename, so the file is no longer in use when
                    // it takes the place of the live database.
                    pool.Close();
                    fs::rename(copy, db);
                } catch (...) {
                    // Whatever step failed, the copy is dropped and the live database is still the
                    // one from before.
                    removeFile(copy);
                    throw;
                }
            });
            co_await std::move(apply);
            writeText(record, mBundleVersion);
            applied = true;
        } catch (const std::exception& e) {
            engine::Log::error(std::string("upgrade of data.db by ") + name + " failed: " + e.what());
        }
        // Removed after success and failure alike, so a later run does not start from this script
        // file.
        removeFile(tempSql);
        if (applied) co_return;
    }

    const std::string tempDb = BundleLoader::BundlePath("temp.db");
    std::optional<std::string> error;
    {
        auto step = download(tempDb, join(server, "data.db"), getFileSize("data.db"), getFileMd5("data.db"), callback,
                             error);
        co_await std::move(step);
    }
    // No other source is left at this point, so the error goes to the caller.
    if (error) throw std::runtime_error(*error);
    fs::rename(tempDb, db);
    writeText(record, mBundleVersion);
}

engine::Routine ContentUpdate::checkUpdate(Progress callback) {
    engine::Log::info("assets UPDATE server: " + BundleLoader::sAssetURL.value_or("") + mBundleVersion);
    // Equal versions can still need work: with both at 15, a listed "15.zip" makes the update run.
    const bool need = mLocalBundleVersion != mBundleVersion || mFilesSize.count(mBundleVersion + ".zip");
    if (need) {
        // The database goes before the archive because its script is chosen by
        // mLocalBundleVersion, which the archive step below moves to the server version.
        auto step = checkDBUpdate(callback, false);
        co_await std::move(step);
    }
    const auto from = fitVersion(mLocalBundleVersion);
    if (need && from && !from->empty()) {
        const std::string zipName = *from + ".zip";
        const int32_t size = getFileSize(zipName);
        const std::string tempZip = BundleLoader::BundlePath("temp.zip");
        const std::string updatev = BundleLoader::BundlePath("updatev.txt");
        std::string previous;
        readString(updatev, previous);
        previous = stripLineBreaks(previous);
        // A partial archive of another from-version cannot be resumed.
        if (exists(tempZip) && !previous.empty() && previous != *from) removeFile(tempZip);
        // Written before the download starts, so a partial archive left by an interruption can be
        // matched to its from-version at the next start.
        writeText(updatev, *from);

        const std::string url = join(BundleLoader::ServerBundlePath(mBundleVersion), zipName);
        const std::string md5 = getFileMd5(zipName);
        const std::string root = BundleLoader::PersistentDataPath();
        const int attempts = digestAttempts();
        // Each pass covers download and unpacking, but only a failed unpack leads to another pass.
        // A download error leaves the loop at once, as VerifiedDownload has done its own tries by
        // then.
        for (int pass = 1;; ++pass) {
            std::optional<std::string> error;
            {
                // A kept complete archive is checked again without a request.
                auto step = download(tempZip, url, size, md5, callback, error);
                co_await std::move(step);
            }
            if (error) throw std::runtime_error(*error);
            try {
                auto unpack = offFrame([tempZip, root] { unzip2path(tempZip, root); });
                co_await std::move(unpack);
            } catch (const std::exception& e) {
                // The archive stays for the next pass (or the next start).
                engine::Log::error(std::string("patch archive ") + zipName + " could not be unpacked: " + e.what());
                // The last allowed pass raises the unpacking error itself: with 3 attempts, passes
                // 1 and 2 go round again and pass 3 throws.
                if (pass >= attempts) throw;
                continue;
            }
            // Set only after a complete unpack, to match the content now in place. A second call
            // in this run then starts from the new version.
            mLocalBundleVersion = mBundleVersion;
            removeFile(tempZip);
            break;
        }
    }

    // The manifest of the server version, written where the loader reads it.
    FetchResult r;
    {
        // Reached even when no update was needed, so the manifest is fetched on every call that
        // gets this far.
        auto step = FetchSmall(BundleLoader::ServerManifestPath(mBundleVersion), r);
        co_await std::move(step);
    }
    if (!r.ok) throw std::runtime_error("the bundle manifest cannot be fetched: " + r.error);
    // Checked and taken first: a fetched file that is no manifest never replaces the stored one.
    BundleLoader::Instance().adoptManifest(r.bytes);
    writeWhole(BundleLoader::ManifestPath(), r.bytes.data(), r.bytes.size());
}

void ContentUpdate::unzip(const std::string& fpath) { unzip2path(fpath, BundleLoader::PersistentDataPath()); }

// Runs on a worker thread when called from checkUpdate, so it is static and uses no member state.
// An error leaves the entries already renamed in place; unpacking the same archive again replaces
// them.
void ContentUpdate::unzip2path(const std::string& fpath, const std::string& tpath) {
    engine::ZipReader zip = engine::ZipReader::openFile(fpath);  // unsafe entries are skipped and logged
    std::vector<engine::ZipReader::Entry> entries = zip.entries();
    // Every "version.txt" last: the version moves only once the files it describes are in.
    std::stable_partition(entries.begin(), entries.end(), [](const engine::ZipReader::Entry& e) {
        // Only the last part of the name counts: "a/version.txt" goes to the end, "myversion.txt"
        // does not. The partition is stable, so the other entries keep the archive's order.
        const auto slash = e.name.find_last_of("/\\");
        return (slash == std::string::npos ? e.name : e.name.substr(slash + 1)) != "version.txt";
    });
    const fs::path base = fs::path(tpath).lexically_normal();
    engine::UnpackBudget budget(zip, tpath);
    for (const auto& e : entries) {
        std::string rel = e.name;
        // Backslashes become slashes so that "a\b.txt" lands in the folder "a" also on systems
        // where a backslash is an ordinary character.
        std::replace(rel.begin(), rel.end(), '\\', '/');
        const fs::path target = (base / rel).lexically_normal();
        // Paths are compared part by part after "." and ".." are resolved. With base "/data/app",
        // the entry "../x" becomes "/data/x" and differs at "app", so it is skipped. A plain text
        // comparison would also accept "/data/app2" as lying inside.
        const auto [b, t] = std::mismatch(base.begin(), base.end(), target.begin(), target.end());
        if (b != base.end() || !engine::isSafeEntryName(e.name)) {
            engine::Log::warning("zip entry skipped (outside the target folder): " + e.name + " in " + fpath);
            continue;
        }
        if (e.isDirectory) {
            fs::create_directories(target);
            continue;
        }
        // An archive may list a file without an entry for its folder, so the folder is made here
        // as well.
        fs::create_directories(target.parent_path());
        const fs::path tmp = target.string() + ".unzip";
        budget.entry(e);
        {
            std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
            if (!out) throw std::runtime_error("cannot write " + tmp.string());
            zip.copyTo(e.name, out);
            out.close();
            // Tested after the close, because the last buffered bytes are written there. The
            // temporary file is removed before the error is raised.
            if (!out) {
                removeFile(tmp.string());
                throw std::runtime_error("cannot write " + tmp.string());
            }
        }
        std::error_code ec;
        // The error code form leaves room to remove the temporary file first. The exception then
        // ends the loop before any later "version.txt", so that one keeps its old content.
        fs::rename(tmp, target, ec);
        if (ec) {
            removeFile(tmp.string());
            throw std::runtime_error("cannot replace " + target.string() + ": " + ec.message());
        }
    }
}

}  // namespace Client
