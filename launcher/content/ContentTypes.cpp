#include "launcher/content/ContentTypes.h"

#include <mutex>
#include <string>
#include <vector>

#include "core/script/AutoStaticCodeRegister.h"
#include "core/script/Bind.h"
#include "engine/Texture.h"
#include "launcher/BundleLoader.h"

namespace Client {
namespace {

using B = BundleLoader;

B* instance() { return &B::Instance(); }
std::string assetUrl() { return B::sAssetURL.value_or(std::string()); }
void setAssetUrl(const std::string& url) { B::sAssetURL = url; }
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
                  return b.collectDependences(path, std::move(refs));
              })
        .Method("getStreamingTexture", &B::getStreamingTexture)
        .Method("loadAllJS", &B::loadAllJS)
        .Method("logcached", &B::logcached)
        .Property("Manifest", [](B& b) { return b.Manifest(); })
        .Field("loadingN", &B::loadingN)
        // The map itself, not a copy, so scripts change the loader's own states.
        .Property("bundleUseStates", [](B& b) { return &b.bundleUseStates; });
}

}  // namespace

void RegisterContentTypes() {
    static std::once_flag once;
    std::call_once(once, [] {
        AutoStaticCodeRegister::AddTypes(AutoStaticCodeRegister::Group::Client,
                                         {script::Entry<B, &BindBundleLoader>("Client.BundleLoader")});
    });
}

}  // namespace Client
