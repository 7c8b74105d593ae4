// Script bindings of the transports that scripts reach by name: the connection state, the UDP
// connection and the HTTP post queue with its slot type.
#include "core/net/HttpSender.h"
#include "core/net/RaknetConnection.h"
#include "core/net/SocketState.h"
#include "core/script/Bind.h"

// The strings are the names scripts see. SS_DISCONNECTD is spelled the same here as in the C++
// type, and scripts have to use that spelling.
void BindSocketState(script::Class<SocketState>& c) {
    c.Constant("SS_CONNECTING", SocketState::SS_CONNECTING)
        .Constant("SS_CONNECTED", SocketState::SS_CONNECTED)
        .Constant("SS_DISCONNECTD", SocketState::SS_DISCONNECTD);
}

namespace GCore {

// Registers the UDP connection for scripts. The strings are looked up by name, so changing one
// breaks scripts while the C++ still compiles. The three callbacks and Data are bound as fields,
// the operations as methods.
void BindRaknetConnection(script::Class<RaknetConnection>& c) {
    c.Ctor<>()
        .Property("State", &RaknetConnection::State)
        .Method("Connect", &RaknetConnection::Connect)
        .Method("SendMsg", &RaknetConnection::SendMsg, script::Defaults(int32_t{1}, int32_t{3}))
        .Method("SendBuffer", &RaknetConnection::SendBuffer)
        .Method("HandleMsgs", &RaknetConnection::HandleMsgs)
        .Method("Close", &RaknetConnection::Close)
        .Method("Destroy", &RaknetConnection::Destroy)
        .Constant("MAX_SIZE", RaknetConnection::MAX_SIZE)
        .Field("Data", &RaknetConnection::Data)
        .Field("ReceiveCb", &RaknetConnection::ReceiveCb)
        .Field("OnConnectedCb", &RaknetConnection::OnConnectedCb)
        .Field("OnDisconnectedCb", &RaknetConnection::OnDisconnectedCb);
}

} // namespace GCore

namespace Client {

// Posting does not need an HttpTask made by a script: Post takes the bytes and the callback
// separately and fills a slot of its own.
void BindHttpTask(script::Class<HttpTask>& c) {
    c.Ctor<>().Field("data", &HttpTask::data).Field("callback", &HttpTask::callback);
}

// The constructor takes the URL. A script that makes a sender must also call Tick, as its
// callbacks run from there.
void BindHttpSender(script::Class<HttpSender>& c) {
    c.Ctor<std::string>()
        .Method("SetUrl", &HttpSender::SetUrl)
        .Method("Post", &HttpSender::Post)
        .Method("Tick", &HttpSender::Tick)
        .Method("CheckPost", &HttpSender::CheckPost)
        .Method("Dispose", &HttpSender::Dispose);
}

} // namespace Client
