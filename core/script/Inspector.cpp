/*
 * Answers line-based JSON requests over non-blocking loopback sockets on the thread that calls
 * Poll. Poll accepts waiting connections, then per client reads into `in`, cuts lines from it,
 * lets Handle append replies to `out`, and sends what the socket takes; leftovers in both buffers
 * wait for the next Poll. A client with fd -1 is closed and leaves the list at the end of the
 * pass. The constructor sets mListen as one of its last steps, so an early return leaves Poll
 * doing nothing.
 */
#include "core/script/Inspector.h"

#include "core/script/Engine.h"
#include "core/script/JsEnv.h"
#include "core/script/Log.h"
#include "engine/JsonBounds.h"
#include "engine/Limits.h"

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace script {
namespace {

constexpr std::size_t kMaxClients = 8;
constexpr std::size_t kTokenBytes = 16;

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK); }

// Writes two hex digits per byte, high half first: 0xA7 becomes "a7", and 16 bytes give 32 digits.
// An empty result means the random source failed.
std::string NewToken() {
    unsigned char raw[kTokenBytes];
    if (RAND_bytes(raw, sizeof raw) != 1) return {};
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char b : raw) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

// Owner-only file holding the token; false (logged) when it cannot be written.
bool WriteToken(const std::string& path, const std::string& token) {
    ::unlink(path.c_str());  // a file or link left there must not keep other readers' access
    // O_EXCL makes the open fail if something reappears at the path after the unlink, so the token
    // goes only into a file created here.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        LogWarning("script inspector: cannot write the token file " + path + ": " + std::strerror(errno));
        return false;
    }
    // The mode given to open is narrowed by the process umask; fchmod sets exactly 0600.
    bool ok = ::fchmod(fd, 0600) == 0;
    const std::string text = token + "\n";
    ok = ok && ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    // close stands before `ok` in the expression so that the descriptor is closed even after an
    // earlier step failed.
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        LogWarning("script inspector: cannot write the token file " + path);
        ::unlink(path.c_str());
    }
    return ok;
}

