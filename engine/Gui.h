// The immediate-mode pass: components draw labels from onGui; the pass's labels stay
// readable until the next pass ends. One per engine; main thread only.
#pragma once

#include <string>
#include <vector>

#include "engine/Math.h"

namespace engine {

class Gui {
public:
    struct Label {
        Rect rect;
        std::string text;
    };
    static Gui& current();
    // Only inside onGui; throws std::logic_error elsewhere.
    void label(Rect rect, const std::string& text);
    // Labels of the last finished pass, in drawing order.
    const std::vector<Label>& labels() const { return mLast; }

    void beginPass();
    void endPass();

private:
    bool mInPass = false;
    std::vector<Label> mCurrent;
    std::vector<Label> mLast;
};

}  // namespace engine
