// LowMemoryManager: reacts to the operating system's low-memory warning, which the engine
// passes on as its low-memory event.
//
// The launcher creates it ("lowmemoryMgr") after the pool and sound managers and calls
// initialize once: that installs the instance, subscribes to the engine's low-memory event
// and writes the device memory size to the engine log. The event only records the warning
// (BeTriggered); the destructive clearing happens later on the main thread. The
// subscription lasts as long as the manager and is dropped when its component is
// destroyed (a manager destroyed without waking is skipped by the handler). Main thread only.
#pragma once

#include <cstdint>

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

    // Requires a current engine (throws std::logic_error otherwise). Calling it again on the
    // same engine keeps its one subscription.
    void initialize(const ManagerParas& paras) override;
    void reboot(const ManagerParas& paras) override;
    void shutDown(const ManagerParas& paras) override;

protected:
    void onDestroy() override;

private:
    void onLowMemory();
    void unsubscribe();

    static engine::Ref<LowMemoryManager> sInstance;

    bool mTriggered = false;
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
