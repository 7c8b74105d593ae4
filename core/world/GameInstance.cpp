#include "core/world/GameInstance.h"

#include <chrono>
#include <stdexcept>

#include "core/net/RaknetConnection.h"
#include "core/script/Convert.h"
#include "core/storage/DBPool.h"
#include "core/world/HtpServer.h"
#include "core/world/IEthereumClient.h"
#include "core/world/IRedisConnect.h"
#include "core/world/MonoPInvokeCallbackAttribute.h"
#include "core/world/NativeCallbackError.h"
#include "core/world/NativeDll.h"
#include "core/world/RuntimeSystem.h"
#include "foundation/Base64.h"
#include "foundation/Logger.h"
#include "foundation/Md5Hex.h"
#include "foundation/ObjectHandle.h"

namespace GCore {

namespace {

// The second entry chunk, exactly as the content expects it (50 characters).
constexpr const char* kLaunchChunk = "\r\n                require('Launch');\r\n            ";
constexpr const char* kInitChunk = "const m = require('GI'); m.init;";

[[maybe_unused]] const MonoPInvokeCallbackAttribute kOnCollisionMark{typeid(NxCollisionCallback)};
[[maybe_unused]] const MonoPInvokeCallbackAttribute kOnRunActionMark{typeid(NxRunActionCallback)};

std::span<const uint8_t> BufferBytes(const script::ArrayBuffer& b) {
  if (!b.Bytes() || b.Count() <= 0) return {};
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(b.Count()), b.Bytes()->size());
  return {b.Bytes()->data(), n};
}

}  // namespace

GameInstance::GameInstance(Passkey) {}

GameInstance::~GameInstance() {
  // Instances are held by their object handle for the process; this runs only for one that
  // never got that far. A thread left running would outlive its object.
  StopSimulationThread();
}

std::shared_ptr<GameInstance> GameInstance::Create(std::string serverconf, std::shared_ptr<DBPool> datadb,
                                                   std::shared_ptr<DBPool> prfdb, std::shared_ptr<DBPool> readprfDB,
                                                   std::shared_ptr<IEthereumClient> bscutil,
                                                   std::shared_ptr<JSManager::ScriptMap> alljs, GetNavFn getnav,
                                                   GetNpcFn getnpc, bool isserver,
                                                   std::shared_ptr<IRedisConnect> redis, bool multit) {
  return Create(std::move(serverconf), std::move(datadb), std::move(prfdb), std::move(readprfDB), std::move(bscutil),
                std::move(alljs), std::move(getnav), std::move(getnpc), isserver, std::move(redis), multit, Options{});
}

std::shared_ptr<GameInstance> GameInstance::Create(std::string serverconf, std::shared_ptr<DBPool> datadb,
                                                   std::shared_ptr<DBPool> prfdb, std::shared_ptr<DBPool> readprfDB,
                                                   std::shared_ptr<IEthereumClient> bscutil,
                                                   std::shared_ptr<JSManager::ScriptMap> alljs, GetNavFn getnav,
                                                   GetNpcFn getnpc, bool isserver,
                                                   std::shared_ptr<IRedisConnect> redis, bool multit,
                                                   Options options) {
  if (!bscutil) throw std::invalid_argument("the game instance needs the Ethereum client");
  auto gi = std::make_shared<GameInstance>(Passkey{});
  // 1. Steps, counts and scratch arrays.
  gi->mLogicStep = gi->mPhyStep = kStartStep;
  gi->WorldCount = 1;
  gi->tempHitInfos = std::make_shared<PhyHitInfoArray>(kHitScratch);
  gi->tempPath.assign(kPathScratch, 0);
  gi->mTempInt.assign(kChildScratch, 0);
  // 2. Settings and references.
  gi->MultiThread = multit;
  gi->ServerConf = std::move(serverconf);
  gi->Redis = std::move(redis);
  gi->Etherenum = std::move(bscutil);
  gi->IsServer = isserver;
  gi->IsRunning.store(true);
  gi->GetNpcFunc = std::move(getnpc);
  // 3. The handle naming this instance; it holds the instance for the rest of the process,
  // which keeps the step fields the world reads at one address.
  gi->mSelfPtr = CoreExtensions::toPtr(gi);
  // 4.-5. Callbacks and the world.
  gi->mRunActCB = &GameInstance::onRunAction;
  gi->mOnCollideCB = &GameInstance::onCollision;
  gi->GameWorld = NativeDll::entt_create_world(gi->WorldCount, gi->mSelfPtr, gi->mLogicStep, gi->mPhyStep,
                                               gi->mOnCollideCB, gi->mRunActCB);
  // 6.-7.
  gi->DataDB = std::move(datadb);
  gi->ProfilerDB = std::move(prfdb);
  gi->ReadProfilerDB = std::move(readprfDB);
  gi->GetNavBufferFunc = std::move(getnav);
  if (isserver) gi->HtpServer = std::make_shared<GCore::HtpServer>();
  // 8.-11.
  gi->Construct(std::move(alljs), options);
  return gi;
}

