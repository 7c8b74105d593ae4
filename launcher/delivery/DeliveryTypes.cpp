/*
 * Exposes the download classes to scripts. Small free functions turn OBBUtil's static atomics,
 * constant and optional paths into plain values, BindOBBUtil attaches them under their script
 * names, and RegisterDeliveryTypes hands the entries for both classes to the registry's Client
 * group.
 */
#include "launcher/delivery/DeliveryTypes.h"

#include <mutex>
#include <optional>
#include <string>

#include "core/script/AutoStaticCodeRegister.h"
#include "core/script/Bind.h"
#include "launcher/delivery/OBBUtil.h"
#include "launcher/delivery/SafeWWW.h"

namespace Client {
namespace {

// Absent crosses as null.
script::Object orNull(const std::optional<std::string>& s) { return s ? script::Object(*s) : script::Object(); }

// The fields behind these accessors are atomics that the unpacking worker also uses, so a script's
// read or write is one atomic load or store.
int64_t getProgress() { return OBBUtil::progress.load(); }
void setProgress(int64_t v) { OBBUtil::progress = v; }
int64_t getMaxPrg() { return OBBUtil::maxPrg.load(); }
void setMaxPrg(int64_t v) { OBBUtil::maxPrg = v; }
bool getFinish() { return OBBUtil::finish.load(); }
void setFinish(bool v) { OBBUtil::finish = v; }
std::string mediaMounted() { return OBBUtil::Environment_MediaMounted; }
script::Object expansionFilePath() { return orNull(OBBUtil::GetExpansionFilePath()); }
script::Object mainObbPath() { return orNull(OBBUtil::GetMainOBBPath()); }
script::Object patchObbPath() { return orNull(OBBUtil::GetPatchOBBPath()); }
void checkUnzipObb() { OBBUtil::checkUnzipObb(); }
// The bool from OBBUtil::unzip is dropped: a request refused because another unpacking runs shows
// up in the log, not in the script.
void unzip(const std::string& path) { OBBUtil::unzip(path); }

void BindOBBUtil(script::Class<OBBUtil>& c) {
    c.Ctor<>()
        .Property("progress", &getProgress, &setProgress)
        .Property("maxPrg", &getMaxPrg, &setMaxPrg)
        .Property("finish", &getFinish, &setFinish)
        .Property("Environment_MediaMounted", &mediaMounted)
        .Method("GetExpansionFilePath", &expansionFilePath)
        .Method("GetMainOBBPath", &mainObbPath)
        .Method("GetPatchOBBPath", &patchObbPath)
        .Method("checkUnzipObb", &checkUnzipObb)
        .Method("unzip", &unzip);
}

}  // namespace

void RegisterDeliveryTypes() {
    // If AddTypes throws, call_once leaves the flag unset and the next call tries again.
    static std::once_flag once;
    std::call_once(once, [] {
        AutoStaticCodeRegister::AddTypes(AutoStaticCodeRegister::Group::Client,
                                         {script::Entry<SafeWWW, &BindSafeWWW>("Client.SafeWWW"),
                                          script::Entry<OBBUtil, &BindOBBUtil>("Client.OBBUtil")});
    });
}

}  // namespace Client
