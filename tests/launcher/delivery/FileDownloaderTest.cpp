/*
 * Runs the file downloader against an HTTP server inside the test process, where each route plays
 * one kind of server behaviour: whole, cut off, ignoring ranges, wrong range or missing. A test
 * may first put a partial file at the target path; constructing a downloader starts the transfer,
 * and after waiting for its end the test compares error, size and bytes on disk. The server runs
 * on its own thread and its handlers read the fixture's members, so it must be up before the first
 * request and stopped before the fixture goes away.
 */
#include "launcher/delivery/FileDownloader.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "foundation/Md5Hex.h"
#include "tests/launcher/delivery/DownloadFiles.h"

namespace fs = std::filesystem;

namespace {

using download_test::readAll;
using download_test::waitFinished;
using download_test::writeAll;

// Fixes the second argument, so bodies made here differ only by their length.
std::string makeBody(size_t n) { return download_test::makeBody(n, 12345); }

class FileDownloaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        mBody = makeBody(300000);  // several 40960-byte chunks
        // The process id and test name keep test runs that happen at the same time out of each
        // other's folders.
        mDir = fs::temp_directory_path() /
               ("gh-fd-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(mDir);
        fs::create_directories(mDir);
        // Full body, honouring a range through the provider's offset.
        mServer.Get("/full", [this](const httplib::Request&, httplib::Response& res) {
            // Because the total length is given, the library can answer a range itself and call
            // the provider with the matching offset: a request from byte 100000 arrives with off
            // at 100000.
            res.set_content_provider(mBody.size(), "application/octet-stream",
                [this](size_t off, size_t len, httplib::DataSink& sink) {
                    sink.write(mBody.data() + off, std::min(len, mBody.size() - off));
                    return true;
                });
        });
        // The first request breaks off after mCut bytes; later ones are served whole.
        mServer.Get("/drop", [this](const httplib::Request&, httplib::Response& res) {
            // fetch_add returns the old value, so only the first request sees 0. The counter is
            // atomic because handlers run on server threads, and the provider keeps its own copy
            // of the answer.
            bool first = mDropHits.fetch_add(1) == 0;
            res.set_content_provider(mBody.size(), "application/octet-stream",
                [this, first](size_t off, size_t len, httplib::DataSink& sink) {
                    size_t end = std::min(off + len, mBody.size());
                    if (first) {
                        // Returning false breaks the connection although the full length was
                        // announced, so the client sees a body that ends early.
                        if (off >= mCut) return false;
                        // Trims the piece to end exactly at the cut: off 0 with len 300000 sends
                        // bytes 0 to 99999, and the next call, at off 100000, is refused.
                        end = std::min(end, mCut);
                    }
                    sink.write(mBody.data() + off, end - off);
                    return true;
                });
        });
        // Ignores any range and answers with the whole resource.
        mServer.Get("/whole200", [this](const httplib::Request&, httplib::Response& res) {
            res.status = 200;
            // This kind of provider has no total length, so the end is signalled by done() once
            // the offset has reached the body's size.
            res.set_content_provider("application/octet-stream", [this](size_t off, httplib::DataSink& sink) {
                if (off < mBody.size()) sink.write(mBody.data() + off, mBody.size() - off);
                else sink.done();
                return true;
            });
        });
        // Claims a partial answer but from the wrong place.
        mServer.Get("/wrong206", [this](const httplib::Request&, httplib::Response& res) {
            res.status = 206;
            // Whatever range was asked for, this says bytes 0-299999/300000, which contradicts a
            // request that starts further on.
            res.set_header("Content-Range", "bytes 0-" + std::to_string(mBody.size() - 1) + "/" +
                                                std::to_string(mBody.size()));
            res.set_content_provider("application/octet-stream", [this](size_t off, httplib::DataSink& sink) {
                if (off < mBody.size()) sink.write(mBody.data() + off, mBody.size() - off);
                else sink.done();
                return true;
            });
        });
        // The answer has a body of its own, so a test can tell whether error text gets written
        // into the target file.
        mServer.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("no such file", "text/plain");
        });
        // Binding here, before the thread starts, makes the port known to url() and lets the
        // system choose a free one.
        mPort = mServer.bind_to_any_port("127.0.0.1");
        ASSERT_GT(mPort, 0);
        mThread = std::thread([this] { mServer.listen_after_bind(); });
        // Requests and stop() both count on a running accept loop; the limit keeps a server that
        // fails to start from hanging the test.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!mServer.is_running() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        ASSERT_TRUE(mServer.is_running());
    }
    // Stopping makes the listening call return, which lets the join end. The thread may not exist
    // if an assertion in SetUp failed, since TearDown runs even then.
    void TearDown() override {
        mServer.stop();
        if (mThread.joinable()) mThread.join();
        fs::remove_all(mDir);
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(mPort) + path;
    }

    // Read by the server threads without a lock, so it must not change once the server is running.
    std::string mBody;
    // Lies inside the third 40960-byte chunk (81920 to 122879), so the break does not fall on a
    // chunk boundary.
    size_t mCut = 100000;
    std::atomic<int> mDropHits{0};
    fs::path mDir;
    httplib::Server mServer;
    int mPort = 0;
    std::thread mThread;
};

