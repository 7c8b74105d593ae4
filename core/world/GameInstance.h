#pragma once
// GameInstance: the one object through which the scripts run the game. It owns the native
// world (GameWorld), the script environment (JS) with its entry modules, the per-frame tick,
// the optional simulation thread, the scratch arrays of the gameplay queries and, in server
// mode, the request mailbox. It references the database pools, the chain client, the blob and
// NPC getters and the key-value store, which belong to its creator.
//
// Made by Create (never on the stack: the world keeps the addresses of mLogicStep and mPhyStep,
// and the object handle mSelfPtr holds the instance for the rest of the process). Construction
// runs GI.init(instance), then requires Launch; a failure there cleans the world it made,
// disposes the environment and raises the error, so a retry starts afresh. While the entry
// modules run, Create has not returned yet: Building() names the instance being built
// (its JS already set) for scene components that wake from those modules and must reach
// the game before their creator holds it.
//
// Threads. Everything runs on the thread that made the instance (the script environment
// belongs to it). In multi-thread mode a simulation thread keeps the 10 ms cadence of the
// game-play tick and measures its dt, but hands each tick to the owning thread, which runs
// GPTickDelegate(dt) inside its next Update (step 2) while the simulation thread waits; an
// error of that tick is logged and the loop goes on. Destroy stops and joins the simulation
// thread before it cleans the world.
//
// Native callbacks (collisions, planner actions) arrive inside UpdateGamePlay; an error of a
// delegate stops the delivery of that update's further events and is raised by UpdateGamePlay
// once the native update has returned.
//
// Query members share the scratch arrays: C_PhyRaycastAll and C_DoPhyTest return the hit
// scratch itself (2048 records), valid until the next such call.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/script/JSManager.h"
#include "core/script/Object.h"
#include "core/world/F64.h"
#include "core/world/FVector3.h"
#include "core/world/FVector4.h"
#include "core/world/PhyHitInfo.h"
#include "nativeex/NativeEx.h"

namespace script {
template <class T> class Class;
}

namespace GCore {

class DBPool;
class HtpServer;
class IEthereumClient;
class IRedisConnect;
class RaknetConnection;
class RuntimeSystem;

// The shared hit scratch as scripts hold it: 2048 records.
struct PhyHitInfoArray : std::vector<PhyHitInfo> {
  using std::vector<PhyHitInfo>::vector;
};
// A small array of vectors (GetBounds: minimum and maximum corner).
struct FVector3Array : std::vector<FVector3> {
  using std::vector<FVector3>::vector;
};

class GameInstance {
 public:
  using GetNavFn = std::function<std::vector<uint8_t>(std::string)>;
  using GetNpcFn = std::function<std::string(std::string)>;
  using EnvInit = std::function<void(std::shared_ptr<GameInstance>)>;

  static constexpr int64_t kStartStep = 0x0CCCCCCC;  // 0.05 truncated to the 2^-32 grid
  static constexpr std::size_t kHitScratch = 2048;
  static constexpr std::size_t kPathScratch = 1024;
  static constexpr std::size_t kChildScratch = 100;

  struct Options {
    // The script environment's inspector port (0 off; script::JsEnv::kEphemeralPort for tests).
    int InspectorPort = JSManager::kDefaultInspectorPort;
    // Where the inspector writes the token its clients must send (empty: kept in memory).
    std::string InspectorTokenFile;
    // Runs once the script environment exists, before GI.init: the creator publishes the
    // instance and prepares the environment (run-time patches). Its error fails the
    // construction as an entry module's would.
    std::function<void(const std::shared_ptr<GameInstance>&)> BeforeEntryModules;
  };

