// PNG bytes from bundles and texture downloads.
#include <exception>

#include "engine/Png.h"
#include "engine/Texture.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        (void)engine::readPngInfo(fuzz::bytes(data, size));
    } catch (const std::exception&) {
    }
    // Runs even when the header read above threw, since each reader has its own try block and so
    // sees every input.
    try {
        (void)engine::Texture2D::fromPng(fuzz::bytes(data, size));
    } catch (const std::exception&) {
    }
    return 0;
}
