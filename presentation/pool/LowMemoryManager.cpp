#include "presentation/pool/LowMemoryManager.h"

#include <string>

#include "engine/Engine.h"
#include "engine/Log.h"

namespace Client {

engine::Ref<LowMemoryManager> LowMemoryManager::sInstance;

LowMemoryManager::LowMemoryManager(const LowMemoryManager& other) : ComponentOf(other) {}

LowMemoryManager* LowMemoryManager::Instance() { return sInstance.get(); }

void LowMemoryManager::initialize(const ManagerParas&) {
    engine::Engine& eng = engine::Engine::current();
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

void LowMemoryManager::onLowMemory() { mTriggered = true; }

void LowMemoryManager::unsubscribe() {
    if (mListenerId == 0) return;
    // Listener ids are per engine: never hand ours to a later engine.
    if (mEngine && engine::Engine::tryCurrent() == mEngine) mEngine->removeLowMemoryListener(mListenerId);
    mListenerId = 0;
    mEngine = nullptr;
}

}  // namespace Client
