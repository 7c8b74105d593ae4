// AnalysicTool: where the launcher's exception hook and the scripts record an exception
// text. For now a record is one line of the engine's plain log: "TODO record exception here"
// directly followed by the text (no separator). No state; any thread (the engine's log is
// thread-safe).
#pragma once

#include <string>

namespace Client {

class AnalysicTool {
public:
    static void RecException(const std::string& v);
};

}  // namespace Client
