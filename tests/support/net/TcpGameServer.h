#pragma once
// Loopback TCP game server for the framed session: binds 127.0.0.1 on an ephemeral port and
// serves one client connection at a time on its own thread. It cuts the stream into frames,
// takes the session key from a type 1 frame (RSA under its private key), decrypts later payloads
// under that key and records every frame. In echo mode it answers each non-key frame with the
// same type and payload, encrypted under the session key when it has one. Tests can also write
// raw bytes (split or coalesced frames, bad lengths) and close the client. Stops when destroyed
// or after its lifetime.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

struct TcpFrame {
    int connection = 0;        // 1 for the first accepted connection, 2 for the next, ...
    int32_t length = 0;        // the length field
    uint16_t type = 0;
    std::vector<uint8_t> raw;  // payload as it came
    std::vector<uint8_t> plain;  // payload after decryption (RSA for the key frame, AES after it)
    bool decrypted = false;
};

class TcpGameServer {
public:
    /// privateKey: XML key text used for key frames [opt: empty takes no key]. echo: answer frames.
    TcpGameServer(std::string privateKey, bool echo, std::chrono::seconds lifetime = std::chrono::seconds(120));
    ~TcpGameServer();
    TcpGameServer(const TcpGameServer&) = delete;
    TcpGameServer& operator=(const TcpGameServer&) = delete;

    uint16_t Port() const { return mPort; }
    std::vector<TcpFrame> Frames() const;
    size_t FrameCount() const;
    std::string SessionKey() const;
    int Accepted() const;

    /// Writes bytes to the current client as they are. Commands wait for a client to be accepted.
    void SendRaw(std::vector<uint8_t> bytes);
    /// Sends a frame of this type, encrypting the payload under the session key when it has one.
    void SendFrame(uint16_t type, const std::vector<uint8_t>& payload);
    /// Closes the current client connection.
    void CloseClient();
    /// Stops reading from the client (its sends then fill the socket).
    void PauseReading();

private:
    void Run();
    void Post(std::function<void()> command);
    void Write(const std::vector<uint8_t>& bytes);
    void OnFrame(int32_t len, uint16_t type, const uint8_t* payload);

    std::string mPrivateKey;
    bool mEcho;
    int mListen = -1;
    int mClient = -1;
    uint16_t mPort = 0;
    std::chrono::steady_clock::time_point mEnd;
    mutable std::mutex mLock;
    std::vector<std::function<void()>> mCommands;
    std::vector<TcpFrame> mFrames;
    std::string mKey;
    int mAccepted = 0;
    bool mStop = false;
    bool mPaused = false;
    int mWake[2] = {-1, -1};
    std::vector<uint8_t> mBuffer;
    std::thread mThread;
};

} // namespace testsupport
