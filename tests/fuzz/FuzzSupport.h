// Shared by the fuzz targets: the input as text, and one quiet engine for targets that need
// the running engine's services.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

}  // namespace fuzz
