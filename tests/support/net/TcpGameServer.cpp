/*
 * Runs a frame server on one thread, which alone uses the client socket and the receive buffer
 * while it runs. Calls that act on the client are queued through Post and run at the top of the
 * Run loop; arriving bytes gather in mBuffer until a whole frame can go to OnFrame. mLock guards
 * what both threads see: the queue, the recorded frames, the session key, the accept count and the
 * stop flag. A frame is a 4-byte big-endian length that counts the 6 header bytes too, a 2-byte
 * type and the payload.
 */
#include "tests/support/net/TcpGameServer.h"

#include "core/net/AESEncryptor.h"
#include "core/net/EncryptTools.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace testsupport {

TcpGameServer::TcpGameServer(std::string privateKey, bool echo, std::chrono::seconds lifetime)
    : mPrivateKey(std::move(privateKey)), mEcho(echo), mEnd(std::chrono::steady_clock::now() + lifetime) {
    mListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (mListen < 0 || ::bind(mListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(mListen, 4) != 0)
        throw std::runtime_error("test TCP server could not listen");
    // The bind asked for port 0, so the port the system chose has to be read back.
    socklen_t len = sizeof a;
    ::getsockname(mListen, reinterpret_cast<sockaddr*>(&a), &len);
    mPort = ntohs(a.sin_port);
    if (::pipe(mWake) != 0) throw std::runtime_error("test TCP server could not make its wake pipe");
    // Started last, because Run uses the listening socket and the wake pipe at once.
    mThread = std::thread([this] { Run(); });
}

TcpGameServer::~TcpGameServer() {
    {
        std::lock_guard lock(mLock);
        mStop = true;
    }
    // The byte ends a poll under way, so the join need not wait out its time limit. The
    // descriptors are closed after the join, since Run may use them until it returns.
    const char c = 0;
    [[maybe_unused]] auto n = ::write(mWake[1], &c, 1);
    mThread.join();
    if (mClient >= 0) ::close(mClient);
    ::close(mListen);
    ::close(mWake[0]);
    ::close(mWake[1]);
}

// The push comes before the wake byte, so the turn that the byte sets off finds the command in the
// queue.
void TcpGameServer::Post(std::function<void()> command) {
    {
        std::lock_guard lock(mLock);
        mCommands.push_back(std::move(command));
    }
    const char c = 0;
    [[maybe_unused]] auto n = ::write(mWake[1], &c, 1);
}

std::vector<TcpFrame> TcpGameServer::Frames() const {
    std::lock_guard lock(mLock);
    return mFrames;
}

size_t TcpGameServer::FrameCount() const {
    std::lock_guard lock(mLock);
    return mFrames.size();
}

std::string TcpGameServer::SessionKey() const {
    std::lock_guard lock(mLock);
    return mKey;
}

int TcpGameServer::Accepted() const {
    std::lock_guard lock(mLock);
    return mAccepted;
}

void TcpGameServer::SendRaw(std::vector<uint8_t> bytes) {
    Post([this, bytes = std::move(bytes)] { Write(bytes); });
}

void TcpGameServer::SendFrame(uint16_t type, const std::vector<uint8_t>& payload) {
    Post([this, type, payload] {
        std::vector<uint8_t> body = payload;
        std::string key;
        {
            // The key is read when the command runs, not when it is queued, so a key taken in
            // between is used.
            std::lock_guard lock(mLock);
            key = mKey;
        }
        if (!key.empty()) body = AESEncryptor(key).AESEncrypt(body);
        // The length is that of the body after encryption plus 6. Three bytes sent without a key
        // as type 0x0102 give 9, so the header is 00 00 00 09 01 02.
        const uint32_t total = static_cast<uint32_t>(body.size() + 6);
        std::vector<uint8_t> frame = {static_cast<uint8_t>(total >> 24), static_cast<uint8_t>(total >> 16),
                                      static_cast<uint8_t>(total >> 8), static_cast<uint8_t>(total),
                                      static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type)};
        frame.insert(frame.end(), body.begin(), body.end());
        Write(frame);
    });
}

void TcpGameServer::CloseClient() {
    Post([this] {
        if (mClient >= 0) ::close(mClient);
        mClient = -1;
        // Half a frame left here would otherwise run into the first bytes of the next connection.
        mBuffer.clear();
    });
}

void TcpGameServer::PauseReading() {
    Post([this] { mPaused = true; });
}

