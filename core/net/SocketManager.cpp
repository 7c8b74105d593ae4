/*
 * Keeps one message session on top of an ISocket: it builds and parses frames, encrypts payloads
 * and tracks the connection state. connect picks an address and starts the transport; on success
 * finishConnect, if encrypt is set, builds a key frame, installs the cipher and sends the frame,
 * then sets SS_CONNECTED. From then on handleMsgs, which the owner must keep calling, pumps frames
 * through dealCompleteMsg to mOnReceive. Transport losses are held in a flag or mException until
 * handleMsgs turns them into a close and mOnDisconnect.
 */
#include "core/net/SocketManager.h"

#include "core/net/EncryptTools.h"
#include "core/net/SocketConnection.h"

#include <google/protobuf/message_lite.h>

#include <arpa/inet.h>
#include <netdb.h>

#include <regex>
#include <stdexcept>

std::shared_ptr<SocketManager> SocketManager::sInstacne;
// Both totals are bytes of whole frames, headers included, not numbers of messages; being static,
// they run on across instances.
std::atomic<int64_t> SocketManager::receivedmsg{0};
std::atomic<int64_t> SocketManager::sendedmsg{0};

namespace {

// The text form of the last address the resolver answers for host; empty when it answers none.
std::string ResolveLast(const std::string& host) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0) throw std::runtime_error("host " + host + " could not be resolved: " + ::gai_strerror(rc));
    std::string last;
    for (addrinfo* a = found; a; a = a->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        const void* addr = a->ai_family == AF_INET ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr)
                                                   : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr);
        if ((a->ai_family == AF_INET || a->ai_family == AF_INET6) && ::inet_ntop(a->ai_family, addr, text, sizeof text))
            last = text;
    }
    ::freeaddrinfo(found);
    return last;
}

} // namespace

std::shared_ptr<SocketManager> SocketManager::init(ReceiveAction receiveMsg, ConnectAction onConnected,
                                                   DisconnectAction onDisconnected) {
    sInstacne = std::make_shared<SocketManager>(std::move(receiveMsg), std::move(onConnected), std::move(onDisconnected));
    return sInstacne;
}

SocketManager::SocketManager(ReceiveAction receiveMsg, ConnectAction onConnected, DisconnectAction onDisconnected)
    : mSocket(std::make_shared<SocketConnection>()), mOnReceive(std::move(receiveMsg)), mOnConnect(std::move(onConnected)),
      mOnDisconnect(std::move(onDisconnected)) {}

SocketManager::~SocketManager() {
    // No callback into this object may run once it is gone.
    if (mSocket) mSocket->close();
}

void SocketManager::setSocket(std::shared_ptr<ISocket> socket) {
    if (!socket) throw std::invalid_argument("socket must not be null");
    mSocket = std::move(socket);
}

void SocketManager::connect(const AddressRewrite& adptip) {
    mState.store(SocketState::SS_CONNECTING, std::memory_order_release);
    mLossPending = false;
    mException = nullptr;
    static const std::regex dottedQuad(R"(\d+[.]\d+[.]\d+[.]\d+)");
    std::string address = Host;
    // Searches rather than matches, so a Host holding four dotted numbers anywhere is passed on
    // unresolved. When the lookup gives no usable answer, the name itself goes to the transport.
    if (!std::regex_search(Host, dottedQuad)) {
        const std::string resolved = ResolveLast(Host);
        if (!resolved.empty()) address = resolved;
    }
    if (adptip) address = adptip(address);
    mException = mSocket->connect(
        address, Port, [this] { finishConnect(); }, [this] { onError(); },
        [this](const uint8_t* buffer, int32_t len) { dealCompleteMsg(buffer, len); });
}

void SocketManager::finishConnect() {
    try {
        if (encrypt) {
            const std::string key = oldk.empty() ? EncryptTools::GenerateKey(kKeyPool, 16) : oldk;
            // Type 1 makes buildMsgByBytes encrypt the key with RSA. With the cipher already
            // installed, the key would first go through AES under the very key it carries, which
            // the receiver could not undo.
            const std::vector<uint8_t> frame = buildEncryptMsg(1, key);  // before this connection's cipher
            initEncryptor(key);
            sendBytes(frame);
        }
    } catch (...) {
        // Without its key frame the session cannot work (for example a malformed public key).
        onError();
        return;
    }
    // Published after the cipher: a pump that sees SS_CONNECTED also sees the cipher.
    mState.store(SocketState::SS_CONNECTED, std::memory_order_release);
    try {
        if (mOnConnect) mOnConnect();
    } catch (...) {
        // Runs on a pool thread: nothing may escape it.
    }
}

// May run on the pool thread, so it just raises a flag; handleMsgs then closes and calls
// mOnDisconnect on the thread that pumps.
void SocketManager::onError() {
    mLossPending = true;
}

void SocketManager::exceptionClose() {
    disconnect(TdeLocalNetError);
}

