// PNG header reading and a small encoder (8-bit RGBA, zlib), for textures that keep their
// PNG bytes. Throws std::runtime_error for bytes that are not a PNG with a valid header.
#pragma once

#include <cstdint>
#include <vector>

namespace engine {

struct PngInfo {
    int width = 0;
    int height = 0;
};

PngInfo readPngInfo(const std::vector<std::uint8_t>& bytes);
// `rgba` holds width * height * 4 bytes; throws std::invalid_argument otherwise.
std::vector<std::uint8_t> encodePng(int width, int height, const std::vector<std::uint8_t>& rgba);

}  // namespace engine
