// FileDownloader and VerifiedDownload against the loopback content server over HTTPS.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "foundation/Md5Hex.h"
#include "launcher/delivery/FileDownloader.h"
#include "launcher/delivery/VerifiedDownload.h"
#include "tests/launcher/delivery/DownloadFiles.h"
#include "tools/cdn/CdnServer.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Client::VerifiedDownload;

namespace {

using download_test::readAll;
using download_test::waitFinished;
using download_test::writeAll;

// The fixed seed gives the same bytes on every run, so offsets and digests are reproducible.
std::string makeBody(size_t n) { return download_test::makeBody(n, 99); }

// Polls until the download reports its end, accepted or not. It returns false after 60 s instead
// of hanging, so callers assert the result before looking at the outcome.
bool waitDone(VerifiedDownload& v) {
    auto until = Clock::now() + std::chrono::seconds(60);
    while (!v.Poll()) {
        if (Clock::now() > until) return false;
        std::this_thread::yield();
    }
    return true;
}

// Gives each test its own folder, a 1 MiB random body with its MD5, and a server that offers the
// body at kFile. Tests set faults on that path, download to target(), then compare the file and
// the server's request log.
class DownloadCdnTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Log::setConsoleEcho(false);
        // Process id and test name together keep parallel processes and successive tests out of
        // each other's files.
        mDir = fs::temp_directory_path() / ("gh-dl-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(mDir);
        mBody = makeBody(1 << 20);
        mMd5 = CoreExtensions::CalMD5(std::string_view(mBody));
        // The leading slash is cut off because joining an absolute path with operator/ would
        // discard the mDir part and write outside the test folder.
        writeAll(mDir / "root" / kFile.substr(1), mBody);
        cdn::CdnServer::Options o;
        o.root = (mDir / "root").string();
        o.pkiDir = (mDir / "pki").string();
        mServer = std::make_unique<cdn::CdnServer>(o);
    }
    void TearDown() override {
        // The server goes first, since its root and key folders lie inside the directory removed
        // next.
        mServer.reset();
        fs::remove_all(mDir);
        engine::Log::setConsoleEcho(true);
    }
    std::string url() const { return mServer->Url(kFile); }
    std::string target() const { return (mDir / "local/temp.zip").string(); }
    int64_t size() const { return static_cast<int64_t>(mBody.size()); }

    // Serves as URL path, as location under the server root, and as the key for SetFault and
    // RequestsFor.
    const std::string kFile = "/assets/g1/Android/2/1.zip";
    fs::path mDir;
    std::string mBody, mMd5;
    std::unique_ptr<cdn::CdnServer> mServer;
};

TEST_F(DownloadCdnTest, TrustsTheCaFromTheEngineSettings) {
    fs::create_directories(mDir / "local");
    engine::Settings s;
    s.caFile = mServer->CaFile();
    // No CA file is passed to the downloader below, so the transfer can succeed only through the
    // settings of this live engine.
    engine::Engine eng(s);
    FileDownloader d(target(), url(), size());
    ASSERT_TRUE(waitFinished(d));
    ASSERT_FALSE(d.Error()) << *d.Error();
    EXPECT_EQ(readAll(target()), mBody);
}

TEST_F(DownloadCdnTest, WithoutTheCaTheCertificateIsRefused) {
    fs::create_directories(mDir / "local");
    FileDownloader d(target(), url(), size());  // no engine: the system's store
    ASSERT_TRUE(waitFinished(d));
    ASSERT_TRUE(d.Error());
    // Holds whether the target is empty or was never created, as readAll returns an empty string
    // for both.
    EXPECT_EQ(readAll(target()), "");
}

