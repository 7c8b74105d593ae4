// BundleLoader: the content loader, one object for the process.
//
// This header holds the storage names and path functions every local, package and server
// file is addressed by. Storage roots come from the running engine's settings: package
// storage (read-only, inside the installed package) and persistent storage (writable,
// per app). The platform folder is PlatformTools::PlatformName().
//
// Every path function lower-cases its argument (ASCII letters only) and nothing else:
// the storage roots, the platform folder and sAssetURL keep their case.
//   BundlePath(p)                          persistent + "/" + platform + "/" + p
//   BundlePathNoPlatform(p)                persistent + "/" + p
//   DownloadStreamingBundlePath(p)         package + "/" + platform + "/" + p
//   StreamingBundlePath(p)                 the same text as the previous one
//   DownloadStreamingBundlePathNoPlatform  package + "/" + p
//   ServerBundlePath(v)                    join(sAssetURL, platform, v)
//   ServerOssBundlePath(v)                 the same text as ServerBundlePath(v)
//   ServerManifestPath(v)                  join(ServerBundlePath(v), platform)
//   ServerBundleMd5Path(v)                 join(ServerOssBundlePath(v), "bdmd5.txt")
//   ManifestPath()                         persistent + "/" + platform + "/" + platform
// join puts one "/" between parts (none is added after a part that already ends in a
// separator, nor after an empty part) and then turns every "\" into "/".
//
// The streaming twin of a persistent bundle path is the same path with the bundle folder
// (BundlePath("")) at its start replaced by the package's (StreamingBundlePath("")); a path
// outside the bundle folder has no twin (std::invalid_argument).
//
// PersistentDataPath() reads the engine's persistent root on first use and keeps it for
// the life of the process (an empty root is read again next time). The local functions
// throw std::logic_error when no engine runs; the server functions throw std::logic_error
// while sAssetURL is absent, rather than give a relative address that fetches nothing.
// Main thread only.
#pragma once

#include <optional>
#include <string>

namespace Client {

class BundleLoader {
public:
    // The one content loader, made on first use and never destroyed.
    static BundleLoader& Instance();

    // Base address of the content server for this deployment; set during start-up.
    static std::optional<std::string> sAssetURL;

    static const std::string& PersistentDataPath();
    static std::string ManifestPath();

    static std::string BundlePath(const std::string& p);
    static std::string BundlePathNoPlatform(const std::string& p);
    static std::string DownloadStreamingBundlePath(const std::string& p);
    static std::string StreamingBundlePath(const std::string& p);
    static std::string DownloadStreamingBundlePathNoPlatform(const std::string& p);
    static std::string ServerBundlePath(const std::string& v);
    static std::string ServerOssBundlePath(const std::string& v);
    static std::string ServerManifestPath(const std::string& v);
    static std::string ServerBundleMd5Path(const std::string& v);
    static std::string StreamingTwin(const std::string& persistentBundlePath);

    BundleLoader(const BundleLoader&) = delete;
    BundleLoader& operator=(const BundleLoader&) = delete;

private:
    BundleLoader() = default;

    static std::string mPersistentDataPath;
};

}  // namespace Client
