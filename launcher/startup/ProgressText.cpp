/*
 * Formats byte counts as megabytes: 1500000 becomes 1464 whole kilobytes and prints as "1.4Mb".
 */
#include "launcher/startup/ProgressText.h"

#include <fmt/format.h>

namespace Client {

std::string ProgressText(int64_t current, int32_t total) {
    auto mb = [](int64_t n) { return static_cast<float>(n / 1024) * 0.0009765625f; };
    return fmt::format("{:.1f}Mb/{:.1f}Mb", mb(current), mb(total));
}

}  // namespace Client