  // bscutil must be present (std::invalid_argument otherwise).
  static std::shared_ptr<GameInstance> Create(std::string serverconf, std::shared_ptr<DBPool> datadb,
                                              std::shared_ptr<DBPool> prfdb, std::shared_ptr<DBPool> readprfDB,
                                              std::shared_ptr<IEthereumClient> bscutil,
                                              std::shared_ptr<JSManager::ScriptMap> alljs, GetNavFn getnav,
                                              GetNpcFn getnpc, bool isserver, std::shared_ptr<IRedisConnect> redis,
                                              bool multit = false);
  static std::shared_ptr<GameInstance> Create(std::string serverconf, std::shared_ptr<DBPool> datadb,
                                              std::shared_ptr<DBPool> prfdb, std::shared_ptr<DBPool> readprfDB,
                                              std::shared_ptr<IEthereumClient> bscutil,
                                              std::shared_ptr<JSManager::ScriptMap> alljs, GetNavFn getnav,
                                              GetNpcFn getnpc, bool isserver, std::shared_ptr<IRedisConnect> redis,
                                              bool multit, Options options);

  // The instance whose entry modules are running on this thread (from the making of its
  // script environment until GI.init and Launch have returned or failed), else null. An
  // instance made from inside another's entry modules hides it until its own are done.
  static GameInstance* Building();

  // ---- Fields (public ones are the scripts' too) ----
  std::string JsCode;
  void* GameWorld = nullptr;
  int64_t mLogicStep = kStartStep;  // [Q32.32 raw] read by the world through its address
  int64_t mPhyStep = kStartStep;    // [Q32.32 raw] read by the world through its address
  bool IsLoading = false;
  int32_t GameMode = 0;
  bool IsServer = false;
  std::shared_ptr<DBPool> DataDB;
  std::shared_ptr<DBPool> ProfilerDB;
  std::shared_ptr<DBPool> ReadProfilerDB;
  std::shared_ptr<GCore::HtpServer> HtpServer;
  int32_t WorldCount = 1;
  std::shared_ptr<IEthereumClient> Etherenum;
  std::function<void(int32_t, uint32_t, uint32_t)> GPCollisionDelegate;
  std::function<void(uint32_t, uint32_t, uint32_t, int32_t)> GPRunActionDelegate;
  std::function<void(float)> FrameTickDelegate;
  std::function<void(float)> GPTickDelegate;
  std::shared_ptr<JSManager> JS;
  GetNavFn GetNavBufferFunc;
  GetNpcFn GetNpcFunc;
  void* mSelfPtr = nullptr;
  std::atomic<bool> IsRunning{false};
  bool MultiThread = false;
  std::shared_ptr<IRedisConnect> Redis;
  std::vector<std::shared_ptr<RuntimeSystem>> AllRuntimeSystems;
  std::string ServerConf;

  // ---- Frame loop and game play ----
  void Update(float dt);
  void StartGamePlay(const std::string& nav);
  void UpdateGamePlay();
  void EndGamePlay();
  void Destroy();

  // Native callbacks (user data = mSelfPtr).
  static void onCollision(void* userdata, int32_t type, uint32_t selfid, uint32_t otherid);
  static void onRunAction(void* userdata, uint32_t id, uint32_t preAction, uint32_t nexAction, int32_t type);

  // ---- Utilities ----
  std::vector<int32_t> IntArray() const { return {}; }
  std::vector<int64_t> LongArray() const { return {}; }
  std::vector<std::string> StringArray() const { return {}; }
  // Encodes the buffer's bytes: its count of them, not the whole underlying array.
  std::string B64Encode(const script::ArrayBuffer& bts) const;
  script::ArrayBuffer B64Decode(const std::string& str) const;
  std::string GenMD5(const script::ArrayBuffer& data) const;
  std::shared_ptr<std::vector<uint8_t>> ArrayBuffer2Bytes(const script::ArrayBuffer& data) const;
  script::ArrayBuffer Bytes2ArrayBuffer(std::shared_ptr<std::vector<uint8_t>> data) const;
  void ReleaseBuffer(const script::ArrayBuffer& buffer) const;
  std::shared_ptr<RaknetConnection> NewRaknetConn() const;
  std::shared_ptr<GCore::HtpServer> NewServer(int32_t port, const std::string& phd) const;
  std::shared_ptr<RuntimeSystem> CreateRuntSystem();

