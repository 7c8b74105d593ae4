/*
 * Serves the files below one folder over HTTP or HTTPS and can answer chosen paths with a fault,
 * such as a stall, a cut connection or a changed byte. The constructor prepares the folder and the
 * certificates, binds the port and starts the listening thread. Each GET goes through
 * Impl::handle, which takes the path's fault, logs the request, resolves the file and streams it
 * in slices. Workers and public methods share the fault rules, the list of log entries and the
 * stall state under one mutex. Stop wakes stalled connections before it joins the listening
 * thread.
 */
#include "tools/cdn/CdnServer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

#include <httplib.h>

#include "tools/cdn/Pki.h"

namespace fs = std::filesystem;

namespace cdn {

const char* faultName(Fault f) {
    switch (f) {
        case Fault::None: return "none";
        case Fault::Stall: return "stall";
        case Fault::Drop: return "drop";
        case Fault::NotFound: return "404";
        case Fault::IgnoreRange: return "full200";
        case Fault::WrongOffset: return "offset206";
        case Fault::WrongDigest: return "digest";
    }
    return "none";
}

// Compares with faultName, so the accepted words are the ones printed in the log. A new Fault must
// be added to this list as well as to that switch.
Fault parseFault(const std::string& text) {
    for (Fault f : {Fault::None, Fault::Stall, Fault::Drop, Fault::NotFound, Fault::IgnoreRange,
                    Fault::WrongOffset, Fault::WrongDigest})
        if (text == faultName(f)) return f;
    throw std::invalid_argument("unknown fault mode \"" + text +
                                "\" (none, stall, drop, 404, full200, offset206, digest)");
}

namespace {

// The most that one provider call reads and sends. Stopping is checked between slices, so a large
// file does not hold up Stop until its end.
constexpr size_t kSlice = 64 * 1024;

// One request's log entry; the body counter moves while the provider streams.
struct Entry {
    RequestRecord rec;
    // Atomic because Requests() reads it while a worker is still adding to it.
    std::atomic<int64_t> sent{0};
};

// An open content file shared by the provider calls of one response.
struct OpenFile {
    int fd = -1;
    int64_t size = 0;
    // Runs when the last provider holding the shared pointer is gone, whether the body was
    // finished or cut off.
    ~OpenFile() { if (fd >= 0) ::close(fd); }
};

// Rules and log queries are keyed like the request's path, with a leading slash: "a.bin" and
// "/a.bin" mean the same, and an empty path becomes "/".
std::string normalisePath(const std::string& p) { return (!p.empty() && p[0] == '/') ? p : "/" + p; }

}  // namespace

struct CdnServer::Impl {
    Options opt;
    fs::path root;
    // Set only when the server chose its own certificate folder, which the destructor then
    // removes; a folder named in the options stays.
    std::string tempPki;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;

    std::mutex lock;  // guards everything below
    std::condition_variable cv;
    bool stopping = false;
    // Raised by each ReleaseStalls; a stalled connection waits until it differs from the value
    // seen on entry.
    uint64_t stallRound = 0;
    std::map<std::string, FaultRule> faults;
    std::vector<std::shared_ptr<Entry>> entries;

    // Holds a stalled connection; true when it ended because the server stops.
    void stall() {
        std::unique_lock g(lock);
        // A counter rather than a flag: a release frees the connections waiting now, and a stall
        // that starts later waits anew with nothing to reset. stallLimit bounds the wait.
        uint64_t round = stallRound;
        cv.wait_for(g, opt.stallLimit, [&] { return stopping || stallRound != round; });
    }
    bool isStopping() {
        std::lock_guard g(lock);
        return stopping;
    }

    // Uses up one occurrence of the path's rule. With times 2 it is returned twice and then
    // erased; a negative count is not lowered and stays until cleared. The copy is made first
    // because erasing destroys the stored rule.
    FaultRule takeFault(const std::string& path) {
        std::lock_guard g(lock);
        auto it = faults.find(path);
        if (it == faults.end()) return {};
        FaultRule r = it->second;
        if (it->second.times > 0 && --it->second.times == 0) faults.erase(it);
        return r;
    }

    std::shared_ptr<Entry> record(const httplib::Request& req, Fault fault) {
        auto e = std::make_shared<Entry>();
        e->rec.method = req.method;
        e->rec.path = req.path;
        e->rec.range = req.get_header_value("Range");
        e->rec.fault = fault;
        std::lock_guard g(lock);
        // Listed before the answer is sent, so a stalled request is already visible. Shared
        // ownership lets ClearRequests drop the entry while a worker still counts into it.
        entries.push_back(e);
        return e;
    }

