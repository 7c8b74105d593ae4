// File helpers of the download tests: bodies of seeded random bytes, whole-file reads and
// writes, and a bounded wait for a downloader's worker.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "launcher/delivery/FileDownloader.h"

namespace download_test {

namespace fs = std::filesystem;

inline std::string makeBody(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng() & 0xff);
    return s;
}

inline std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeAll(const fs::path& p, const std::string& s) {
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(s.data(), static_cast<std::streamsize>(s.size()));
}

// False when the worker has not finished within 30 s.
inline bool waitFinished(const ::FileDownloader& d) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!d.Finished()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace download_test
