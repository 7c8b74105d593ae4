/*
 * Draws the loading state on one stream and passes log lines to another, with one mutex keeping
 * the two from interleaving. mShown says whether a state is open; show() sets it, end() clears it,
 * and log() uses it to decide whether to wipe and redraw.
 */
#include "apps/gamehost/ProgressLine.h"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace gamehost {

namespace {
constexpr const char* kEraseToEnd = "\x1b[K";
}  // namespace

ProgressLine::ProgressLine(std::ostream& out, std::ostream& logs, bool terminal)
    : mOut(out), mLogs(logs), mTerminal(terminal) {}

ProgressLine::~ProgressLine() { hide(); }

std::string ProgressLine::render(const std::string& title, double value, double max) {
    double share = max > 0 && std::isfinite(value) && std::isfinite(max) ? value / max : 0;
    share = std::clamp(share, 0.0, 1.0);
    // Rounded down, so a full bar means done: 199 of 200 gives 23 of 24 marks and 99%.
    const int filled = static_cast<int>(std::floor(share * kBarWidth));
    const int percent = static_cast<int>(std::floor(share * 100));
    std::string line = title;
    if (!line.empty()) line += ' ';
    line += '[';
    line.append(static_cast<std::size_t>(filled), '#');
    line.append(static_cast<std::size_t>(kBarWidth - filled), '-');
    line += "] ";
    const std::string number = std::to_string(percent);
    // Pads the number to three places, so the line keeps its length from "  7%" to "100%".
    line.append(3 - std::min<std::size_t>(3, number.size()), ' ');
    line += number + "%";
    return line;
}

void ProgressLine::show(const std::string& title, double value, double max) {
    std::lock_guard lock(mLock);
    if (!mTerminal) {
        if (mShown && title == mTitle) return;
        mShown = true;
        mTitle = title;
        mOut << title << "\n" << std::flush;
        return;
    }
    const std::string line = render(title, value, max);
    if (mShown && line == mDrawn) return;
    mShown = true;
    mDrawn = line;
    mOut << '\r' << line << kEraseToEnd << std::flush;
}

void ProgressLine::hide() {
    std::lock_guard lock(mLock);
    end();
}

// Takes no lock itself, as hide() already holds the non-recursive mutex. Forgetting the title lets
// the same one print again after a hide.
void ProgressLine::end() {
    if (mTerminal && mShown) mOut << "\n" << std::flush;
    mShown = false;
    mDrawn.clear();
    mTitle.clear();
}

void ProgressLine::log(const std::string& line) {
    std::lock_guard lock(mLock);
    if (mTerminal && mShown) mOut << '\r' << kEraseToEnd << std::flush;
    mLogs << line << "\n" << std::flush;
    if (mTerminal && mShown) mOut << '\r' << mDrawn << kEraseToEnd << std::flush;
}

}  // namespace gamehost