    // Takes no lock, so the log sink may itself call methods such as Requests() without a
    // deadlock.
    void finish(const std::shared_ptr<Entry>& e) {
        if (!opt.logLine) return;
        int64_t sent = e->sent.load();
        std::string line = e->rec.method + " " + e->rec.path + " range=" +
                           (e->rec.range.empty() ? "-" : e->rec.range) + " status=" +
                           std::to_string(e->rec.status) + " fault=" + faultName(e->rec.fault) +
                           " bytes=" + std::to_string(sent);
        try {
            opt.logLine(line);
        } catch (...) {
            // A failing log sink must not take a connection down with it.
        }
    }

    // The file below the root that a request path names, or empty when there is none or the
    // path would leave the root.
    fs::path resolve(const std::string& reqPath) const {
        // The leading slash has to go: joining root with an absolute path would discard root.
        fs::path rel = fs::path(reqPath).relative_path();
        // Compared part by part, so a name such as "a..b" is still allowed.
        for (const auto& part : rel)
            if (part == "..") return {};
        std::error_code ec;
        // Also resolves symbolic links, so a link that leads out of the root fails the comparison
        // below.
        fs::path full = fs::weakly_canonical(root / rel, ec);
        if (ec) return {};
        // Root must be a full prefix in whole path parts. With root /srv/data, the path
        // /srv/database/x differs at "data" and is refused, which a plain text comparison would
        // miss.
        auto [r, f] = std::mismatch(root.begin(), root.end(), full.begin(), full.end());
        if (r != root.end()) return {};
        if (!fs::is_regular_file(full, ec)) return {};
        return full;
    }

