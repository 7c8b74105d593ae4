/*
 * Downloads one URL to a local file on a worker thread, continuing from whatever the file already
 * holds. The constructor starts notIPDownload, which calls run for the transfer, optionally hashes
 * the closed file, and then publishes the outcome through atomic flags. Inside run, curl drives
 * three callbacks that share one Transfer on the worker's stack: onHeader keeps the range header,
 * onBody checks the response once and then writes, and onProgress watches for cancellation. A
 * callback can't throw through curl, so it stores a reason in Transfer::failure and run turns that
 * into an exception.
 */
#include "launcher/delivery/FileDownloader.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include <curl/curl.h>
#include <openssl/evp.h>

#include "engine/Engine.h"
#include "engine/Log.h"

namespace {

// State shared with curl's callbacks; no exception may leave them.
struct Transfer {
    FileDownloader* self = nullptr;
    std::FILE* file = nullptr;
    std::string path;
    // Bytes on disk when the transfer began; a value above 0 makes this a resume, whose response
    // beginBody must check.
    int64_t offset = 0;
    int64_t maxSize = 0;
    std::atomic<int64_t>* nowSize = nullptr;
    const std::atomic<bool>* pause = nullptr;
    const std::atomic<bool>* cancel = nullptr;
    CURL* curl = nullptr;
    bool bodyStarted = false;
    std::string contentRange;
    // Set by a callback before it stops the transfer; run prefers it to curl's own text, which
    // would name just a write error or an abort.
    std::string failure;
};

// curl hands over one whole header line per call, for each response of a redirect chain. Returning
// a count other than size * n would abort the transfer.
size_t onHeader(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * n);
    if (line.starts_with("HTTP/")) t->contentRange.clear();  // a new response (redirect)
    constexpr std::string_view key = "content-range:";
    if (line.size() > key.size()) {
        std::string head(line.substr(0, key.size()));
        for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (head == key) t->contentRange = std::string(line.substr(key.size()));
    }
    return size * n;
}

// Start of "bytes X-Y/Z", or -1 when it cannot be read.
int64_t rangeStart(const std::string& v) {
    auto p = v.find("bytes");
    if (p == std::string::npos) return -1;
    p += 5;
    while (p < v.size() && v[p] == ' ') ++p;
    if (p >= v.size() || v[p] < '0' || v[p] > '9') return -1;
    int64_t x = 0;
    while (p < v.size() && v[p] >= '0' && v[p] <= '9') {
        // Stops before x * 10 + 9 could pass INT64_MAX, so an overlong number reads as unreadable
        // instead of overflowing.
        if (x > (INT64_MAX - 9) / 10) return -1;
        x = x * 10 + (v[p++] - '0');
    }
    return (p < v.size() && v[p] == '-') ? x : -1;
}

// Judges the response before its first byte is written. A download from byte 0 has nothing to
// compare; a resume must get either the whole resource or the exact remainder, or the file would
// end up with misplaced bytes.
bool beginBody(Transfer* t) {
    long status = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    if (t->offset > 0) {
        if (status == 200) {
            // The server sent the whole resource: start the file again from byte 0.
            std::fclose(t->file);
            t->file = std::fopen(t->path.c_str(), "wb");
            // t->file is now null, which also keeps run's Closer from closing the old handle a
            // second time.
            if (!t->file) {
                t->failure = "cannot reopen " + t->path + ": " + std::strerror(errno);
                return false;
            }
            // onBody measures the remaining room from this counter. With 600 of 1000 bytes on disk
            // and a full body coming, a counter left at 600 would refuse the data after 400 bytes.
            t->nowSize->store(0, std::memory_order_release);
        } else if (status == 206) {
            int64_t start = rangeStart(t->contentRange);
            if (start != t->offset) {
                t->failure = "range response starts at " + std::to_string(start) +
                             " instead of " + std::to_string(t->offset);
                return false;
            }
        } else {
            t->failure = "unexpected HTTP status " + std::to_string(status);
            return false;
        }
    }
    return true;
}

