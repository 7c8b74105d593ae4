/*
 * Carries game messages over a native UDP connection, reached through six C functions that dlsym
 * finds in the library NativeDll has loaded. The native side holds a handle for this object and
 * passes it to three static callbacks, which turn it back into the object, update its state or
 * arena and run the owner's callbacks. Sends go straight to the library, while progress and
 * inbound data depend on the owner calling HandleMsgs regularly. After Destroy the native pointer
 * is null and the object is finished.
 */
#include "core/net/RaknetConnection.h"

#include "core/world/NativeDll.h"

#include "foundation/Logger.h"
#include "foundation/ObjectHandle.h"

#include <dlfcn.h>

#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace GCore {

namespace {

// The six UDP entry points of the native library, looked up by name on first use and kept.
struct UdpEntries {
    using Connected = void (*)(void*);
    using Disconnected = void (*)(void*, int32_t);
    using ReceivedFn = void (*)(void*, uint16_t, int32_t, const uint8_t*);
    void* (*dlGetConnection)(void*, Connected, Disconnected, ReceivedFn) = nullptr;
    int32_t (*dlConnect)(void*, const char*, int32_t) = nullptr;
    int32_t (*dlSendData)(void*, uint16_t, int32_t, int32_t, uint32_t, const uint8_t*) = nullptr;
    void (*dlUpdate)(void*) = nullptr;
    void (*dlClose)(void*, int32_t) = nullptr;
    void (*dlDestroy)(void*) = nullptr;
};

template <class F> void Find(void* lib, const char* name, F& out) {
    void* sym = ::dlsym(lib, name);
    if (!sym) throw std::runtime_error(std::string("native library NativeEx has no entry point ") + name);
    out = reinterpret_cast<F>(sym);
}

} // namespace

// The entry points of the library NativeDll has loaded, so both reach one library from the one
// configured path. A connection keeps the set it was made with: the library it came from stays
// loaded, so its native connection is always freed by its own library.
struct RaknetConnection::Entries : UdpEntries {};

const RaknetConnection::Entries& RaknetConnection::LoadEntries() {
    static std::mutex mutex;
    static std::map<void*, std::unique_ptr<Entries>> byLibrary;
    void* lib = nullptr;
    try {
        lib = NativeDll::library();
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("native library NativeEx could not be loaded: ") + e.what());
    }
    std::lock_guard lock(mutex);
    std::unique_ptr<Entries>& slot = byLibrary[lib];
    // A library seen for the first time gets an empty slot from operator[]. The set is filled
    // aside and moved in once all six lookups succeed; if one throws, the slot stays empty and the
    // next call tries again.
    if (!slot) {
        auto e = std::make_unique<Entries>();
        Find(lib, "dlGetConnection", e->dlGetConnection);
        Find(lib, "dlConnect", e->dlConnect);
        Find(lib, "dlSendData", e->dlSendData);
        Find(lib, "dlUpdate", e->dlUpdate);
        Find(lib, "dlClose", e->dlClose);
        Find(lib, "dlDestroy", e->dlDestroy);
        slot = std::move(e);
    }
    return *slot;
}

namespace {

RaknetConnection* Self(void* user) {
    // The handle names this connection without owning it: events only arrive inside its own
    // calls into the library, so it is alive whenever one arrives.
    return CoreExtensions::toInst<RaknetConnection>(user).get();
}

// Must be called from inside a catch block: the bare throw raises the exception being handled
// again to sort it by type, and with none being handled it would end the process.
void LogCallbackError(const char* where) {
    try {
        throw;
    } catch (const std::exception& e) {
        Logger::Error(where, e.what());
    } catch (...) {
        Logger::Error(where, "unknown error");
    }
}

} // namespace

RaknetConnection::RaknetConnection() : Data(std::make_shared<std::vector<uint8_t>>(MAX_SIZE)) {
    mDl = &LoadEntries();
    const Entries& dl = *mDl;
    // An aliasing shared_ptr built on an empty owner: it points at this but counts no references,
    // so the handle neither prolongs the connection's life nor deletes it.
    mHandle = CoreExtensions::toPtr(std::shared_ptr<RaknetConnection>(std::shared_ptr<void>(), this));
    mPtr = dl.dlGetConnection(mHandle, &OnConnected, &OnDisconnected, &OnReceived);
    if (!mPtr) throw std::runtime_error("native UDP connection could not be made");
}

RaknetConnection::~RaknetConnection() {
    if (mPtr) mDl->dlDestroy(mPtr);
}

void RaknetConnection::Connect(const std::string& host, int32_t port) {
    const Entries& dl = *mDl;
    if (mPtr && dl.dlConnect(mPtr, host.c_str(), port)) {
        mState = SocketState::SS_CONNECTING;
    } else {
        mState = SocketState::SS_DISCONNECTD;
        // The state is already SS_DISCONNECTD, where HandleMsgs would return at once, so the
        // library is pumped directly.
        if (mPtr) dl.dlUpdate(mPtr);
    }
    Logger::Info("try connect raknet ", host, port, SocketStateName(mState));
}