    void handle(const httplib::Request& req, httplib::Response& res);
};

void CdnServer::Impl::handle(const httplib::Request& req, httplib::Response& res) {
    // Taken before the file is looked up, so a counted rule is also used up by a request that ends
    // in 404.
    FaultRule rule = takeFault(req.path);
    auto entry = record(req, rule.fault);
    // Answers with a short text and closes the log entry at once, since no provider will run to do
    // it.
    auto plain = [&](int status, const std::string& body) {
        res.status = status;
        res.set_content(body, "text/plain");
        entry->rec.status = status;
        entry->sent = static_cast<int64_t>(body.size());
        finish(entry);
    };
    fs::path file = resolve(req.path);
    if (file.empty() || rule.fault == Fault::NotFound) return plain(404, "not found\n");
    auto of = std::make_shared<OpenFile>();
    of->fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (of->fd < 0) return plain(404, "not found\n");
    // Seeking to the end yields the size. The moved file offset does not matter, because pread is
    // given its own position.
    of->size = static_cast<int64_t>(::lseek(of->fd, 0, SEEK_END));
    if (of->size < 0) return plain(500, "unreadable\n");

    // Only a stall at byte 0 or below waits here, before any header is sent; one further in is
    // handled by the provider at the end.
    if (rule.fault == Fault::Stall && rule.byte <= 0) {
        stall();
        // Headers may go out now, the body never does.
        entry->rec.status = 0;
        res.set_content_provider(static_cast<size_t>(of->size), "application/octet-stream",
            [](size_t, size_t, httplib::DataSink&) { return false; },
            [this, entry](bool) { finish(entry); });
        return;
    }

    bool ranged = !req.ranges.empty();
    int64_t start = 0;
    // Without a Range header these two faults change nothing, and the file is served whole by the
    // code below.
    if (ranged && (rule.fault == Fault::IgnoreRange || rule.fault == Fault::WrongOffset)) {
        // cpp-httplib cuts a body or a sized provider to the request's range by itself, and even
        // adds a Content-Range to a 200; only its length-less provider is left alone, so these
        // two answers carry their own length and range headers and close the connection.
        if (rule.fault == Fault::WrongOffset) {
            // The start comes from the rule, not from the requested range, and is held to the last
            // byte: size 100 with byte 500 gives 99 and the header "bytes 99-99/100".
            start = std::clamp<int64_t>(rule.byte, 0, std::max<int64_t>(of->size - 1, 0));
            res.status = 206;
            res.set_header("Content-Range", "bytes " + std::to_string(start) + "-" +
                                                std::to_string(of->size - 1) + "/" + std::to_string(of->size));
        } else {
            res.status = 200;
        }
        entry->rec.status = res.status;
        res.set_header("Content-Length", std::to_string(of->size - start));
        res.set_header("Connection", "close");
        res.set_content_provider("application/octet-stream",
            [this, of, entry, start](size_t off, httplib::DataSink& sink) {
                // `off` counts the body bytes already sent, so the start has to be added to get
                // the place in the file.
                int64_t pos = start + static_cast<int64_t>(off);
                if (pos >= of->size) {
                    // The library was given no length for this provider, so done() is what ends
                    // the body in order; returning false breaks it off.
                    sink.done();
                    return true;
                }
                if (isStopping()) return false;
                std::vector<char> buf(static_cast<size_t>(std::min<int64_t>(kSlice, of->size - pos)));
                ssize_t n = ::pread(of->fd, buf.data(), buf.size(), pos);
                if (n <= 0 || !sink.write(buf.data(), static_cast<size_t>(n))) return false;
                entry->sent += n;
                return true;
            },
            [this, entry](bool) { finish(entry); });
        return;
    }

    // Only the log's note; res.status is left for the library to choose.
    entry->rec.status = ranged ? 206 : 200;
    int64_t flip = rule.fault == Fault::WrongDigest ? std::clamp<int64_t>(rule.byte, 0, of->size - 1) : -1;
    res.set_header("Accept-Ranges", "bytes");
    res.set_content_provider(static_cast<size_t>(of->size), "application/octet-stream",
        [this, of, entry, rule, flip](size_t offset, size_t length, httplib::DataSink& sink) {
            int64_t pos = static_cast<int64_t>(offset);
            int64_t len = std::min<int64_t>(static_cast<int64_t>(length), kSlice);
            if ((rule.fault == Fault::Drop || rule.fault == Fault::Stall) && rule.byte > 0) {
                // rule.byte is a position in the file, not a count of bytes sent, so a range that
                // starts at or past it gets no body at all.
                if (pos >= rule.byte) {
                    if (rule.fault == Fault::Stall) stall();
                    return false;  // the connection closes here
                }
                // Ends the last slice exactly at the limit: with byte 100000 the slices are 65536
                // and 34464 bytes.
                len = std::min(len, rule.byte - pos);
            }
            if (isStopping()) return false;
            std::vector<char> buf(static_cast<size_t>(len));
            ssize_t n = ::pread(of->fd, buf.data(), buf.size(), pos);
            if (n <= 0) return false;
            // Inverts one byte, so the length stays right and only the content differs. With flip
            // 70000 the first full slice passes unchanged and the second changes its index 70000 -
            // 65536 = 4464. A range without that byte arrives unaltered, and -1 matches no slice.
            if (flip >= pos && flip < pos + n) buf[static_cast<size_t>(flip - pos)] ^= '\xff';
            if (!sink.write(buf.data(), static_cast<size_t>(n))) return false;
            entry->sent += n;
            return true;
        },
        [this, entry](bool) { finish(entry); });
}

CdnServer::CdnServer(Options options) : mImpl(std::make_unique<Impl>()) {
    Impl& m = *mImpl;
    m.opt = std::move(options);
    std::error_code ec;
    if (m.opt.root.empty() || !fs::is_directory(m.opt.root, ec))
        throw std::runtime_error("content server: no content folder \"" + m.opt.root + "\"");
    // Canonical, so that resolve can compare it part by part with a resolved request path.
    m.root = fs::canonical(m.opt.root);
    mRoot = m.root.string();

    if (m.opt.tls) {
        std::string dir = m.opt.pkiDir;
        if (dir.empty()) {
            std::random_device rd;
            // The process id and a random number keep servers running at the same time from
            // sharing a folder.
            dir = (fs::temp_directory_path() /
                   ("gh-cdn-" + std::to_string(::getpid()) + "-" + std::to_string(rd()))).string();
            m.tempPki = dir;
        }
        PkiFiles pki = makePki(dir);
        mCaFile = pki.caFile;
        if (!m.opt.caOut.empty()) {
            fs::path out(m.opt.caOut);
            if (out.has_parent_path()) fs::create_directories(out.parent_path());
            fs::copy_file(pki.caFile, out, fs::copy_options::overwrite_existing);
            // Made absolute so that the path still holds if the working directory changes.
            mCaFile = fs::absolute(out).string();
        }
        auto tls = std::make_unique<httplib::SSLServer>(pki.certFile.c_str(), pki.keyFile.c_str());
        if (!tls->is_valid()) throw std::runtime_error("content server: TLS set-up failed");
        m.server = std::move(tls);
    } else {
        m.server = std::make_unique<httplib::Server>();
    }
    // Stalled connections each hold a worker; leave room for many of them.
    m.server->new_task_queue = [] { return new httplib::ThreadPool(32); };
    m.server->set_keep_alive_max_count(1000);
    m.server->Get(".*", [&m](const httplib::Request& req, httplib::Response& res) { m.handle(req, res); });

    // Bound here and not in the thread, so that the port is known and a failure can be thrown to
    // the caller. Port 0 asks for any free port.
    mPort = m.opt.port == 0 ? m.server->bind_to_any_port(m.opt.host.c_str())
                            : (m.server->bind_to_port(m.opt.host.c_str(), m.opt.port) ? m.opt.port : -1);
    if (mPort <= 0)
        throw std::runtime_error("content server: cannot listen on " + m.opt.host + ":" + std::to_string(m.opt.port));
    m.thread = std::thread([&m] { m.server->listen_after_bind(); });
    // Waits for the thread to listen, so a client may connect as soon as the constructor returns.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!m.server->is_running() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    if (!m.server->is_running()) {
        // The destructor does not run for an object whose constructor throws, and destroying a
        // thread that is still joinable would end the program, so it is joined here.
        Stop();
        throw std::runtime_error("content server: did not start");
    }
}

