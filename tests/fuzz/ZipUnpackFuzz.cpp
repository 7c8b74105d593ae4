// Archive entries unpacked below a folder: nothing may be written outside it, whatever the
// names, links or sizes an archive claims.
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <filesystem>

#include "engine/Zip.h"
#include "tests/fuzz/FuzzSupport.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fs::path root = fs::temp_directory_path() / ("gh-fuzz-unpack-" + std::to_string(::getpid()));
    const fs::path target = root / "target";
    fs::remove_all(root);
    fs::create_directories(target);
    try {
        auto zip = engine::ZipReader::openMemory(fuzz::bytes(data, size), "fuzz.zip");
        engine::unpackZip(zip, target.string());
    } catch (const std::exception&) {
    }
    // Only the target folder may have grown, and it holds no links.
    for (const auto& e : fs::directory_iterator(root))
        if (e.path() != target) std::abort();
    for (const auto& e : fs::recursive_directory_iterator(target))
        if (e.is_symlink()) std::abort();
    fs::remove_all(root);
    return 0;
}
