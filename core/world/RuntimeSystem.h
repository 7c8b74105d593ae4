#pragma once
// RuntimeSystem: a script-defined system of the native world. The script names up to ten
// component type ids an entity must have (AddTypeId) and up to ten it must not have
// (AddExclude), registers the system (AddSystem), and at every run of the system receives the
// number of matching entities (RunDelegate(num)) and reads their ids with GetEntity.
//
// Ownership: every system ever made stays listed in a process-wide list and is never released
// (the world keeps the addresses of its id arrays and entity buffer). The entity buffer (1024
// ids) is owned by the system until Destroy frees it; while the world may still write into it
// (registered and the world not cleaned since), Destroy only retires the system and the buffer
// is freed once the world is cleaned (WorldCleaned). A second Destroy does nothing.
//
// Runs arrive inside the world update on the updating thread. GetEntity reads only the ids of
// the current run [idx: 0..num-1] and throws std::out_of_range otherwise or after Destroy.
// An error of RunDelegate is kept and raised by the host call that updated the world.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace script {
template <class T> class Class;
}

namespace GCore {

class RuntimeSystem : public std::enable_shared_from_this<RuntimeSystem> {
 public:
  static constexpr int32_t kMaxIds = 10;
  static constexpr int32_t kMaxEntities = 1024;  // 4096 bytes of ids

  // Makes a system of `world` and lists it (the list keeps it alive).
  static std::shared_ptr<RuntimeSystem> Create(void* world);

  // Throws std::out_of_range on the eleventh id; nothing is stored then.
  void AddTypeId(int32_t id);
  void AddExclude(int32_t id);
  // Registers the system with its world (twice registers twice).
  void AddSystem();
  uint32_t GetEntity(int32_t idx) const;
  void Destroy();

  // The native run callback: resolves userdata and calls RunDelegate(num).
  static void OnRun(void* userdata, uint32_t num);
  // Frees the buffers of destroyed systems of `world`, which no longer holds them.
  static void WorldCleaned(void* world);

  std::string Name;
  std::function<void(uint32_t)> RunDelegate;

  // For tests and diagnostics.
  bool BufferHeld() const { return mEntities != nullptr; }
  static std::size_t Count();

  struct Passkey {
   private:
    friend class RuntimeSystem;
    Passkey() = default;
  };
  RuntimeSystem(Passkey, void* world);
  RuntimeSystem(const RuntimeSystem&) = delete;
  RuntimeSystem& operator=(const RuntimeSystem&) = delete;

 private:
  void FreeBuffer();

  std::array<int32_t, kMaxIds> bTypeIds{};
  std::array<int32_t, kMaxIds> bExcludeIds{};
  std::unique_ptr<std::array<uint32_t, kMaxEntities>> mEntities;
  int32_t bLenTp = 0;
  int32_t bLenEx = 0;
  void* mWorld = nullptr;
  uint32_t mLastRun = 0;        // num of the current run
  bool mRegistered = false;     // AddSystem called since the last clean of the world
  bool mDestroyed = false;
};

void BindRuntimeSystem(script::Class<RuntimeSystem>& c);

}  // namespace GCore