  // ---- Script gameplay API: entities and components ----
  uint32_t C_CreateUnit(int32_t dep);
  int64_t C_EnttNum();
  bool C_EnttValid(uint32_t e);
  std::vector<uint32_t> C_GetChildren(uint32_t selfe);
  void C_AddOrReplaceCom(uint32_t e, int32_t cpid);
  void C_RemoveCom(uint32_t e, int32_t cpid);
  bool C_HasCom(uint32_t e, int32_t cpid);
  int64_t C_FrameStep() const { return mLogicStep; }

  // Transform and motion.
  void C_SetPosition(uint32_t e, FVector3 v);
  FVector3 C_GetPosition(uint32_t e);
  void C_SetRotation(uint32_t e, FVector4 v);
  FVector4 C_GetRotation(uint32_t e);
  void C_SetForward(uint32_t e, FVector3 v);
  FVector3 C_GetForward(uint32_t e);
  FVector3 C_GetVelocity(uint32_t e);
  FVector3 C_GetAgVelocity(uint32_t e);
  void C_SetSpeed(uint32_t e, int64_t val);
  int64_t C_GetSpeed(uint32_t e);
  void C_SetAccelerate(uint32_t e, int64_t acc, int64_t maxspd, int64_t minspd);
  void C_NavigateTo(uint32_t e, FVector3 v);
  FVector3 C_FVector() const { return FVector3(); }

  // Physics bodies and forces.
  void C_AddBoxCollider(uint32_t e, FVector3 halfsize, bool isrigd, bool isstatic, int64_t mass, int32_t offsettp,
                        int64_t offsetv, bool isghost);
  void C_AddCapsuleCollider(uint32_t e, int64_t radius, int64_t hel, bool isrigd, bool isstatic, int64_t mass,
                            int32_t offsettp, int64_t offsetv, bool isghost);
  void C_AddSphereCollider(uint32_t e, int64_t radius, bool isrigd, bool isstatic, int64_t mass, int32_t offsettp,
                           int64_t offsetv, bool isghost);
  void C_AddMeshCollider(const std::string& shapid, uint32_t e, int32_t offsettp, int64_t offsetv, bool isrigid,
                         bool isstatic, int64_t mass, bool isghost);
  void C_SetRigidbodyStatic(uint32_t e, bool isstatic);
  void C_SetColliderActive(uint32_t e, bool isactive);
  void C_FreezePhyRot(uint32_t e, bool x, bool y, bool z);
  void C_SetPhyLayer(uint32_t e, int32_t layer);
  void C_IgnoreCollideEvt(int32_t dep, int32_t layera, int32_t layerb);
  void C_IgnorePhyCollision(uint32_t ea, uint32_t eb, bool ignore);
  void C_AddForce(uint32_t e, FVector3 force);
  void C_AddPointForce(uint32_t e, FVector3 force, FVector3 center);
  void C_AddImpulse(uint32_t e, FVector3 force);
  void C_AddPointImpulse(uint32_t e, FVector3 force, FVector3 center);

  // Physics queries.
  PhyHitInfo C_PhyRaycast(int32_t dep, FVector3 origin, FVector3 dir, int64_t maxdist);
  std::shared_ptr<PhyHitInfoArray> C_PhyRaycastAll(int32_t dep, FVector3 origin, FVector3 dir, int64_t maxdist,
                                                   int32_t& num);
  std::shared_ptr<PhyHitInfoArray> C_DoPhyTest(uint32_t e, int32_t& num);

  // World navigation and obstacles.
  std::vector<int64_t> C_FindPath(int32_t dep, FVector3 frompos, FVector3 topos);
  FVector3 C_FindNearestPos(int32_t dep, FVector3 v, int64_t exty);
  int64_t C_NavRaycast(int32_t dep, FVector3 frompos, FVector3 endpos);
  uint32_t C_AddTempObstacle(int32_t dep, FVector3 pos, int64_t radius, int64_t hel, int32_t updatetimes);
  void C_RemoveTempObstacle(int32_t dep, uint32_t id, int32_t updatetimes);

