#include "engine/Zip.h"

#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>

#include "engine/Log.h"

namespace engine {

namespace fs = std::filesystem;

bool isSafeEntryName(const std::string& name) {
    if (name.empty()) return false;
    if (name[0] == '/' || name[0] == '\\') return false;
    if (name.size() >= 2 && name[1] == ':') return false;  // drive letter
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        std::string seg = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (seg == "..") return false;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return true;
}

struct ZipReader::Impl {
    Bytes memory;  // backing store of an archive opened from memory
    zip_t* archive = nullptr;
    ~Impl() {
        if (archive) zip_discard(archive);
    }
};

ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

ZipReader ZipReader::openFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open archive " + path);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return openMemory(std::move(bytes), path);
}

ZipReader ZipReader::openMemory(Bytes bytes, const std::string& label) {
    if (bytes.empty()) throw std::runtime_error("archive " + label + " is empty");
    ZipReader r;
    r.mLabel = label;
    r.mImpl = std::make_unique<Impl>();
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
            mSkipped.push_back(name);
            continue;
        }
        Entry e;
        e.name = name;
        e.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
        e.isDirectory = !name.empty() && (name.back() == '/' || name.back() == '\\');
        mEntries.push_back(std::move(e));
    }
}

bool ZipReader::has(const std::string& name) const {
    for (auto& e : mEntries)
        if (e.name == name) return true;
    return false;
}

Bytes ZipReader::read(const std::string& name) const {
    const Entry* entry = nullptr;
    for (auto& e : mEntries)
        if (e.name == name) entry = &e;
    if (!entry) throw std::runtime_error("archive " + mLabel + " has no entry " + name);
    zip_file_t* f = zip_fopen(mImpl->archive, name.c_str(), 0);
    if (!f) throw std::runtime_error("archive " + mLabel + ": entry " + name + " cannot be opened (" + zip_strerror(mImpl->archive) + ")");
    Bytes out(entry->size);
    zip_int64_t got = entry->size ? zip_fread(f, out.data(), entry->size) : 0;
    // Read past the end once more so libzip checks the entry's CRC.
    std::uint8_t extra;
    zip_int64_t tail = zip_fread(f, &extra, 1);
    std::string err = got < 0 || tail < 0 ? zip_file_strerror(f) : "";
    zip_fclose(f);
    if (got < 0 || tail < 0 || static_cast<std::uint64_t>(got) != entry->size || tail != 0)
        throw std::runtime_error("archive " + mLabel + ": entry " + name + " is damaged" + (err.empty() ? "" : " (" + err + ")"));
    return out;
}

int unpackZip(const ZipReader& zip, const std::string& folder,
              const std::function<std::string(const std::string&)>& rename,
              const std::function<void(std::uint64_t, std::uint64_t)>& progress) {
    std::uint64_t total = 0, done = 0;
    for (auto& e : zip.entries()) total += e.size;
    int files = 0;
    for (auto& e : zip.entries()) {
        std::string out = rename ? rename(e.name) : e.name;
        if (out.empty()) continue;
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
        fs::create_directories(target.parent_path());
        Bytes data = zip.read(e.name);
        std::ofstream f(target, std::ios::binary | std::ios::trunc);
        if (!f) throw std::runtime_error("cannot write " + target.string());
        f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        if (!f) throw std::runtime_error("cannot write " + target.string());
        ++files;
        done += e.size;
        if (progress) progress(done, total);
    }
    return files;
}

ZipWriter::ZipWriter() = default;
ZipWriter::~ZipWriter() = default;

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
    zip_source_keep(out);
    zip_t* z = zip_open_from_source(out, ZIP_TRUNCATE, &err);
    if (!z) {
        zip_source_free(out);
        zip_error_fini(&err);
        throw std::runtime_error("cannot create a zip archive");
    }
    for (auto& [name, data] : mFiles) {
        zip_source_t* s = zip_source_buffer(z, data.data(), data.size(), 0);
        if (!s || zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8) < 0) {
            if (s) zip_source_free(s);
            std::string m = zip_strerror(z);
            zip_discard(z);
            zip_source_free(out);
            throw std::runtime_error("cannot add " + name + " to the zip archive: " + m);
        }
    }
    if (zip_close(z) < 0) {
        std::string m = zip_strerror(z);
        zip_discard(z);
        zip_source_free(out);
        throw std::runtime_error("cannot finish the zip archive: " + m);
    }
    Bytes result;
    if (zip_source_open(out) == 0) {
        zip_source_seek(out, 0, SEEK_END);
        zip_int64_t size = zip_source_tell(out);
        zip_source_seek(out, 0, SEEK_SET);
        result.resize(static_cast<std::size_t>(size));
        zip_int64_t got = size ? zip_source_read(out, result.data(), static_cast<zip_uint64_t>(size)) : 0;
        zip_source_close(out);
        if (got != size) result.clear();
    }
    zip_source_free(out);
    zip_error_fini(&err);
    if (result.empty()) throw std::runtime_error("cannot read back the zip archive");
    return result;
}

}  // namespace engine
