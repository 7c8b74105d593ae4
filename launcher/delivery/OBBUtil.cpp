/*
 * Locates Android expansion files and unpacks an archive into persistent storage in the
 * background. The paths are built from the engine's Android settings and partly cached in static
 * members. checkUnzipObb ties the steps together: it looks for the main file, has unzip start the
 * single worker thread, and starts a routine that shows the progress each frame until finish is
 * set. The worker reports through the atomics progress, maxPrg and finish, while its outcome sits
 * in the Worker object under a mutex.
 */
#include "launcher/delivery/OBBUtil.h"

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <streambuf>
#include <thread>

#include <fmt/format.h>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Zip.h"
#include "launcher/GameLaunch.h"
#include "launcher/buildin/BuildinLoading.h"

namespace fs = std::filesystem;

namespace Client {

std::atomic<int64_t> OBBUtil::progress{0};
std::atomic<int64_t> OBBUtil::maxPrg{1};
// True while nothing is being unpacked, so checkProgress ends at once if no worker was started.
std::atomic<bool> OBBUtil::finish{true};
// When set, it receives the progress in place of the built-in loading screen.
std::function<void(int64_t, int64_t, const std::string&)> OBBUtil::ProgressView;
std::optional<std::string> OBBUtil::m_ExpansionFilePath;
std::optional<std::string> OBBUtil::m_ObbPackage;
int OBBUtil::m_ObbVersion = 0;

namespace {

// The one worker, its outcome and its stop request.
struct Worker {
    std::mutex lock;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::atomic<bool> running{false};
    bool succeeded = false;            // written by the worker before finish
    std::optional<std::string> error;  // idem
    // Destroying a joinable std::thread would terminate the process. The stop flag is seen at the
    // next 2048-byte step, which keeps this wait short while an entry is being written.
    ~Worker() {
        stop = true;
        if (thread.joinable()) thread.join();
    }
};

Worker& worker() {
    static Worker w;
    return w;
}

// Writes an entry to its file through 2048-byte steps, counting every byte into progress.
class CountingBuf : public std::streambuf {
public:
    CountingBuf(std::FILE* f, const std::string& path) : mFile(f), mPath(path) {}

protected:
    // Works in small steps so that progress moves and a stop request is noticed within a large
    // block: 5000 bytes go out as 2048, 2048 and 904.
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        std::streamsize done = 0;
        while (done < n) {
            if (worker().stop.load(std::memory_order_relaxed)) throw std::runtime_error("unpacking stopped");
            size_t step = static_cast<size_t>(std::min<std::streamsize>(n - done, 2048));
            if (std::fwrite(s + done, 1, step, mFile) != step)
                throw std::runtime_error("cannot write " + mPath);
            OBBUtil::progress.fetch_add(static_cast<int64_t>(step), std::memory_order_relaxed);
            done += static_cast<std::streamsize>(step);
        }
        return done;
    }
    // The buffer has no put area, so single characters arrive here and are written directly. An
    // eof argument carries no character and is answered with success.
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        char ch = traits_type::to_char_type(c);
        return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
    }

private:
    std::FILE* mFile;
    // A reference, so the string must outlive the buffer; work declares its path before the
    // buffer.
    const std::string& mPath;
};

std::string removeAssets(std::string name) {
    const std::string key = "assets/";
    // Searches from the front again after each removal, because joining the two ends can form the
    // key anew: "assassets/ets/x" becomes "assets/x" and then "x". Each pass shortens the name, so
    // the loop ends.
    for (size_t p; (p = name.find(key)) != std::string::npos;) name.erase(p, key.size());
    return name;
}

}  // namespace

std::optional<std::string> OBBUtil::GetExpansionFilePath() {
    const auto& android = engine::Engine::current().settings().android;
    if (android.storageState != Environment_MediaMounted) {
        // Forgets the cached folder, so it is built from the current settings once storage is
        // mounted again.
        m_ExpansionFilePath.reset();
        return std::nullopt;
    }
    if (!m_ExpansionFilePath || m_ExpansionFilePath->empty())
        m_ExpansionFilePath = fmt::format("{0}/{1}/{2}", android.storageFolder, "Android/obb", ObbPackage());
    return m_ExpansionFilePath;
}

