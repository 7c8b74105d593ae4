#pragma once
// The client's framed TCP session: state, name resolution, frame building, the session cipher,
// byte counters, and the three owner callbacks (message, connected, loss).
//
// Frames: big-endian signed 32-bit total length (6 header bytes included), big-endian 16-bit
// type, payload. With `encrypt` on, the first frame of every connection is type 1 carrying the
// 16-character session key under RSA (PKCS#1 v1.5, EncryptTools::sPbublicKey); every other
// payload, both ways, is AES-128-CBC under that key. The key is drawn once per manager and sent
// again on every later connection of the same manager.
//
// Threads: connect resolves names on the calling thread; the connection completes on a pool
// thread, which sends the key frame, publishes SS_CONNECTED and calls the connected callback.
// handleMsgs (the owner's pump) delivers messages and reports losses on the pumping thread. A
// loss (the attempt failing or timing out, the peer closing the stream, a frame length the
// buffer can never hold) ends the session once with TdeLocalNetError at the next handleMsgs.
// The manager must outlive its connection; its destructor closes it.

#include "core/net/AESEncryptor.h"
#include "core/net/ISocket.h"
#include "core/net/SocketState.h"
#include "core/net/TcpDisconnectedError.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace google::protobuf {
class MessageLite;
}

class SocketManager {
public:
    using ReceiveAction = std::function<void(std::vector<uint8_t> payload, int32_t type)>;
    using ConnectAction = std::function<void()>;
    using DisconnectAction = std::function<void(int32_t code)>;
    using AddressRewrite = std::function<std::string(const std::string&)>;

    /// 47 printable ASCII characters the session key is drawn from.
    static constexpr const char* kKeyPool = "abcdefghijklmnopqrstuvwxyz0123456789!#$%&*+-=?@";

    /// A new manager with these callbacks becomes Instance; an earlier one is replaced, not closed.
    static std::shared_ptr<SocketManager> init(ReceiveAction receiveMsg, ConnectAction onConnected,
                                               DisconnectAction onDisconnected);
    SocketManager(ReceiveAction receiveMsg, ConnectAction onConnected, DisconnectAction onDisconnected);
    ~SocketManager();
    SocketManager(const SocketManager&) = delete;
    SocketManager& operator=(const SocketManager&) = delete;

    static std::shared_ptr<SocketManager> Instance() { return sInstacne; }
    SocketState State() const { return mState.load(std::memory_order_acquire); }
    const std::shared_ptr<ISocket>& Socket() const { return mSocket; }
    void setSocket(std::shared_ptr<ISocket> socket);

    /// Starts a connection to Host:Port [adptip opt: rewrites the address text first]. A host
    /// without a dotted quad is resolved here and the last address answered is used; a
    /// resolution failure throws std::runtime_error and leaves the state SS_CONNECTING.
    void connect(const AddressRewrite& adptip = nullptr);
    /// The pump: reports a pending loss, or delivers the messages that have arrived.
    void handleMsgs();

    /// Builds and sends a frame [bytes opt: null sends no payload].
    void sendMsgByteType(int32_t type, const std::vector<uint8_t>* bytes);
    std::vector<uint8_t> buildMsgByBytes(int32_t type, const std::vector<uint8_t>* bts) const;
    /// Frame of a message's encoding [message opt: null gives no payload].
    std::vector<uint8_t> buildMsg(int32_t type, const google::protobuf::MessageLite* message) const;
    /// Frame of pwd's UTF-8 bytes.
    std::vector<uint8_t> buildEncryptMsg(int32_t type, const std::string& pwd) const;
    /// Hands a built frame to the transport; counted in sendedmsg; send errors are swallowed.
    void sendBytes(const std::vector<uint8_t>& bytes);

    void disconnect(int32_t code);
    void disconnect(TcpDisconnectedError tde) { disconnect(static_cast<int32_t>(tde)); }
    void netErrorClose() { disconnect(TdeLocalNetError); }

    void initEncryptor(const std::string& pwd);
    /// Keeps the cipher's key text in oldk and drops the cipher.
    void clearEncrypt();
    /// The session cipher, or null while payloads go plain.
    std::shared_ptr<AESEncryptor> Encryptor() const { return sEncryptor.load(); }

    std::string Host;
    int32_t Port = 0;
    bool encrypt = true;
    /// Set on the pool thread before SS_CONNECTED is published; read by the pump.
    std::atomic<std::shared_ptr<AESEncryptor>> sEncryptor;
    std::string oldk;
    /// Bytes of complete frames received / handed to the transport, headers included, all sessions.
    static std::atomic<int64_t> receivedmsg;
    static std::atomic<int64_t> sendedmsg;

private:
    void finishConnect();
    void onError();
    void exceptionClose();
    void dealCompleteMsg(const uint8_t* buffer, int32_t len);
    void close();

    static std::shared_ptr<SocketManager> sInstacne;
    std::atomic<SocketState> mState{SocketState::SS_DISCONNECTD};
    std::shared_ptr<ISocket> mSocket;
    ReceiveAction mOnReceive;
    ConnectAction mOnConnect;
    DisconnectAction mOnDisconnect;
    std::exception_ptr mException;
    // Set from any thread by the transport's error callback; reported by the pump.
    std::atomic<bool> mLossPending{false};
};