TEST_F(FileDownloaderTest, DownloadsWholeFileAndReportsDigest) {
    auto p = mDir / "a.bin";
    FileDownloader d(p.string(), url("/full"), static_cast<int64_t>(mBody.size()));
    ASSERT_TRUE(waitFinished(d));
    // The message after << is evaluated only when the check fails, that is, when an error exists
    // to be read.
    EXPECT_FALSE(d.Error().has_value()) << *d.Error();
    EXPECT_EQ(d.NowSize(), static_cast<int64_t>(mBody.size()));
    EXPECT_EQ(readAll(p), mBody);
    EXPECT_EQ(d.MD5(), CoreExtensions::CalMD5(std::string_view(mBody)));
    // The content is handed out only after a successful download; the failing tests below expect
    // no value.
    auto data = d.Data();
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(std::string(data->begin(), data->end()), mBody);
}

TEST_F(FileDownloaderTest, ResumesFromPartialFileAfterDrop) {
    auto p = mDir / "b.bin";
    {
        // The inner scope ends this downloader before a second one opens the same path.
        FileDownloader d(p.string(), url("/drop"), static_cast<int64_t>(mBody.size()));
        ASSERT_TRUE(waitFinished(d));
        ASSERT_TRUE(d.Error().has_value());
        EXPECT_FALSE(d.Data().has_value());
        // The bytes received before the break stay on disk and are counted; they are the starting
        // point of the next attempt.
        EXPECT_EQ(d.NowSize(), static_cast<int64_t>(mCut));
        EXPECT_EQ(readAll(p), mBody.substr(0, mCut));
    }
    // This is the route's second request, so it is served in full; only the 200000 bytes after the
    // cut are still needed.
    FileDownloader d(p.string(), url("/drop"), static_cast<int64_t>(mBody.size()));
    ASSERT_TRUE(waitFinished(d));
    EXPECT_FALSE(d.Error().has_value()) << *d.Error();
    EXPECT_EQ(readAll(p), mBody);
    EXPECT_EQ(d.NowSize(), static_cast<int64_t>(mBody.size()));
}

TEST_F(FileDownloaderTest, RangeAnsweredWithWholeResourceRestartsFromZero) {
    auto p = mDir / "r.bin";
    writeAll(p, std::string(5000, 'x'));  // stale bytes that must not survive
    // The 5000 bytes on disk make the downloader ask for the rest, yet the answer is the whole
    // body. Appending it would give 305000 bytes, so the file has to be started afresh.
    FileDownloader d(p.string(), url("/whole200"), static_cast<int64_t>(mBody.size()));
    ASSERT_TRUE(waitFinished(d));
    EXPECT_FALSE(d.Error().has_value()) << *d.Error();
    EXPECT_EQ(readAll(p), mBody);
    EXPECT_EQ(d.NowSize(), static_cast<int64_t>(mBody.size()));
}

