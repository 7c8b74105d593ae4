// Captures every Logger message for the life of the object (all three sinks).
#pragma once

#include <string>
#include <vector>

#include "foundation/Logger.h"

class LogCapture {
public:
    LogCapture() {
        // The lambda stores this object's address in all three sinks, so the object must stay at
        // one address while it lives; the deleted copy operations keep to that.
        auto keep = [this](const std::string& text) { mLines.push_back(text); };
        Logger::clntLog(keep);
        Logger::clntWarning(keep);
        Logger::clntLogError(keep);
    }
    ~LogCapture() {
        // The sinks still point into this object, so they are replaced before mLines is destroyed.
        Logger::clntLog(nullptr);
        Logger::clntWarning(nullptr);
        Logger::clntLogError(nullptr);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    bool contains(const std::string& part) const {
        for (const auto& line : mLines) {
            if (line.find(part) != std::string::npos) return true;
        }
        return false;
    }
    bool startsWith(const std::string& prefix) const {
        for (const auto& line : mLines) {
            // rfind with position 0 can match only at index 0, so a later occurrence does not
            // count.
            if (line.rfind(prefix, 0) == 0) return true;
        }
        return false;
    }
    const std::vector<std::string>& lines() const { return mLines; }

private:
    std::vector<std::string> mLines;
};
