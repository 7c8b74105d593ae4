// What a local program sends to the script inspector: the input is the rest of a connection
// that has already given the run's token, read and answered by the running environment over
// loopback. Every line the inspector sends back must be one JSON object carrying "id" and a
// "result" or an "error"; the connection ends with a last request of our own (answered) or
// with the inspector closing it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "core/script/Engine.h"
#include "core/script/JSManager.h"
#include "engine/Limits.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

std::unique_ptr<GCore::JSManager> gManager;

// Ends the environment and then the script engine at the end of the run, so nothing of the
// engine is left for the leak check. Made per thread after a first evaluation, so it ends
// before every piece of per-thread state the engine and the environment made by then.
struct Teardown {
    ~Teardown() {
        gManager.reset();
        script::Engine::ShutDown();
    }
};

// The fuzzing engine's timer signal can interrupt connect(); the connection then completes on
// its own, and is waited for.
int AwaitConnection(int fd) {
    pollfd p{fd, POLLOUT, 0};
    int n;
    do n = ::poll(&p, 1, 10000);
    while (n < 0 && errno == EINTR);
    if (n != 1) return -1;
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return -1;
    errno = err;
    return err == 0 ? 0 : -1;
}

int Connect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(uint16_t(port));
    int rc = fd < 0 ? -1 : ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    if (rc != 0 && fd >= 0 && errno == EINTR) rc = AwaitConnection(fd);
    if (rc != 0) {
        std::perror("fuzz: inspector connection");
        std::abort();
    }
    return fd;
}

void CheckReply(const std::string& line) {
    const nlohmann::json reply = nlohmann::json::parse(line, nullptr, false);
    if (!reply.is_object() || !reply.contains("id") || (reply.contains("result") == reply.contains("error"))) {
        std::fprintf(stderr, "fuzz: the inspector answered a line that is no reply: %.200s\n", line.c_str());
        std::abort();
    }
}

// One connection: the token line, the input, our last request; until it is answered or the
// inspector closes the connection.
void Session(const std::string& input) {
    GCore::JSManager& m = *gManager;
    const int fd = Connect(m.JsE().InspectorPort());
    const std::string last = "\n{\"id\":\"fuzz-end\",\"method\":\"list\"}\n";
    const std::string out = "{\"id\":0,\"method\":\"list\",\"token\":\"" + m.JsE().InspectorToken() + "\"}\n" +
                            input + last;
    std::size_t sent = 0;
    std::string in;
    bool done = false;
    fuzz::pumpUntil([&] { return done; },
                    [&] {
                        while (sent < out.size()) {
                            const ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
                            if (n <= 0) break;
                            sent += std::size_t(n);
                        }
                        m.Tick();
                        char buf[65536];
                        for (;;) {
                            const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
                            if (n > 0) {
                                in.append(buf, std::size_t(n));
                                continue;
                            }
                            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) done = true;
                            break;
                        }
                        for (auto nl = in.find('\n'); nl != std::string::npos; nl = in.find('\n')) {
                            const std::string line = in.substr(0, nl);
                            in.erase(0, nl + 1);
                            CheckReply(line);
                            if (nlohmann::json::parse(line)["id"] == "fuzz-end") done = true;
                        }
                    },
                    "the inspector connection");
    ::close(fd);
    // What the requests made lives in the script engine's own heap, which the leak check does
    // not see into: collected now, what is left after an input is what it really leaked.
    m.JsE().CollectGarbage();
}

}  // namespace

// The script engine keeps what it allocates for scripts reachable only from its own mapped
// heap, which the leak checker does not scan, so between inputs the environment's memory reads
// as lost. Leaks of the engine's own making are not this target's to find; the inspector's
// allocations are still checked.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libmozjs-102.so\n";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    engine::Log::setConsoleEcho(false);
    engine::Limits limits;
    limits.inspectorEvaluateMs = 100;  // a script that loops is stopped soon
    limits.inspectorReplyBytes = 1 << 20;
    engine::setLimits(limits);
    gManager = std::make_unique<GCore::JSManager>(nullptr, GCore::JSManager::Options{script::JsEnv::kEphemeralPort});
    Session("{\"id\":1,\"method\":\"evaluate\",\"expression\":\"1 + 1\"}\n");
    thread_local Teardown teardown;
    (void)teardown;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Session(fuzz::text(data, size));
    return 0;
}
