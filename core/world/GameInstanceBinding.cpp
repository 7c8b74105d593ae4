// Script binding of GameInstance and of the two arrays its queries return.
#include <stdexcept>

#include "core/net/RaknetConnection.h"
#include "core/script/Bind.h"
#include "core/storage/DBPool.h"
#include "core/world/GameInstance.h"
#include "core/world/HtpServer.h"
#include "core/world/IEthereumClient.h"
#include "core/world/IRedisConnect.h"
#include "core/world/NativeHandle.h"
#include "core/world/RuntimeSystem.h"

namespace GCore {

namespace {

// Gives a fixed-size array type its script face: a length and bounds-checked element access, with
// nothing that could resize it. It works for any A that has value_type, size() and operator[].
// Both accessors act on the array object itself, so a write is seen by everyone who shares that
// array.
template <class A> void BindFixedArray(script::Class<A>& c) {
  using E = typename A::value_type;
  // The negative test comes first because the cast to size_t would turn -1 into a huge number. For
  // the two-element array of GetBounds, indices 0 and 1 pass while -1 and 2 throw. The lambda
  // captures nothing, and the accessors below hold it by value because they are kept after this
  // function has returned; a reference to it would dangle.
  auto check = [](const A& a, int32_t i) {
    if (i < 0 || static_cast<std::size_t>(i) >= a.size()) {
      throw std::out_of_range("Index was outside the bounds of the array.");
    }
  };
  // The length is narrowed to int32_t, the same type the accessors take as index, so a script can
  // loop from 0 to Length - 1. get_Item returns the element by value, so a changed element has to
  // be stored back with set_Item to alter the array.
  c.Property("Length", [](A& a) { return static_cast<int32_t>(a.size()); })
      .Method("get_Item",
              [check](A& a, int32_t i) -> E {
                check(a, i);
                return a[static_cast<std::size_t>(i)];
              })
      .Method("set_Item", [check](A& a, int32_t i, E e) {
        check(a, i);
        a[static_cast<std::size_t>(i)] = e;
      });
}

}  // namespace

// This is the type that C_PhyRaycastAll and C_DoPhyTest return. Length is the size of the whole
// scratch array, not the number of hits, so scripts have to stop at the num those calls report.
// Anything written through set_Item lands in the shared scratch and is wiped by the next of these
// queries.
void BindPhyHitInfoArray(script::Class<PhyHitInfoArray>& c) { BindFixedArray(c); }
// This is the type that GetBounds returns, always with two elements. Each call creates its own
// array, so writing to one does not affect another.
void BindFVector3Array(script::Class<FVector3Array>& c) { BindFixedArray(c); }

// The quoted names are what scripts use, so changing one breaks scripts even though the C++ still
// builds, while a C++ member can be renamed freely if its string stays. IsRunning is a property
// with load and store because it is not a plain value that a member pointer could hand over.
// C_AddCrowd has a default for its last parameter: a script that leaves out quality gets 3. MeshOf
// and the scratch arrays are not bound, so scripts reach navigation meshes only by key.
void BindGameInstance(script::Class<GameInstance>& c) {
  using GI = GameInstance;
  // Scripts obtain an instance through GI::Create, not through a constructor. The default belongs
  // to the last parameter: a call with ten arguments gets multit = false, and one with eleven sets
  // it. The three DBPool arguments share one type, so swapping datadb, prfdb and readprfDB would
  // compile without a warning; their order must match Create.
  c.Factory(
       [](std::string serverconf, std::shared_ptr<DBPool> datadb, std::shared_ptr<DBPool> prfdb,
          std::shared_ptr<DBPool> readprfDB, std::shared_ptr<IEthereumClient> bscutil,
          std::shared_ptr<JSManager::ScriptMap> alljs, GI::GetNavFn getnav, GI::GetNpcFn getnpc, bool isserver,
          std::shared_ptr<IRedisConnect> redis, bool multit) {
         // The parameters are the lambda's own copies and each is used once, so the string, the
         // pointers and the two callbacks are moved on instead of copied again. The two bools are
         // simply passed.
         return GI::Create(std::move(serverconf), std::move(datadb), std::move(prfdb), std::move(readprfDB),
                           std::move(bscutil), std::move(alljs), std::move(getnav), std::move(getnpc), isserver,
                           std::move(redis), multit);
       },
       script::Defaults(false))
      // Fields, in declaration order.
      .Field("JsCode", &GI::JsCode)
      .Field("GameWorld", &GI::GameWorld)
      .Field("mLogicStep", &GI::mLogicStep)
      .Field("mPhyStep", &GI::mPhyStep)
      .Field("IsLoading", &GI::IsLoading)
      .Field("GameMode", &GI::GameMode)
      .Field("IsServer", &GI::IsServer)
      .Field("DataDB", &GI::DataDB)
      .Field("ProfilerDB", &GI::ProfilerDB)
      .Field("ReadProfilerDB", &GI::ReadProfilerDB)
      .Field("HtpServer", &GI::HtpServer)
      .Field("WorldCount", &GI::WorldCount)
      .Field("Etherenum", &GI::Etherenum)
      .Field("GPCollisionDelegate", &GI::GPCollisionDelegate)
      .Field("GPRunActionDelegate", &GI::GPRunActionDelegate)
      .Field("FrameTickDelegate", &GI::FrameTickDelegate)
      .Field("GPTickDelegate", &GI::GPTickDelegate)
      .Field("JS", &GI::JS)
      .Field("GetNavBufferFunc", &GI::GetNavBufferFunc)
      .Field("GetNpcFunc", &GI::GetNpcFunc)
      .Field("mSelfPtr", &GI::mSelfPtr)
      .Property(
          "IsRunning", [](GI& gi) { return gi.IsRunning.load(); }, [](GI& gi, bool v) { gi.IsRunning.store(v); })
      .Field("MultiThread", &GI::MultiThread)
      .Field("Redis", &GI::Redis)
      .Field("AllRuntimeSystems", &GI::AllRuntimeSystems)
      .Field("ServerConf", &GI::ServerConf)
      // Frame loop and game play.
      .Method("Update", &GI::Update)
      .Method("StartGamePlay", &GI::StartGamePlay)
      .Method("UpdateGamePlay", &GI::UpdateGamePlay)
      .Method("EndGamePlay", &GI::EndGamePlay)
      .Method("Destroy", &GI::Destroy)
      .Method("onCollision", &GI::onCollision)
      .Method("onRunAction", &GI::onRunAction)
      // Utilities.
      .Method("IntArray", &GI::IntArray)
      .Method("LongArray", &GI::LongArray)
      .Method("StringArray", &GI::StringArray)
      .Method("B64Encode", &GI::B64Encode)
      .Method("B64Decode", &GI::B64Decode)
      .Method("GenMD5", &GI::GenMD5)
      .Method("ArrayBuffer2Bytes", &GI::ArrayBuffer2Bytes)
      .Method("Bytes2ArrayBuffer", &GI::Bytes2ArrayBuffer)
      .Method("ReleaseBuffer", &GI::ReleaseBuffer)
      .Method("NewRaknetConn", &GI::NewRaknetConn)
      .Method("NewServer", &GI::NewServer)
      .Method("CreateRuntSystem", &GI::CreateRuntSystem)
      // Entities and components.
      .Method("C_CreateUnit", &GI::C_CreateUnit)
      .Method("C_EnttNum", &GI::C_EnttNum)
      .Method("C_EnttValid", &GI::C_EnttValid)
      .Method("C_GetChildren", &GI::C_GetChildren)
      .Method("C_AddOrReplaceCom", &GI::C_AddOrReplaceCom)
      .Method("C_RemoveCom", &GI::C_RemoveCom)
      .Method("C_HasCom", &GI::C_HasCom)
      .Method<&GI::C_FrameStep>("C_FrameStep")
      // Transform and motion: called per entity and frame, so bound in the compile-time form.
      .Method<&GI::C_SetPosition>("C_SetPosition")
      .Method<&GI::C_GetPosition>("C_GetPosition")
      .Method<&GI::C_SetRotation>("C_SetRotation")
      .Method<&GI::C_GetRotation>("C_GetRotation")
      .Method<&GI::C_SetForward>("C_SetForward")
      .Method<&GI::C_GetForward>("C_GetForward")
      .Method<&GI::C_GetVelocity>("C_GetVelocity")
      .Method<&GI::C_GetAgVelocity>("C_GetAgVelocity")
      .Method<&GI::C_SetSpeed>("C_SetSpeed")
      .Method<&GI::C_GetSpeed>("C_GetSpeed")
      .Method("C_SetAccelerate", &GI::C_SetAccelerate)
      .Method("C_NavigateTo", &GI::C_NavigateTo)
      .Method("C_FVector", &GI::C_FVector)
      // Physics bodies and forces.
      .Method("C_AddBoxCollider", &GI::C_AddBoxCollider)
      .Method("C_AddCapsuleCollider", &GI::C_AddCapsuleCollider)
      .Method("C_AddSphereCollider", &GI::C_AddSphereCollider)
      .Method("C_AddMeshCollider", &GI::C_AddMeshCollider)
      .Method("C_SetRigidbodyStatic", &GI::C_SetRigidbodyStatic)
      .Method("C_SetColliderActive", &GI::C_SetColliderActive)
      .Method("C_FreezePhyRot", &GI::C_FreezePhyRot)
      .Method("C_SetPhyLayer", &GI::C_SetPhyLayer)
      .Method("C_IgnoreCollideEvt", &GI::C_IgnoreCollideEvt)
      .Method("C_IgnorePhyCollision", &GI::C_IgnorePhyCollision)
      .Method("C_AddForce", &GI::C_AddForce)
      .Method("C_AddPointForce", &GI::C_AddPointForce)
      .Method("C_AddImpulse", &GI::C_AddImpulse)
      .Method("C_AddPointImpulse", &GI::C_AddPointImpulse)
      // Physics queries.
      .Method("C_PhyRaycast", &GI::C_PhyRaycast)
      .Method("C_PhyRaycastAll", &GI::C_PhyRaycastAll)
      .Method("C_DoPhyTest", &GI::C_DoPhyTest)
      // World navigation and obstacles.
      .Method("C_FindPath", &GI::C_FindPath)
      .Method("C_FindNearestPos", &GI::C_FindNearestPos)
      .Method("C_NavRaycast", &GI::C_NavRaycast)
      .Method("C_AddTempObstacle", &GI::C_AddTempObstacle)
      .Method("C_RemoveTempObstacle", &GI::C_RemoveTempObstacle)
      // Crowd.
      .Method("C_AddCrowd", &GI::C_AddCrowd, script::Defaults(int32_t{3}))
      .Method("C_ResetCrowd", &GI::C_ResetCrowd)
      .Method("C_GetCrowdState", &GI::C_GetCrowdState)
      .Method("C_GetCrowdTargetState", &GI::C_GetCrowdTargetState)
      // Action planner.
      .Method("C_AddAction", &GI::C_AddAction)
      .Method("C_SetActionCost", &GI::C_SetActionCost)
      .Method("C_SetWorldSt", &GI::C_SetWorldSt)
      .Method("C_SetAIGoal", &GI::C_SetAIGoal)
      .Method("C_SetActionBlacklist", &GI::C_SetActionBlacklist)
      .Method("C_SetActionState", &GI::C_SetActionState)
      // Random numbers.
      .Method("C_InitRandom", &GI::C_InitRandom)
      .Method("C_RandomInt", &GI::C_RandomInt)
      // Q32.32 maths.
      .Method("C_Mul", &GI::C_Mul)
      .Method("C_Div", &GI::C_Div)
      .Method("C_Mod", &GI::C_Mod)
      .Method("C_Sin", &GI::C_Sin)
      .Method("C_Cos", &GI::C_Cos)
      .Method("C_Acos", &GI::C_Acos)
      .Method("C_Tan", &GI::C_Tan)
      .Method("C_ATan", &GI::C_ATan)
      .Method("C_ATan2", &GI::C_ATan2)
      .Method("C_Sqrt", &GI::C_Sqrt)
      .Method("C_Pow", &GI::C_Pow)
      .Method("C_Log", &GI::C_Log)
      // Navigation meshes by key.
      .Method("LoadNavMap", &GI::LoadNavMap)
      .Method("UnLoadNavMap", &GI::UnLoadNavMap)
      .Method("GetNearest", &GI::GetNearest)
      .Method("NavRaycast", &GI::NavRaycast)
      .Method("GetBounds", &GI::GetBounds)
      .Method("FindNavPath", &GI::FindNavPath)
      .Method("GetNpcJson", &GI::GetNpcJson);
}

}  // namespace GCore
