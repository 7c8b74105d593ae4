// Zip archives (libzip): reading from a file or memory, unpacking to a folder, writing.
//
// Wherever this layer unpacks, an entry is skipped and logged as a warning when its name is
// absolute ("/x", "C:..."), holds a ".." segment ("\" counts as a separator too) or the
// entry is a symbolic link: such entries could write or read outside the target folder.
// Errors (not a zip, truncated archive, checksum mismatch, unreadable file) throw
// std::runtime_error naming the archive. An archive of more entries than the zipEntries limit
// (Limits.h) is refused when opened, and an entry never yields more bytes than the archive
// declares for it. A reader is not thread-safe; separate readers are.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <unordered_map>
#include <string>
#include <vector>

namespace engine {

using Bytes = std::vector<std::uint8_t>;

// False for absolute names, names with ".." segments and empty names.
bool isSafeEntryName(const std::string& name);

class ZipReader {
public:
    struct Entry {
        std::string name;
        std::uint64_t size = 0;
        bool isDirectory = false;
    };

    // `label` names the archive in messages (a path, or a description of the memory).
    // A file is read from disk as needed, not loaded whole.
    static ZipReader openFile(const std::string& path);
    static ZipReader openMemory(Bytes bytes, const std::string& label = "(memory)");
    ZipReader(ZipReader&&) noexcept;
    ZipReader& operator=(ZipReader&&) noexcept;
    ~ZipReader();

    // Safe entries only, in archive order.
    const std::vector<Entry>& entries() const { return mEntries; }
    // Names of entries that were skipped as unsafe.
    const std::vector<std::string>& skipped() const { return mSkipped; }
    bool has(const std::string& name) const;
    // Throws std::runtime_error when the entry is missing, unsafe or damaged.
    Bytes read(const std::string& name) const;
    // Streams the entry in chunks; returns the byte count. Throws like read.
    std::uint64_t copyTo(const std::string& name, std::ostream& out) const;
    const std::string& label() const { return mLabel; }

private:
    ZipReader() = default;
    void scan();
    struct Impl;
    std::unique_ptr<Impl> mImpl;
    const Entry& entry(const std::string& name) const;
    std::vector<Entry> mEntries;
    std::unordered_map<std::string, std::size_t> mByName;
    std::vector<std::string> mSkipped;
    std::string mLabel;
};

// Unpacks every safe entry below `folder`. `rename` maps an entry name to the relative
// output path (empty skips the entry); the mapped path is checked again, so a rename cannot
// lead outside the folder. `progress(doneBytes, totalBytes)` after each entry.
// Returns the number of files written.
int unpackZip(const ZipReader& zip, const std::string& folder,
              const std::function<std::string(const std::string&)>& rename = {},
              const std::function<void(std::uint64_t, std::uint64_t)>& progress = {});

// The room an unpack may take: the declared sizes of the entries to write, checked against the
// unpackBytes limit and the free space of the target folder's file system before the first
// entry, and against the free space again before each entry (another writer may have used it
// meanwhile). Since no entry yields more than its declared size, this bounds what is written.
// Throws std::runtime_error naming the archive and the limit or the space missing.
class UnpackBudget {
public:
    UnpackBudget(const ZipReader& zip, const std::string& folder);
    // Before writing `e`.
    void entry(const ZipReader::Entry& e);

private:
    std::string mLabel;
    std::string mFolder;
};

class ZipWriter {
public:
    ZipWriter();
    ~ZipWriter();
    // Throws std::invalid_argument for an unsafe or duplicate name.
    void add(const std::string& name, Bytes data);
    // The finished archive.
    Bytes finish();

private:
    std::vector<std::pair<std::string, Bytes>> mFiles;
};

}  // namespace engine
