/*
 * Builds and reads the texts a wallet session exchanges: the connection URI, the bridge's JSON
 * messages and the encrypted payloads inside them. A session key and topic go out through MakeUri
 * and come back through ParseUri; each payload passes Encrypt before PublishMessage wraps it, and
 * Decrypt on arrival. Encrypt and Decrypt share the Hmac and Cipher helpers, so both directions
 * agree on byte order and padding. The functions keep no state between calls.
 */
#include "platform/wallet/connect/WalletProtocol.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/wallet/EthCrypto.h"

namespace GCore::wallet {

namespace {

using Json = nlohmann::json;

// Bad input ends here as std::invalid_argument, while a failing random source, HMAC or cipher
// setup throws std::runtime_error.
[[noreturn]] void Fail(const std::string& why) { throw std::invalid_argument(why); }

void Random(std::uint8_t* out, std::size_t n) {
    // RAND_bytes returns 1 only on success; on any other result the buffer must not become a key,
    // an id or an IV.
    if (RAND_bytes(out, static_cast<int>(n)) != 1) throw std::runtime_error("no random bytes");
}

// The MAC covers the ciphertext followed by the IV. Both ends must join them in this order, or
// every payload is refused.
eth::Bytes Hmac(const SessionKey& key, const eth::Bytes& data, const eth::Bytes& iv) {
    eth::Bytes input = data;
    input.insert(input.end(), iv.begin(), iv.end());
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), input.data(), input.size(), mac, &len))
        throw std::runtime_error("HMAC failed");
    return eth::Bytes(mac, mac + len);
}

// Runs AES-256-CBC in either direction. OpenSSL reads 16 bytes from iv without knowing its length,
// so callers must pass exactly that many.
eth::Bytes Cipher(bool encrypt, const SessionKey& key, const eth::Bytes& iv, const eth::Bytes& in) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv.data(), encrypt ? 1 : 0) != 1)
        throw std::runtime_error("the cipher cannot start");
    // CBC padding adds 1 to 16 bytes when encrypting: 5 bytes become 16, and 16 become 32. The 32
    // spare bytes cover this and keep the buffer non-empty for empty input.
    eth::Bytes out(in.size() + 32);
    int n = 0, m = 0;
    // The final call writes after the first n bytes. When decrypting it also checks the padding,
    // so a truncated ciphertext fails here.
    if (EVP_CipherUpdate(ctx.get(), out.data(), &n, in.data(), static_cast<int>(in.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), out.data() + n, &m) != 1)
        Fail("the payload does not decrypt");
    out.resize(static_cast<std::size_t>(n + m));
    return out;
}

}  // namespace

SessionKey NewSessionKey() {
    SessionKey k{};
    Random(k.data(), k.size());
    return k;
}

std::string NewId() {
    std::uint8_t b[16];
    Random(b, sizeof b);
    // These two lines set the version 4 and variant bits of a random UUID: 0xAB becomes 0x4B in
    // byte 6, and 0xFF becomes 0xBF in byte 8.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);
    const std::string h = eth::ToHex(b, sizeof b);
    return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

std::string UrlEncode(const std::string& text) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: a negative char would be invalid for isalnum and would index
    // outside digits. For example, '/' (0x2F) becomes "%2F".
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
    }
    return out;
}

std::string UrlDecode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            // Two digits must follow the percent sign: "%2F" passes with i + 2 = 2 below size 3,
            // while "%2" has size 2 and is refused.
            if (i + 2 >= text.size()) Fail("a broken escape in the connection URI");
            out.push_back(static_cast<char>(eth::FromHex(text.substr(i + 1, 2))[0]));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::string MakeUri(const std::string& topic, const std::string& bridge, const SessionKey& key) {
    // The bridge address is encoded because a '&' inside it would otherwise end the parameter
    // early when ParseUri splits the query.
    return "wc:" + topic + "@1?bridge=" + UrlEncode(bridge) + "&key=" + eth::ToHex(key.data(), key.size());
}

