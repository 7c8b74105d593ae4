// A content folder packed the way the game's content is: every bundle written by the bundle
// packer (tools/assetpak) from source files the test writes, the manifest made by the packer
// over all of them. packBuildin() adds what the host's own screens need: the UI package
// "buildin" (description "ui/buildin" and its frame image), the texture "textures/common_bg",
// the start-up template "prefabs/init" and the share bundle "shader.assetpak".
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/Png.h"
#include "engine/ui/UIRoot.h"
#include "launcher/ui/TextureManager.h"
#include "launcher/ui/UIAssetManager.h"
#include "tests/launcher/content/ContentFixture.h"
#include "tools/assetpak/Packer.h"

namespace content_test {

// The package description of "buildin": the loading screen "hot_update" and the message box
// "msgbox", with the three buttons side by side inside "tip".
inline const char* kBuildinPackage = R"({"format": 1, "name": "buildin", "items": [
  {"name": "hot_update", "type": "component", "width": 750, "height": 1334, "children": [
    {"type": "loader", "name": "bg", "width": 750, "height": 1334},
    {"type": "text", "name": "title", "y": 1100, "width": 750, "height": 40, "font": "Default", "text": "Loading"},
    {"type": "progress", "name": "prg", "x": 75, "y": 1180, "width": 600, "height": 24, "max": 100}]},
  {"name": "msgbox", "type": "component", "width": 750, "height": 1334, "children": [
    {"type": "component", "name": "tip", "x": 75, "y": 500, "width": 600, "height": 334, "children": [
      {"type": "image", "name": "frame", "width": 600, "height": 334, "src": "frame"},
      {"type": "text", "name": "msg", "x": 20, "y": 20, "width": 560, "height": 180, "font": "Default"},
      {"type": "button", "name": "btn_l", "x": 40, "y": 230, "width": 160, "height": 70},
      {"type": "button", "name": "btn_mid", "x": 220, "y": 230, "width": 160, "height": 70},
      {"type": "button", "name": "btn_r", "x": 400, "y": 230, "width": 160, "height": 70}]}]},
  {"name": "frame", "type": "image", "file": "buildin_frame"}]})";

// The start-up template: its GameInit names two default fonts with their language fonts, and
// a global 2D light of its own.
inline nlohmann::json initTemplate() {
    return {{"name", "init"},
            {"components",
             {{{"type", "GameInit"},
               {"fields",
                {{"alwaysIncludeShaders", {"Sprite-Lit-Default", "UI/Default"}},
                 {"globalLight", {{"ref", "GlobalLight"}, {"component", "Light2D"}}},
                 {"fontdata",
                  {{{"font", "Default"},
                    {"lang_items",
                     {{{"lang", "jp"}, {"font", "NotoSansJP"}},
                      {{"lang", "kr"}, {"font", "NotoSansKR"}},
                      {{"lang", "jp"}, {"font", "LateJP"}}}}},
                   {{"font", "Title"}, {"lang_items", {{{"lang", "kr"}, {"font", "TitleKR"}}}}}}}}}}}},
            {"children",
             {{{"name", "GlobalLight"}, {"components", {{{"type", "Light2D"}, {"fields", {{"lightType", "Global"}}}}}}}}}};
}

class PackedContentTest : public ContentTest {
protected:
    // Packs bundle `bundleName` from the files (asset paths below "assets/") with the packer
    // into the persistent bundle folder, or the package's when inPackage.
    void pack(const std::string& bundleName, const std::vector<TextFile>& files,
              const std::vector<std::string>& deps = {}, bool inPackage = false) {
        const auto src = root() / "src" / std::to_string(mSources++);
        for (const auto& f : files) {
            const std::string prefix = "assets/";
            ASSERT_EQ(f.path.rfind(prefix, 0), 0u) << f.path;
            writeFile(src / f.path.substr(prefix.size()), f.bytes);
        }
        assetpak::PackOptions opt;
        opt.bundleName = bundleName;
        opt.dependencies = deps;
        const auto file = (inPackage ? package() : persistent()) / "Android" / bundleName;
        fs::create_directories(file.parent_path());
        assetpak::writeFile(file.string(), assetpak::packFolder(src.string(), "assets/", opt));
        mBundles.push_back(file.string());
    }
    static std::vector<uint8_t> png(int width, int height, uint8_t shade = 200) {
        return engine::encodePng(width, height,
                                 std::vector<uint8_t>(static_cast<std::size_t>(width * height) * 4, shade));
    }
    void packBuildin(bool withBackground = true) {
        pack("shader.assetpak", {{"assets/shader/sprite-lit.txt", bytesOf("shader")}});
        pack("ui/buildin.assetpak", {{"assets/ui/buildin.json", bytesOf(kBuildinPackage)}});
        pack("ui/buildin_frame.assetpak", {{"assets/ui/buildin_frame.png", png(6, 4)}});
        if (withBackground) pack("textures/common_bg.assetpak", {{"assets/textures/common_bg.png", png(8, 14, 90)}});
        pack("prefabs/init.assetpak", {{"assets/prefabs/init.prefab", bytesOf(initTemplate().dump())}},
             {"shader.assetpak"});
    }
    // The manifest over every bundle packed so far, then the loader reads it.
    void finishContent() {
        writeFile(persistent() / "Android" / "Android", assetpak::packManifest("android", mBundles));
        Client::BundleLoader::Instance().Init();
    }
    // The two managers the launcher makes before its start-up routine, as it makes them.
    void makeManagers() {
        mTextures = &mEngine->createObject("texmgr")->addComponent<Client::TextureManager>();
        mTextures->initialize({});
        mUI = &mEngine->createObject("uiastmgr")->addComponent<Client::UIAssetManager>();
        mUI->initialize({});
    }
    // The centre of a UI object in UI pixels, where a tap lands on it.
    static engine::Vector2 centreOf(const engine::ui::UIObject& o) {
        const auto p = o.rootPosition();
        return {p.x + o.width() / 2, p.y + o.height() / 2};
    }

    std::vector<std::string> mBundles;
    int mSources = 0;
    Client::TextureManager* mTextures = nullptr;
    Client::UIAssetManager* mUI = nullptr;
};

}  // namespace content_test