void SocketManager::handleMsgs() {
    if (mException || mLossPending.exchange(false)) {
        // One report, also when the transport both called back and returned the error.
        mException = nullptr;
        mLossPending = false;
        exceptionClose();
        return;
    }
    if (State() != SocketState::SS_CONNECTED) return;
    try {
        mSocket->handleMsg();
    } catch (...) {
    }
    // Catches a loss found by the pump just made, so it is reported in this call and not the next.
    // If a callback has called close() since, the flag is down and nothing is reported.
    if (mLossPending.exchange(false)) exceptionClose();
}

// A null bts gives a bare 6-byte header, unencrypted even when a cipher is set, and is refused for
// type 1. Otherwise the payload passes through AES if there is a cipher, and for type 1 through
// RSA after that. The length is taken last because encryption can change it.
std::vector<uint8_t> SocketManager::buildMsgByBytes(int32_t type, const std::vector<uint8_t>* bts) const {
    const std::vector<uint8_t>* p = bts;
    std::vector<uint8_t> transformed;
    if (p) {
        if (auto cipher = sEncryptor.load()) {
            transformed = cipher->AESEncrypt(*p);
            p = &transformed;
        }
    }
    if (type == 1) {
        if (!p) throw std::invalid_argument("a type 1 frame needs a payload to encrypt");
        transformed = EncryptTools::RSAEncrypt(EncryptTools::sPbublicKey, *p);
        p = &transformed;
    }
    const size_t payload = p ? p->size() : 0;
    if (payload > static_cast<size_t>(INT32_MAX) - 6) throw std::invalid_argument("frame payload is too large");
    // A payload of 300 bytes gives 306, hex 132, written as 00 00 01 32, the byte order in which
    // SocketConnection reads it back.
    const uint32_t total = static_cast<uint32_t>(payload + 6);
    std::vector<uint8_t> frame(total);
    frame[0] = static_cast<uint8_t>(total >> 24);
    frame[1] = static_cast<uint8_t>(total >> 16);
    frame[2] = static_cast<uint8_t>(total >> 8);
    frame[3] = static_cast<uint8_t>(total);
    frame[4] = static_cast<uint8_t>(static_cast<uint32_t>(type) >> 8);
    frame[5] = static_cast<uint8_t>(type);
    if (payload) std::copy(p->begin(), p->end(), frame.begin() + 6);
    return frame;
}

std::vector<uint8_t> SocketManager::buildMsg(int32_t type, const google::protobuf::MessageLite* message) const {
    if (!message) return buildMsgByBytes(type, nullptr);
    const std::string encoded = message->SerializeAsString();
    const std::vector<uint8_t> bytes(encoded.begin(), encoded.end());
    return buildMsgByBytes(type, &bytes);
}

std::vector<uint8_t> SocketManager::buildEncryptMsg(int32_t type, const std::string& pwd) const {
    const std::vector<uint8_t> bytes(pwd.begin(), pwd.end());
    return buildMsgByBytes(type, &bytes);
}

void SocketManager::sendMsgByteType(int32_t type, const std::vector<uint8_t>* bytes) {
    sendBytes(buildMsgByBytes(type, bytes));
}

void SocketManager::sendBytes(const std::vector<uint8_t>& bytes) {
    // Added before the attempt, so frames that are then lost count too.
    sendedmsg.fetch_add(static_cast<int64_t>(bytes.size()), std::memory_order_relaxed);
    try {
        mSocket->sendMessage(bytes);
    } catch (...) {
        // A frame sent before the connection is up, or after it closed, is lost.
    }
}

void SocketManager::dealCompleteMsg(const uint8_t* buffer, int32_t len) {
    receivedmsg.fetch_add(len, std::memory_order_relaxed);
    try {
        // Widened through int16_t, so FF FE arrives as type -2 and values above 32767 come out
        // negative.
        const int32_t type = static_cast<int16_t>(static_cast<uint16_t>(buffer[4] << 8 | buffer[5]));
        std::vector<uint8_t> payload(buffer + 6, buffer + len);
        if (auto cipher = sEncryptor.load()) payload = cipher->AESDecrypt(payload);
        if (mOnReceive) mOnReceive(std::move(payload), type);
    } catch (...) {
        // A frame that does not decrypt, or a callback that throws, costs that frame only.
    }
}

void SocketManager::disconnect(int32_t code) {
    // Closed before the callback, so a connect() made from it is not undone by this close.
    close();
    if (mOnDisconnect) mOnDisconnect(code);
}

void SocketManager::close() {
    // The transport first: it waits for a connect completion running on the pool thread, which
    // would otherwise set a cipher and SS_CONNECTED after this close.
    mSocket->close();
    clearEncrypt();
    mState.store(SocketState::SS_DISCONNECTD, std::memory_order_release);
    mLossPending = false;
    mException = nullptr;
}

void SocketManager::initEncryptor(const std::string& pwd) {
    sEncryptor.store(std::make_shared<AESEncryptor>(pwd));
}

void SocketManager::clearEncrypt() {
    // The key is saved as the cipher is taken out, and finishConnect uses it again for the next
    // connection. A repeated close finds no cipher and leaves oldk as it is.
    if (auto cipher = sEncryptor.exchange(nullptr)) oldk = cipher->mKey;
}