size_t onBody(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t len = size * n;
    // Here 0 equals the length offered, so curl goes on; for a non-empty block, returning 0 makes
    // curl fail with a write error.
    if (len == 0) return 0;
    if (!t->bodyStarted) {
        t->bodyStarted = true;
        if (!beginBody(t)) return 0;
    }
    // Blocking in the callback keeps curl from reading on. Cancel must be polled here as well,
    // because onProgress can't run meanwhile and the destructor's join would wait for as long as
    // the pause lasts.
    while (t->pause->load(std::memory_order_acquire)) {
        if (t->cancel->load(std::memory_order_acquire)) {
            t->failure = "download cancelled";
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The file list declares the size: a server sending more fails the download instead of
    // filling the disk.
    if (static_cast<int64_t>(len) > t->maxSize - t->nowSize->load(std::memory_order_acquire)) {
        t->failure = "download of " + t->path + " exceeds the size the file list declares (" +
                     std::to_string(t->maxSize) + " bytes)";
        return 0;
    }
    if (std::fwrite(data, 1, len, t->file) != len) {
        t->failure = "write to " + t->path + " failed: " + std::strerror(errno);
        return 0;
    }
    t->nowSize->fetch_add(static_cast<int64_t>(len), std::memory_order_acq_rel);
    return len;
}

// curl calls this even while no data arrives, so cancelling also works during connecting or a
// stall. A non-zero result aborts the transfer.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (!t->cancel->load(std::memory_order_acquire)) return 0;
    t->failure = "download cancelled";
    return 1;
}

std::string md5OfFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    struct Ctx { EVP_MD_CTX* c = EVP_MD_CTX_new(); ~Ctx() { EVP_MD_CTX_free(c); } } ctx;
    if (!ctx.c || EVP_DigestInit_ex(ctx.c, EVP_md5(), nullptr) != 1)
        throw std::runtime_error("MD5 digest could not start");
    // Streamed in slices: the file may be far larger than memory should hold.
    std::vector<char> buf(1 << 16);
    // The last read comes up short and sets the stream's fail state, yet gcount still reports its
    // bytes, so they are hashed before the loop condition is tested again. A 100000-byte file goes
    // in as 65536 and then 34464 bytes.
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        auto got = in.gcount();
        if (got > 0 && EVP_DigestUpdate(ctx.c, buf.data(), static_cast<size_t>(got)) != 1)
            throw std::runtime_error("MD5 digest failed");
    }
    if (in.bad()) throw std::runtime_error("cannot read " + path);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx.c, md, &len) != 1) throw std::runtime_error("MD5 digest failed");
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        out += hex[md[i] >> 4];
        out += hex[md[i] & 15];
    }
    return out;
}

}  // namespace

FileDownloader::FileDownloader(std::string path, std::string url, int64_t maxsize, std::string caFile,
                               bool digestOnWorker)
    : mFilePath(std::move(path)), mUrl(std::move(url)), mMaxSize(maxsize), mCaFile(std::move(caFile)),
      mDigestOnWorker(digestOnWorker) {
    if (mCaFile.empty())
        if (engine::Engine* e = engine::Engine::tryCurrent()) mCaFile = e->settings().caFile;
    engine::Log::info(" try down load file" + mFilePath + mUrl);
    // Started last, when the other members are initialised and mCaFile is settled, because the
    // worker reads them without a lock.
    mThread = std::thread([this] { notIPDownload(); });
}

FileDownloader::~FileDownloader() {
    // Must come before the join, which would otherwise last as long as the transfer. Hashing
    // doesn't look at this flag, so the join waits for a digest under way.
    mCancel.store(true, std::memory_order_release);
    if (mThread.joinable()) mThread.join();
}

std::optional<std::string> FileDownloader::Error() const {
    // The acquire load pairs with the release store in notIPDownload: once the flag is seen,
    // mError is complete and no longer changes.
    if (!mHasError.load(std::memory_order_acquire)) return std::nullopt;
    return mError;
}

std::optional<std::string> FileDownloader::FileMD5() const {
    if (!mDigestOnWorker || !Finished() || Error()) return std::nullopt;
    return mDigest;
}

