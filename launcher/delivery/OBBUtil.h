#pragma once
// OBBUtil: finds the Android expansion file of the installed package and unpacks it into
// persistent storage on a background worker while a frame-stepped routine on the launcher
// shows the progress.
//
// The Android side is the engine's settings: storage state (android.storageState), the
// external storage folder (android.storageFolder), the package name and version code. The
// expansion folder is "<external storage>/Android/obb/<package>", the main file
// "<folder>/main.<versionCode>.<package>.obb" (prefix "patch" for the patch file). Every entry
// of the zip lands below the persistent root with each "assets/" removed from its name;
// empty names and names leading outside the root (also after the removal) are skipped.
//
// Threads: one unpacking worker at most (unzip() while one runs does nothing and says so);
// the worker writes progress, maxPrg, the outcome and, last of all, finish (release order),
// so a reader that sees finish true may read the outcome and the files. The worker does not
// keep the process alive: at exit it is told to stop and joined. All other members are main
// thread only.
// "obbversion" marker: the caller writes it only when Succeeded() after finish.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/Routine.h"

namespace engine {
class Component;
}

namespace Client {

class OBBUtil {
public:
    OBBUtil() = default;

    static std::atomic<int64_t> progress;  // uncompressed bytes unpacked so far
    static std::atomic<int64_t> maxPrg;    // byte length of the archive being unpacked
    static std::atomic<bool> finish;       // false while a worker unpacks
    static inline const std::string Environment_MediaMounted = "mounted";

    // The expansion folder, absent when external storage is not mounted.
    static std::optional<std::string> GetExpansionFilePath();
    // The main or patch expansion file when it exists, else absent.
    static std::optional<std::string> GetMainOBBPath();
    static std::optional<std::string> GetPatchOBBPath();

    // Unpacks the main expansion file when there is one and starts the progress routine on
    // `host` (the launcher, GameLaunch::Inst, when null; with neither nothing is shown).
    static void checkUnzipObb(engine::Component* host = nullptr);
    // Starts the worker for this archive and returns at once. False (and nothing started)
    // when a worker already runs.
    static bool unzip(const std::string& fpath);

    // Outcome of the last finished worker: true when every entry was written.
    static bool Succeeded();
    // The error that ended the last worker, absent after a success.
    static std::optional<std::string> LastError();
    // Title shown while unpacking: "obb:{0}mb/{1}mb" with one decimal.
    static std::string ProgressTitle(int64_t progressBytes, int64_t maxBytes);
    // Where the progress goes each frame (progress, maxPrg, title) instead of the built-in
    // loading screen (BuildinLoading::Inst().SetValue) when set. Main thread.
    static std::function<void(int64_t, int64_t, const std::string&)> ProgressView;
    // Waits for a running worker to end (shutdown and tests).
    static void JoinWorker();
    // Forgets the cached package name, version code and folder (the settings changed).
    static void ResetCache();

private:
    static std::optional<std::string> GetOBBPackagePath(const std::optional<std::string>& expansionFilePath,
                                                        const std::string& prefix);
    static int ObbVersion();
    static const std::string& ObbPackage();
    static void PopulateOBBProperties();
    static engine::Routine checkProgress();
    static void work(std::string archive, std::string root);

    static std::optional<std::string> m_ExpansionFilePath;
    static std::optional<std::string> m_ObbPackage;
    static int m_ObbVersion;
};

}  // namespace Client