TEST_F(DownloadCdnTest, ResumesAfterADropAtAGivenByte) {
    fs::create_directories(mDir / "local");
    // The last field is how many requests the fault hits: 1 breaks the first transfer and lets the
    // second through, while -1 in other tests keeps it on for every request.
    mServer->SetFault(kFile, {cdn::Fault::Drop, 123457, 1});
    {
        // The inner scope destroys the first downloader before the file size is checked and a
        // second one opens the same target.
        FileDownloader d(target(), url(), size(), mServer->CaFile());
        ASSERT_TRUE(waitFinished(d));
        ASSERT_TRUE(d.Error());
        EXPECT_EQ(d.NowSize(), 123457);
    }
    EXPECT_EQ(fs::file_size(target()), 123457u);
    FileDownloader d(target(), url(), size(), mServer->CaFile());
    ASSERT_TRUE(waitFinished(d));
    ASSERT_FALSE(d.Error()) << *d.Error();
    EXPECT_EQ(readAll(target()), mBody);
    EXPECT_EQ(d.NowSize(), size());
    auto log = mServer->RequestsFor(kFile);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].range, "");
    EXPECT_EQ(log[1].range, "bytes=123457-");
    EXPECT_EQ(log[1].status, 206);
    // Only the rest is sent: 1048576 - 123457 = 925119 bytes.
    EXPECT_EQ(log[1].bytesSent, size() - 123457);
}

TEST_F(DownloadCdnTest, RangeAnsweredWithTheWholeFileRestartsFromZero) {
    writeAll(target(), std::string(5000, 'x'));  // bytes that must not survive
    // The 5000 bytes on disk make the downloader ask for a range, but the server answers 200 with
    // the whole body. Appending that would give 5000 bytes too many, so the file must be rewritten
    // from its start within the same request.
    mServer->SetFault(kFile, {cdn::Fault::IgnoreRange, 0, -1});
    FileDownloader d(target(), url(), size(), mServer->CaFile());
    ASSERT_TRUE(waitFinished(d));
    ASSERT_FALSE(d.Error()) << *d.Error();
    EXPECT_EQ(readAll(target()), mBody);
    EXPECT_EQ(d.NowSize(), size());
    auto log = mServer->RequestsFor(kFile);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].range, "bytes=5000-");
    EXPECT_EQ(log[0].status, 200);
}

TEST_F(DownloadCdnTest, PartialAnswerAtTheWrongOffsetIsRefused) {
    std::string head = mBody.substr(0, 5000);
    writeAll(target(), head);
    // Covers the file's start and the offsets one byte before and after the right one, 5000. Each
    // round must leave the file untouched, so the next one again starts from the same 5000 bytes.
    for (int64_t wrong : {0, 4999, 5001}) {
        mServer->SetFault(kFile, {cdn::Fault::WrongOffset, wrong, -1});
        FileDownloader d(target(), url(), size(), mServer->CaFile());
        ASSERT_TRUE(waitFinished(d));
        ASSERT_TRUE(d.Error()) << wrong;
        EXPECT_NE(d.Error()->find("starts at " + std::to_string(wrong) + " instead of 5000"), std::string::npos)
            << *d.Error();
        EXPECT_EQ(readAll(target()), head) << wrong;  // nothing appended
        EXPECT_FALSE(d.Data());
    }
}

// A 404 must neither write the error answer into the target nor drop the bytes already there, so a
// later attempt could still resume.
TEST_F(DownloadCdnTest, NotFoundEndsWithAnErrorAndKeepsThePartialFile) {
    writeAll(target(), "part");
    mServer->SetFault(kFile, {cdn::Fault::NotFound, 0, -1});
    FileDownloader d(target(), url(), size(), mServer->CaFile());
    ASSERT_TRUE(waitFinished(d));
    ASSERT_TRUE(d.Error());
    EXPECT_NE(d.Error()->find("404"), std::string::npos) << *d.Error();
    EXPECT_EQ(readAll(target()), "part");
}

