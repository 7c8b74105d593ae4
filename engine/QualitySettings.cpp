/*
 * Holds one process-wide quality index, checked against the fixed name list before it is stored.
 */
#include "engine/QualitySettings.h"

#include <stdexcept>

namespace engine {
namespace {
int gLevel = 5;
}  // namespace

const std::vector<std::string>& QualitySettings::names() {
    static const std::vector<std::string> kNames = {"Very Low", "Low", "Medium", "High", "Very High", "Ultra"};
    return kNames;
}

int QualitySettings::qualityLevel() { return gLevel; }

void QualitySettings::setQualityLevel(int level, bool) {
    // With six names, 5 passes and 6 throws; a rejected level leaves gLevel as it was.
    if (level < 0 || level >= int(names().size()))
        throw std::out_of_range("quality level " + std::to_string(level) + " is outside 0.." +
                                std::to_string(names().size() - 1));
    gLevel = level;
}

}  // namespace engine