// send may take only part of the bytes, so the loop goes on from where it stopped. MSG_NOSIGNAL
// turns a closed peer into an error return instead of a SIGPIPE, which by default ends the
// process.
void TcpGameServer::Write(const std::vector<uint8_t>& bytes) {
    size_t sent = 0;
    while (mClient >= 0 && sent < bytes.size()) {
        const ssize_t n = ::send(mClient, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
    }
}

// Run has checked that len is at least 6; a len of exactly 6 means an empty payload.
void TcpGameServer::OnFrame(int32_t len, uint16_t type, const uint8_t* payload) {
    TcpFrame f;
    f.length = len;
    f.type = type;
    f.raw.assign(payload, payload + (len - 6));
    std::string key;
    {
        std::lock_guard lock(mLock);
        f.connection = mAccepted;
        key = mKey;
    }
    // The key frame is tested first, so a later type 1 frame replaces a key already held. An
    // exception from decryption stops here and the frame is still recorded, with decrypted false.
    try {
        if (type == 1 && !mPrivateKey.empty()) {
            f.plain = EncryptTools::RSADecrypt(mPrivateKey, f.raw);
            f.decrypted = true;
            std::lock_guard lock(mLock);
            mKey.assign(f.plain.begin(), f.plain.end());
        } else if (!key.empty()) {
            f.plain = AESEncryptor(key).AESDecrypt(f.raw);
            f.decrypted = true;
        } else {
            f.plain = f.raw;
        }
    } catch (...) {
        f.decrypted = false;
    }
    {
        // Recorded after the key is stored, so a test that sees the key frame counted can already
        // read SessionKey.
        std::lock_guard lock(mLock);
        mFrames.push_back(f);
    }
    if (mEcho && type != 1) {
        std::vector<uint8_t> body = key.empty() ? f.plain : AESEncryptor(key).AESEncrypt(f.plain);
        const uint32_t total = static_cast<uint32_t>(body.size() + 6);
        std::vector<uint8_t> frame = {static_cast<uint8_t>(total >> 24), static_cast<uint8_t>(total >> 16),
                                      static_cast<uint8_t>(total >> 8), static_cast<uint8_t>(total),
                                      static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type)};
        frame.insert(frame.end(), body.begin(), body.end());
        Write(frame);
    }
}

void TcpGameServer::Run() {
    std::vector<uint8_t> chunk(65536);
    for (;;) {
        std::vector<std::function<void()>> commands;
        {
            std::lock_guard lock(mLock);
            if (mStop || std::chrono::steady_clock::now() > mEnd) return;
            // Commands address the client: they wait until one is accepted, since the client may
            // see its connection up before this thread has taken it from the backlog.
            if (mClient >= 0) commands.swap(mCommands);
        }
        for (auto& command : commands) command();
        pollfd fds[3] = {{mWake[0], POLLIN, 0}, {mListen, POLLIN, 0}, {mClient, POLLIN, 0}};
        // The client comes last in the array so that a count of 2 leaves it out. The 100 ms limit
        // brings an idle thread back to check its lifetime.
        if (::poll(fds, mClient >= 0 && !mPaused ? 3 : 2, 100) <= 0) continue;
        if (fds[0].revents & POLLIN) {
            char drain[64];
            [[maybe_unused]] auto n = ::read(mWake[0], drain, sizeof drain);
        }
        if (fds[1].revents & POLLIN) {
            const int fd = ::accept(mListen, nullptr, nullptr);
            if (fd >= 0) {
                // A new connection replaces the current one. The buffer and the key go too, so its
                // first frames are not read under the old key.
                if (mClient >= 0) ::close(mClient);
                mClient = fd;
                mBuffer.clear();
                std::lock_guard lock(mLock);
                ++mAccepted;
                mKey.clear();
            }
            // fds was filled before the accept, so its client entry does not describe the new
            // socket.
            continue;
        }
        if (mClient >= 0 && !mPaused && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t n = ::recv(mClient, chunk.data(), chunk.size(), 0);
            if (n <= 0) {
                ::close(mClient);
                mClient = -1;
                mBuffer.clear();
                continue;
            }
            mBuffer.insert(mBuffer.end(), chunk.begin(), chunk.begin() + n);
            // One recv may bring several frames or part of one. With 13 bytes buffered and a first
            // length of 9, one frame is cut and 4 bytes wait for more.
            while (mBuffer.size() >= 6) {
                const int32_t len = static_cast<int32_t>(static_cast<uint32_t>(mBuffer[0]) << 24 | static_cast<uint32_t>(mBuffer[1]) << 16 |
                                                         static_cast<uint32_t>(mBuffer[2]) << 8 | mBuffer[3]);
                // Lengths with the top bit set turn negative and fail the first test. A length
                // below 6 stays at the front of the buffer, so this connection yields no more
                // frames.
                if (len < 6 || static_cast<size_t>(len) > mBuffer.size()) break;
                const uint16_t type = static_cast<uint16_t>(mBuffer[4] << 8 | mBuffer[5]);
                std::vector<uint8_t> frame(mBuffer.begin(), mBuffer.begin() + len);
                mBuffer.erase(mBuffer.begin(), mBuffer.begin() + len);
                OnFrame(len, type, frame.data() + 6);
            }
        }
    }
}

} // namespace testsupport