namespace {
// The instance whose entry modules run on this thread; see Building().
thread_local GameInstance* tBuilding = nullptr;

// Publishes an instance as the one being built for the life of the scope.
class BuildingScope {
 public:
  explicit BuildingScope(GameInstance* gi) : mPrevious(tBuilding) { tBuilding = gi; }
  ~BuildingScope() { tBuilding = mPrevious; }
  BuildingScope(const BuildingScope&) = delete;
  BuildingScope& operator=(const BuildingScope&) = delete;

 private:
  GameInstance* mPrevious;
};
}  // namespace

GameInstance* GameInstance::Building() { return tBuilding; }

void GameInstance::Construct(std::shared_ptr<JSManager::ScriptMap> alljs, Options options) {
  try {
    JS = std::make_shared<JSManager>(std::move(alljs), JSManager::Options{options.InspectorPort, options.InspectorTokenFile});
    BuildingScope building(this);
    if (options.BeforeEntryModules) options.BeforeEntryModules(CoreExtensions::toInst<GameInstance>(mSelfPtr));
    EnvInit init = JS->JsE().EvaluateFunction<void(std::shared_ptr<GameInstance>)>(kInitChunk, "chunk");
    // The instance itself is held by its handle; scripts get it as a shared object.
    init(CoreExtensions::toInst<GameInstance>(mSelfPtr));
    JS->JsE().Evaluate(kLaunchChunk, "chunk");
  } catch (...) {
    // Leave nothing behind that would stop a retry: the world's contents, the script
    // environment (and with it the inspector port).
    IsRunning.store(false);
    try {
      NativeDll::entt_clean(GameWorld);
      RuntimeSystem::WorldCleaned(GameWorld);
    } catch (const std::exception& e) {
      Logger::Error("clean world after failed start ", e.what());
    }
    if (JS) {
      try {
        JS->Dispose();
      } catch (const std::exception& e) {
        Logger::Error("dispose scripts after failed start ", e.what());
      }
    }
    // The instance stays held by its handle, so the databases it was given would stay open
    // with it for the rest of the process.
    for (auto* db : {&DataDB, &ProfilerDB, &ReadProfilerDB}) {
      if (!*db) continue;
      try {
        (*db)->Close();
      } catch (const std::exception& e) {
        Logger::Error("close database after failed start ", e.what());
      }
      db->reset();
    }
    mDestroyed = true;
    throw;
  }
  if (MultiThread) mSimThread = std::thread([this] { SimulationLoop(); });
}

void GameInstance::SimulationLoop() {
  using Clock = std::chrono::steady_clock;
  auto last = Clock::now();
  std::unique_lock lock(mTickLock);
  while (IsRunning.load()) {
    // The 10 ms pause between ticks; Destroy ends it early.
    mTickSignal.wait_for(lock, std::chrono::milliseconds(10), [this] { return !IsRunning.load(); });
    if (!IsRunning.load()) break;
    const auto now = Clock::now();
    mTickDt = std::chrono::duration<float>(now - last).count();
    last = Clock::now();
    // The script context belongs to the owning thread: hand the tick over and wait for it.
    mTickPending = true;
    mTickSignal.wait(lock, [this] { return !mTickPending || !IsRunning.load(); });
  }
  mTickPending = false;
}

void GameInstance::RunHandedOverTick() {
  float dt = 0;
  {
    std::lock_guard lock(mTickLock);
    if (!mTickPending) return;
    dt = mTickDt;
  }
  try {
    if (GPTickDelegate) GPTickDelegate(dt);
  } catch (const std::exception& e) {
    Logger::Error(e.what());
  }
  {
    std::lock_guard lock(mTickLock);
    mTickPending = false;
  }
  mTickSignal.notify_all();
}

