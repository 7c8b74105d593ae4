/*
 * Reads, unpacks and writes zip archives through libzip. The open functions hand the archive to an
 * Impl and run scan(), which builds the entry list and leaves out links and names that could lead
 * outside a target folder. Reading by name goes through entry() and readEntry(), which holds the
 * data to the size noted by scan(). unpackZip() relies on that: UnpackBudget compares those sizes
 * with the limit and the free disk space before data is written. ZipWriter works the other way,
 * collecting entries in memory until finish() builds the archive.
 */
#include "engine/Zip.h"

#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>

#include "engine/Limits.h"
#include "engine/Log.h"

namespace engine {

namespace fs = std::filesystem;

// Both slash kinds count as separators on every platform. Only a whole ".." segment is refused:
// "a/../b" fails while "a..b" passes. Empty and "." segments pass as well.
bool isSafeEntryName(const std::string& name) {
    if (name.empty()) return false;
    if (name[0] == '/' || name[0] == '\\') return false;
    if (name.size() >= 2 && name[1] == ':') return false;  // drive letter
    std::size_t start = 0;
    // The bound includes name.size() because a trailing slash puts start there: for "a/" the last
    // round sees an empty segment and ends.
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        std::string seg = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (seg == "..") return false;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return true;
}

// The destructor body runs before the members are destroyed, so the archive is dropped while the
// memory it reads from still exists. zip_discard closes without writing anything.
struct ZipReader::Impl {
    Bytes memory;  // backing store of an archive opened from memory
    zip_t* archive = nullptr;
    ~Impl() {
        if (archive) zip_discard(archive);
    }
};

// Defined here, after Impl, because destroying the owned Impl needs its complete type.
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

ZipReader ZipReader::openFile(const std::string& path) {
    // Turns away folders and missing paths before libzip sees them.
    if (!fs::is_regular_file(path)) throw std::runtime_error("cannot open archive " + path);
    int code = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!z) {
        zip_error_t err;
        zip_error_init_with_code(&err, code);
        std::string m = zip_error_strerror(&err);
        zip_error_fini(&err);
        // Trouble in reaching the file is told apart from a file that was read but is no proper
        // archive.
        if (code == ZIP_ER_OPEN || code == ZIP_ER_READ) throw std::runtime_error("cannot open archive " + path + " (" + m + ")");
        throw std::runtime_error("archive " + path + " is not a valid zip archive (" + m + ")");
    }
    ZipReader r;
    r.mLabel = path;
    r.mImpl = std::make_unique<Impl>();
    // Impl owns the archive before scan() runs, so an exception from scan() still closes it.
    r.mImpl->archive = z;
    r.scan();
    return r;
}

ZipReader ZipReader::openMemory(Bytes bytes, const std::string& label) {
    if (bytes.empty()) throw std::runtime_error("archive " + label + " is empty");
    ZipReader r;
    r.mLabel = label;
    r.mImpl = std::make_unique<Impl>();
    // The bytes move to their final place before libzip gets their address. The 0 passed below
    // means libzip will not free them, so they have to outlive the archive.
    r.mImpl->memory = std::move(bytes);
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(r.mImpl->memory.data(), r.mImpl->memory.size(), 0, &err);
    if (!src) {
        std::string m = zip_error_strerror(&err);
        zip_error_fini(&err);
        throw std::runtime_error("archive " + label + " cannot be read: " + m);
    }
    r.mImpl->archive = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!r.mImpl->archive) {
        std::string m = zip_error_strerror(&err);
        // A failed open leaves the source with the caller, so it is freed here. After a successful
        // open it belongs to the archive and must not be freed separately.
        zip_source_free(src);
        zip_error_fini(&err);
        throw std::runtime_error("archive " + label + " is not a valid zip archive (" + m + ")");
    }
    zip_error_fini(&err);
    r.scan();
    return r;
}

void ZipReader::scan() {
    zip_int64_t n = zip_get_num_entries(mImpl->archive, 0);
    // Checked before the loop, so an archive with too many entries costs no work per entry. A
    // count equal to the limit is accepted.
    const std::uint64_t most = limits().zipEntries;
    if (n > 0 && static_cast<std::uint64_t>(n) > most)
        throw std::runtime_error(limitError("archive " + mLabel + ": its " + std::to_string(n) + " entries", "zipEntries", most));
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(mImpl->archive, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
            throw std::runtime_error("archive " + mLabel + " has an unreadable entry");
        std::string name = st.name;
        zip_uint8_t opsys = 0;
        zip_uint32_t attr = 0;
        bool link = false;
        if (zip_file_get_external_attributes(mImpl->archive, static_cast<zip_uint64_t>(i), 0, &opsys, &attr) == 0 &&
            opsys == ZIP_OPSYS_UNIX)
            link = ((attr >> 16) & S_IFMT) == S_IFLNK;
        if (!isSafeEntryName(name) || link) {
            Log::warning("zip entry skipped (" + std::string(link ? "symbolic link" : "unsafe name") + "): " + name + " in " + mLabel);
            // Skipped entries get no place in mByName, so has() denies them and entry() throws for
            // them.
            mSkipped.push_back(name);
            continue;
        }
        Entry e;
        e.name = name;
        // An entry without a stated size counts as 0, so readEntry() will call it damaged as soon
        // as it yields a byte.
        e.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
        e.isDirectory = !name.empty() && (name.back() == '/' || name.back() == '\\');
        mByName[name] = mEntries.size();
        mEntries.push_back(std::move(e));
    }
}

