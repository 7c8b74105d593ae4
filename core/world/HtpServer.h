#pragma once
// HtpServer: the request mailbox between a server host and the scripts. The host hands one
// request text in (GotMsg), the scripts get it at the next Tick through RequestDelegate and
// answer with Response; the host reads the reply (ResponseStr).
//
// Server hosts call GotMsg and read ResponseStr from their own threads, so the three texts are
// guarded by a short lock; RequestDelegate runs on the ticking (script) thread outside it, so a
// delegate may call Response. A delegate that throws leaves the request pending for the next
// Tick and the error goes to the caller of Tick.

#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace script {
template <class T> class Class;
}

namespace GCore {

class HtpServer {
 public:
  HtpServer() = default;
  HtpServer(const HtpServer&) = delete;
  HtpServer& operator=(const HtpServer&) = delete;

  // Clears the reply, then makes msg the pending request (replacing one still pending).
  void GotMsg(const std::string& msg);
  // Hands a pending, non-empty request to RequestDelegate, then marks it handled. dt unused.
  void Tick(float dt);
  void Response(const std::string& msg);

  // The three texts; absent reads as std::nullopt (scripts see null).
  std::optional<std::string> ResponseStr() const;
  void ResponseStr(std::optional<std::string> v);
  std::optional<std::string> RequestStr() const;
  void RequestStr(std::optional<std::string> v);
  std::function<void(std::string)> RequestDelegate() const;
  void RequestDelegate(std::function<void(std::string)> fn);

 private:
  mutable std::mutex mLock;
  std::function<void(std::string)> mRequestDelegate;
  std::optional<std::string> mResponseStr;
  std::optional<std::string> mRequestStr;
};

void BindHtpServer(script::Class<HtpServer>& c);

}  // namespace GCore