std::optional<std::string> OBBUtil::GetOBBPackagePath(const std::optional<std::string>& folder,
                                                      const std::string& prefix) {
    if (!folder || folder->empty()) return std::nullopt;
    // With prefix "main", version 7 and package "pkg", the file name is "main.7.pkg.obb".
    std::string path = fmt::format("{0}/{1}.{2}.{3}.obb", *folder, prefix, ObbVersion(), ObbPackage());
    engine::Log::info("ooooooooooooooooooooo==========================obb path " + path);
    std::error_code ec;
    // The error_code overload turns an unreadable or missing path into an absent result instead of
    // an exception.
    if (fs::is_regular_file(path, ec)) return path;
    return std::nullopt;
}

std::optional<std::string> OBBUtil::GetMainOBBPath() { return GetOBBPackagePath(GetExpansionFilePath(), "main"); }
std::optional<std::string> OBBUtil::GetPatchOBBPath() { return GetOBBPackagePath(GetExpansionFilePath(), "patch"); }

int OBBUtil::ObbVersion() {
    // 0 stands for "not read yet", so a version code of 0 is read from the settings on each call.
    if (m_ObbVersion == 0) PopulateOBBProperties();
    return m_ObbVersion;
}

const std::string& OBBUtil::ObbPackage() {
    if (!m_ObbPackage) PopulateOBBProperties();
    // The dereference holds because PopulateOBBProperties either sets the name or throws.
    return *m_ObbPackage;
}

void OBBUtil::PopulateOBBProperties() {
    const auto& android = engine::Engine::current().settings().android;
    if (android.packageName.empty()) throw std::runtime_error("the installed package has no name");
    m_ObbPackage = android.packageName;
    m_ObbVersion = android.versionCode;
}

void OBBUtil::ResetCache() {
    m_ExpansionFilePath.reset();
    m_ObbPackage.reset();
    m_ObbVersion = 0;
}

void OBBUtil::checkUnzipObb(engine::Component* host) {
    progress = 0;
    finish = true;
    auto path = GetMainOBBPath();
    if (path && !path->empty()) unzip(*path);
    if (!host) host = GameLaunch::Inst;
    // Runs even when no file was found; finish is then true and the routine ends on its first
    // test.
    if (host) host->startRoutine(checkProgress());
}

bool OBBUtil::unzip(const std::string& fpath) {
    Worker& w = worker();
    std::lock_guard g(w.lock);
    if (w.running.load(std::memory_order_acquire)) {
        engine::Log::warning("expansion file " + fpath + " not unpacked: another unpacking still runs");
        return false;
    }
    // Assigning to a joinable std::thread terminates the process. The wait can't deadlock on
    // w.lock, since the worker clears running after it has released that lock.
    if (w.thread.joinable()) w.thread.join();  // the previous worker has ended
    std::string root = engine::Engine::current().persistentPath();
    w.running = true;
    w.succeeded = false;
    w.error.reset();
    // Must precede the thread's start: a quick worker could set finish to true first, and a later
    // false would keep checkProgress looping.
    finish.store(false, std::memory_order_release);
    w.thread = std::thread(work, fpath, root);
    return true;
}

