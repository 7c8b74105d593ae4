/*
 * Drives a download through repeated passes until the file's digest matches or a retry bound is
 * reached. Poll is the state machine: it waits for the current downloader, then accepts the file,
 * starts another pass or gives up through fail(). Until the download is done there is always a
 * current downloader, because the constructor either starts a pass or fails at once, and Poll
 * relies on that.
 */
#include "launcher/delivery/VerifiedDownload.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>

#include "engine/Engine.h"
#include "engine/Log.h"

namespace fs = std::filesystem;

namespace Client {

namespace {

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Shared with the content update's own loops: one setting bounds every wrong-digest retry.
const bool gDeclared = [] {
    // Runs during static initialisation, so the key has its default "3" by the time fromSettings()
    // asks for it; the returned true merely gives the initialiser a value.
    engine::Settings::declareKey("updateDigestAttempts", "3");
    return true;
}();

// A missing or unreadable file counts as 0 bytes, so a first pass with nothing on disk starts from
// 0.
int64_t fileLength(const std::string& path) {
    std::error_code ec;
    auto n = fs::file_size(path, ec);
    return ec ? 0 : static_cast<int64_t>(n);
}

}  // namespace

VerifiedDownload::Limits VerifiedDownload::fromSettings() {
    Limits l;
    engine::Engine* e = engine::Engine::tryCurrent();
    std::string text = e ? e->settings().key("updateDigestAttempts") : engine::Settings().key("updateDigestAttempts");
    size_t used = 0;
    int v = 0;
    try {
        v = std::stoi(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // The whole text must be consumed: "3x" stops after one character and is refused. Empty text
    // makes used equal to the size, 0, but is still caught because v stays 0.
    if (used != text.size() || v < 1)
        throw std::runtime_error("setting updateDigestAttempts must be a whole number of 1 or more");
    l.digestTries = v;
    return l;
}

VerifiedDownload::VerifiedDownload(std::string path, std::string url, int64_t size, std::string md5, Limits limits,
                                   std::string caFile)
    : mPath(std::move(path)), mUrl(std::move(url)), mMd5(lower(std::move(md5))), mCaFile(std::move(caFile)),
      mSize(size), mLimits(limits) {
    mLimits.digestTries = std::max(1, mLimits.digestTries);
    mLimits.failedTries = std::max(1, mLimits.failedTries);
    if (mMd5.empty()) {
        fail("no digest is listed for " + mPath);
        return;
    }
    startPass();
}

void VerifiedDownload::startPass() {
    // The old downloader must be gone before the length is read and the new one is made; otherwise
    // two of them would exist on the same path.
    mCurrent.reset();
    mPassStart = fileLength(mPath);
    ++mPasses;
    mCurrent = std::make_unique<FileDownloader>(mPath, mUrl, mSize, mCaFile, true);
}

void VerifiedDownload::fail(std::string message) {
    // Logged first, because the next line moves the text away.
    engine::Log::error(message);
    mError = std::move(message);
    mDone = true;
    mCurrent.reset();
}

int64_t VerifiedDownload::NowSize() const { return mCurrent ? mCurrent->NowSize() : fileLength(mPath); }

bool VerifiedDownload::Poll() {
    if (mDone) return true;
    if (!mCurrent->Finished()) return false;
    if (auto err = mCurrent->Error()) {
        // The counter goes up only when the pass added nothing: from 100 bytes to 100 counts, from
        // 100 to 140 does not. Progress does not reset it, so the bound is on fruitless passes in
        // total, not in a row.
        if (mCurrent->NowSize() <= mPassStart && ++mDownloadFailures >= mLimits.failedTries) {
            fail("download of " + mPath + " from " + mUrl + " failed " + std::to_string(mDownloadFailures) +
                 " times: " + *err);
            return true;
        }
        startPass();
        return false;
    }
    int64_t got = mCurrent->NowSize();
    if (mCurrent->FileMD5() == mMd5) {
        mCurrent.reset();
        mDone = true;
        return true;
    }
    ++mDigestFailures;
    std::error_code ec;
    bool last = mDigestFailures >= mLimits.digestTries;
    // With mSize 1000, a wrong file of 1000 bytes is deleted and fetched from the start, while one
    // of 600 stays and is resumed. On the last allowed try it is deleted whatever its length.
    if (got >= mSize || last) fs::remove(mPath, ec);
    if (last) {
        fail("the digest of " + mPath + " (from " + mUrl + ") is still wrong after " +
             std::to_string(mDigestFailures) + " downloads");
        return true;
    }
    engine::Log::warning("digest of " + mPath + " is wrong, downloading it again");
    startPass();
    return false;
}

}  // namespace Client