UriParts ParseUri(const std::string& uri) {
    if (uri.rfind("wc:", 0) != 0) Fail("not a connection URI");
    const auto at = uri.find('@');
    const auto q = uri.find('?');
    if (at == std::string::npos || q == std::string::npos || q < at) Fail("not a connection URI");
    UriParts p;
    // For "wc:ab@1?..." at is 5 and q is 7, giving topic "ab" and version "1". The version is
    // returned as read.
    p.topic = uri.substr(3, at - 3);
    p.version = uri.substr(at + 1, q - at - 1);
    bool haveKey = false;
    std::string query = uri.substr(q + 1);
    std::size_t start = 0;
    // The last item sets start to size + 1, which ends the loop. Items without '=' and unknown
    // names are skipped; a repeated name overwrites the earlier value.
    while (start <= query.size()) {
        auto end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string item = query.substr(start, end - start);
        const auto eq = item.find('=');
        if (eq != std::string::npos) {
            const std::string name = item.substr(0, eq), value = item.substr(eq + 1);
            if (name == "bridge") p.bridge = UrlDecode(value);
            if (name == "key") {
                const eth::Bytes k = eth::FromHex(value);
                // The length is checked before the copy, since a longer value would write past the
                // fixed 32-byte array.
                if (k.size() != p.key.size()) Fail("the connection URI's key is not 32 bytes");
                std::copy(k.begin(), k.end(), p.key.begin());
                haveKey = true;
            }
        }
        start = end + 1;
    }
    if (p.topic.empty() || p.bridge.empty() || !haveKey) Fail("the connection URI lacks its topic, bridge or key");
    return p;
}

std::string RedactUri(const std::string& uri) {
    std::string out = uri;
    auto at = out.find("key=");
    while (at != std::string::npos) {
        auto end = out.find('&', at);
        if (end == std::string::npos) end = out.size();
        out.replace(at + 4, end - at - 4, "<redacted>");
        // The search resumes behind the "key=" just handled, so the loop advances and its own
        // replacement is not matched again.
        at = out.find("key=", at + 4);
    }
    return out;
}

std::string SubscribeMessage(const std::string& topic) {
    return Json{{"topic", topic}, {"type", "sub"}, {"payload", ""}, {"silent", true}}.dump();
}

std::string PublishMessage(const std::string& topic, const std::string& payload) {
    // The payload is itself JSON text and travels as a string, so dump escapes its quotes.
    return Json{{"topic", topic}, {"type", "pub"}, {"payload", payload}, {"silent", true}}.dump();
}

std::string Encrypt(const SessionKey& key, const std::string& plaintext) {
    // A fresh IV for each message makes equal plaintexts encrypt differently under the same
    // session key.
    eth::Bytes iv(16);
    Random(iv.data(), iv.size());
    const eth::Bytes data = Cipher(true, key, iv, eth::Bytes(plaintext.begin(), plaintext.end()));
    return Json{{"data", eth::ToHex(data)}, {"hmac", eth::ToHex(Hmac(key, data, iv))}, {"iv", eth::ToHex(iv)}}.dump();
}

std::string Decrypt(const SessionKey& key, const std::string& payload) {
    // With exceptions turned off, broken JSON yields a discarded value that is not an object, so
    // it takes the same Fail path as a missing field.
    const Json p = Json::parse(payload, nullptr, false);
    if (!p.is_object() || !p.contains("data") || !p.contains("hmac") || !p.contains("iv") || !p["data"].is_string() ||
        !p["hmac"].is_string() || !p["iv"].is_string())
        Fail("not an encrypted payload");
    const eth::Bytes data = eth::FromHex(p["data"].get<std::string>());
    const eth::Bytes iv = eth::FromHex(p["iv"].get<std::string>());
    const eth::Bytes mac = eth::FromHex(p["hmac"].get<std::string>());
    if (iv.size() != 16) Fail("an encrypted payload with a broken IV");
    const eth::Bytes want = Hmac(key, data, iv);
    // The sizes are compared first because CRYPTO_memcmp reads want.size() bytes from both sides.
    // Its running time does not depend on where the bytes differ.
    if (mac.size() != want.size() || CRYPTO_memcmp(mac.data(), want.data(), want.size()) != 0)
        Fail("an encrypted payload whose HMAC does not match");
    // Decryption comes only after the HMAC matched, so altered data never reaches the padding
    // check.
    const eth::Bytes plain = Cipher(false, key, iv, data);
    return std::string(plain.begin(), plain.end());
}

}  // namespace GCore::wallet