void RaknetConnection::SendMsg(uint16_t msgtp, const std::vector<uint8_t>& buffers, int32_t priority, int32_t reliabletp) {
    if (mState != SocketState::SS_CONNECTED) return;
    // The length travels as 32 bits; a larger size would be cut by the cast below and announce the
    // wrong number of bytes.
    if (buffers.size() > UINT32_MAX) throw std::invalid_argument("message is too large to send");
    if (!mDl->dlSendData(mPtr, msgtp, priority, reliabletp, static_cast<uint32_t>(buffers.size()), buffers.data()))
        Close();
}

void RaknetConnection::SendBuffer(uint16_t msgtp, const ArrayBuffer& ab, bool reliable) {
    (void)reliable;  // every buffer goes high priority, reliable ordered
    if (mState != SocketState::SS_CONNECTED) return;
    const uint8_t* bytes = ab.Data();
    if (!mDl->dlSendData(mPtr, msgtp, 1, 3, static_cast<uint32_t>(ab.Count()), bytes)) Close();
}

void RaknetConnection::HandleMsgs() {
    if (mState == SocketState::SS_DISCONNECTD || !mPtr) return;
    mDl->dlUpdate(mPtr);
}

// Leaves mState alone: OnDisconnected changes it when the event arrives, so State() may still read
// SS_CONNECTED after this returns.
void RaknetConnection::Close() {
    if (mState == SocketState::SS_DISCONNECTD || !mPtr) return;
    const Entries& dl = *mDl;
    dl.dlClose(mPtr, -1);
    dl.dlUpdate(mPtr);
}

void RaknetConnection::Destroy() {
    // Pumping first hands over messages that have already arrived while ReceiveCb is still set,
    // and Close gives OnDisconnectedCb its chance. The callbacks are cleared before the native
    // connection is freed, so an event raised while freeing it finds none to run.
    HandleMsgs();
    Close();
    OnConnectedCb = nullptr;
    OnDisconnectedCb = nullptr;
    ReceiveCb = nullptr;
    if (mPtr) mDl->dlDestroy(mPtr);
    mPtr = nullptr;
}

void RaknetConnection::OnConnected(void* user) {
    try {
        RaknetConnection* self = Self(user);
        // Set before the callback so that it can send at once; SendMsg drops messages in other
        // states.
        self->mState = SocketState::SS_CONNECTED;
        if (self->OnConnectedCb) self->OnConnectedCb(true);
        Logger::Info("raknet connected ");
    } catch (...) {
        LogCallbackError("raknet connected callback failed: ");
    }
}

void RaknetConnection::OnDisconnected(void* user, int32_t reason) {
    try {
        RaknetConnection* self = Self(user);
        self->mState = SocketState::SS_DISCONNECTD;
        if (self->OnDisconnectedCb) self->OnDisconnectedCb(reason);
        Logger::Info("raknet disconnect by reason ", reason);
    } catch (...) {
        LogCallbackError("raknet disconnected callback failed: ");
    }
}

void RaknetConnection::OnReceived(void* user, uint16_t msgtp, int32_t len, const uint8_t* data) {
    try {
        Self(user)->Received(msgtp, len, data);
    } catch (...) {
        LogCallbackError("raknet receive callback failed: ");
    }
}

void RaknetConnection::Received(uint16_t msgtp, int32_t len, const uint8_t* data) {
    if (len < 0 || len >= MAX_SIZE) {
        Logger::Error("data is too large, should be less than ", MAX_SIZE);
        return;
    }
    if (!Data.Bytes()) {
        Logger::Error("raknet message dropped: there is no receive arena");
        return;
    }
    const int64_t arena = Data.Count();
    if (len > arena) {
        Logger::Error("data is too large for the receive arena of ", arena, " bytes: ", len);
        return;
    }
    // An exact fit starts over at 0 as well.
    if (arena - mDataOffset <= len) mDataOffset = 0;
    // With an arena of 2097152 bytes and the offset at 2097000, 152 bytes are left: a payload of
    // 151 is written there, one of 152 goes to the start. If Data was replaced by a smaller arena
    // the difference can be negative, which also restarts at 0, so the copy stays inside the
    // arena.
    if (len > 0) std::memcpy(Data.Data() + mDataOffset, data, static_cast<size_t>(len));
    const int32_t offset = mDataOffset;
    mDataOffset += len;  // advanced first: a callback that throws still leaves the payload behind
    const ArrayBuffer held = Data;  // the callback may replace Data
    if (ReceiveCb) ReceiveCb(static_cast<int32_t>(msgtp), held, offset, len);
}

} // namespace GCore
