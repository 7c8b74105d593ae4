// GIputType: the kind of touch gesture the input controller hands to the scripts, with every
// hit of the pick ray through the finger's screen point. There is no value 0.
//   DRAG        a drag once the finger is at least the swipe threshold from where it went down
//   CLICK       a tap
//   CLICK_DOWN  a finger going down
//   CLICK_UP    a finger going up inside the screen
//   LONG_PRESS  a hold, the moment it is recognised
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/Collider.h"

namespace Client {

enum class GIputType : int32_t {
    DRAG = 1,
    CLICK = 2,
    CLICK_DOWN = 3,
    CLICK_UP = 4,
    LONG_PRESS = 5,
};

// The hits of one pick, unsorted, as the physics query returns them.
using RaycastHitArray = std::vector<engine::RaycastHit>;

// The scripts' gesture handler shape.
using GInputCallback = std::function<void(GIputType, const RaycastHitArray&)>;

}  // namespace Client

namespace script {
template <class T>
class Class;
}

namespace Client {
void BindGIputType(script::Class<GIputType>& c);
}
