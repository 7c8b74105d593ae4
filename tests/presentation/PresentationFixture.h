// Scene-presentation tests: one engine per test over a content folder of its own, pooled
// templates written as bundles with the engine's bundle writer, and a pool manager installed
// the way the launcher installs it.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/BundleFormat.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Template.h"
#include "launcher/BundleLoader.h"
#include "presentation/pool/CachedComponent.h"
#include "presentation/pool/PoolManager.h"
#include "tests/engine/EngineFixture.h"

namespace presentationtest {

namespace fs = std::filesystem;

// A pooled component of the tests' own, with a lifecycle journal.
class Cell : public engine::ComponentOf<Cell, Client::CachedComponent> {
public:
    int enables = 0;
    int disables = 0;
    void onEnable() override {
        CachedComponent::onEnable();
        ++enables;
    }
    void onDisable() override {
        CachedComponent::onDisable();
        ++disables;
    }
};

// A second pooled type, for type mismatches.
class OtherCell : public engine::ComponentOf<OtherCell, Client::CachedComponent> {};

inline void registerTestComponents() {
    if (!engine::ComponentRegistry::has("TestCell")) engine::ComponentRegistry::add<Cell>("TestCell");
    if (!engine::ComponentRegistry::has("TestOtherCell")) engine::ComponentRegistry::add<OtherCell>("TestOtherCell");
}

// The loader keeps the persistent root for the life of the process: one root per process.
inline fs::path root() {
    static const fs::path r = fs::temp_directory_path() / ("gh_presentation_" + std::to_string(::getpid()));
    return r;
}

class PresentationTest : public ::testing::Test {
protected:
    PresentationTest() { engine::Log::setConsoleEcho(false); }
    ~PresentationTest() override { engine::Log::setConsoleEcho(true); }

    void SetUp() override {
        registerTestComponents();
        fs::remove_all(root());
        fs::create_directories(root() / "persistent" / "Android");
        fs::create_directories(root() / "package" / "Android");
        engine::Settings s;
        s.persistentRoot = (root() / "persistent").string();
        s.packageRoot = (root() / "package").string();
        mEngine = std::make_unique<engine::Engine>(s);
    }
    void TearDown() override {
        Client::BundleLoader::Instance().clear();
        mEngine.reset();
        fs::remove_all(root());
    }

    // Writes one bundle per template path ("<path>.assetpak" holding the template as the
    // asset named like the path's last part), then the manifest, and loads the manifest.
    void writeTemplates(const std::vector<std::pair<std::string, nlohmann::json>>& templates) {
        engine::ManifestData manifest;
        for (const auto& [path, tmpl] : templates) {
            const std::string bundle = path + engine::kBundleExtension;
            engine::BundleWriter w(bundle);
            w.addTemplate("assets/" + path + ".prefab", tmpl);
            write(root() / "persistent" / "Android" / bundle, w.finish());
            manifest.bundles.push_back({bundle, {}});
        }
        engine::BundleWriter m("android");
        m.addManifest(manifest);
        write(root() / "persistent" / "Android" / "Android", m.finish());
        Client::BundleLoader::Instance().Init();
    }
    // A template of one object carrying a pooled component of `type`.
    static nlohmann::json cellTemplate(const std::string& name, const std::string& type = "TestCell",
                                       bool dontDestroy = false) {
        nlohmann::json fields = nlohmann::json::object();
        if (dontDestroy) fields["dontDestroy"] = true;
        return {{"name", name}, {"components", {{{"type", type}, {"fields", fields}}}}};
    }

    Client::PoolManager& makeManager() {
        auto obj = mEngine->createObject("poolmgr");
        mEngine->dontDestroyOnLoad(*obj);
        auto& m = obj->addComponent<Client::PoolManager>();
        m.initialize({});
        return m;
    }
    void step(int frames = 1) {
        for (int i = 0; i < frames; ++i) mEngine->step(1.0 / 30);
    }

    enginetest::LogCapture log;
    std::unique_ptr<engine::Engine> mEngine;

private:
    static void write(const fs::path& file, const std::vector<uint8_t>& bytes) {
        fs::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good()) << file;
    }
};

}  // namespace presentationtest
