#pragma once
// VerifiedDownload: one large file brought to disk with FileDownloader and accepted only when
// its MD5 equals the listed digest, for the update's patch archives, scripts and databases.
//
// Each pass is a new FileDownloader on the same path, so a pass resumes what the last one
// left. The worker hashes the finished file itself, so no digest work lands on a frame.
// - a pass that ends with an error keeps the partial file; a pass that failed without adding
//   a byte counts toward `failedTries` (one that made progress does not: it resumes);
// - a pass that finishes with a wrong digest counts toward `digestTries`; the file is deleted
//   when it holds the whole expected size or more (a complete but wrong file), a shorter one
//   stays and the next pass resumes it;
// - when a bound is reached the download ends with an error that names the file and the
//   address; the wrong file is deleted.
// Poll() once per frame on the main thread; it never blocks.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "launcher/delivery/FileDownloader.h"

namespace Client {

class VerifiedDownload {
public:
    struct Limits {
        int digestTries = 3;  // settings key "updateDigestAttempts"
        int failedTries = 5;
    };
    // digestTries from the running engine's settings (the key's default without an engine);
    // throws std::runtime_error when the value is not a whole number of 1 or more.
    static Limits fromSettings();

    VerifiedDownload(std::string path, std::string url, int64_t size, std::string md5,
                     Limits limits = fromSettings(), std::string caFile = {});

    // Advances; true once done (accepted or given up).
    bool Poll();
    bool Done() const { return mDone; }
    bool Accepted() const { return mDone && !mError; }
    const std::optional<std::string>& Error() const { return mError; }
    // Bytes in the local file during the current pass.
    int64_t NowSize() const;
    int64_t Size() const { return mSize; }
    int Passes() const { return mPasses; }
    int DigestFailures() const { return mDigestFailures; }
    int DownloadFailures() const { return mDownloadFailures; }
    const std::string& FilePath() const { return mPath; }

private:
    void startPass();
    void fail(std::string message);

    std::string mPath, mUrl, mMd5, mCaFile;
    int64_t mSize;
    Limits mLimits;
    std::unique_ptr<FileDownloader> mCurrent;
    int64_t mPassStart = 0;
    int mPasses = 0, mDigestFailures = 0, mDownloadFailures = 0;
    bool mDone = false;
    std::optional<std::string> mError;
};

}  // namespace Client
