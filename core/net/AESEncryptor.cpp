/*
 * Both directions of the cipher run through one helper, RunCipher, which copies the key text into
 * a 16-byte block, sets up a new OpenSSL context, feeds it the whole input in one update and
 * leaves the padding to the final call. The two public methods pass on mKey and choose the
 * direction.
 */
#include "core/net/AESEncryptor.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>

namespace {

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

std::vector<uint8_t> RunCipher(const std::string& keyText, std::span<const uint8_t> input, bool encrypt) {
    if (input.empty()) return {};
    // Keeps the cast to OpenSSL's int length and the sum written + tail within int range, as the
    // output can be up to 16 bytes longer than the input.
    if (input.size() > static_cast<size_t>(INT32_MAX) - 32) throw std::invalid_argument("AES input is too large");
    std::array<uint8_t, 16> key{};
    std::copy_n(reinterpret_cast<const uint8_t*>(keyText.data()), std::min<size_t>(16, keyText.size()), key.begin());
    const std::array<uint8_t, 16> iv{};

    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx) throw std::runtime_error("AES cipher context could not be made");
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv.data(), encrypt ? 1 : 0) != 1)
        throw std::runtime_error("AES cipher could not be set up");

    std::vector<uint8_t> out(input.size() + 16);
    int written = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data(), &written, input.data(), static_cast<int>(input.size())) != 1)
        throw std::runtime_error(encrypt ? "AES encryption failed" : "AES decryption failed");
    // Encrypting 20 bytes, the update writes one full block (written = 16) and the final call
    // writes the other 4 bytes plus 12 of padding (tail = 16).
    int tail = 0;
    if (EVP_CipherFinal_ex(ctx.get(), out.data() + written, &tail) != 1)
        throw std::runtime_error(encrypt ? "AES encryption failed"
                                         : "AES decryption failed: bad padding or a length that is not a multiple of 16");
    out.resize(static_cast<size_t>(written + tail));
    return out;
}

} // namespace

AESEncryptor::AESEncryptor(std::string key) : mKey(std::move(key)) {}

std::vector<uint8_t> AESEncryptor::AESEncrypt(std::span<const uint8_t> buffers) const {
    return RunCipher(mKey, buffers, true);
}

std::vector<uint8_t> AESEncryptor::AESDecrypt(std::span<const uint8_t> buffers) const {
    return RunCipher(mKey, buffers, false);
}
