// Large-file download cost against the loopback HTTPS content server (tools/cdn) on 127.0.0.1.
//
// ratio download: wall time of FileDownloader fetching a 200 MB file over the time of the curl
// program fetching the same file from the same server in the same run (so time per byte, ours
// over curl's). Pairs of runs alternate which side goes first; the ratio is the median of the
// per-pair ratios, the figures are each side's best run. curl's time includes starting the
// program (a few milliseconds).
// figure download_peak_rss: the process's peak resident memory during one of our downloads
// (the in-process server's memory is counted too, so this is an upper bound).
// figure longest_frame_during_update: the longest frame of a 60 Hz engine loop while the file is
// downloaded and its digest checked (VerifiedDownload) and then an expansion file of 64 MB is
// unpacked (OBBUtil), both polled once per frame.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <openssl/evp.h>

#include "engine/Component.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Zip.h"
#include "launcher/delivery/FileDownloader.h"
#include "launcher/delivery/OBBUtil.h"
#include "launcher/delivery/VerifiedDownload.h"
#include "tools/cdn/CdnServer.h"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int64_t kFileBytes = 200ll << 20;
constexpr int kPairs = 5;

void check(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error(what);
}

double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Incompressible bytes, made fast (xorshift), written in 1 MB slices; returns the MD5.
std::string writeContent(const fs::path& p, int64_t bytes, uint64_t seed) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
    std::vector<uint64_t> buf((1 << 20) / 8);
    uint64_t x = seed | 1;
    for (int64_t done = 0; done < bytes; done += 1 << 20) {
        for (auto& w : buf) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            w = x;
        }
        size_t n = static_cast<size_t>(std::min<int64_t>(1 << 20, bytes - done));
        out.write(reinterpret_cast<const char*>(buf.data()), static_cast<std::streamsize>(n));
        EVP_DigestUpdate(ctx, buf.data(), n);
    }
    check(static_cast<bool>(out), "cannot write " + p.string());
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx, md, &len);
    EVP_MD_CTX_free(ctx);
    std::string hex;
    for (unsigned i = 0; i < len; ++i) {
        static const char* d = "0123456789abcdef";
        hex += d[md[i] >> 4];
        hex += d[md[i] & 15];
    }
    return hex;
}

double curlRun(const std::string& url, const std::string& ca, const std::string& out) {
    fs::remove(out);
    std::vector<std::string> args{"curl", "-s", "-S", "--fail", "--cacert", ca, "-o", out, url};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    auto start = Clock::now();
    pid_t pid = 0;
    check(posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) == 0, "cannot start curl (scripts/deps installs it)");
    int status = 0;
    check(waitpid(pid, &status, 0) == pid, "waitpid failed");
    double t = seconds(start);
    check(WIFEXITED(status) && WEXITSTATUS(status) == 0, "curl failed");
    check(static_cast<int64_t>(fs::file_size(out)) == kFileBytes, "curl fetched a short file");
    return t;
}

double oursRun(const std::string& url, const std::string& ca, const std::string& out) {
    fs::remove(out);
    auto start = Clock::now();
    FileDownloader d(out, url, kFileBytes, ca);
    while (!d.Finished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    double t = seconds(start);
    check(!d.Error(), "our download failed: " + d.Error().value_or(""));
    check(d.NowSize() == kFileBytes, "our download is short");
    return t;
}

long statusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
    return -1;
}

class Host : public engine::ComponentOf<Host> {};

}  // namespace