bool ZipReader::has(const std::string& name) const { return mByName.count(name) > 0; }

// The reference points into mEntries, which scan() fills during opening and no later code here
// changes.
const ZipReader::Entry& ZipReader::entry(const std::string& name) const {
    auto it = mByName.find(name);
    if (it == mByName.end()) throw std::runtime_error("archive " + mLabel + " has no entry " + name);
    return mEntries[it->second];
}

namespace {

// Reads the whole entry through `sink` in chunks, then once more past the end so libzip
// checks the entry's CRC. Throws when the data is short, long or damaged.
template <class Sink>
std::uint64_t readEntry(zip_t* archive, const ZipReader::Entry& e, const std::string& label, Sink&& sink) {
    zip_file_t* f = zip_fopen(archive, e.name.c_str(), 0);
    if (!f) throw std::runtime_error("archive " + label + ": entry " + e.name + " cannot be opened (" + zip_strerror(archive) + ")");
    std::vector<std::uint8_t> buf(64 * 1024);
    std::uint64_t total = 0;
    std::string err;
    bool ok = true;
    for (;;) {
        zip_int64_t got = zip_fread(f, buf.data(), buf.size());
        if (got < 0) {
            // Copied before zip_fclose, since the text belongs to the open entry.
            err = zip_file_strerror(f);
            ok = false;
            break;
        }
        if (got == 0) break;
        total += static_cast<std::uint64_t>(got);
        // Tested before the chunk is passed on, so the sink never receives more than the stated
        // size. If 100 bytes are stated and the first chunk brings 150, the sink gets none of
        // them.
        if (total > e.size) {
            ok = false;
            break;
        }
        sink(buf.data(), static_cast<std::size_t>(got));
    }
    zip_fclose(f);
    // Also catches data that ends early without a libzip error: 80 bytes read of 100 stated is
    // damage.
    if (!ok || total != e.size)
        throw std::runtime_error("archive " + label + ": entry " + e.name + " is damaged" + (err.empty() ? "" : " (" + err + ")"));
    return total;
}

}  // namespace

Bytes ZipReader::read(const std::string& name) const {
    const Entry& e = entry(name);
    Bytes out;
    // One allocation is enough, as readEntry() delivers no more than e.size bytes.
    out.reserve(static_cast<std::size_t>(e.size));
    readEntry(mImpl->archive, e, mLabel, [&](const std::uint8_t* p, std::size_t n) { out.insert(out.end(), p, p + n); });
    return out;
}

std::uint64_t ZipReader::copyTo(const std::string& name, std::ostream& os) const {
    const Entry& e = entry(name);
    return readEntry(mImpl->archive, e, mLabel, [&](const std::uint8_t* p, std::size_t n) {
        os.write(reinterpret_cast<const char*>(p), static_cast<std::streamsize>(n));
        // Checked after each chunk, so a failing stream stops the unpacking early. What was
        // written before stays in the stream.
        if (!os) throw std::runtime_error("cannot write the unpacked entry " + name);
    });
}

namespace {

std::uint64_t freeSpace(const std::string& folder) {
    // The folder may not exist yet: ask the nearest existing parent's file system.
    fs::path p = fs::absolute(folder);
    std::error_code ec;
    while (!p.empty() && !fs::exists(p, ec)) {
        // The root is its own parent, so without this test the loop would not end if even the root
        // were missing.
        if (p == p.parent_path()) break;
        p = p.parent_path();
    }
    const auto info = fs::space(p, ec);
    // If the system gives no answer the space counts as unlimited, so an unknown value does not
    // block unpacking.
    return ec ? UINT64_MAX : info.available;
}

}  // namespace

UnpackBudget::UnpackBudget(const ZipReader& zip, const std::string& folder) : mLabel(zip.label()), mFolder(folder) {
    std::uint64_t total = 0;
    // The sum stops at UINT64_MAX instead of wrapping round to a small number that would pass the
    // checks. With 5 left to the maximum, a size of 10 sets it to UINT64_MAX.
    for (const auto& e : zip.entries()) total = e.size > UINT64_MAX - total ? UINT64_MAX : total + e.size;
    const std::uint64_t most = limits().unpackBytes;
    if (total > most)
        throw std::runtime_error(limitError("archive " + mLabel + ": its " + std::to_string(total) + " unpacked bytes",
                                            "unpackBytes", most));
    const std::uint64_t room = freeSpace(folder);
    if (total > room)
        throw std::runtime_error("archive " + mLabel + " needs " + std::to_string(total) + " bytes but " + folder +
                                 " has " + std::to_string(room) + " free");
}