TEST_F(DownloadCdnTest, WorkerDigestMatchesTheFileAndShowsAWrongOne) {
    fs::create_directories(mDir / "local");
    {
        FileDownloader d(target(), url(), size(), mServer->CaFile(), true);
        ASSERT_TRUE(waitFinished(d));
        ASSERT_TRUE(d.FileMD5());
        EXPECT_EQ(*d.FileMD5(), mMd5);
        EXPECT_EQ(d.MD5(), mMd5);
    }
    // The complete file has to go, or the next downloader would make no request and never meet the
    // fault.
    fs::remove(target());
    mServer->SetFault(kFile, {cdn::Fault::WrongDigest, 777, -1});
    FileDownloader d(target(), url(), size(), mServer->CaFile(), true);
    ASSERT_TRUE(waitFinished(d));
    ASSERT_TRUE(d.FileMD5());
    EXPECT_NE(*d.FileMD5(), mMd5);
    // The worker's digest and MD5() agree on the wrong content, so the mismatch with mMd5 comes
    // from the bytes received and not from how they were hashed.
    EXPECT_EQ(*d.FileMD5(), d.MD5());
    FileDownloader plain(target(), url(), size(), mServer->CaFile());  // complete: no request
    ASSERT_TRUE(waitFinished(plain));
    EXPECT_FALSE(plain.FileMD5());  // not asked for
}

TEST_F(DownloadCdnTest, DestroyingADownloaderCancelsAStalledTransfer) {
    fs::create_directories(mDir / "local");
    mServer->SetFault(kFile, {cdn::Fault::Stall, 40000, -1});
    auto d = std::make_unique<FileDownloader>(target(), url(), size(), mServer->CaFile());
    auto until = Clock::now() + std::chrono::seconds(20);
    while (d->NowSize() < 40000 && Clock::now() < until) std::this_thread::yield();
    ASSERT_EQ(d->NowSize(), 40000);
    EXPECT_FALSE(d->Finished());
    auto t0 = Clock::now();
    d.reset();  // without the cancel this waits for the 10 s low-speed limit
    // The 5 s bound lies well under the 10 s low-speed limit, so a destructor that merely waited
    // for the timeout would fail here.
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(5));
    EXPECT_EQ(fs::file_size(target()), 40000u);
}

TEST_F(DownloadCdnTest, VerifiedDownloadResumesThroughDrops) {
    fs::create_directories(mDir / "local");
    // Pass one stops at byte 300000. Pass two asks for the rest and is dropped at the same byte,
    // and pass three completes the file. Two passes break off, yet the failure count ends at 1,
    // because a pass that brings new bytes does not use up the error bound.
    mServer->SetFault(kFile, {cdn::Fault::Drop, 300000, 2});
    VerifiedDownload v(target(), url(), size(), mMd5, {3, 5}, mServer->CaFile());
    ASSERT_TRUE(waitDone(v));
    ASSERT_TRUE(v.Accepted()) << *v.Error();
    EXPECT_EQ(readAll(target()), mBody);
    EXPECT_EQ(v.Passes(), 3);
    EXPECT_EQ(v.DownloadFailures(), 1);  // the second pass added nothing
    auto log = mServer->RequestsFor(kFile);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1].range, "bytes=300000-");
    EXPECT_EQ(log[2].range, "bytes=300000-");
}

TEST_F(DownloadCdnTest, VerifiedDownloadGivesUpOnAWrongDigestAfterTheBound) {
    fs::create_directories(mDir / "local");
    mServer->SetFault(kFile, {cdn::Fault::WrongDigest, 5, -1});
    // The first number in the braces bounds wrong digests, the second bounds failed downloads.
    // Each transfer here completes, so the digest bound of 3 ends it before the 5 comes into play.
    VerifiedDownload v(target(), url(), size(), mMd5, {3, 5}, mServer->CaFile());
    ASSERT_TRUE(waitDone(v));
    EXPECT_FALSE(v.Accepted());
    ASSERT_TRUE(v.Error());
    EXPECT_NE(v.Error()->find(target()), std::string::npos) << *v.Error();
    EXPECT_NE(v.Error()->find("after 3 downloads"), std::string::npos) << *v.Error();
    EXPECT_EQ(v.Passes(), 3);
    EXPECT_EQ(v.DigestFailures(), 3);
    EXPECT_FALSE(fs::exists(target()));
    auto log = mServer->RequestsFor(kFile);
    ASSERT_EQ(log.size(), 3u);
    for (auto& r : log) EXPECT_EQ(r.range, "");  // each complete wrong file was deleted first
}