// Sizes are compared first because CRYPTO_memcmp reads a.size() bytes from both; its time does not
// depend on where they differ. An empty token matches nothing, not even another empty one.
bool SameToken(const std::string& a, const std::string& b) {
    return a.size() == b.size() && !a.empty() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace

Inspector::Inspector(int port, const std::string& tokenFile) {
    if (port < JsEnv::kEphemeralPort || port > 65535) {
        LogWarning("script inspector: invalid port " + std::to_string(port));
        return;
    }
    mToken = NewToken();
    if (mToken.empty()) {
        LogWarning("script inspector: no random token could be made; it stays off");
        return;
    }
    // The token file is written before the socket exists, so a client that can connect finds this
    // run's token already there.
    if (!tokenFile.empty() && !WriteToken(tokenFile, mToken)) {
        mToken.clear();
        return;
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        LogWarning(std::string("script inspector: socket failed: ") + std::strerror(errno));
        return;
    }
    // Lets bind succeed while connections of an earlier run on the same port are still in
    // TIME_WAIT.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 asks the system to choose a free port; getsockname below reads back the one it chose,
    // for Port().
    addr.sin_port = htons(port == JsEnv::kEphemeralPort ? 0 : uint16_t(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
        LogWarning("script inspector: cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno));
        ::close(fd);
        return;
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    SetNonBlocking(fd);
    mListen = fd;
    mPort = ntohs(addr.sin_port);
}

Inspector::~Inspector() {
    for (auto& c : mClients) Close(c);
    if (mListen >= 0) ::close(mListen);
}

// Marks the entry but leaves it in mClients, so Poll may call this while it walks the list. A
// second call does nothing.
void Inspector::Close(Client& c) {
    if (c.fd >= 0) ::close(c.fd);
    c.fd = -1;
}

void Inspector::Poll(JsEnv& env) {
    if (mListen < 0) return;
    const engine::Limits limits = engine::limits();
    for (;;) {
        int fd = ::accept4(mListen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) break;
        // A connection over the cap is accepted and closed at once; left alone it would stay in
        // the listen queue.
        if (mClients.size() >= kMaxClients) {
            ::close(fd);
            continue;
        }
        mClients.push_back({fd, false, {}, {}});
    }
    for (auto& c : mClients) {
        // Read only while less than one line is waiting: a client that sends faster than it
        // is answered is held back by its own socket, not by our memory.
        char buf[4096];
        // The size is tested before each read, so `in` can pass the limit by at most one 4096-byte
        // buffer.
        while (c.in.size() <= limits.inspectorLineBytes) {
            ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
            if (n > 0) {
                c.in.append(buf, std::size_t(n));
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) Close(c);
            break;
        }
        if (c.fd < 0) continue;
        std::uint64_t answered = 0;
        while (c.fd >= 0 && answered < limits.inspectorLinesPerTick) {
            const auto nl = c.in.find('\n');
            if (nl == std::string::npos) {
                // With no newline in sight the waiting line is already too long, and more input
                // could not shorten it.
                if (c.in.size() > limits.inspectorLineBytes) Close(c);
                break;
            }
            // A complete line has its own check: with a limit of 100, a newline at index 100
            // passes and one at 101 closes the client.
            if (nl > limits.inspectorLineBytes) {
                Close(c);
                break;
            }
            std::string line = c.in.substr(0, nl);
            c.in.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // Blank lines get no reply and do not count towards the limit per tick.
            if (line.empty()) continue;
            ++answered;
            if (!Handle(env, c, line)) Close(c);
        }
        if (c.fd >= 0 && c.out.size() > limits.inspectorReplyBytes) Close(c);  // it does not read
        while (c.fd >= 0 && !c.out.empty()) {
            // MSG_NOSIGNAL turns a vanished peer into an error return; otherwise SIGPIPE could end
            // the process. A partial send removes just the bytes taken.
            ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
            if (n > 0) {
                c.out.erase(0, std::size_t(n));
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
            Close(c);
        }
    }
    // Erasing waits until here because doing it inside the loop would invalidate the loop's
    // iterators.
    std::erase_if(mClients, [](const Client& c) { return c.fd < 0; });
}

bool Inspector::Handle(JsEnv& env, Client& c, const std::string& line) {
    // With exceptions turned off, bad text yields a discarded value, which is neither structured
    // nor an object, so it takes the same path as a request of the wrong kind.
    nlohmann::json request = nlohmann::json::parse(line, nullptr, false);
    try {
        if (request.is_structured()) engine::requireJsonDepth(request, "inspector request");
    } catch (const std::exception&) {
        request = nlohmann::json();  // answered below as any request that is no object
    }
    // Runs before any reply is built, so malformed text on a new connection closes it too. The
    // line that carries the token is then handled as an ordinary request, and later lines need no
    // token.
    if (!c.authorised) {
        // The first request must carry the token; anything else ends the connection unanswered.
        if (!request.is_object() || !request.contains("token") || !request["token"].is_string() ||
            !SameToken(request["token"].get<std::string>(), mToken))
            return false;
        c.authorised = true;
    }
    nlohmann::ordered_json reply;
    if (!request.is_object()) {
        reply["id"] = nullptr;
        reply["error"] = {{"message", "the request is not a JSON object"}, {"stack", ""}};
        c.out += reply.dump() + "\n";
        return true;
    }
    auto id = request.find("id");
    // A missing, array or object id is answered as null; other values are echoed, so 7 returns as
    // 7.
    reply["id"] = id != request.end() && !id->is_structured() ? *id : nlohmann::json();
    const auto method = request.find("method");
    const std::string name = method != request.end() && method->is_string() ? method->get<std::string>() : std::string();
    try {
        if (name == "list") {
            reply["result"] = {{"modules", env.LoadedModules()}, {"types", env.LoadedTypes()}};
        } else if (name == "evaluate") {
            if (!request.contains("expression") || !request["expression"].is_string())
                throw std::invalid_argument("evaluate needs an \"expression\" text");
            const std::string expression = request["expression"].get<std::string>();
            const auto limit = engine::limits().inspectorEvaluateMs;
            // Exceptions are held here so that RunWithTimeLimit can still return its flag. The
            // flag is tested first: a stopped script is reported as over the limit, whatever else
            // Evaluate threw.
            std::exception_ptr failure;
            nlohmann::ordered_json result;
            const bool stopped = Engine::RunWithTimeLimit(std::chrono::milliseconds(limit), [&] {
                try {
                    ScriptRef value = env.Evaluate(expression, "inspector");
                    // Type and text are taken inside the timed body, so the time they need counts
                    // against the limit as well.
                    result = {{"type", env.TypeOf(value)}, {"text", Object(value).ToString()}};
                } catch (...) {
                    failure = std::current_exception();
                }
            });
            if (stopped)
                throw std::runtime_error(engine::limitError("the evaluation", "inspectorEvaluateMs", limit) + " and was stopped");
            if (failure) std::rethrow_exception(failure);
            reply["result"] = std::move(result);
        } else {
            // Keeps the echoed name within 64 bytes: a name of 70 becomes its first 61 plus three
            // dots.
            std::string shown = name.size() > 64 ? name.substr(0, 61) + "..." : name;
            throw std::invalid_argument("unknown method \"" + shown + "\"");
        }
    } catch (const ScriptError& e) {
        // Makes sure a reply holds either a result or an error. The handler below sends an empty
        // stack, so the error keeps one shape.
        reply.erase("result");
        reply["error"] = {{"message", e.what()}, {"stack", e.Stack()}};
    } catch (const std::exception& e) {
        reply.erase("result");
        reply["error"] = {{"message", e.what()}, {"stack", ""}};
    }
    // Cutting a name at byte 61 can split a UTF-8 character, and dump throws on invalid UTF-8 by
    // default; `replace` substitutes the bad bytes.
    c.out += reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    return true;
}

} // namespace script
