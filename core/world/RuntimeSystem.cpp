/*
 * Links script-defined systems to the native world and decides when their entity buffers may go.
 * AddSystem hands the world the id arrays, the buffer and a userdata pointer; a native run comes
 * back through OnRun, which recovers the system, stores the run size and calls the script's
 * delegate, and GetEntity reads the buffer within that size. For a registered system the buffer is
 * freed by the later of Destroy and WorldCleaned.
 */
#include "core/world/RuntimeSystem.h"

#include <mutex>
#include <stdexcept>
#include <vector>

#include "core/script/Bind.h"
#include "core/world/MonoPInvokeCallbackAttribute.h"
#include "core/world/NativeCallbackError.h"
#include "core/world/NativeDll.h"
#include "core/world/NativeHandle.h"
#include "foundation/ObjectHandle.h"

namespace GCore {

namespace {

[[maybe_unused]] const MonoPInvokeCallbackAttribute kOnRunMark{typeid(NxSystemCallback)};

// Every system ever made (never shrunk). Server hosts make systems from several threads.
std::mutex gAllLock;
std::vector<std::shared_ptr<RuntimeSystem>>& alls() {
  // Allocated once and left undeleted, so no static destructor releases the systems at exit.
  // Callers hold gAllLock while they use the list.
  static auto* const list = new std::vector<std::shared_ptr<RuntimeSystem>>();
  return *list;
}

}  // namespace

RuntimeSystem::RuntimeSystem(Passkey, void* world)
    : mEntities(std::make_unique<std::array<uint32_t, kMaxEntities>>()), mWorld(world) {}

std::shared_ptr<RuntimeSystem> RuntimeSystem::Create(void* world) {
  auto system = std::make_shared<RuntimeSystem>(Passkey{}, world);
  std::lock_guard lock(gAllLock);
  alls().push_back(system);
  return system;
}

std::size_t RuntimeSystem::Count() {
  std::lock_guard lock(gAllLock);
  return alls().size();
}

void RuntimeSystem::AddTypeId(int32_t id) {
  // The slot is claimed before the check: the tenth call gets slot 9 and stores, the eleventh gets
  // 10 and throws without storing.
  const int32_t slot = bLenTp++;
  if (slot < 0 || slot >= kMaxIds) throw std::out_of_range("Index was outside the bounds of the array.");
  bTypeIds[static_cast<std::size_t>(slot)] = id;
}

void RuntimeSystem::AddExclude(int32_t id) {
  const int32_t slot = bLenEx++;
  if (slot < 0 || slot >= kMaxIds) throw std::out_of_range("Index was outside the bounds of the array.");
  bExcludeIds[static_cast<std::size_t>(slot)] = id;
}

void RuntimeSystem::AddSystem() {
  if (mDestroyed || !mEntities) throw std::runtime_error("the runtime system has been destroyed");
  void* userdata = CoreExtensions::toPtr(shared_from_this());
  NativeDll::entt_add_system(mWorld, bTypeIds, bExcludeIds, *mEntities, &RuntimeSystem::OnRun, userdata);
  mRegistered = true;
}

uint32_t RuntimeSystem::GetEntity(int32_t idx) const {
  if (mDestroyed || !mEntities) throw std::out_of_range("the runtime system has been destroyed");
  // Negative indexes are refused first because the unsigned cast would turn them into huge values.
  // After a run of 3, index 2 reads and 3 throws.
  if (idx < 0 || static_cast<uint32_t>(idx) >= mLastRun) {
    throw std::out_of_range("entity index " + std::to_string(idx) + " is outside the current run of " +
                            std::to_string(mLastRun));
  }
  return (*mEntities)[static_cast<std::size_t>(idx)];
}

void RuntimeSystem::FreeBuffer() {
  mEntities.reset();
  mLastRun = 0;
}

void RuntimeSystem::Destroy() {
  if (mDestroyed) return;
  mDestroyed = true;
  // While the world holds the buffer it may still write runs into it: keep it until the world
  // is cleaned.
  if (!mRegistered) FreeBuffer();
}

void RuntimeSystem::WorldCleaned(void* world) {
  std::vector<std::shared_ptr<RuntimeSystem>> systems;
  {
    std::lock_guard lock(gAllLock);
    // The copied pointers let buffers be freed without holding the lock, so Create and Count are
    // not kept waiting.
    systems = alls();
  }
  for (const auto& system : systems) {
    if (system->mWorld != world) continue;
    // A system not yet destroyed keeps its buffer and can be added again.
    system->mRegistered = false;
    if (system->mDestroyed) system->FreeBuffer();
  }
}

void RuntimeSystem::OnRun(void* userdata, uint32_t num) {
  NativeCallbacks::Guard([&] {
    auto system = CoreExtensions::toInst<RuntimeSystem>(userdata);
    if (!system || system->mDestroyed) return;
    // Capped at the buffer size so that GetEntity cannot read past it: a num of 1500 leaves
    // indexes 0 to 1023.
    system->mLastRun = std::min<uint32_t>(num, static_cast<uint32_t>(kMaxEntities));
    if (system->RunDelegate) system->RunDelegate(num);
  });
}

void BindRuntimeSystem(script::Class<RuntimeSystem>& c) {
  c.Factory(&RuntimeSystem::Create)
      .Method("AddTypeId", &RuntimeSystem::AddTypeId)
      .Method("AddExclude", &RuntimeSystem::AddExclude)
      .Method("AddSystem", &RuntimeSystem::AddSystem)
      .Method("OnRun", &RuntimeSystem::OnRun)
      .Method("GetEntity", &RuntimeSystem::GetEntity)
      .Method("Destroy", &RuntimeSystem::Destroy)
      .Field("Name", &RuntimeSystem::Name)
      .Field("RunDelegate", &RuntimeSystem::RunDelegate);
}

}  // namespace GCore
