/*
 * Makes the presentation layer's classes known to the engine in two separate steps.
 * RegisterPresentationTypes hands the script layer a list of types, each with its binding function
 * and script name. registerPresentationComponents enters component classes in the engine's
 * registry under their plain names. The two lists overlap but differ, so a class needed in both
 * places has to be added to both. Neither function calls the other.
 */
#include "presentation/PresentationTypes.h"

#include <mutex>

#include "core/script/AutoStaticCodeRegister.h"
#include "engine/Template.h"
#include "presentation/camera/CameraController.h"
#include "presentation/input/GIputType.h"
#include "presentation/input/InputController.h"
#include "presentation/camera/MainCamera.h"
#include "presentation/scene/AttrTag.h"
#include "presentation/scene/MapArea.h"
#include "presentation/scene/Move1.h"
#include "presentation/scene/SceneLooks.h"
#include "presentation/scene/SplitMap.h"
#include "presentation/scene/SpinePlayOnEnable.h"
#include "presentation/pool/AutoCollect.h"
#include "presentation/pool/LowMemoryManager.h"
#include "presentation/pool/PoolBindings.h"
#include "presentation/pool/PoolManager.h"
#include "presentation/scene/ComponentsWrap.h"
#include "presentation/slots/ActionChangeMat.h"
#include "presentation/slots/ActionRefCamSlot.h"
#include "presentation/slots/ActionRefPlayAni.h"
#include "presentation/slots/ActionRefSlot.h"
#include "presentation/slots/ActionRelMat.h"
#include "presentation/unit/InstancedStaticMeshComponent.h"
#include "presentation/unit/LineRendererHelp.h"
#include "presentation/sound/SoundManager.h"
#include "presentation/sound/SoundBindings.h"
#include "presentation/sound/SoundPlayer.h"
#include "presentation/unit/AnimatorParaSet.h"
#include "presentation/unit/MecaniManager.h"
#include "presentation/unit/VUnit.h"
#include "presentation/mesh/MeshBindings.h"
#include "presentation/mesh/SmoothNormals.h"

