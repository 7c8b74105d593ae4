/*
 * Gives scripts the operations of a key-value store by name, forwarding to whichever
 * implementation the bound object has. Operations that need no conversion or default argument are
 * bound straight to the virtual methods. The string, int, bool and float setters go through
 * lambdas: the script's expiry arrives as an untyped Object, ExpiryOf turns it into optional
 * milliseconds, and the typed result goes on to the virtual call.
 */
#include "core/world/IRedisConnect.h"

#include <cmath>
#include <stdexcept>

#include "core/script/Bind.h"

namespace GCore {

namespace {

using script::Object;

// expiry from a script: nothing, null or undefined for none; milliseconds as a number or BigInt.
IRedisConnect::Expiry ExpiryOf(const Object& o) {
  if (o.IsNull()) return std::nullopt;
  if (o.Is<double>()) {
    const double ms = o.As<double>();
    // Finiteness is tested because casting NaN or infinity to int64_t is undefined. Zero passes,
    // and the cast drops a fraction, so 1500.9 becomes 1500 ms.
    if (!std::isfinite(ms) || ms < 0) throw std::invalid_argument("expiry must be a non-negative number of milliseconds");
    return std::chrono::milliseconds(static_cast<int64_t>(ms));
  }
  if (o.Is<int64_t>()) {
    if (o.As<int64_t>() < 0) throw std::invalid_argument("expiry must be a non-negative number of milliseconds");
    return std::chrono::milliseconds(o.As<int64_t>());
  }
  throw std::invalid_argument("expiry must be milliseconds or absent");
}

}  // namespace

void BindIRedisConnect(script::Class<IRedisConnect>& c) {
  c.Method("Connect", &IRedisConnect::Connect)
      .Method(
          "SetString",
          [](IRedisConnect& r, std::string key, std::string value, Object expiry) {
            // ExpiryOf runs before the virtual call, so a bad expiry throws and the store is not
            // asked to write.
            return r.SetString(key, value, ExpiryOf(expiry));
          },
          script::Defaults(Object()))
      .Method("GetString", &IRedisConnect::GetString)
      .Method("GetInt", &IRedisConnect::GetInt)
      .Method("GetBool", &IRedisConnect::GetBool)
      .Method(
          "SetInt",
          [](IRedisConnect& r, std::string key, int32_t val, Object expiry) { return r.SetInt(key, val, ExpiryOf(expiry)); },
          script::Defaults(Object()))
      .Method(
          "SetBool",
          [](IRedisConnect& r, std::string key, bool val, Object expiry) { return r.SetBool(key, val, ExpiryOf(expiry)); },
          script::Defaults(Object()))
      .Method("GetFloat", &IRedisConnect::GetFloat)
      .Method(
          "SetFloat",
          [](IRedisConnect& r, std::string key, float val, Object expiry) { return r.SetFloat(key, val, ExpiryOf(expiry)); },
          script::Defaults(Object()))
      .Method(
          "LockKey",
          [](IRedisConnect& r, std::string key, std::function<void(bool)> lockcb, int32_t maxsecs) {
            r.LockKey(key, std::move(lockcb), maxsecs);
          },
          script::Defaults(int32_t{30}))
      .Method("GetBytes", &IRedisConnect::GetBytes)
      .Method("SetBytes", &IRedisConnect::SetBytes);
}

}  // namespace GCore
