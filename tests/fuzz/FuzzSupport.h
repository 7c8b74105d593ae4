// Shared by the fuzz targets: the input as text, and one quiet engine for targets that need
// the running engine's services.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <dlfcn.h>

#include "engine/Engine.h"
#include "engine/Log.h"

namespace fuzz {

inline std::string text(const std::uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

inline std::vector<std::uint8_t> bytes(const std::uint8_t* data, std::size_t size) {
    return std::vector<std::uint8_t>(data, data + size);
}

inline engine::Engine& quietEngine() {
    static std::unique_ptr<engine::Engine> e = [] {
        engine::Log::setConsoleEcho(false);
        return std::make_unique<engine::Engine>();
    }();
    return *e;
}

// The native library the build put beside the tools (bin/), loaded by its full path before
// anything asks for it by name, so the host's own lookups find it loaded whatever the
// sanitizer runtime does to the search path. Returns the path.
inline const std::string& nativeLibrary() {
    static const std::string path = [] {
        const auto exe = std::filesystem::read_symlink("/proc/self/exe");
        const std::string file = (exe.parent_path().parent_path() / "bin" / "libNativeEx.so").string();
        if (!::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            std::fprintf(stderr, "fuzz: cannot load %s: %s\n", file.c_str(), ::dlerror());
            std::abort();
        }
        return file;
    }();
    return path;
}

// Calls pump until done() holds; a target that takes longer than the deadline has hung, which
// is a finding like a crash.
inline void pumpUntil(const std::function<bool()>& done, const std::function<void()>& pump, const char* what,
                      std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            std::fprintf(stderr, "fuzz: %s did not finish in time\n", what);
            std::abort();
        }
        pump();
    }
}

}  // namespace fuzz