namespace Client {

// Publishes the script-visible types in one AddTypes call for the Client group. An entry ties a
// C++ type and its bind function to the exact name scripts use, so changing a string changes what
// scripts must ask for. Some names carry the "Client." prefix, others an "NR." or collection
// prefix, and some, such as "SoundManager", none. Entries that need a particular kind state it:
// Enum for GIputType and SoundType, Boxed for RaycastHit, VertexKey and VertexEntry, and Static
// for NormalSolver.
void RegisterPresentationTypes() {
    // The flag is static so that it outlives the call and is shared by all callers.
    static std::once_flag once;
    // Repeated calls add nothing, and a caller arriving during the first run waits until the list
    // is in. If the lambda throws, the flag stays unset and the next call runs the whole list
    // again. The entries are built inside the lambda, so later calls do not pay for them.
    std::call_once(once, [] {
        using script::Entry;
        using script::Kind;
        // In the order of the namespace's list.
        AutoStaticCodeRegister::AddTypes(AutoStaticCodeRegister::Group::Client,
                                         {
                                             Entry<AutoCollect, &BindAutoCollect>("Client.AutoCollect"),
                                             Entry<CameraController, &BindCameraController>("Client.CameraController"),
                                             Entry<ComponentsWrap, &BindComponentsWrap>("Client.ComponentsWrap"),
                                             Entry<GIputType, &BindGIputType>("Client.GIputType", Kind::Enum),
                                             Entry<InputController, &BindInputController>("Client.InputController"),
                                             Entry<InstTrans, &BindInstTrans>("Client.InstTrans"),
                                             Entry<InstancedStaticMeshComponent, &BindInstancedStaticMeshComponent>(
                                                 "Client.InstancedStaticMeshComponent"),
                                             Entry<LineRendererHelp, &BindLineRendererHelp>("Client.LineRendererHelp"),
                                             Entry<LowMemoryManager, &BindLowMemoryManager>("Client.LowMemoryManager"),
                                             Entry<ActionRefCamSlot, &BindActionRefCamSlot>("Client.ActionRefCamSlot"),
                                             Entry<MapAreaController, &BindMapAreaController>("Client.MapAreaController"),
                                             Entry<CachedComponent, &BindCachedComponent>("Client.CachedComponent"),
                                             Entry<Pool, &BindPool>("Client.Pool"),
                                             Entry<PoolTask, &BindPoolTask>("Client.PoolTask"),
                                             Entry<PoolManager, &BindPoolManager>("Client.PoolManager"),
                                             Entry<SplitMap, &BindSplitMap>("Client.SplitMap"),
                                             Entry<VUnit, &BindVUnit>("Client.VUnit"),
                                             // Outside the list: they follow it.
                                             Entry<MecaniManager, &BindMecaniManager>("MecaniManager"),
                                             Entry<ActionRelfBase, &BindActionRelfBase>("ActionRelfBase"),
                                             Entry<SlotList, &BindSlotList>("System.Collections.Generic.List_ActionRelfBase"),
                                             Entry<World, &BindWorld>("Client.World"),
                                             // The gesture callback's hits, off the list.
                                             Entry<engine::RaycastHit, &BindRaycastHit>("engine.RaycastHit", Kind::Boxed),
                                             Entry<RaycastHitArray, &BindRaycastHitList>(
                                                 "System.Collections.Generic.List_RaycastHit"),
                                             Entry<SlotObjectMap, &BindSlotObjectMap>(
                                                 "System.Collections.Generic.Dictionary_Int32_GameObject"),
                                             Entry<SoundType, &BindSoundType>("SoundType", Kind::Enum),
                                             Entry<SoundManager, &BindSoundManager>("SoundManager"),
                                             Entry<SoundPlayer, &BindSoundPlayer>("SoundPlayer"),
                                             Entry<SoundTrigger, &BindSoundTrigger>("SoundTrigger"),
                                             // The pool manager's return list, off the list.
                                             Entry<std::vector<CachedComponent*>, &BindCachedComponentList>(
                                                 "System.Collections.Generic.List_CachedComponent"),
                                             // Normal smoothing, off the list.
                                             Entry<NR::NormalSolver, &NR::BindNormalSolver>("NR.NormalSolver",
                                                                                             Kind::Static),
                                             Entry<NR::NormalSolver::VertexKey, &NR::BindVertexKey>(
                                                 "NR.NormalSolver.VertexKey", Kind::Boxed),
                                             Entry<NR::NormalSolver::VertexEntry, &NR::BindVertexEntry>(
                                                 "NR.NormalSolver.VertexEntry", Kind::Boxed),
                                             Entry<NR::SmoothNormals, &NR::BindSmoothNormals>("NR.SmoothNormals"),
                                         });
    });
}

namespace {
// T cannot be deduced from the name, so each call spells it out. Nothing ties the string to the
// type; a mismatch between them would still compile.
template <class T>
void add(const char* name) {
    // A name that is already registered keeps its first class, and the later one is ignored
    // without notice. This also lets the component list be run again without adding its names
    // twice.
    if (!engine::ComponentRegistry::has(name)) engine::ComponentRegistry::add<T>(name);
}
}  // namespace

// Fills the component registry. The names here have no "Client." prefix: CameraController is
// registered as "CameraController" but bound for scripts as "Client.CameraController". The two
// strings are independent, so renaming one leaves the other unchanged.
void registerPresentationComponents() {
    add<ActionChangeMat>("ActionChangeMat");
    // Of the five action components at the top of this list, this is the one that also has an
    // entry in RegisterPresentationTypes; the other four are registered here only.
    add<ActionRefCamSlot>("ActionRefCamSlot");
    add<ActionRefPlayAni>("ActionRefPlayAni");
    add<ActionRefSlot>("ActionRefSlot");
    add<ActionRelMat>("ActionRelMat");
    add<AttrTag>("AttrTag");
    add<AutoCollect>("AutoCollect");
    // DissolveScript, FingerControl and HideOnBlocked are registered as components without a
    // script entry above, so adding a binding for one of them means extending the other list as
    // well.
    add<DissolveScript>("DissolveScript");
    add<FingerControl>("FingerControl");
    add<HideOnBlocked>("HideOnBlocked");
    add<InputController>("InputController");
    add<MainCamera>("MainCamera");
    // MapArea is registered here only, while MapAreaController on the next line is also bound for
    // scripts.
    add<MapArea>("MapArea");
    add<MapAreaController>("MapAreaController");
    add<Move1>("Move1");
    add<SortingByPos>("SortingByPos");
    add<SpinePlayOnEnable>("SpinePlayOnEnable");
    add<SplitMap>("SplitMap");
    // From World down to VUnit, each component also has an entry in the script list, so removing
    // or renaming one of these classes touches both functions.
    add<World>("World");
    add<CameraController>("CameraController");
    add<ComponentsWrap>("ComponentsWrap");
    add<LineRendererHelp>("LineRendererHelp");
    add<LowMemoryManager>("LowMemoryManager");
    add<MecaniManager>("MecaniManager");
    add<PoolManager>("PoolManager");
    // The three sound components and MecaniManager use the same unprefixed string in both lists,
    // unlike VUnit or PoolManager, whose script names start with "Client.".
    add<SoundManager>("SoundManager");
    add<SoundPlayer>("SoundPlayer");
    add<SoundTrigger>("SoundTrigger");
    add<VUnit>("VUnit");
    // AnimatorParaSet goes into the state behaviour registry, which the add helper does not serve.
    // This line therefore does not make it available through ComponentRegistry, and the helper's
    // test for an existing name does not apply to it.
    engine::StateBehaviourRegistry::add<AnimatorParaSet>("AnimatorParaSet");
    // The registry name drops the namespace: the component is "SmoothNormals" here and
    // "NR.SmoothNormals" for scripts. Another component called "SmoothNormals" from a different
    // namespace would collide with it, and whichever was registered first would stay.
    add<NR::SmoothNormals>("SmoothNormals");
}

}  // namespace Client
