/*
 * Hands one text request at a time to a delegate and keeps one text response, both guarded by
 * mLock. GotMsg stores the request, a later Tick passes it to the delegate, and the delegate or
 * other code answers through Response, which readers pick up from ResponseStr. There is one slot,
 * not a queue: a new request replaces one that is still waiting.
 */
#include "core/world/HtpServer.h"

#include "core/script/Bind.h"

namespace GCore {

void HtpServer::GotMsg(const std::string& msg) {
  std::lock_guard lock(mLock);
  // Drops the answer to the previous request, so it cannot be taken for the answer to this one.
  mResponseStr = std::string();
  mRequestStr = msg;
}

void HtpServer::Tick(float) {
  std::string request;
  std::function<void(std::string)> handler;
  {
    // The lock covers only the copying. The delegate runs without it because it may call Response,
    // which takes mLock itself.
    std::lock_guard lock(mLock);
    if (!mRequestStr || mRequestStr->empty()) return;
    request = *mRequestStr;
    handler = mRequestDelegate;
  }
  if (handler) handler(request);  // a throw leaves the request pending
  std::lock_guard lock(mLock);
  // A request that arrived while the delegate ran stays pending for the next Tick.
  if (mRequestStr && *mRequestStr == request) mRequestStr = std::string();
}

void HtpServer::Response(const std::string& msg) {
  std::lock_guard lock(mLock);
  mResponseStr = msg;
}

std::optional<std::string> HtpServer::ResponseStr() const {
  std::lock_guard lock(mLock);
  return mResponseStr;
}
void HtpServer::ResponseStr(std::optional<std::string> v) {
  std::lock_guard lock(mLock);
  mResponseStr = std::move(v);
}
std::optional<std::string> HtpServer::RequestStr() const {
  std::lock_guard lock(mLock);
  return mRequestStr;
}
void HtpServer::RequestStr(std::optional<std::string> v) {
  std::lock_guard lock(mLock);
  mRequestStr = std::move(v);
}
std::function<void(std::string)> HtpServer::RequestDelegate() const {
  std::lock_guard lock(mLock);
  return mRequestDelegate;
}
void HtpServer::RequestDelegate(std::function<void(std::string)> fn) {
  std::lock_guard lock(mLock);
  mRequestDelegate = std::move(fn);
}

namespace {
script::Object TextOrNull(const std::optional<std::string>& s) { return s ? script::Object(*s) : script::Object(); }
// Null stays distinct from empty text, and a value that is neither string nor null is stored as
// its text form.
std::optional<std::string> TextFrom(const script::Object& o) {
  if (o.Is<std::string>()) return o.As<std::string>();
  if (o.IsNull()) return std::nullopt;
  return o.ToString();
}
}  // namespace

void BindHtpServer(script::Class<HtpServer>& c) {
  c.Ctor<>()
      .Method("GotMsg", &HtpServer::GotMsg)
      .Method("Tick", &HtpServer::Tick)
      .Method("Response", &HtpServer::Response)
      .Property(
          "RequestDelegate", [](HtpServer& h) { return h.RequestDelegate(); },
          [](HtpServer& h, std::function<void(std::string)> fn) { h.RequestDelegate(std::move(fn)); })
      .Property(
          "ResponseStr", [](HtpServer& h) { return TextOrNull(h.ResponseStr()); },
          [](HtpServer& h, script::Object v) { h.ResponseStr(TextFrom(v)); })
      .Property(
          "RequestStr", [](HtpServer& h) { return TextOrNull(h.RequestStr()); },
          [](HtpServer& h, script::Object v) { h.RequestStr(TextFrom(v)); });
}

}  // namespace GCore
