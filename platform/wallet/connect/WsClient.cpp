/*
 * Runs one WebSocket connection on a private I/O thread, with public calls posted to that thread
 * as work. Open parses the address, posts Start and launches the thread; Start then resolves,
 * connects and shakes hands before reading and writing begin. Read and Flush each re-arm
 * themselves from their completion handlers, and failures along the way meet in End, which reports
 * the reason once. The connection state and the queue belong to the I/O thread and need no lock;
 * the callbacks are shared with the destructor and are guarded by callbackLock.
 */
#include "platform/wallet/connect/WsClient.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace GCore::wallet {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace ws = beast::websocket;
using tcp = net::ip::tcp;

WsUrl ParseWsUrl(const std::string& url) {
    const std::string scheme = "ws://";
    if (url.rfind(scheme, 0) != 0) throw std::invalid_argument("the bridge address must be ws://host:port/path, not \"" + url + "\"");
    std::string rest = url.substr(scheme.size());
    WsUrl out;
    const auto slash = rest.find('/');
    out.target = slash == std::string::npos ? "/" : rest.substr(slash);
    std::string hostPort = rest.substr(0, slash);
    const auto colon = hostPort.rfind(':');
    if (colon == std::string::npos) {
        out.host = hostPort;
        out.port = "80";
    } else {
        out.host = hostPort.substr(0, colon);
        out.port = hostPort.substr(colon + 1);
    }
    if (out.host.empty() || out.port.empty() || out.port.find_first_not_of("0123456789") != std::string::npos)
        throw std::invalid_argument("the bridge address must be ws://host:port/path, not \"" + url + "\"");
    return out;
}

struct WsClient::Impl {
    net::io_context ioc;
    // Keeps run() from returning while no operation is pending, so a later Send or Close still
    // finds a running loop. The destructor's stop ends it.
    net::executor_work_guard<net::io_context::executor_type> work{ioc.get_executor()};
    tcp::resolver resolver{ioc};
    ws::stream<beast::tcp_stream> stream{ioc};
    beast::flat_buffer buffer;
    std::deque<std::string> queue;  // I/O thread only
    // open means the handshake is done and no close has begun; writing, that one write is in
    // flight; closing, that Close was asked for; ended, that End has run.
    bool open = false, writing = false, closing = false, ended = false;
    WsUrl url;
    OnMessage onMessage;
    OnClose onClose;
    std::mutex callbackLock;  // held while a callback runs and while the owner drops them
    std::thread thread;

    // The first reason wins. Closing the socket cancels pending operations, whose handlers may
    // call End again and return at the first line.
    void End(const std::string& reason) {
        if (ended) return;
        ended = true;
        open = false;
        queue.clear();
        beast::error_code ec;
        stream.next_layer().socket().close(ec);
        std::lock_guard<std::mutex> g(callbackLock);
        // The callback runs under the lock, so it must not destroy the client: the destructor
        // takes the same lock and joins this thread.
        if (onClose) onClose(reason);
        onClose = nullptr;
        onMessage = nullptr;
    }

    void Start() {
        Impl* self = this;
        resolver.async_resolve(url.host, url.port, [self](beast::error_code ec, tcp::resolver::results_type results) {
            if (ec) return self->End("cannot resolve the bridge: " + ec.message());
            // The 30 seconds cover the TCP connect. The timer is switched off afterwards because
            // the WebSocket stream applies its own timeouts from then on.
            self->stream.next_layer().expires_after(std::chrono::seconds(30));
            self->stream.next_layer().async_connect(results, [self](beast::error_code ec, const tcp::endpoint&) {
                if (ec) return self->End("cannot reach the bridge: " + ec.message());
                self->stream.next_layer().expires_never();
                self->stream.set_option(ws::stream_base::timeout::suggested(beast::role_type::client));
                self->stream.async_handshake(self->url.host + ":" + self->url.port, self->url.target, [self](beast::error_code ec) {
                    if (ec) return self->End("the bridge refused the WebSocket handshake: " + ec.message());
                    // open must be set before Flush, which does nothing without it; texts queued
                    // during connecting go out here.
                    self->open = true;
                    self->Read();
                    self->Flush();
                    if (self->closing) self->DoClose();
                });
            });
        });
    }

