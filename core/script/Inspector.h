// The script environment's inspector: a loopback TCP endpoint for looking into a running
// environment.
//
// Listens on 127.0.0.1 only. The socket is opened when the environment is made; all traffic
// is handled inside `Poll`, which the environment calls from its `Tick`, so the inspector
// touches the engine only there. A port that cannot be bound is logged and the inspector stays
// off; start-up goes on.
//
// Every local program can reach 127.0.0.1, and the inspector runs any script text it is sent,
// so each connection must prove it may: the first request of a connection carries the run's
// token ("token": "<32 hex digits>", made fresh for each inspector from the system's random
// source). The token is written, readable by the owner only, to the token file when one is
// given (the launcher gives "inspector.token" in the persistent folder) and is never logged.
// A connection whose first request lacks it is closed without an answer.
//
// Protocol: one JSON object per line each way (UTF-8, "\n" ends a message).
//   {"id": 1, "method": "list", "token": "..."}
//     -> {"id": 1, "result": {"modules": ["gi.js", ...], "types": ["GCore.F64", ...]}}
//   {"id": 2, "method": "evaluate", "expression": "1 + 1"}
//     -> {"id": 2, "result": {"type": "number", "text": "2"}}
//   a failure -> {"id": N, "error": {"message": "...", "stack": "..."}}
// A line that is not a JSON object, or an unknown method, gets an error reply. Bounds (the
// settings' limits, engine/Limits.h): a line longer than inspectorLineBytes closes the client;
// at most inspectorLinesPerTick requests of a client are answered per Poll (the rest wait,
// and the client is not read meanwhile); a client whose unsent replies pass
// inspectorReplyBytes is closed; an evaluation running past inspectorEvaluateMs is stopped and
// answered with an error.
#pragma once

#include <string>
#include <vector>

namespace script {

class JsEnv;

class Inspector {
public:
    // `port` 0 .. 65535, or JsEnv::kEphemeralPort for a free port. `tokenFile` empty: the
    // token stays in memory (Token(), for the host's own tools and tests).
    Inspector(int port, const std::string& tokenFile);
    ~Inspector();
    Inspector(const Inspector&) = delete;
    Inspector& operator=(const Inspector&) = delete;

    int Port() const { return mPort; }
    const std::string& Token() const { return mToken; }
    void Poll(JsEnv& env);

private:
    struct Client {
        int fd = -1;
        bool authorised = false;
        std::string in;
        std::string out;
    };
    // Answers one line; false when the client must be closed.
    bool Handle(JsEnv& env, Client& c, const std::string& line);
    void Close(Client& c);

    int mListen = -1;
    int mPort = 0;
    std::string mToken;
    std::vector<Client> mClients;
};

} // namespace script