void GameInstance::StopSimulationThread() {
  IsRunning.store(false);
  {
    std::lock_guard lock(mTickLock);  // a waiter either sees the flag or gets the signal
  }
  mTickSignal.notify_all();
  if (mSimThread.joinable()) {
    if (mSimThread.get_id() == std::this_thread::get_id()) {
      mSimThread.detach();
    } else {
      mSimThread.join();
    }
  }
}

void GameInstance::Update(float dt) {
  if (FrameTickDelegate) FrameTickDelegate(dt);
  if (!MultiThread) {
    if (GPTickDelegate) GPTickDelegate(dt);
  } else {
    RunHandedOverTick();
  }
  JS->Tick();
  Etherenum->Tick();
  if (HtpServer) HtpServer->Tick(dt);
}

void GameInstance::StartGamePlay(const std::string& nav) {
  NativeDll::entt_create_phyworlds(GameWorld);
  std::vector<uint8_t> blob = GetNavBufferFunc ? GetNavBufferFunc(nav) : std::vector<uint8_t>{};
  NativeDll::entt_build_nav(GameWorld, blob);
}

void GameInstance::UpdateGamePlay() {
  NativeDll::entt_update(GameWorld);
  NativeCallbacks::RethrowPending();
}

void GameInstance::EndGamePlay() {
  NativeDll::entt_clean(GameWorld);
  RuntimeSystem::WorldCleaned(GameWorld);
}

void GameInstance::Destroy() {
  if (mDestroyed) return;
  mDestroyed = true;
  // A database that fails to close is logged; the rest of the shutdown still runs.
  if (DataDB) {
    try {
      DataDB->Close();
      Logger::Info("close data db");
    } catch (const std::exception& e) {
      Logger::Error("close data db failed ", e.what());
    }
  }
  if (ProfilerDB) {
    try {
      ProfilerDB->Close();
      Logger::Info("close prf db");
    } catch (const std::exception& e) {
      Logger::Error("close prf db failed ", e.what());
    }
  }
  // The simulation thread must be gone before the world it ticks is cleaned.
  StopSimulationThread();
  NativeDll::entt_clean(GameWorld);
  RuntimeSystem::WorldCleaned(GameWorld);
  for (const auto& system : AllRuntimeSystems) system->Destroy();
  JS->Dispose();
}

void GameInstance::onCollision(void* userdata, int32_t type, uint32_t selfid, uint32_t otherid) {
  NativeCallbacks::Guard([&] {
    auto gi = CoreExtensions::toInst<GameInstance>(userdata);
    if (gi && gi->GPCollisionDelegate) gi->GPCollisionDelegate(type, selfid, otherid);
  });
}

void GameInstance::onRunAction(void* userdata, uint32_t id, uint32_t preAction, uint32_t nexAction, int32_t type) {
  NativeCallbacks::Guard([&] {
    auto gi = CoreExtensions::toInst<GameInstance>(userdata);
    if (gi && gi->GPRunActionDelegate) gi->GPRunActionDelegate(id, preAction, nexAction, type);
  });
}

std::string GameInstance::B64Encode(const script::ArrayBuffer& bts) const { return Base64::Encode(BufferBytes(bts)); }

script::ArrayBuffer GameInstance::B64Decode(const std::string& str) const {
  return script::ArrayBuffer(std::make_shared<std::vector<uint8_t>>(Base64::Decode(str)));
}

std::string GameInstance::GenMD5(const script::ArrayBuffer& data) const {
  return CoreExtensions::CalMD5(BufferBytes(data));
}

std::shared_ptr<std::vector<uint8_t>> GameInstance::ArrayBuffer2Bytes(const script::ArrayBuffer& data) const {
  return data.Bytes();
}

script::ArrayBuffer GameInstance::Bytes2ArrayBuffer(std::shared_ptr<std::vector<uint8_t>> data) const {
  if (!data) data = std::make_shared<std::vector<uint8_t>>();
  return script::ArrayBuffer(std::move(data));
}

void GameInstance::ReleaseBuffer(const script::ArrayBuffer&) const {}

std::shared_ptr<RaknetConnection> GameInstance::NewRaknetConn() const { return std::make_shared<RaknetConnection>(); }

std::shared_ptr<GCore::HtpServer> GameInstance::NewServer(int32_t, const std::string&) const {
  return std::make_shared<GCore::HtpServer>();
}

std::shared_ptr<RuntimeSystem> GameInstance::CreateRuntSystem() {
  auto system = RuntimeSystem::Create(GameWorld);
  AllRuntimeSystems.push_back(system);
  return system;
}

}  // namespace GCore
