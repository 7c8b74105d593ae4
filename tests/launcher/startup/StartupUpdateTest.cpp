// A start-up that fails while its patch archive downloads: the restart stops the download's
// worker (it would otherwise hold the main thread until the stalled transfer gave up) and the
// next attempt updates and starts the game.
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "core/world/NativeDll.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Settings.h"
#include "launcher/BundleLoader.h"
#include "launcher/GameLaunch.h"
#include "launcher/startup/HostComponents.h"
#include "tools/cdn/CdnServer.h"
#include "tools/demopack/DemoPack.h"

namespace fs = std::filesystem;

namespace {

class Lines {
public:
    Lines() {
        mId = engine::Log::addHook([this](const std::string& c, const std::string&, engine::LogType) {
            std::lock_guard lock(mLock);
            mLines.push_back(c);
        });
    }
    ~Lines() { engine::Log::removeHook(mId); }
    int count(const std::string& part) const {
        std::lock_guard lock(mLock);
        int n = 0;
        for (const auto& l : mLines) n += l.find(part) != std::string::npos;
        return n;
    }

private:
    std::uint64_t mId = 0;
    mutable std::mutex mLock;
    std::vector<std::string> mLines;
};

TEST(StartupUpdate, RestartDuringAStalledDownloadStopsItAndTheNextAttemptUpdates) {
    GCore::NativeDll::setResolver(nullptr);
    const fs::path dir = fs::temp_directory_path() / ("gh_startup_update_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const auto demo = demopack::Demo::load(GH_DEMO_FOLDER);
    demopack::packContent(demo, dir / "content");
    cdn::CdnServer::Options so;
    so.root = (dir / "content").string();
    so.pkiDir = (dir / "pki").string();
    cdn::CdnServer server(so);
    demopack::PackageOptions po;
    po.out = dir / "package";
    po.settings = dir / "settings.json";
    po.cdn = server.HostPort();
    po.caFile = server.CaFile();
    demopack::packPackage(demo, po);
    // The patch archive's first transfer stalls after 100 bytes and holds the connection.
    const std::string archive = "/assets/" + demo.group() + "/Android/" + std::to_string(demo.newer()) + "/" +
                                std::to_string(demo.content()) + ".zip";
    server.SetFault(archive, {cdn::Fault::Stall, 100, 1});

    Lines lines;
    auto settings = engine::Settings::load(po.settings.string());
    settings.persistentRoot = (dir / "persistent").string();
    settings.inspectorPort = 0;
    {
        engine::Engine e(settings);
        Client::registerHostComponents();
        Client::loadStartScene();
        auto& launch = *Client::GameLaunch::Inst;
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::seconds(90);
        // Frames on the steady clock (the fetches count stalls in frame time) until the archive's transfer is under way (it then stalls).
        while (Clock::now() < deadline && server.RequestsFor(archive).empty()) e.stepRealtime();
        ASSERT_EQ(server.RequestsFor(archive).size(), 1u);
        ASSERT_FALSE(launch.Inited);
        // A failure elsewhere while it waits: the start-up restarts at the next frame.
        engine::Log::exception(std::make_exception_ptr(std::runtime_error("failure during the update")), "test");
        const auto before = Clock::now();
        e.stepRealtime();
        const auto restartTook = Clock::now() - before;
        EXPECT_EQ(launch.InitRuns(), 2);
        // The stalled transfer was cancelled and its worker joined, not waited out (the stall
        // holds for a minute, and the transfer gives up only after 10 s without data).
        EXPECT_LT(restartTook, std::chrono::seconds(5));
        while (Clock::now() < deadline && !launch.Inited && launch.StartupStopText().empty()) e.stepRealtime();
        EXPECT_TRUE(launch.Inited) << launch.StartupStopText();
        EXPECT_GE(server.RequestsFor(archive).size(), 2u);
        EXPECT_EQ(lines.count("demo init    content " + std::to_string(demo.newer())), 1);
        Client::BundleLoader::Instance().clear();
    }
    server.Stop();
    fs::remove_all(dir);
}

}  // namespace
