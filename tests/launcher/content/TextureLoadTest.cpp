/*
 * Checks how a texture's path in the package is built, and that a request routine delivers an
 * existing image as a named, compressed texture but makes no call for a missing one.
 */
#include <functional>
#include <string>

#include "engine/Component.h"
#include "engine/GameObject.h"
#include "engine/Png.h"
#include "engine/Texture.h"
#include "tests/launcher/content/ContentFixture.h"

using Client::BundleLoader;

namespace {

class Host : public engine::ComponentOf<Host> {};

class TextureLoadTest : public content_test::ContentTest {
protected:
    void SetUp() override {
        ContentTest::SetUp();
        mHost = &mEngine->createObject("Host")->addComponent<Host>();
    }
    Host* mHost = nullptr;
};

TEST_F(TextureLoadTest, StreamingPathReplacesOnlyThePlatformFolder) {
    // The folder below the package becomes "ExtendedFile" and the requested name is lower-cased:
    // "Icons/A.png" ends in "/ExtendedFile/icons/a.png".
    EXPECT_EQ(BundleLoader::StreamingTexturePath("Icons/A.png"), package().string() + "/ExtendedFile/icons/a.png");
    // A file name holding the platform name keeps it.
    EXPECT_EQ(BundleLoader::StreamingTexturePath("Android/x.png"), package().string() + "/ExtendedFile/android/x.png");
}

TEST_F(TextureLoadTest, TextureIsNamedAndCompressedAndAMissingFileCallsNothing) {
    const auto file = package() / "ExtendedFile" / "icons" / "a.png";
    // Two pixels of four bytes each, 2 * 1 * 4 = 8 values: one red, one green, both opaque.
    writeFile(file, engine::encodePng(2, 1, {255, 0, 0, 255, 0, 255, 0, 255}));
    int calls = 0, missingCalls = 0;
    std::shared_ptr<engine::Texture2D> got;
    mHost->startRoutine(BundleLoader::Instance().getWebRequestTexture(
        "Icons/A.png", BundleLoader::StreamingTexturePath("Icons/A.png"), [&](std::shared_ptr<engine::Texture2D> t) {
            ++calls;
            got = std::move(t);
        }));
    mHost->startRoutine(BundleLoader::Instance().getWebRequestTexture(
        "none.png", BundleLoader::StreamingTexturePath("none.png"),
        [&](std::shared_ptr<engine::Texture2D>) { ++missingCalls; }));
    // Waits for both routines to end, because the one for the missing file never reports through
    // its callback.
    ASSERT_TRUE(stepUntil([&] { return mHost->runningRoutineCount() == 0; }));
    EXPECT_EQ(calls, 1);
    ASSERT_NE(got, nullptr);
    // The name keeps the case of the request, although the file was read from a lower-cased path.
    EXPECT_EQ(got->name(), "Icons/A.png");
    EXPECT_TRUE(got->isCompressed());
    EXPECT_EQ(missingCalls, 0);
}

}  // namespace
