#pragma once
// IEthereumClient: what the game instance needs of the chain client that the platform layer
// builds (GCore.EthereumUtil): one pass of its main-thread work per rendered frame. Scripts see
// the object's own type, never this interface. Main thread only.

namespace GCore {

class IEthereumClient {
 public:
  virtual ~IEthereumClient() = default;
  // Runs the callbacks that finished chain queries have queued, on the calling thread.
  virtual void Tick() = 0;
};

}  // namespace GCore
