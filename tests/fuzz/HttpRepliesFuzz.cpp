// What the host takes out of HTTP bodies: a queued post's reply (Base64 text), the content
// server's version text and file list, and the bundle manifest the update adopts. Each reader
// gets the whole input. A reply that decodes must give the same bytes again from their own
// encoding; a file list that is refused must leave the list held as it was.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "foundation/Base64.h"
#include "launcher/BundleLoader.h"
#include "launcher/delivery/ContentUpdate.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietEngine();
    const std::string body = fuzz::text(data, size);

    std::vector<uint8_t> reply;
    if (Base64::TryDecode(body, reply)) {
        std::vector<uint8_t> again;
        if (!Base64::TryDecode(Base64::Encode(reply), again) || again != reply) {
            std::fprintf(stderr, "fuzz: a decoded reply does not survive its own encoding\n");
            std::abort();
        }
    } else if (!reply.empty()) {
        std::fprintf(stderr, "fuzz: a refused reply left %zu bytes behind\n", reply.size());
        std::abort();
    }

    try {
        (void)Client::ContentUpdate::VersionNumber(body, "server version");
    } catch (const std::exception&) {
    }

    Client::ContentUpdate& update = Client::ContentUpdate::Instance();
    update.reset();
    update.parseFileList(R"({"1.zip": "10:aa", "2.zip": "20:bb"})");
    const std::vector<int32_t> before = update.FileVersions();
    try {
        update.parseFileList(body);
    } catch (const std::exception&) {
        if (update.FileVersions() != before || update.getFileSize("1.zip") != 10 || update.getFileMd5("2.zip") != "bb") {
            std::fprintf(stderr, "fuzz: a refused file list changed the list held\n");
            std::abort();
        }
    }
    update.reset();

    try {
        Client::BundleLoader::Instance().adoptManifest(fuzz::bytes(data, size));
    } catch (const std::exception&) {
    }
    return 0;
}