void OBBUtil::work(std::string archive, std::string root) {
    Worker& w = worker();
    bool ok = false;
    std::optional<std::string> error;
    try {
        std::error_code ec;
        auto length = fs::file_size(archive, ec);
        if (ec) throw std::runtime_error("cannot read the expansion file " + archive);
        maxPrg.store(static_cast<int64_t>(length), std::memory_order_relaxed);
        engine::ZipReader zip = engine::ZipReader::openFile(archive);
        engine::UnpackBudget budget(zip, root);
        for (const auto& e : zip.entries()) {
            // The checks below use the stripped name because that is the one joined to root. A
            // bare "assets/" entry becomes empty and is skipped.
            std::string name = removeAssets(e.name);
            if (name.empty()) continue;
            if (!engine::isSafeEntryName(name)) {
                engine::Log::warning("expansion file entry skipped (it leads outside persistent storage): " + e.name);
                continue;
            }
            fs::path target = fs::path(root) / name;
            if (e.isDirectory) {
                fs::create_directories(target);
                continue;
            }
            fs::create_directories(target.parent_path());
            // Removing an old target first means that a new file is created, rather than an
            // existing one, or what a link points to, being written over.
            fs::remove(target, ec);
            budget.entry(e);
            std::string path = target.string();
            std::FILE* f = std::fopen(path.c_str(), "wb");
            if (!f) throw std::runtime_error("cannot create " + path);
            try {
                CountingBuf buf(f, path);
                std::ostream out(&buf);
                // By default a stream swallows exceptions from its buffer and just sets badbit.
                // With this mask the original is rethrown, so a stop request or write failure
                // reaches the handlers below.
                out.exceptions(std::ios::badbit);
                // The archive knows the entry by its original name, not by the stripped one.
                zip.copyTo(e.name, out);
            } catch (...) {
                std::fclose(f);
                throw;
            }
            if (std::fflush(f) != 0 || std::fclose(f) != 0) throw std::runtime_error("cannot write " + path);
        }
        ok = true;
    } catch (const std::exception& e) {
        error = e.what();
        engine::Log::error(std::string("expansion file unpacking failed: ") + e.what());
    }
    {
        std::lock_guard g(w.lock);
        w.succeeded = ok;
        w.error = error;
    }
    // Cleared before finish, so a caller that sees finish can start the next unpacking without
    // being refused.
    w.running.store(false, std::memory_order_release);
    finish.store(true, std::memory_order_release);  // the very last action
}

bool OBBUtil::Succeeded() {
    Worker& w = worker();
    std::lock_guard g(w.lock);
    // Also false before the first unpacking, when finish is true but no worker has succeeded.
    return finish.load(std::memory_order_acquire) && w.succeeded;
}

std::optional<std::string> OBBUtil::LastError() {
    Worker& w = worker();
    std::lock_guard g(w.lock);
    return w.error;
}

void OBBUtil::JoinWorker() {
    Worker& w = worker();
    std::thread t;
    {
        std::lock_guard g(w.lock);
        // Moves the thread out so that the join happens without the lock; the worker needs that
        // lock to store its outcome, and joining while holding it would deadlock.
        t = std::move(w.thread);
    }
    if (t.joinable()) t.join();
}

std::string OBBUtil::ProgressTitle(int64_t progressBytes, int64_t maxBytes) {
    // The integer division drops any part below 1024 bytes, and the factor is 1/1024: 1572864
    // bytes become 1536 and then 1.5.
    auto mb = [](int64_t b) { return static_cast<float>(b / 1024) * 0.0009765625f; };
    return fmt::format("obb:{0:.1f}mb/{1:.1f}mb", mb(progressBytes), mb(maxBytes));
}

engine::Routine OBBUtil::checkProgress() {
    // Cleared after the first failure, so the warning is logged once and not on each frame.
    bool screen = true;
    while (!finish.load(std::memory_order_acquire)) {
        int64_t p = progress.load(std::memory_order_relaxed), m = maxPrg.load(std::memory_order_relaxed);
        std::string title = ProgressTitle(p, m);
        if (ProgressView) {
            ProgressView(p, m, title);
        } else if (screen) {
            try {
                BuildinLoading::Inst().SetValue(static_cast<float>(p), static_cast<float>(m), title);
            } catch (const std::exception& e) {
                // No loading screen can be built (no UI yet): the unpacking goes on unseen.
                engine::Log::warning(std::string("expansion file progress not shown: ") + e.what());
                screen = false;
            }
        }
        co_await engine::NextFrame{};
    }
}

}  // namespace Client