CdnServer::~CdnServer() {
    Stop();
    if (!mImpl->tempPki.empty()) {
        std::error_code ec;
        fs::remove_all(mImpl->tempPki, ec);
    }
}

std::string CdnServer::BaseUrl() const {
    return std::string(mImpl->opt.tls ? "https://" : "http://") + HostPort();
}

std::string CdnServer::Url(const std::string& path) const {
    // BaseUrl ends in a slash, so the one that normalisePath ensures is dropped.
    return BaseUrl() + normalisePath(path).substr(1);
}

std::string CdnServer::HostPort() const { return mImpl->opt.host + ":" + std::to_string(mPort) + "/"; }

void CdnServer::SetFault(const std::string& path, FaultRule rule) {
    std::lock_guard g(mImpl->lock);
    // A rule with times 0 must not be stored: takeFault counts down only from above 0, so it would
    // stay in force for good.
    if (rule.fault == Fault::None || rule.times == 0) mImpl->faults.erase(normalisePath(path));
    else mImpl->faults[normalisePath(path)] = rule;
}

void CdnServer::ClearFault(const std::string& path) {
    std::lock_guard g(mImpl->lock);
    mImpl->faults.erase(normalisePath(path));
}

void CdnServer::ClearFaults() {
    std::lock_guard g(mImpl->lock);
    mImpl->faults.clear();
}

std::vector<RequestRecord> CdnServer::Requests() const {
    std::lock_guard g(mImpl->lock);
    std::vector<RequestRecord> out;
    for (const auto& e : mImpl->entries) {
        out.push_back(e->rec);
        // For a response still streaming this is the number of bytes sent so far.
        out.back().bytesSent = e->sent.load();
    }
    return out;
}

std::vector<RequestRecord> CdnServer::RequestsFor(const std::string& path) const {
    std::vector<RequestRecord> out;
    std::string p = normalisePath(path);
    // Requests() takes the lock itself; holding it here as well would deadlock, as std::mutex is
    // not recursive.
    for (auto& r : Requests())
        if (r.path == p) out.push_back(std::move(r));
    return out;
}

void CdnServer::ClearRequests() {
    std::lock_guard g(mImpl->lock);
    mImpl->entries.clear();
}

void CdnServer::ReleaseStalls() {
    {
        std::lock_guard g(mImpl->lock);
        // Changed under the lock so that a connection between its check and its wait cannot miss
        // the wake-up.
        ++mImpl->stallRound;
    }
    mImpl->cv.notify_all();
}

// Can be called more than once: the destructor calls it again after an explicit Stop, and the
// joinable test then skips the join.
void CdnServer::Stop() {
    {
        std::lock_guard g(mImpl->lock);
        mImpl->stopping = true;
    }
    // Stalled workers are woken before the join, because the listening thread ends only after its
    // workers have; otherwise Stop could last as long as stallLimit.
    mImpl->cv.notify_all();
    if (mImpl->server) mImpl->server->stop();
    if (mImpl->thread.joinable()) mImpl->thread.join();
}

}  // namespace cdn
