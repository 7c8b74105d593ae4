// NavModule: the world's navigation, one mesh (with obstacles) and one crowd per depth index.
//
// Contract:
// - Built by entt_build_nav from a blob that dump() wrote (NavMesh::load checks it whole); every
//   depth gets its own copy, so obstacles and crowds of one depth never touch another.
// - step(): obstacle changes are carved in (one cache round per depth), then every crowd moves.
//   A crowd agent's entity follows its agent: the agent's position and velocity are written to
//   the entity after each step. A script that moves the entity teleports the agent; a script
//   that sends it somewhere (entt_navigate_to, entt_set_destination) gives the agent its target.
// - route() gives entt_navigate_to the straight-path corners of other entities.
// - Floats live only inside Detour; every value in and out is Q32.32.
#pragma once

#include "nativeex/World.h"
#include "nativeex/nav/NavMesh.h"

#include <DetourCrowd.h>

#include <map>
#include <memory>
#include <vector>

namespace nx::nav {

class NavModule final : public WorldModule {
public:
    static constexpr int kMaxAgents = 2048;
    static constexpr float kMaxAgentRadius = 2.0f;

    NavModule(World& world, const uint8_t* blob, int32_t len);
    ~NavModule() override;

    void step(World& world) override;
    void entityDestroyed(World& world, EntityId e) override;
    bool route(World& world, int32_t dep, const Vec3& from, const Vec3& to, std::vector<Vec3>& waypoints) override;
    void hashInto(Hasher& h) const override;
    uint64_t memoryBytes() const override;

    // Throws Failure when dep is out of range.
    nex::nav::NavMesh& mesh(int32_t dep);

    void addAgent(World& world, EntityId e, int32_t group, int64_t maxSpeed, int64_t radius, int64_t height, int64_t maxAccel,
                  int32_t quality);
    void resetAgent(EntityId e);
    // Detour's agent state and target state; throws Failure when e is no agent.
    int32_t agentState(EntityId e) const;
    int32_t targetState(EntityId e) const;
    bool isAgent(EntityId e) const { return mAgents.count(e) != 0; }

private:
    struct Depth {
        std::unique_ptr<nex::nav::NavMesh> mesh;
        dtCrowd* crowd = nullptr;
    };
    struct Agent {
        int32_t dep = 0;
        int idx = -1;
        int32_t group = 0;
        dtCrowdAgentParams params{};
        Vec3 lastPos, lastVel;
        bool hasTarget = false;
        Vec3 target;
    };

    dtCrowd& crowd(int32_t dep);
    void requestTarget(Agent& a, const Vec3& target);
    const Agent& agent(EntityId e) const;

    std::vector<Depth> mDepths;
    std::map<EntityId, Agent> mAgents; // ordered: agents are handled in id order
};

// The world's navigation module; throws Failure when entt_build_nav has not built one.
NavModule& navigationOf(World& world);

} // namespace nx::nav