TEST_F(FileDownloaderTest, PartialAnswerAtWrongOffsetFails) {
    auto p = mDir / "w.bin";
    // A true beginning of the body, so the offset in the answer is the only thing wrong.
    std::string head = mBody.substr(0, 5000);
    writeAll(p, head);
    FileDownloader d(p.string(), url("/wrong206"), static_cast<int64_t>(mBody.size()));
    ASSERT_TRUE(waitFinished(d));
    ASSERT_TRUE(d.Error().has_value());
    // The error names the offset that was expected, here the size of the partial file.
    EXPECT_NE(d.Error()->find("5000"), std::string::npos) << *d.Error();
    EXPECT_EQ(readAll(p), head);  // nothing appended
    EXPECT_FALSE(d.Data().has_value());
}

TEST_F(FileDownloaderTest, CompleteFileMakesNoRequest) {
    auto p = mDir / "c.bin";
    writeAll(p, "already here");
    // The address would fail: success proves no request was made.
    FileDownloader d(p.string(), url("/missing"), 5);
    ASSERT_TRUE(waitFinished(d));
    EXPECT_FALSE(d.Error().has_value());
    // The declared size is 5 but the file has 12 bytes: a file at least as long as declared counts
    // as complete, and its real size is reported.
    EXPECT_EQ(d.NowSize(), 12);
    EXPECT_EQ(readAll(p), "already here");
}

TEST_F(FileDownloaderTest, HttpErrorEndsWithErrorAndKeepsPartialFile) {
    auto p = mDir / "d.bin";
    writeAll(p, "part");
    // Four bytes are fewer than the declared 100, so here a request is made and meets the 404.
    FileDownloader d(p.string(), url("/missing"), 100);
    ASSERT_TRUE(waitFinished(d));
    ASSERT_TRUE(d.Error().has_value());
    EXPECT_NE(d.Error()->find("404"), std::string::npos) << *d.Error();
    EXPECT_EQ(readAll(p), "part");
}

TEST_F(FileDownloaderTest, RefusesOtherSchemes) {
    auto p = mDir / "e.bin";
    auto src = mDir / "secret.txt";
    writeAll(src, "local secret");
    // The source exists and is readable, so only a refusal of the scheme can make this fail.
    FileDownloader d(p.string(), "file://" + src.string(), 100);
    ASSERT_TRUE(waitFinished(d));
    EXPECT_TRUE(d.Error().has_value());
    EXPECT_EQ(readAll(p), "");
}

TEST_F(FileDownloaderTest, PauseHoldsTheNextChunk) {
    auto p = mDir / "f.bin";
    FileDownloader d(p.string(), url("/full"), static_cast<int64_t>(mBody.size()));
    // The worker has already started at this point, so the loop below demands only that the
    // transfer is unfinished, not that nothing has arrived.
    d.pause = true;
    // Bounded look: while paused the worker cannot pass its first chunk.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (std::chrono::steady_clock::now() < until) {
        ASSERT_FALSE(d.Finished());
        ASSERT_LT(d.NowSize(), static_cast<int64_t>(mBody.size()));
        std::this_thread::yield();
    }
    // Once released, the same transfer must end with the whole body: the pause may delay bytes but
    // not lose them.
    d.pause = false;
    ASSERT_TRUE(waitFinished(d));
    EXPECT_FALSE(d.Error().has_value());
    EXPECT_EQ(readAll(p), mBody);
}

}  // namespace

TEST_F(FileDownloaderTest, MoreThanTheDeclaredSizeFailsTheDownload) {
    auto p = mDir / "over.bin";
    // Half of 300000 is 150000, while the server goes on to send the full body.
    const int64_t declared = static_cast<int64_t>(mBody.size()) / 2;
    FileDownloader d(p.string(), url("/full"), declared);
    ASSERT_TRUE(waitFinished(d));
    ASSERT_TRUE(d.Error().has_value());
    EXPECT_NE(d.Error()->find("exceeds the size the file list declares (" + std::to_string(declared) + " bytes)"),
              std::string::npos)
        << *d.Error();
    // Only an upper bound is checked, both on disk and in the counter: what counts is that the
    // declared size is never passed, not where the worker stops.
    EXPECT_LE(static_cast<int64_t>(std::filesystem::file_size(p)), declared);
    EXPECT_LE(d.NowSize(), declared);
}
