// Move1: a waypoint mover. It eases its object towards the current waypoint by 1% of the
// remaining way per frame, and its rotation towards the waypoint's orientation (Euler
// degrees) by a normalised linear blend of 1%; once within `accuracy` (compared with the
// squared distance) it takes the next point and the next orientation, each wrapping after
// its last entry, for ever. Without points or orientations it does nothing. Template fields:
// "points", "orients" (arrays of [x, y, z]), "accuracy". Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Component.h"
#include "engine/Math.h"

namespace Client {

class Move1 final : public engine::ComponentOf<Move1> {
public:
    std::vector<engine::Vector3> points;
    std::vector<engine::Vector3> orients;
    float accuracy = 0;

    bool V3Equal(engine::Vector3 a, engine::Vector3 b) const;
    int32_t pointIndex() const { return indexp; }
    int32_t orientIndex() const { return indexo; }

    void readFields(const nlohmann::json& fields, engine::TemplateReader& reader) override;

protected:
    void start() override;
    void update() override;

private:
    engine::Vector3 currentPosiition;
    engine::Vector3 targetPos;
    engine::Vector3 targetOr;
    int32_t indexp = 0;
    int32_t indexo = 0;
};

}  // namespace Client
