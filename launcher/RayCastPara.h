// RayCastPara: the first two hits of a 2D circle cast (UExtensions::CastColliderAllX), in
// the engine's hit order. Fields of a hit that was not found keep their previous values.
#pragma once

#include "engine/Math.h"
#include "engine/Object.h"
#include "engine/Transform.h"

namespace Client {

class RayCastPara {
public:
    RayCastPara() = default;
    engine::Vector2 normal;
    engine::Ref<engine::Transform> transform;
    engine::Vector2 point;
    engine::Vector2 normal1;
    engine::Ref<engine::Transform> transform1;
    engine::Vector2 point1;
};

}  // namespace Client
