// The server configuration of a package. The input is taken twice: as the decrypted text
// (sealed here under a key, with its digest, so every byte reaches the JSON reader) read for
// every deployment, and as the sealed file itself. Whatever is read must give a content
// address under https with no backslash left.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "core/net/AESEncryptor.h"
#include "foundation/Md5Hex.h"
#include "launcher/delivery/ServerConfig.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

const std::string kKey = "fuzz-config-key1";

void Read(const std::vector<uint8_t>& sealed, Client::ServerGroup group) {
    try {
        const auto r = Client::ReadServerConfig(sealed, CoreExtensions::CalMD5(sealed), kKey, group);
        if (r.assetURL.rfind("https://", 0) != 0 || r.assetURL.find('\\') != std::string::npos) {
            std::fprintf(stderr, "fuzz: content address of the wrong form\n");
            std::abort();
        }
    } catch (const std::exception&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const AESEncryptor cipher(kKey);
    const std::vector<uint8_t> sealed = cipher.AESEncrypt(std::span<const uint8_t>(data, size));
    for (int g = 0; g <= 6; ++g) Read(sealed, static_cast<Client::ServerGroup>(g));
    Read(fuzz::bytes(data, size), Client::ServerGroup::dev);
    return 0;
}
