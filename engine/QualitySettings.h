// Quality levels of the renderer, by index into a fixed list of names. The headless
// renderer draws nothing, so a level is a setting that components read back; it starts at
// the highest level. Process-wide; main thread only.
#pragma once

#include <string>
#include <vector>

namespace engine {

class QualitySettings {
public:
    // "Very Low", "Low", "Medium", "High", "Very High", "Ultra".
    static const std::vector<std::string>& names();
    static int qualityLevel();
    // Throws std::out_of_range outside 0..names().size() - 1.
    static void setQualityLevel(int level, bool applyExpensiveChanges = true);
};

}  // namespace engine
