#include "foundation/Base64.h"

#include <openssl/evp.h>

#include <algorithm>
#include <stdexcept>

namespace {

int Sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Returns the number of padding characters, or -1 when the text is not canonical Base64.
int Validate(std::string_view text) {
    if (text.size() % 4 != 0) return -1;
    if (text.empty()) return 0;
    size_t pad = 0;
    if (text.back() == '=') pad = text[text.size() - 2] == '=' ? 2 : 1;
    const size_t dataChars = text.size() - pad;
    for (size_t i = 0; i < dataChars; ++i)
        if (Sextet(text[i]) < 0) return -1;
    // The last data character carries bits that padding leaves unused; they must be zero so
    // that every byte string has exactly one accepted text.
    const int last = Sextet(text[dataChars - 1]);
    if (pad == 1 && (last & 0x3) != 0) return -1;
    if (pad == 2 && (last & 0xF) != 0) return -1;
    return static_cast<int>(pad);
}

} // namespace

std::string Base64::Encode(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return {};
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    // EVP_EncodeBlock takes an int length; feed it in chunks of whole groups.
    constexpr size_t kChunk = 3 * (1u << 28);
    size_t written = 0;
    for (size_t done = 0; done < bytes.size(); done += kChunk) {
        const size_t n = std::min(kChunk, bytes.size() - done);
        written += static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + written),
                                                       bytes.data() + done, static_cast<int>(n)));
    }
    out.resize(written);
    return out;
}

std::string Base64::Encode(std::string_view bytes) {
    return Encode(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

bool Base64::TryDecode(std::string_view text, std::vector<uint8_t>& out) {
    out.clear();
    const int pad = Validate(text);
    if (pad < 0) return false;
    if (text.empty()) return true;
    out.resize(text.size() / 4 * 3);
    constexpr size_t kChunk = 4 * (1u << 28);
    size_t written = 0;
    for (size_t done = 0; done < text.size(); done += kChunk) {
        const size_t n = std::min(kChunk, text.size() - done);
        const int got = EVP_DecodeBlock(out.data() + written, reinterpret_cast<const unsigned char*>(text.data() + done),
                                        static_cast<int>(n));
        if (got < 0) {
            out.clear();
            return false;
        }
        written += static_cast<size_t>(got);
    }
    // EVP_DecodeBlock counts the padding as zero bytes; drop them.
    out.resize(written - static_cast<size_t>(pad));
    return true;
}

std::vector<uint8_t> Base64::Decode(std::string_view text) {
    std::vector<uint8_t> out;
    if (!TryDecode(text, out)) throw std::invalid_argument("the input is not a valid Base64 text");
    return out;
}
