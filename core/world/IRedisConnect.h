#pragma once
// IRedisConnect: the contract of the key-value store a server host supplies to its game
// instance (GameInstance.Redis). Nothing in this host implements it and the game instance never
// calls it; scripts call its operations by name.
//
// expiry: how long a key lives, absent for no expiry (scripts pass milliseconds as a number or
// BigInt, or nothing). LockKey calls lockcb(true) once the lock is held, lockcb(false) when it
// could not be taken within maxsecs seconds.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace script {
template <class T> class Class;
}

namespace GCore {

class IRedisConnect {
 public:
  using Expiry = std::optional<std::chrono::milliseconds>;
  virtual ~IRedisConnect() = default;

  virtual void Connect(const std::string& host, int32_t port) = 0;
  virtual bool SetString(const std::string& key, const std::string& value, Expiry expiry) = 0;
  virtual std::string GetString(const std::string& key) = 0;
  virtual int32_t GetInt(const std::string& key) = 0;
  virtual bool GetBool(const std::string& key) = 0;
  virtual bool SetInt(const std::string& key, int32_t val, Expiry expiry) = 0;
  virtual bool SetBool(const std::string& key, bool val, Expiry expiry) = 0;
  virtual float GetFloat(const std::string& key) = 0;
  virtual bool SetFloat(const std::string& key, float val, Expiry expiry) = 0;
  virtual void LockKey(const std::string& key, std::function<void(bool)> lockcb, int32_t maxsecs) = 0;
  virtual std::vector<uint8_t> GetBytes(const std::string& key) = 0;
  virtual bool SetBytes(const std::string& key, const std::vector<uint8_t>& val) = 0;
};

void BindIRedisConnect(script::Class<IRedisConnect>& c);

}  // namespace GCore
