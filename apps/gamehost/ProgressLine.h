// ProgressLine: the console display of the built-in loading screen while it is shown.
//
// On a terminal the screen is one line, its title, bar and percentage, redrawn in place
// ("\r", then erase to the end of the line) whenever what it shows changes, and closed with a
// line break when the screen goes away or the display ends. Log lines written meanwhile go
// through log(): the line is wiped, the log line written, and the line drawn again below it,
// so the two never mix. Elsewhere (a pipe, a file) the display prints the title alone, one
// line per change of the text, and log() writes the log line as it is.
// Thread-safe: log() may come from any thread, show() and hide() from the frame loop.
#pragma once

#include <iosfwd>
#include <mutex>
#include <string>

namespace gamehost {

class ProgressLine {
public:
    static constexpr int kBarWidth = 24;

    ProgressLine(std::ostream& out, std::ostream& logs, bool terminal);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // The screen as shown this frame: title, bar value and maximum (the share is value / max,
    // held to 0..1; a maximum of 0 or less shows an empty bar).
    void show(const std::string& title, double value, double max);
    // The screen is not shown (any more).
    void hide();
    // One line of the log, without its line break.
    void log(const std::string& line);

    // The terminal form of one state, as show() draws it (without "\r" and the erase).
    static std::string render(const std::string& title, double value, double max);

private:
    void end();  // under mLock

    std::mutex mLock;
    std::ostream& mOut;
    std::ostream& mLogs;
    const bool mTerminal;
    bool mShown = false;       // a state is on screen (terminal) / a title was printed (piped)
    std::string mDrawn;        // the terminal line as drawn
    std::string mTitle;        // the title printed last (piped)
};

}  // namespace gamehost
