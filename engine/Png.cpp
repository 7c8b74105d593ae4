/*
 * Reads the size from a PNG header and writes RGBA pixels as a complete PNG, using zlib for
 * compression and checksums. The reader checks only the signature and the header chunk and never
 * decodes pixels. The writer builds filtered rows, compresses them in one go and wraps the result
 * in chunks through chunk(), which relies on put32() for the format's big-endian numbers.
 */
#include "engine/Png.h"

#include <zlib.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace engine {

namespace {
const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

std::uint32_t be32(const std::uint8_t* p) {
    // The casts come first because a byte promotes to signed int, where shifting a value of 128 or
    // more by 24 would not fit.
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

// The length counts the data alone, while the checksum covers type and data, hence start is taken
// after the length is written.
void chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
    put32(out, static_cast<std::uint32_t>(crc));
}
}  // namespace

// The minimum of 33 bytes is 8 for the signature, 4 for the length, 4 for the type, 13 of data and
// 4 for the checksum.
PngInfo readPngInfo(const std::vector<std::uint8_t>& b) {
    // Signature, then the IHDR chunk: length 13, "IHDR", width, height, ..., CRC.
    if (b.size() < 33 || std::memcmp(b.data(), kSignature, 8) != 0) throw std::runtime_error("data is not a PNG image");
    if (be32(b.data() + 8) != 13 || std::memcmp(b.data() + 12, "IHDR", 4) != 0)
        throw std::runtime_error("PNG image has no valid header chunk");
    // Covers the 4 type bytes and 13 data bytes at offsets 12 to 28; the stored checksum follows
    // at 29.
    uLong crc = crc32(0, b.data() + 12, 17);
    if (be32(b.data() + 29) != static_cast<std::uint32_t>(crc)) throw std::runtime_error("PNG header chunk is damaged");
    std::uint32_t w = be32(b.data() + 16), h = be32(b.data() + 20);
    // The upper bound also guarantees that both values fit in an int.
    if (w == 0 || h == 0 || w > 1u << 24 || h > 1u << 24) throw std::runtime_error("PNG image size is out of range");
    return {static_cast<int>(w), static_cast<int>(h)};
}

std::vector<std::uint8_t> encodePng(int width, int height, const std::vector<std::uint8_t>& rgba) {
    if (width <= 0 || height <= 0 || rgba.size() != static_cast<std::size_t>(width) * height * 4)
        throw std::invalid_argument("pixel data does not match the image size");
    std::vector<std::uint8_t> raw;
    // Each row takes one filter byte plus four per pixel, so a 2 by 2 image needs 2 * 9 = 18
    // bytes.
    raw.reserve(static_cast<std::size_t>(height) * (width * 4 + 1));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);  // filter: none
        auto row = rgba.begin() + static_cast<std::ptrdiff_t>(y) * width * 4;
        raw.insert(raw.end(), row, row + width * 4);
    }
    // Worst-case size; compress() replaces zlen with the actual length, and the buffer is then cut
    // to it.
    uLongf zlen = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> z(zlen);
    if (compress(z.data(), &zlen, raw.data(), static_cast<uLong>(raw.size())) != Z_OK)
        throw std::runtime_error("PNG compression failed");
    z.resize(zlen);
    std::vector<std::uint8_t> out(kSignature, kSignature + 8);
    std::vector<std::uint8_t> ihdr;
    put32(ihdr, static_cast<std::uint32_t>(width));
    put32(ihdr, static_cast<std::uint32_t>(height));
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, deflate, no filter set, no interlace
    chunk(out, "IHDR", ihdr);
    chunk(out, "IDAT", z);
    chunk(out, "IEND", {});
    return out;
}

}  // namespace engine
