// Shared helpers of the world tests: an owned world and a recorder of planner events.
#pragma once

#include "nativeex/FixedMath.h"
#include "nativeex/NativeEx.h"

#include <cstdint>
#include <vector>

namespace nxtest {

constexpr int64_t kOne = nx::fx::kOne;
constexpr int64_t kStep = 0x0CCCCCCC;  // 0.05 s on the 2^-32 grid, the host's step

struct PlanEvent {
    uint32_t id, pre, next;
    int32_t type;
    friend bool operator==(const PlanEvent&, const PlanEvent&) = default;
};

// Owns one world; its step lengths live here, at a fixed address, as the host's do.
class TestWorld {
public:
    explicit TestWorld(int32_t ndep = 1) {
        mHandle = entt_create_world(ndep, this, &logicStep, &phyStep, &TestWorld::onCollide, &TestWorld::onAction);
    }
    TestWorld(const TestWorld&) = delete;
    TestWorld& operator=(const TestWorld&) = delete;
    ~TestWorld() {
        if (mHandle != nullptr) nx_world_destroy(mHandle);
    }
    void* handle() const { return mHandle; }
    operator void*() const { return mHandle; }

    int64_t logicStep = kStep;
    int64_t phyStep = kStep;
    std::vector<PlanEvent> plans;
    // Called for every planner event after it is recorded (may call back into the world).
    void (*onPlan)(TestWorld&, const PlanEvent&) = nullptr;

private:
    static void onCollide(void*, int32_t, uint32_t, uint32_t) {}
    static void onAction(void* ud, uint32_t id, uint32_t pre, uint32_t next, int32_t type) {
        auto* self = static_cast<TestWorld*>(ud);
        self->plans.push_back({id, pre, next, type});
        if (self->onPlan != nullptr) self->onPlan(*self, self->plans.back());
    }
    void* mHandle = nullptr;
};

inline NxFVector3 v3(int64_t x, int64_t y, int64_t z) { return NxFVector3{x, y, z}; }
inline NxFVector3 v3i(int32_t x, int32_t y, int32_t z) { return NxFVector3{x * kOne, y * kOne, z * kOne}; }

}  // namespace nxtest
