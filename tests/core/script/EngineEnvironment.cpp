// Ends the engine once, after every test of the program.
#include "core/script/Engine.h"

#include <gtest/gtest.h>

namespace {
class EngineEnvironment : public ::testing::Environment {
public:
    void TearDown() override { script::Engine::ShutDown(); }
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);
} // namespace
