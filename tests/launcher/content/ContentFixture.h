// A content folder made per test: persistent and package storage below a temporary root,
// bundles written with the engine's bundle writer, and one engine running over them.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/AssetBundle.h"
#include "engine/BundleFormat.h"
#include "engine/Engine.h"
#include "engine/Settings.h"
#include "launcher/BundleLoader.h"

namespace content_test {

namespace fs = std::filesystem;

// The loader keeps the persistent root for the life of the process, so every test of one
// process shares the same root (one per process, so parallel runs do not meet).
inline fs::path root() {
    static const fs::path r = fs::temp_directory_path() / ("gh_content_" + std::to_string(::getpid()));
    return r;
}

struct TextFile {
    std::string path;
    std::vector<uint8_t> bytes;
};

class ContentTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::remove_all(root());
        fs::create_directories(persistent() / "Android");
        fs::create_directories(package() / "Android");
        engine::Settings s;
        s.persistentRoot = persistent().string();
        s.packageRoot = package().string();
        mEngine = std::make_unique<engine::Engine>(s);
    }
    void TearDown() override {
        Client::BundleLoader::Instance().clear();
        Client::BundleLoader::sScriptKey.reset();
        mEngine.reset();
        fs::remove_all(root());
    }
    static fs::path persistent() { return root() / "persistent"; }
    static fs::path package() { return root() / "package"; }

    static void writeFile(const fs::path& file, const std::vector<uint8_t>& bytes) {
        fs::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good()) << file;
    }
    static std::vector<uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

    // Writes bundle `name` (with ".assetpak") into the persistent bundle folder, or the
    // package's when inPackage.
    static void writeBundle(const std::string& name, const std::vector<TextFile>& texts,
                            const std::vector<std::string>& deps = {}, bool inPackage = false) {
        engine::BundleWriter w(name);
        for (const auto& d : deps) w.addDependency(d);
        for (const auto& t : texts) w.addText(t.path, t.bytes);
        const fs::path folder = (inPackage ? package() : persistent()) / "Android";
        writeFile(folder / name, w.finish());
    }
    static void writeManifest(const engine::ManifestData& data) {
        engine::BundleWriter w("android");
        w.addManifest(data);
        writeFile(persistent() / "Android" / "Android", w.finish());
    }

    // Steps frames of a fixed dt until done() holds or a wall-clock deadline passes, and
    // says which: bundle loads finish on worker threads in real time, however fast the
    // frames go, so a frame budget alone would fail in fast builds.
    bool stepUntil(const std::function<bool()>& done, double seconds = 30) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            mEngine->step(0.02);
            std::this_thread::yield();
        }
        return done();
    }

    std::unique_ptr<engine::Engine> mEngine;
};

}  // namespace content_test
