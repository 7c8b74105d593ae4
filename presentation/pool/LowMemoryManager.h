// LowMemoryManager: reacts to the operating system's low-memory warning, which the engine
// passes on as its low-memory event.
//
// The launcher creates it ("lowmemoryMgr") after the pool and sound managers and calls
// initialize once: that installs the instance, subscribes to the engine's low-memory event
// and writes the device memory size to the engine log. The event only logs the memory
// figures and records the warning (BeTriggered); the clearing happens at the manager's next
// frame on the main thread: idle pools are destroyed (PoolManager::clearUnused with a
// 2-frame threshold), unreferenced assets unloaded and garbage collected, with the figures
// logged before and after. Scripts may clear themselves (clearMem), which also consumes a
// pending warning. Clearing needs the pool manager (std::logic_error without one). The
// subscription lasts as long as the manager and is dropped when its component is
// destroyed (a manager destroyed without waking is skipped by the handler). Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/Component.h"
#include "engine/Object.h"
#include "launcher/IManager.h"

namespace engine {
class Engine;
}

namespace Client {

class LowMemoryManager final : public engine::ComponentOf<LowMemoryManager>, public IManager {
public:
    LowMemoryManager() = default;
    // A copy is a fresh, unsubscribed manager.
    LowMemoryManager(const LowMemoryManager& other);

    // The manager installed by the last initialize, or null before that or once its
    // component has been destroyed.
    static LowMemoryManager* Instance();

    // A low-memory event arrived and has not been handled yet.
    bool BeTriggered() const { return mTriggered; }
    // Bytes in use: the engine's allocated memory plus the managed heap's used part.
    static std::int64_t TotalUsage();

    // Clears now: a negative tf (frames) means 2; ignores are pool ids to spare.
    void clearMem(int32_t tf = -1, const std::optional<std::vector<int32_t>>& ignores = std::nullopt);
    void briefClearMem(const std::optional<std::vector<int32_t>>& ignores) { clearMem(mBriefClearT, ignores); }
    // Unloads unreferenced assets, then collects garbage.
    void doGC();
    void briefClearMono() {}

    // Requires a current engine (throws std::logic_error otherwise). Calling it again on the
    // same engine keeps its one subscription.
    void initialize(const ManagerParas& paras) override;
    void reboot(const ManagerParas& paras) override;
    void shutDown(const ManagerParas& paras) override;

protected:
    void onDestroy() override;
    void update() override;

private:
    void onLowMemory();
    void unsubscribe();
    static void logStatistics();

    static engine::Ref<LowMemoryManager> sInstance;

    bool mTriggered = false;
    // The threshold briefClearMem passes on; never changed, so it clears like clearMem().
    int32_t mBriefClearT = -1;
    std::uint64_t mListenerId = 0;
    engine::Engine* mEngine = nullptr;  // the engine holding the subscription
};

}  // namespace Client

namespace script {
template <class T>
class Class;
}

namespace Client {
void BindLowMemoryManager(script::Class<LowMemoryManager>& c);
}
