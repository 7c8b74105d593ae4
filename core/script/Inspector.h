// The script environment's inspector: a loopback TCP endpoint for looking into a running
// environment.
//
// Listens on 127.0.0.1 only. The socket is opened when the environment is made; all traffic
// is handled inside `Poll`, which the environment calls from its `Tick`, so the inspector
// touches the engine only there. A port that cannot be bound is logged and the inspector stays
// off; start-up goes on.
//
// Protocol: one JSON object per line each way (UTF-8, "\n" ends a message, at most 1 MiB).
//   {"id": 1, "method": "list"}
//     -> {"id": 1, "result": {"modules": ["gi.js", ...], "types": ["GCore.F64", ...]}}
//   {"id": 2, "method": "evaluate", "expression": "1 + 1"}
//     -> {"id": 2, "result": {"type": "number", "text": "2"}}
//   a failure -> {"id": N, "error": {"message": "...", "stack": "..."}}
// A line that is not a JSON object, or an unknown method, gets an error reply; a client that
// sends more than the limit without a line end is disconnected.
#pragma once

#include <string>
#include <vector>

namespace script {

class JsEnv;

class Inspector {
public:
    // `port` 0 .. 65535, or JsEnv::kEphemeralPort for a free port.
    explicit Inspector(int port);
    ~Inspector();
    Inspector(const Inspector&) = delete;
    Inspector& operator=(const Inspector&) = delete;

    int Port() const { return mPort; }
    void Poll(JsEnv& env);

private:
    struct Client {
        int fd = -1;
        std::string in;
        std::string out;
    };
    std::string Handle(JsEnv& env, const std::string& line);

    int mListen = -1;
    int mPort = 0;
    std::vector<Client> mClients;
};

} // namespace script
