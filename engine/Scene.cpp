/*
 * Lists a scene's live roots, leaving out destroyed objects that mRoots still holds.
 */
#include "engine/Scene.h"

#include "engine/GameObject.h"

namespace engine {

std::vector<Ref<GameObject>> Scene::rootObjects() const {
    std::vector<Ref<GameObject>> out;
    for (auto& r : mRoots)
        if (!r->isDestroyed()) out.emplace_back(r);
    return out;
}

}  // namespace engine
