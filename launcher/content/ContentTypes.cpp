/*
 * Describes the content loader to the script environment. RegisterContentTypes hands the registry
 * an entry that refers to BindBundleLoader, which lists the members. Plain calls go straight to
 * the loader and return their result, while coroutine members are wrapped in lambdas that pass the
 * routine to RunOnLauncher and return nothing, so their results arrive through callbacks.
 */
#include "launcher/content/ContentTypes.h"

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/script/AutoStaticCodeRegister.h"
#include "core/script/Bind.h"
#include "engine/Texture.h"
#include "launcher/BundleLoader.h"
#include "launcher/script/LauncherRoutine.h"

namespace Client {
namespace {

using B = BundleLoader;

B* instance() { return &B::Instance(); }
// Absent reads as null (not ""), so scripts tell "no server yet" from an empty address.
script::Object assetUrl() { return B::sAssetURL ? script::Object(*B::sAssetURL) : script::Object(); }
void setAssetUrl(const script::Object& url) {
    if (url.IsNull()) {
        B::sAssetURL.reset();
        return;
    }
    // Checked before the assignment, so a wrong type leaves the previous address in place.
    if (!url.Is<std::string>()) throw std::invalid_argument("sAssetURL: the address must be a text or null");
    B::sAssetURL = url.As<std::string>();
}
// Functions in C++ but properties to scripts, without a setter.
std::string persistentDataPath() { return B::PersistentDataPath(); }
std::string manifestPath() { return B::ManifestPath(); }

void BindBundleLoader(script::Class<B>& c) {
    c.Property("Instance", &instance)
        .Property("sAssetURL", &assetUrl, &setAssetUrl)
        .Property("PersistentDataPath", &persistentDataPath)
        .Property("ManifestPath", &manifestPath)
        .Method("BundlePath", &B::BundlePath)
        .Method("BundlePathNoPlatform", &B::BundlePathNoPlatform)
        .Method("DownloadStreamingBundlePath", &B::DownloadStreamingBundlePath)
        .Method("StreamingBundlePath", &B::StreamingBundlePath)
        .Method("DownloadStreamingBundlePathNoPlatform", &B::DownloadStreamingBundlePathNoPlatform)
        .Method("ServerBundlePath", &B::ServerBundlePath)
        .Method("ServerOssBundlePath", &B::ServerOssBundlePath)
        .Method("ServerManifestPath", &B::ServerManifestPath)
        .Method("ServerBundleMd5Path", &B::ServerBundleMd5Path)
        .Method("Init", &B::Init)
        .Method("LoadPublic", &B::LoadPublic)
        .Method("loadBundle", &B::loadBundle)
        .Method("clear", &B::clear)
        .Self("collectDependences", [](B& b, const std::string& path) { return b.collectDependences(path); })
        .Self("collectDependences",
              [](B& b, const std::string& path, std::vector<std::string> refs) {
                  // Names in refs count as already visited: they are not walked again, and they
                  // come back at the front of the result.
                  return b.collectDependences(path, std::move(refs));
              })
        .Self("syncLoadBundle",
              [](B& b, const std::string& path, uint32_t crc, B::BundleCallback callback) {
                  // The callback gets null when the load fails, but is not called at all when the
                  // load could not be started.
                  RunOnLauncher("syncLoadBundle", b.syncLoadBundle(path, crc, std::move(callback)));
              })
        .Self("loadScene",
              [](B& b, const std::string& sname, engine::LoadSceneMode mode, B::ProgressCallback prgcallback) {
                  // Dependencies fill the first half of the progress, the scene itself the second:
                  // 1 of 4 settled reports 0.125. The flag is true only in the last call, which
                  // never comes if the scene bundle cannot be loaded or bundles are not in use.
                  RunOnLauncher("loadScene", b.loadScene(sname, mode, std::move(prgcallback)));
              })
        .Self("getWebRequestTexture",
              [](B& b, const std::string& fileName, const std::string& path, B::TextureCallback callback) {
                  // A connection error is logged and ends the routine without calling the
                  // callback.
                  RunOnLauncher("getWebRequestTexture", b.getWebRequestTexture(fileName, path, std::move(callback)));
              })
        .Method("getStreamingTexture", &B::getStreamingTexture)
        .Method("loadAllJS", &B::loadAllJS)
        .Method("logcached", &B::logcached)
        .Property("Manifest", [](B& b) { return b.Manifest(); })
        .Field("loadingN", &B::loadingN)
        // The map itself, not a copy, so scripts change the loader's own states.
        .Property("bundleUseStates", [](B& b) { return &b.bundleUseStates; });
    BindContentUpdateMembers(c);
}

}  // namespace

void RegisterContentTypes() {
    static std::once_flag once;
    // Should the registration throw, the flag stays unset and the next call tries again.
    std::call_once(once, [] {
        AutoStaticCodeRegister::AddTypes(AutoStaticCodeRegister::Group::Client,
                                         {script::Entry<B, &BindBundleLoader>("Client.BundleLoader")});
    });
}

}  // namespace Client