void FileDownloader::notIPDownload() {
    try {
        run();
        // run has closed the file by now, so all its bytes can be read back. A failure to hash
        // lands in the same handler and counts as a download error.
        if (mDigestOnWorker) mDigest = md5OfFile(mFilePath);
    } catch (const std::exception& e) {
        mError = e.what();
        mHasError.store(true, std::memory_order_release);
        engine::Log::info(std::string("download error :") + typeid(e).name() + ": " + e.what());
    }
    // Published after mDigest, mError and mHasError, so a thread that sees it may read all three.
    mFinished.store(true, std::memory_order_release);
}

void FileDownloader::run() {
    Transfer t;
    t.self = this;
    t.path = mFilePath;
    t.maxSize = mMaxSize;
    t.nowSize = &mNowSize;
    t.pause = &pause;
    t.cancel = &mCancel;
    std::error_code ec;
    if (std::filesystem::exists(mFilePath, ec)) {
        // "r+b" keeps the existing bytes where "wb" would empty the file. Seeking to the end
        // yields the resume offset and also places the next write there.
        t.file = std::fopen(mFilePath.c_str(), "r+b");
        if (t.file && std::fseek(t.file, 0, SEEK_END) == 0) t.offset = std::ftell(t.file);
    } else {
        t.file = std::fopen(mFilePath.c_str(), "wb");
    }
    if (!t.file) throw std::runtime_error("cannot open " + mFilePath + ": " + std::strerror(errno));
    struct Closer { Transfer& t; ~Closer() { if (t.file) std::fclose(t.file); } } closer{t};
    mNowSize.store(t.offset, std::memory_order_release);
    // Nothing is left to fetch, so no request is made; mNowSize already shows the file's size and
    // Closer shuts the handle.
    if (t.offset >= mMaxSize) return;
    if (t.offset > INT32_MAX) throw std::runtime_error("resume offset beyond 2 GiB: " + mFilePath);

    CURL* curl = curl_easy_init();
    if (!curl) throw std::runtime_error("curl_easy_init failed");
    t.curl = curl;
    struct Cleanup { CURL* c; ~Cleanup() { curl_easy_cleanup(c); } } cleanup{curl};
    char errbuf[CURL_ERROR_SIZE] = {0};
    std::string range = std::to_string(t.offset) + "-";
    curl_easy_setopt(curl, CURLOPT_URL, mUrl.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    // Keeps curl from using signals for its time-outs, which would affect the whole process and
    // not just this thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // A status of 400 or above ends as an error before its body reaches onBody, so an error page
    // isn't written into the file.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, kTimeoutMs);
    // No read time-out in this libcurl: a transfer below 1 byte/s for 10 s counts as stalled.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kTimeoutMs / 1000);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kChunk);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
    if (!mCaFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, mCaFile.c_str());
    // With 600 bytes on disk the range is "600-", everything from byte 600 to the end.
    if (t.offset > 0) curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    // Progress callbacks are off by default; without this line onProgress would not run.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    CURLcode rc = curl_easy_perform(curl);
    // An empty body never calls onBody, so a resume's response would go unchecked; it is judged
    // here instead.
    if (rc == CURLE_OK && !t.bodyStarted && t.offset > 0 && !beginBody(&t)) rc = CURLE_WRITE_ERROR;
    if (rc != CURLE_OK) {
        std::string msg = !t.failure.empty() ? t.failure : (errbuf[0] ? errbuf : curl_easy_strerror(rc));
        throw std::runtime_error(msg + " (" + mUrl + ")");
    }
    std::FILE* f = t.file;
    // Cleared first so that Closer doesn't close the handle again. The close is done by hand
    // because buffered data may fail to reach the disk at this point, and a destructor could not
    // report it.
    t.file = nullptr;
    if (std::fclose(f) != 0) throw std::runtime_error("close of " + mFilePath + " failed");
}

std::string FileDownloader::MD5() const { return md5OfFile(mFilePath); }

std::optional<std::vector<uint8_t>> FileDownloader::Data() const {
    if (!Finished() || Error()) return std::nullopt;
    std::ifstream in(mFilePath, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