int main() {
    try {
        engine::Log::setConsoleEcho(false);
        engine::Log::addHook([](const std::string&, const std::string&, engine::LogType) {});
        fs::path dir = fs::temp_directory_path() / ("gh-download-bench-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        struct Cleanup { fs::path d; ~Cleanup() { std::error_code ec; fs::remove_all(d, ec); } } cleanup{dir};
        const std::string name = "assets/g1/Android/2/1.zip";
        std::string md5 = writeContent(dir / "root" / name, kFileBytes, 0x9e3779b97f4a7c15ull);

        cdn::CdnServer::Options o;
        o.root = (dir / "root").string();
        o.pkiDir = (dir / "pki").string();
        cdn::CdnServer server(o);
        const std::string url = server.Url(name), ca = server.CaFile();
        const std::string curlOut = (dir / "curl.bin").string(), oursOut = (dir / "ours.bin").string();

        // Warm the page cache and both code paths once.
        curlRun(url, ca, curlOut);
        oursRun(url, ca, oursOut);

        double bestOurs = 1e9, bestCurl = 1e9;
        std::vector<double> ratios;
        for (int i = 0; i < kPairs; ++i) {
            double c, u;
            if (i % 2 == 0) {
                c = curlRun(url, ca, curlOut);
                u = oursRun(url, ca, oursOut);
            } else {
                u = oursRun(url, ca, oursOut);
                c = curlRun(url, ca, curlOut);
            }
            bestOurs = std::min(bestOurs, u);
            bestCurl = std::min(bestCurl, c);
            ratios.push_back(u / c);
        }
        std::sort(ratios.begin(), ratios.end());
        const double mb = static_cast<double>(kFileBytes) / (1 << 20);

        // Peak resident memory of one download (the peak counter reset just before).
        fs::remove(curlOut);
        {
            std::ofstream clear("/proc/self/clear_refs");
            clear << "5";
        }
        long before = statusKb("VmHWM:");
        oursRun(url, ca, oursOut);
        long peak = statusKb("VmHWM:");
        check(peak > 0, "no VmHWM in /proc/self/status");

        // Frames while the update's large-file work runs off the main thread.
        fs::remove(oursOut);
        engine::Settings s;
        s.caFile = ca;
        s.persistentRoot = (dir / "persistent").string();
        s.android.storageFolder = (dir / "external").string();
        s.android.packageName = "com.bench.game";
        s.android.versionCode = 3;
        fs::create_directories(s.persistentRoot);
        {
            engine::ZipWriter zip;
            for (int i = 0; i < 4; ++i) {
                fs::path part = dir / ("part" + std::to_string(i));
                writeContent(part, 16 << 20, 77 + static_cast<uint64_t>(i));
                std::ifstream in(part, std::ios::binary);
                engine::Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                zip.add("assets/Android/bundle" + std::to_string(i) + ".assetpak", std::move(b));
                fs::remove(part);
            }
            auto data = zip.finish();
            fs::path obb = dir / "external/Android/obb/com.bench.game/main.3.com.bench.game.obb";
            fs::create_directories(obb.parent_path());
            std::ofstream(obb, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                      static_cast<std::streamsize>(data.size()));
        }
        double longest = 0;
        int frames = 0;
        {
            engine::Engine eng(s);
            Host* host = &eng.createObject("host")->addComponent<Host>();
            auto tick = Clock::now();
            auto frame = [&](auto&& work) {
                auto t0 = Clock::now();
                eng.step(1.0 / 60);
                bool done = work();
                longest = std::max(longest, seconds(t0));
                ++frames;
                tick += std::chrono::microseconds(16667);
                std::this_thread::sleep_until(tick);
                return done;
            };
            Client::VerifiedDownload v(oursOut, url, kFileBytes, md5, {3, 5}, ca);
            while (!frame([&] { return v.Poll(); })) {}
            check(v.Accepted(), "the verified download failed: " + v.Error().value_or(""));
            Client::OBBUtil::checkUnzipObb(host);
            while (!frame([&] { return Client::OBBUtil::finish.load(); })) {}
            Client::OBBUtil::JoinWorker();
            check(Client::OBBUtil::Succeeded(), "the expansion file did not unpack");
        }

        std::printf("figure download_ours = %.1f MB/s\n", mb / bestOurs);
        std::printf("figure download_curl = %.1f MB/s\n", mb / bestCurl);
        std::printf("ratio download = %.3f\n", ratios[ratios.size() / 2]);
        std::printf("figure download_peak_rss = %.1f MB\n", static_cast<double>(peak) / 1024);
        std::printf("figure download_rss_before = %.1f MB\n", static_cast<double>(before) / 1024);
        std::printf("figure longest_frame_during_update = %.2f ms\n", longest * 1000);
        std::printf("figure frames_during_update = %d\n", frames);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "download_bench: %s\n", e.what());
        return 1;
    }
}
