// The update side's members on Client.BundleLoader. The content update keeps its own state,
// so each member forwards to ContentUpdate::Instance(); a routine a script calls runs on the
// launcher object, and the script learns its end through its callback or the state it sets.
#include <optional>
#include <string>

#include "core/script/Bind.h"
#include "launcher/BundleLoader.h"
#include "launcher/content/ContentTypes.h"
#include "launcher/delivery/ContentUpdate.h"
#include "launcher/script/LauncherRoutine.h"

namespace Client {
namespace {

ContentUpdate& update() { return ContentUpdate::Instance(); }

}  // namespace

void BindContentUpdateMembers(script::Class<BundleLoader>& c) {
    using B = BundleLoader;
    c.Property("BundleVersion", [](B&) { return update().BundleVersion(); },
               [](B&, std::string v) { update().setBundleVersion(std::move(v)); })
        .Property("LocalBundleVersion", [](B&) { return update().LocalBundleVersion(); })
        .Property("StreamingVersion", [](B&) { return update().StreamingVersion; },
                  [](B&, int32_t v) { update().StreamingVersion = v; })
        // Absent reads as null, so a script tells "no archive fits" from an empty from-version.
        .Self("fitVersion",
              [](B&, const std::string& version) {
                  const std::optional<std::string> from = update().fitVersion(version);
                  return from ? script::Object(*from) : script::Object();
              })
        .Self("GetBundleVersion", [](B&) { return update().GetBundleVersion(); })
        .Self("getFileSize", [](B&, const std::string& fn) { return update().getFileSize(fn); })
        .Self("getFileMd5", [](B&, const std::string& fn) { return update().getFileMd5(fn); })
        .Self("checkServerVersionInfo", [](B&) { RunOnLauncher("checkServerVersionInfo", update().checkServerVersionInfo()); })
        .Self("GetStreamingVersion", [](B&) { RunOnLauncher("GetStreamingVersion", update().GetStreamingVersion()); })
        .Self("checkFirstCopy", [](B&) { RunOnLauncher("checkFirstCopy", update().checkFirstCopy()); })
        .Self("CheckCopyDB", [](B&) { RunOnLauncher("CheckCopyDB", update().CheckCopyDB()); })
        .Self("checkDBUpdate",
              [](B&, ContentUpdate::Progress callback, bool falsefull) {
                  RunOnLauncher("checkDBUpdate", update().checkDBUpdate(std::move(callback), falsefull));
              })
        .Self("checkUpdate",
              [](B&, ContentUpdate::Progress callback) { RunOnLauncher("checkUpdate", update().checkUpdate(std::move(callback))); })
        .Self("checkStreamingFull",
              [](B&, const std::string& path, ContentUpdate::Answer callback) {
                  RunOnLauncher("checkStreamingFull", update().checkStreamingFull(path, std::move(callback)));
              })
        .Self("checkExtraFiles",
              [](B&, const std::string& path, ContentUpdate::Answer callback) {
                  RunOnLauncher("checkExtraFiles", update().checkExtraFiles(path, std::move(callback)));
              })
        .Method("readString", &ContentUpdate::readString)
        .Method("unzip", &ContentUpdate::unzip)
        .Method("unzip2path", &ContentUpdate::unzip2path);
}

}  // namespace Client
