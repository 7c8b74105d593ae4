// A fresh engine per test and an in-memory resource loader that records what the toolkit
// asks it for.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/Asset.h"
#include "engine/Engine.h"
#include "engine/Png.h"
#include "engine/Texture.h"
#include "engine/ui/UIPackage.h"
#include "engine/ui/UIToolkit.h"

namespace uitest {

// One call made to the loader function, kept so that a test can check what was asked for and how
// often.
struct Request {
    std::string name;
    std::string extension;
    engine::ui::ResourceType type;
};

class MemoryLoader {
public:
    // Keyed by name alone: the extension and type of a request are recorded but play no part in
    // the lookup. Storing a name again replaces the earlier asset.
    std::map<std::string, std::shared_ptr<engine::Object>> assets;
    std::vector<Request> requests;
    // Read at each request, so a change made after loader() was called still applies to later
    // loads.
    engine::ui::DestroyMethod destroy = engine::ui::DestroyMethod::None;

    void text(const std::string& name, const std::string& body) {
        assets[name] = std::make_shared<engine::TextAsset>(std::vector<std::uint8_t>(body.begin(), body.end()));
    }
    // Encodes a single pixel as PNG and decodes it again, so no image file is needed. The returned
    // pointer is the one stored, which lets tests compare textures by identity.
    std::shared_ptr<engine::Texture2D> texture(const std::string& name) {
        auto t = engine::Texture2D::fromPng(engine::encodePng(1, 1, {1, 2, 3, 255}));
        t->setName(name);
        assets[name] = t;
        return t;
    }
    // The returned function captures this loader by pointer, so the loader must outlive whatever
    // holds the function and must not be moved meanwhile.
    engine::ui::ResourceLoader loader() {
        return [this](const std::string& name, const std::string& ext, engine::ui::ResourceType type) {
            // Recorded before the lookup, so requests for unknown names are counted too. Such a
            // request returns a result whose asset was never set.
            requests.push_back({name, ext, type});
            engine::ui::LoadedResource r;
            auto it = assets.find(name);
            if (it != assets.end()) r.asset = it->second;
            r.destroy = destroy;
            return r;
        };
    }
    int count(const std::string& name) const {
        int n = 0;
        for (const auto& r : requests) n += r.name == name;
        return n;
    }
};

class UITest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Settings s;
        s.screenWidth = 750;
        s.screenHeight = 1334;
        mEngine = std::make_unique<engine::Engine>(s);
    }
    // Ends the engine while mLoader still exists. Left to member destruction, mLoader would go
    // first, as it is declared last.
    void TearDown() override { mEngine.reset(); }

    std::unique_ptr<engine::Engine> mEngine;
    MemoryLoader mLoader;
};

}  // namespace uitest