    void Read() {
        Impl* self = this;
        // Completes with one whole message. The buffer is emptied before the next read, since
        // otherwise the next message would be appended to this one.
        stream.async_read(buffer, [self](beast::error_code ec, std::size_t) {
            if (ec) return self->End(ec == ws::error::closed ? "closed" : "the bridge connection ended: " + ec.message());
            std::string text = beast::buffers_to_string(self->buffer.data());
            self->buffer.consume(self->buffer.size());
            {
                std::lock_guard<std::mutex> g(self->callbackLock);
                if (self->onMessage) {
                    try {
                        self->onMessage(text);
                    } catch (...) {
                        // A broken handler must not end the I/O thread.
                    }
                }
            }
            self->Read();
        });
    }

    void Flush() {
        // The stream permits one write at a time, so a Send during a write only queues, and the
        // completion handler takes the next text.
        if (!open || writing || queue.empty()) return;
        writing = true;
        Impl* self = this;
        stream.text(true);
        // net::buffer refers to the queued string without copying it, so the front is popped only
        // on completion. Appending to a deque keeps that reference valid.
        stream.async_write(net::buffer(queue.front()), [self](beast::error_code ec, std::size_t) {
            self->writing = false;
            if (ec) return self->End("cannot write to the bridge: " + ec.message());
            if (!self->queue.empty()) self->queue.pop_front();
            self->Flush();
            if (self->closing && self->queue.empty()) self->DoClose();
        });
    }

    void DoClose() {
        // Queued texts go out before the close: with work left this returns, and the handler of
        // the last write calls it again.
        if (ended || writing || !queue.empty()) return;
        if (!open) return End("closed");
        Impl* self = this;
        open = false;
        stream.async_close(ws::close_code::normal, [self](beast::error_code) { self->End("closed"); });
    }
};

WsClient::WsClient() : mImpl(std::make_unique<Impl>()) {}

WsClient::~WsClient() {
    {
        // Taking the lock waits for a running callback. It is released before the join, because
        // End on the I/O thread needs it too and would otherwise deadlock.
        std::lock_guard<std::mutex> g(mImpl->callbackLock);
        mImpl->onMessage = nullptr;
        mImpl->onClose = nullptr;
    }
    // The loop stops where it is; pending operations are dropped with the context, and the
    // socket closes with the stream.
    mImpl->ioc.stop();
    if (mImpl->thread.joinable()) mImpl->thread.join();
}

void WsClient::Open(const std::string& url, OnMessage onMessage, OnClose onClose) {
    // A joinable thread marks the client as opened. A bad address throws on the next line, before
    // callbacks are stored or the thread starts, so Open may then be called again.
    if (mImpl->thread.joinable()) throw std::logic_error("the WebSocket client is already open");
    mImpl->url = ParseWsUrl(url);
    mImpl->onMessage = std::move(onMessage);
    mImpl->onClose = std::move(onClose);
    Impl* impl = mImpl.get();
    net::post(impl->ioc, [impl] { impl->Start(); });
    mImpl->thread = std::thread([impl] { impl->ioc.run(); });
}

void WsClient::Send(std::string text) {
    Impl* impl = mImpl.get();
    net::post(impl->ioc, [impl, text = std::move(text)]() mutable {
        // Text handed over after Close or after the connection ended is dropped silently.
        if (impl->ended || impl->closing) return;
        impl->queue.push_back(std::move(text));
        impl->Flush();
    });
}

void WsClient::Close() {
    Impl* impl = mImpl.get();
    net::post(impl->ioc, [impl] {
        impl->closing = true;
        impl->DoClose();
    });
}

}  // namespace GCore::wallet