  // Crowd.
  void C_AddCrowd(uint32_t e, int32_t group, int64_t maxspd, int64_t radius, int64_t hel, int64_t axacc,
                  int32_t quality = 3);
  void C_ResetCrowd(uint32_t e);
  int32_t C_GetCrowdState(uint32_t e);
  int32_t C_GetCrowdTargetState(uint32_t e);

  // Action planner.
  void C_AddAction(uint32_t e, uint32_t pe, uint64_t condiction, uint64_t effect, int32_t actionid, int32_t cost);
  void C_SetActionCost(uint32_t pe, uint32_t ae, int32_t cost);
  void C_SetWorldSt(uint32_t e, uint64_t v);
  void C_SetAIGoal(uint32_t e, uint64_t v, bool rmiffail, bool rmifsucc);
  void C_SetActionBlacklist(uint32_t e, int32_t actionid, bool inblack);
  void C_SetActionState(uint32_t e, int32_t v);

  // Random numbers.
  void C_InitRandom(int32_t seed);
  int32_t C_RandomInt(int32_t a, int32_t b);

  // Q32.32 maths [raw values].
  int64_t C_Mul(int64_t a, int64_t b);
  int64_t C_Div(int64_t a, int64_t b);
  int64_t C_Mod(int64_t a, int64_t b);
  int64_t C_Sin(int64_t a);
  int64_t C_Cos(int64_t a);
  int64_t C_Acos(int64_t a);
  int64_t C_Tan(int64_t a);
  int64_t C_ATan(int64_t a);
  int64_t C_ATan2(int64_t a, int64_t b);
  int64_t C_Sqrt(int64_t a);
  int64_t C_Pow(int64_t a, int64_t b);
  int64_t C_Log(int64_t a);

  // Navigation meshes by key. A null key cannot cross from scripts as text; an empty key is
  // refused (std::invalid_argument). LoadNavMap raises when the blob is missing or the library
  // refuses it, and stores nothing then.
  void LoadNavMap(const std::string& key);
  void UnLoadNavMap(const std::string& key);
  FVector3 GetNearest(const std::string& key, FVector3 frompos, FVector3 ext);
  int64_t NavRaycast(const std::string& key, FVector3 frompos, FVector3 topos);
  std::shared_ptr<FVector3Array> GetBounds(const std::string& key);
  std::vector<int64_t> FindNavPath(const std::string& key, FVector3 frompos, FVector3 topos);
  std::string GetNpcJson(const std::string& n);

  // For tests: whether a key has a loaded mesh.
  bool NavMapLoaded(const std::string& key) const { return mLoadedNavMaps.count(key) > 0; }
  bool SimulationThreadRunning() const { return mSimThread.joinable(); }

  struct Passkey {
   private:
    friend class GameInstance;
    Passkey() = default;
  };
  explicit GameInstance(Passkey);
  GameInstance(const GameInstance&) = delete;
  GameInstance& operator=(const GameInstance&) = delete;
  ~GameInstance();

 private:
  void Construct(std::shared_ptr<JSManager::ScriptMap> alljs, Options options);
  void SimulationLoop();
  void RunHandedOverTick();
  void StopSimulationThread();
  void* MeshOf(const std::string& key) const;

  NxRunActionCallback mRunActCB = nullptr;
  NxCollisionCallback mOnCollideCB = nullptr;
  std::map<std::string, void*> mLoadedNavMaps;
  std::shared_ptr<PhyHitInfoArray> tempHitInfos;
  std::vector<int64_t> tempPath;
  std::vector<uint32_t> mTempInt;

  // Simulation thread hand-over (multi-thread mode).
  std::thread mSimThread;
  std::mutex mTickLock;
  std::condition_variable mTickSignal;
  bool mTickPending = false;
  float mTickDt = 0;
  bool mDestroyed = false;
};

void BindGameInstance(script::Class<GameInstance>& c);
void BindPhyHitInfoArray(script::Class<PhyHitInfoArray>& c);
void BindFVector3Array(script::Class<FVector3Array>& c);

}  // namespace GCore
