// The launch record shipped in the package.
#include <exception>

#include "launcher/delivery/LaunchRecord.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        (void)Client::CheckLaunchRecord(fuzz::text(data, size), "fuzz-salt");
    } catch (const std::exception&) {
    }
    return 0;
}
