// The download progress text of the loading screen: "{0}Mb/{1}Mb", each byte count n shown as
// (n / 1024, the integer division truncating toward zero) as a float times 1/1024, with one
// decimal ("2.5Mb/10.0Mb").
#pragma once

#include <cstdint>
#include <string>

namespace Client {

std::string ProgressText(int64_t current, int32_t total);

}  // namespace Client
