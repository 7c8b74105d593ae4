// ContentUpdate: the update side of the content loader. It reconciles the local content
// version with the installed package (first copy), copies or upgrades the config database
// "data.db", and downloads, verifies and unpacks the patch archive that brings local
// content up to the server's version, then refreshes the bundle manifest.
//
// Files (paths of BundleLoader): the server's "version/<platform>/version.txt" and, under
// ServerBundlePath(server version), "files.txt", "<from>.zip", "<local>.sql", "data.db" and
// the manifest; the package's "version.txt", "data.db" and "prefabs/full.txt" of the bundle
// folder; the persistent bundle folder's "version.txt" (arrives in archives), "data.db",
// "temp.sql", "temp.db", "temp.zip", "updatev.txt" (from-version of "temp.zip") and
// "data.db.version" (the server version "data.db" was last brought to), the manifest at
// ManifestPath(), and "language" / "lang.zip" in the persistent root.
//
// Version texts lose every CR and LF before use. The file list "files.txt" is a JSON object
// of name -> "<size>:<md5>"; an entry's version is the integer before its last "." (0 when
// not decimal). A value without ":", a size that is no 32-bit decimal, a name without "."
// or a list that is not an object of texts raises std::runtime_error.
//
// Safety of an interrupted update:
// - "data.db" is never changed in place: an upgrade script runs on a copy and a downloaded
//   database is checked first, then renamed over it; the server version reached is written
//   to "data.db.version" after the rename, and the record is removed before a package copy.
//   A database already at the server version is not upgraded again, and one at another
//   version than the local content takes the full download instead of the script.
// - an archive is unpacked file by file through temporary files renamed into place, every
//   "version.txt" last, so the local version changes only once every other file is in place.
// - archive entries that would leave the target folder are skipped and logged.
// - large files come through VerifiedDownload: resumed, checked against the listed digest,
//   and downloaded at most "updateDigestAttempts" times (default 3) while the digest keeps
//   failing; then the routine raises an error naming the file. A script that cannot be
//   brought or applied is logged and the whole database is downloaded instead; an archive
//   that cannot be unpacked is kept and unpacked again, as many times, then the error
//   is raised (the next start tries the kept archive again).
// - the expansion file's marker "obbversion" is written only after a complete unpack.
// Digests, database work and unpacking run on worker threads; the routines only poll them,
// so no frame waits for them.
//
// Routines (engine::Routine) are run nested by their caller; they raise std::runtime_error
// for failed fetches (the fetch's error text), failed downloads and the bounded digest
// failures. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/Routine.h"

namespace Client {

class ContentUpdate {
public:
    using Progress = std::function<void(int64_t now, int32_t total)>;
    using Answer = std::function<void(bool)>;

    static ContentUpdate& Instance();

    const std::string& BundleVersion() const { return mBundleVersion; }
    void setBundleVersion(std::string v) { mBundleVersion = std::move(v); }
    const std::string& LocalBundleVersion() const { return mLocalBundleVersion; }
    int32_t StreamingVersion = 0;
    // Password of "data.db" (the server configuration's pwd_data_db); set at start-up.
    std::optional<std::string> DataDbPassword;

    // Reads the server version (BundleVersion) and the file list.
    engine::Routine checkServerVersionInfo();
    // From-version of the patch archive for a local version, or absent.
    std::optional<std::string> fitVersion(const std::string& version) const;
    // Local content version; 0 when there is none.
    int32_t GetBundleVersion() const;
    // Sets StreamingVersion from the package (or, failing that, the persistent) version.
    engine::Routine GetStreamingVersion();
    engine::Routine checkFirstCopy();
    engine::Routine CheckCopyDB();
    engine::Routine checkDBUpdate(Progress callback, bool falsefull);
    engine::Routine checkUpdate(Progress callback);
    engine::Routine checkStreamingFull(std::string path, Answer callback);
    engine::Routine checkExtraFiles(std::string path, Answer callback);

    // Replaces result with the file's text when the file exists.
    static void readString(const std::string& path, std::string& result);
    int32_t getFileSize(const std::string& fn) const;
    // Throws std::out_of_range when the name is not listed.
    std::string getFileMd5(const std::string& fn) const;
    static void unzip(const std::string& fpath);
    static void unzip2path(const std::string& fpath, const std::string& tpath);

    const std::vector<int32_t>& FileVersions() const { return mFileVersions; }
    static int digestAttempts();
    // "data.db.version" beside "data.db".
    static std::string DbVersionPath();

    // Back to the first values (versions "1.00", empty file list); for a new start.
    void reset();

    // The readers of what the content server and the package send, as the update uses them.
    // A version text without its line breaks as a decimal number (0 when empty); anything
    // else throws std::runtime_error naming `what`.
    static int32_t VersionNumber(const std::string& text, const char* what);
    // Replaces the file list (sizes, digests, patch versions) with the one in "files.txt";
    // throws std::runtime_error for a text that is no such list, the list held then stays.
    void parseFileList(const std::string& text);

private:
    ContentUpdate() = default;
    engine::Routine download(std::string path, std::string url, int64_t size, std::string md5, Progress callback,
                             std::optional<std::string>& error);

    std::string mBundleVersion = "1.00";
    std::string mLocalBundleVersion = "1.00";
    std::vector<int32_t> mFileVersions;
    std::map<std::string, int32_t> mFilesSize;
    std::map<std::string, std::string> mFileMd5;
};

}  // namespace Client
