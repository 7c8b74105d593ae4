/*
 * Passes an exception text to the engine's log at info level.
 */
#include "launcher/buildin/AnalysicTool.h"

#include "engine/Log.h"

namespace Client {

void AnalysicTool::RecException(const std::string& v) { engine::Log::info("TODO record exception here" + v); }

}  // namespace Client