// Asked anew for each file, because free space shrinks with the files already unpacked and with
// whatever else uses the disk.
void UnpackBudget::entry(const ZipReader::Entry& e) {
    const std::uint64_t room = freeSpace(mFolder);
    if (e.size > room)
        throw std::runtime_error("archive " + mLabel + ": entry " + e.name + " needs " + std::to_string(e.size) +
                                 " bytes but " + mFolder + " has " + std::to_string(room) + " free");
}

int unpackZip(const ZipReader& zip, const std::string& folder,
              const std::function<std::string(const std::string&)>& rename,
              const std::function<void(std::uint64_t, std::uint64_t)>& progress) {
    // Comes first, so an archive that is too large throws before a folder or file is created. A
    // later failure leaves the files written so far in place.
    UnpackBudget budget(zip, folder);
    std::uint64_t total = 0, done = 0;
    for (auto& e : zip.entries()) total += e.size;
    int files = 0;
    for (auto& e : zip.entries()) {
        std::string out = rename ? rename(e.name) : e.name;
        // An empty name from rename is the caller's way to leave an entry out; without a rename
        // function entries keep their own names.
        if (out.empty()) continue;
        // scan() checked the archive's names, but rename can return anything, so its result has to
        // pass the same test.
        if (!isSafeEntryName(out)) {
            Log::warning("zip entry skipped (unsafe name after renaming): " + out + " in " + zip.label());
            continue;
        }
        std::string rel = out;
        for (auto& c : rel)
            if (c == '\\') c = '/';
        fs::path target = fs::path(folder) / rel;
        if (e.isDirectory) {
            fs::create_directories(target);
            continue;
        }
        // An archive need not list its folders, or may list them after their files.
        fs::create_directories(target.parent_path());
        budget.entry(e);
        std::ofstream f(target, std::ios::binary | std::ios::trunc);
        if (!f) throw std::runtime_error("cannot write " + target.string());
        // Reads by the archive's own name, as the reader knows nothing of the renamed one.
        zip.copyTo(e.name, f);
        // The stream buffers its output, so a full disk may show only at the close; the test has
        // to follow it.
        f.close();
        if (!f) throw std::runtime_error("cannot write " + target.string());
        ++files;
        done += e.size;
        if (progress) progress(done, total);
    }
    return files;
}

ZipWriter::ZipWriter() = default;
ZipWriter::~ZipWriter() = default;

// Names follow the rule that scan() applies, so this reader will not skip an entry for its name.
// The data stays in mFiles until finish() needs it.
void ZipWriter::add(const std::string& name, Bytes data) {
    if (!isSafeEntryName(name)) throw std::invalid_argument("unsafe zip entry name: " + name);
    for (auto& f : mFiles)
        if (f.first == name) throw std::invalid_argument("duplicate zip entry name: " + name);
    mFiles.emplace_back(name, std::move(data));
}

Bytes ZipWriter::finish() {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &err);
    if (!out) throw std::runtime_error("cannot create a zip buffer");
    // Closing or discarding the archive gives up its reference to the buffer. This extra one keeps
    // the buffer alive so the result can be read from it.
    zip_source_keep(out);
    zip_t* z = zip_open_from_source(out, ZIP_TRUNCATE, &err);
    if (!z) {
        zip_source_free(out);
        zip_error_fini(&err);
        throw std::runtime_error("cannot create a zip archive");
    }
    for (auto& [name, data] : mFiles) {
        // libzip does not copy the data and reads it as late as zip_close, so mFiles must not
        // change in between.
        zip_source_t* s = zip_source_buffer(z, data.data(), data.size(), 0);
        if (!s || zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8) < 0) {
            // zip_file_add takes over the source only when it succeeds; after a failure it still
            // has to be freed here.
            if (s) zip_source_free(s);
            std::string m = zip_strerror(z);
            zip_discard(z);
            zip_source_free(out);
            throw std::runtime_error("cannot add " + name + " to the zip archive: " + m);
        }
    }
    if (zip_close(z) < 0) {
        // The message is copied before zip_discard frees the archive that holds it. A failed
        // zip_close leaves the archive open, hence the discard.
        std::string m = zip_strerror(z);
        zip_discard(z);
        zip_source_free(out);
        throw std::runtime_error("cannot finish the zip archive: " + m);
    }
    Bytes result;
    if (zip_source_open(out) == 0) {
        // Seeking to the end and asking for the position gives the size of the finished archive.
        zip_source_seek(out, 0, SEEK_END);
        zip_int64_t size = zip_source_tell(out);
        zip_source_seek(out, 0, SEEK_SET);
        result.resize(static_cast<std::size_t>(size));
        zip_int64_t got = size ? zip_source_read(out, result.data(), static_cast<zip_uint64_t>(size)) : 0;
        zip_source_close(out);
        // A short read empties the result, so the one test below covers both this and a buffer
        // that could not be opened.
        if (got != size) result.clear();
    }
    zip_source_free(out);
    zip_error_fini(&err);
    if (result.empty()) throw std::runtime_error("cannot read back the zip archive");
    return result;
}

}  // namespace engine
