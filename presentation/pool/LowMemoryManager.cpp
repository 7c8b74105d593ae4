/*
 * Turns a low-memory event into one cleanup on a later frame. The listener that initialize
 * registers logs the figures and raises mTriggered; update sees the flag and runs clearMem, which
 * destroys idle pools, unloads unused assets and collects garbage. Keeping the two apart means no
 * pool is torn down inside the engine's event.
 */
#include "presentation/pool/LowMemoryManager.h"

#include <string>

#include <stdexcept>

#include "engine/AssetBundle.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Memory.h"
#include "presentation/pool/PoolManager.h"

namespace Client {

engine::Ref<LowMemoryManager> LowMemoryManager::sInstance;

// The members keep their default initializers, so the copy's mListenerId is 0 and its destruction
// cannot remove the source's listener.
LowMemoryManager::LowMemoryManager(const LowMemoryManager& other) : ComponentOf(other) {}

LowMemoryManager* LowMemoryManager::Instance() { return sInstance.get(); }

void LowMemoryManager::initialize(const ManagerParas&) {
    engine::Engine& eng = engine::Engine::current();
    // The latest call wins, even over a live manager; PoolManager::initialize keeps the first one
    // instead.
    sInstance = engine::Ref<LowMemoryManager>(this);
    if (mEngine != &eng) {
        // The engine may raise the event after this component is gone but before its
        // memory is released; the weak handle keeps the handler off a destroyed manager.
        engine::Ref<LowMemoryManager> self(this);
        mListenerId = eng.addLowMemoryListener([self] {
            if (LowMemoryManager* m = self.get()) m->onLowMemory();
        });
        mEngine = &eng;
    }
    engine::Log::info("system info memory " + std::to_string(eng.systemMemorySizeMB()));
}

void LowMemoryManager::reboot(const ManagerParas&) {}

void LowMemoryManager::shutDown(const ManagerParas&) {}

void LowMemoryManager::onDestroy() { unsubscribe(); }

void LowMemoryManager::onLowMemory() {
    logStatistics();
    // Several events before the next update collapse into one clearing.
    mTriggered = true;
    engine::Log::info("On Ostrel Low Memory Warnning!!!! mem:" + std::to_string(TotalUsage()) + "/" +
                      std::to_string(engine::Memory::totalReserved()));
}

std::int64_t LowMemoryManager::TotalUsage() {
    return engine::Memory::totalAllocated() + engine::Memory::managedHeap().used;
}

void LowMemoryManager::logStatistics() {
    constexpr std::int64_t kMB = 1048576;
    const auto heap = engine::Memory::managedHeap();
    // Integer division rounds down: 1572864 bytes are logged as 1.
    engine::Log::info("total mem:" + std::to_string(TotalUsage() / kMB));
    engine::Log::info(std::string(engine::Memory::kTotalAllocatedName) + "->" +
                      std::to_string(engine::Memory::totalAllocated() / kMB));
    engine::Log::info(std::string(engine::Memory::kTotalReservedName) + "->" +
                      std::to_string(engine::Memory::totalReserved() / kMB));
    engine::Log::info(std::string(engine::Memory::kManagedHeapName) + "->" + std::to_string(heap.size / kMB));
    engine::Log::info(std::string(engine::Memory::kManagedUsedName) + "->" + std::to_string(heap.used / kMB));
}

void LowMemoryManager::update() {
    if (mTriggered) clearMem(-1, std::nullopt);
}

void LowMemoryManager::clearMem(int32_t tf, const std::optional<std::vector<int32_t>>& ignores) {
    // Lowered before the work, so an exception further down does not make update retry on every
    // frame.
    mTriggered = false;
    logStatistics();
    // With 2, a pool last used at frame 100 goes from frame 102 on. Zero is passed through and
    // also takes pools used this very frame.
    if (tf < 0) tf = 2;
    PoolManager* pools = PoolManager::Instance();
    if (!pools) throw std::logic_error("clearing memory needs the pool manager, and none is installed");
    pools->clearUnused(tf, ignores);
    briefClearMono();
    // Must follow clearUnused, which erases the idle pools and their hold on the templates;
    // earlier, those templates would still be referenced during the unload.
    doGC();
    engine::Log::info("Clear Memory !!!!!!!!!!!!! dur:" + std::to_string(tf) + "now :" + std::to_string(TotalUsage()));
}

void LowMemoryManager::doGC() {
    engine::AssetSystem::current().unloadUnusedAssets();
    engine::Memory::collect();
}

void LowMemoryManager::unsubscribe() {
    // Zero stands for no subscription, so a repeated call does nothing.
    if (mListenerId == 0) return;
    // Listener ids are per engine: never hand ours to a later engine.
    if (mEngine && engine::Engine::tryCurrent() == mEngine) mEngine->removeLowMemoryListener(mListenerId);
    mListenerId = 0;
    mEngine = nullptr;
}

}  // namespace Client
