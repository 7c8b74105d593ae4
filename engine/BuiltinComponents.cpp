// Registers the engine's own component types under their template names.
#include "engine/Animator.h"
#include "engine/Audio.h"
#include "engine/Camera.h"
#include "engine/Collider.h"
#include "engine/ParticleSystem.h"
#include "engine/Physics2D.h"
#include "engine/Renderer.h"
#include "engine/Template.h"
#include "engine/UIRect.h"
#include "engine/mesh/Mesh.h"
#include "engine/ui/Light2D.h"
#include "engine/skeleton/SkeletonRenderer.h"
#include "engine/touch/CameraZoom.h"
#include "engine/touch/Gestures.h"
#include "engine/ui/StageCamera.h"

namespace engine {

// Each line ties a C++ type, fixed at compile time, to a separate string. Renaming a class
// therefore leaves its registered name alone, while editing a string changes the name that
// templates have to use. A new component type needs its own line here, or a place in a helper
// called from here, to be registered by this function.
void registerEngineComponents() {
    ComponentRegistry::add<Camera>("Camera");
    ComponentRegistry::add<MeshRenderer>("MeshRenderer");
    ComponentRegistry::add<SkinnedMeshRenderer>("SkinnedMeshRenderer");
    ComponentRegistry::add<MeshFilter>("MeshFilter");
    ComponentRegistry::add<SpriteRenderer>("SpriteRenderer");
    ComponentRegistry::add<LineRenderer>("LineRenderer");
    ComponentRegistry::add<AudioSource>("AudioSource");
    ComponentRegistry::add<UIRect>("UIRect");
    ComponentRegistry::add<CircleCollider2D>("CircleCollider2D");
    ComponentRegistry::add<BoxCollider2D>("BoxCollider2D");
    ComponentRegistry::add<BoxCollider>("BoxCollider");
    ComponentRegistry::add<SphereCollider>("SphereCollider");
    ComponentRegistry::add<Animator>("Animator");
    ComponentRegistry::add<Light2D>("Light2D");
    ComponentRegistry::add<ParticleSystem>("ParticleSystem");
    ComponentRegistry::add<CameraZoom>("CameraZoom");
    // The skeleton component types are registered by their own function, so their names do not
    // appear in this list; calling it here lets one call cover them as well.
    registerSkeletonComponents();
    ComponentRegistry::add<TouchCentre>("TouchCentre");
    ComponentRegistry::add<FingerDownGesture>("FingerDownGesture");
    ComponentRegistry::add<FingerUpGesture>("FingerUpGesture");
    ComponentRegistry::add<TapGesture>("TapGesture");
    ComponentRegistry::add<HoldGesture>("HoldGesture");
    ComponentRegistry::add<DragGesture>("DragGesture");
    // The namespace is not part of the registered name.
    ComponentRegistry::add<ui::StageCamera>("StageCamera");
}

}  // namespace engine
