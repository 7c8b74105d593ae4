#include "core/script/Inspector.h"

#include "core/script/JsEnv.h"
#include "core/script/Log.h"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace script {
namespace {

constexpr std::size_t kMaxLine = 1 << 20;
constexpr std::size_t kMaxClients = 8;

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK); }

} // namespace

Inspector::Inspector(int port) {
    if (port < JsEnv::kEphemeralPort || port > 65535) {
        LogWarning("script inspector: invalid port " + std::to_string(port));
        return;
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        LogWarning(std::string("script inspector: socket failed: ") + std::strerror(errno));
        return;
    }
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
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
    for (auto& c : mClients) ::close(c.fd);
    if (mListen >= 0) ::close(mListen);
}

void Inspector::Poll(JsEnv& env) {
    if (mListen < 0) return;
    for (;;) {
        int fd = ::accept4(mListen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) break;
        if (mClients.size() >= kMaxClients) {
            ::close(fd);
            continue;
        }
        mClients.push_back({fd, {}, {}});
    }
    for (auto& c : mClients) {
        char buf[4096];
        for (;;) {
            ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
            if (n > 0) {
                c.in.append(buf, std::size_t(n));
                if (c.in.size() > kMaxLine && c.in.find('\n') == std::string::npos) {
                    ::close(c.fd);
                    c.fd = -1;
                    break;
                }
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                ::close(c.fd);
                c.fd = -1;
            }
            break;
        }
        if (c.fd < 0) continue;
        for (auto nl = c.in.find('\n'); nl != std::string::npos; nl = c.in.find('\n')) {
            std::string line = c.in.substr(0, nl);
            c.in.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) continue;
            c.out += Handle(env, line) + "\n";
        }
        while (!c.out.empty()) {
            ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
            if (n > 0) {
                c.out.erase(0, std::size_t(n));
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
            ::close(c.fd);
            c.fd = -1;
            break;
        }
    }
    std::erase_if(mClients, [](const Client& c) { return c.fd < 0; });
}

std::string Inspector::Handle(JsEnv& env, const std::string& line) {
    nlohmann::ordered_json reply;
    nlohmann::json request = nlohmann::json::parse(line, nullptr, false);
    if (!request.is_object()) {
        reply["id"] = nullptr;
        reply["error"] = {{"message", "the request is not a JSON object"}, {"stack", ""}};
        return reply.dump();
    }
    reply["id"] = request.contains("id") ? request["id"] : nlohmann::json();
    std::string method = request.value("method", std::string());
    try {
        if (method == "list") {
            reply["result"] = {{"modules", env.LoadedModules()}, {"types", env.LoadedTypes()}};
        } else if (method == "evaluate") {
            if (!request.contains("expression") || !request["expression"].is_string())
                throw std::invalid_argument("evaluate needs an \"expression\" text");
            ScriptRef value = env.Evaluate(request["expression"].get<std::string>(), "inspector");
            reply["result"] = {{"type", env.TypeOf(value)}, {"text", Object(value).ToString()}};
        } else {
            throw std::invalid_argument("unknown method \"" + method + "\"");
        }
    } catch (const ScriptError& e) {
        reply.erase("result");
        reply["error"] = {{"message", e.what()}, {"stack", e.Stack()}};
    } catch (const std::exception& e) {
        reply.erase("result");
        reply["error"] = {{"message", e.what()}, {"stack", ""}};
    }
    return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace script
