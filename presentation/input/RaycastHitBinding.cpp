/*
 * Gives scripts a read-only view of raycast hits and of the array that holds them. Lookups go
 * through getters, and an element is handed out by value.
 */
#include <cstdint>
#include <stdexcept>

#include "core/script/Bind.h"
#include "engine/Collider.h"
#include "engine/Transform.h"
#include "presentation/input/InputController.h"

namespace Client {

// The hit records the gesture callback hands over, as scripts read them.
void BindRaycastHit(script::Class<engine::RaycastHit>& c) {
    c.Property("distance", [](engine::RaycastHit& h) { return h.distance; })
        .Property("collider", [](engine::RaycastHit& h) { return static_cast<engine::Component*>(h.collider.get()); })
        .Property("transform", [](engine::RaycastHit& h) { return h.transform.get(); });
}

void BindRaycastHitList(script::Class<RaycastHitArray>& c) {
    c.Property("Count", [](RaycastHitArray& v) { return static_cast<int32_t>(v.size()); })
        .Method("get_Item", [](RaycastHitArray& v, int32_t i) -> engine::RaycastHit {
            // With three hits, 0 to 2 are valid while -1 and 3 throw. The sign is tested before
            // the cast to an unsigned type.
            if (i < 0 || static_cast<std::size_t>(i) >= v.size()) throw std::out_of_range("index out of range");
            return v[static_cast<std::size_t>(i)];
        });
}

}  // namespace Client