TEST_F(DownloadCdnTest, VerifiedDownloadRefetchesACompleteWrongFile) {
    fs::create_directories(mDir / "local");
    // The fault hits one request only: the first pass yields a complete file with a wrong digest,
    // the second the right body.
    mServer->SetFault(kFile, {cdn::Fault::WrongDigest, 5, 1});
    VerifiedDownload v(target(), url(), size(), mMd5, {3, 5}, mServer->CaFile());
    ASSERT_TRUE(waitDone(v));
    ASSERT_TRUE(v.Accepted()) << *v.Error();
    EXPECT_EQ(v.Passes(), 2);
    EXPECT_EQ(readAll(target()), mBody);
}

TEST_F(DownloadCdnTest, VerifiedDownloadDeletesAResumedWrongFileAndFetchesItWhole) {
    // A stale partial file of other content: resumed, the file is complete but wrong, so it is
    // deleted and fetched again from the start.
    writeAll(target(), std::string(1000, 'z'));
    VerifiedDownload v(target(), url(), size(), mMd5, {3, 5}, mServer->CaFile());
    ASSERT_TRUE(waitDone(v));
    ASSERT_TRUE(v.Accepted()) << *v.Error();
    EXPECT_EQ(v.Passes(), 2);
    EXPECT_EQ(readAll(target()), mBody);
    auto log = mServer->RequestsFor(kFile);
    ASSERT_EQ(log.size(), 2u);
    // The first request fills up the 1000 stale bytes to the full size, and only the digest shows
    // the mix is wrong. The empty range of the second proves that nothing of it was kept.
    EXPECT_EQ(log[0].range, "bytes=1000-");
    EXPECT_EQ(log[1].range, "");
}

TEST_F(DownloadCdnTest, VerifiedDownloadGivesUpAfterRepeatedErrors) {
    fs::create_directories(mDir / "local");
    mServer->SetFault(kFile, {cdn::Fault::NotFound, 0, -1});
    // No pass adds a byte, so every 404 counts and the bound of 4 gives exactly four passes and
    // four requests.
    VerifiedDownload v(target(), url(), size(), mMd5, {3, 4}, mServer->CaFile());
    ASSERT_TRUE(waitDone(v));
    ASSERT_TRUE(v.Error());
    EXPECT_NE(v.Error()->find("404"), std::string::npos) << *v.Error();
    EXPECT_NE(v.Error()->find(target()), std::string::npos) << *v.Error();
    EXPECT_EQ(v.Passes(), 4);
    EXPECT_EQ(mServer->RequestsFor(kFile).size(), 4u);
}

TEST_F(DownloadCdnTest, VerifiedDownloadWithoutADigestFailsAtOnce) {
    VerifiedDownload v(target(), url(), size(), "", {3, 5}, mServer->CaFile());
    // The first Poll already reports the end, and the empty request log shows that the missing
    // digest is found before anything is fetched.
    EXPECT_TRUE(v.Poll());
    ASSERT_TRUE(v.Error());
    EXPECT_TRUE(mServer->Requests().empty());
}

TEST(DownloadSettings, DigestTriesComeFromTheSettings) {
    EXPECT_EQ(VerifiedDownload::fromSettings().digestTries, 3);  // no engine: the default
    engine::Settings s;
    s.setKey("updateDigestAttempts", "2");
    {
        // fromSettings takes no argument and reads the engine alive at that moment, so the scope
        // ends this one before the loop builds others.
        engine::Engine eng(s);
        EXPECT_EQ(VerifiedDownload::fromSettings().digestTries, 2);
    }
    // Zero, a non-number, trailing characters and an empty value all throw; a bad setting does not
    // quietly fall back to the default of 3.
    for (const char* bad : {"0", "x", "2x", ""}) {
        s.setKey("updateDigestAttempts", bad);
        engine::Engine eng(s);
        EXPECT_THROW(VerifiedDownload::fromSettings(), std::runtime_error) << bad;
    }
}

}  // namespace
