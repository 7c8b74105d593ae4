// The system clipboard of the device (apart from the Android side's clipboard plug-in). Headless
// it keeps the text it was given. Thread-safe.
#pragma once

#include <string>

namespace engine {

class SystemClipboard {
public:
    static void setText(const std::string& text);
    static std::string text();
};

}  // namespace engine
