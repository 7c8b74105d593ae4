// A content folder for the texture and UI managers: each asset goes into a bundle of its own
// (the way the managers address resources), packed with the bundle packer from files the
// test writes, plus the manifest over all of them. Call finishContent() before loading.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/Png.h"
#include "tests/launcher/content/ContentFixture.h"
#include "tools/assetpak/Packer.h"

namespace ui_test {

class UIContentTest : public content_test::ContentTest {
protected:
    // Bundle "<stem>.assetpak" holding one asset at "assets/" + relPath (type by extension).
    void packAsset(const std::string& stem, const std::string& relPath, const std::vector<uint8_t>& bytes) {
        const auto src = content_test::root() / "src" / std::to_string(mBundles.size());
        writeFile(src / relPath, bytes);
        assetpak::PackOptions opt;
        opt.bundleName = stem + engine::kBundleExtension;
        const auto file = persistent() / "Android" / opt.bundleName;
        content_test::fs::create_directories(file.parent_path());
        assetpak::writeFile(file.string(), assetpak::packFolder(src.string(), "assets/", opt));
        mBundles.push_back(file.string());
    }
    void packTexture(const std::string& stem, const std::string& relPath, int width = 2) {
        packAsset(stem, relPath, engine::encodePng(width, 1, std::vector<uint8_t>(static_cast<size_t>(width) * 4, 200)));
    }
    void finishContent() {
        writeFile(persistent() / "Android" / "Android", assetpak::packManifest("android", mBundles));
        Client::BundleLoader::Instance().Init();
    }
    std::vector<std::string> mBundles;
};

}  // namespace ui_test
