#pragma once
// FileDownloader: streams one large file to disk on a thread of its own and resumes a partial
// file with an open-ended byte-range request. The main thread polls NowSize/Finished/Error
// once per frame and may set `pause`; the worker writes the fields without a lock (atomics),
// Error before Finished, and Finished only after the file is closed, so a reader that sees
// Finished may open the file at once. A server that ignores the range (200) restarts the
// file from byte 0; a 206 that does not start at the requested offset fails the download.
// Every error ends in Finished with Error set and the partial file kept. Not reusable: make
// a new object for each attempt. The destructor cancels a running transfer and waits for the
// worker. A transfer that moves less than 1 byte per second for 10 s fails as timed out (this
// libcurl has no read time-out; a total time-out would cut long downloads).
// With digestOnWorker the worker also hashes the complete file after closing it, before
// Finished, so the caller's digest check costs no frame time (FileMD5()).

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class FileDownloader {
public:
    static constexpr long kChunk = 40960;
    static constexpr long kTimeoutMs = 10000;

    // caFile: HTTPS CA bundle; empty = the running engine's caFile setting (read here, on the
    // calling thread), the system's default when that is empty too or no engine runs.
    FileDownloader(std::string path, std::string url, int64_t maxsize, std::string caFile = {},
                   bool digestOnWorker = false);
    ~FileDownloader();
    FileDownloader(const FileDownloader&) = delete;
    FileDownloader& operator=(const FileDownloader&) = delete;

    const std::string& FilePath() const { return mFilePath; }
    int64_t NowSize() const { return mNowSize.load(std::memory_order_acquire); }
    bool Finished() const { return mFinished.load(std::memory_order_acquire); }
    // Absent on success; read it after Finished.
    std::optional<std::string> Error() const;
    // Lowercase hex MD5 of the local file's current content, read in chunks; throws
    // std::runtime_error when the file cannot be read.
    std::string MD5() const;
    // With digestOnWorker: the lowercase hex MD5 of the complete file once finished without
    // error, else absent.
    std::optional<std::string> FileMD5() const;
    // The whole file when finished without error, else absent.
    std::optional<std::vector<uint8_t>> Data() const;

    std::atomic<bool> pause{false};

private:
    void notIPDownload();
    void run();

    std::string mFilePath;
    std::string mUrl;
    int64_t mMaxSize;
    std::string mCaFile;
    bool mDigestOnWorker = false;
    std::string mDigest;  // written before mFinished is published
    std::atomic<bool> mCancel{false};
    std::atomic<int64_t> mNowSize{0};
    std::atomic<bool> mFinished{false};
    std::atomic<bool> mHasError{false};
    std::string mError;  // written before mHasError/mFinished are published
    std::thread mThread;
};
