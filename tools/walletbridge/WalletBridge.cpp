/*
 * Runs a small WebSocket server that relays JSON messages between clients by topic. The
 * constructor binds the port, queues the first accept and starts one thread; all handlers run
 * there, so the connection and topic tables need no lock. Each connection reads a message, hands
 * it to Handle and reads again, while Deliver queues outgoing texts. A publish to a topic without
 * subscribers waits for the first one to arrive.
 */
#include "tools/walletbridge/WalletBridge.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <deque>
#include <map>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

namespace tools {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace ws = beast::websocket;
using tcp = net::ip::tcp;

namespace {
// Once a topic holds this many waiting messages, later ones are discarded, so the earliest 64
// survive.
constexpr std::size_t kKeptPerTopic = 64;
// 1 MiB; a longer message fails the read, which drops the connection.
constexpr std::size_t kMaxMessage = 1 << 20;
}  // namespace

struct WalletBridge::Impl {
    struct Conn;
    net::io_context ioc;
    tcp::acceptor acceptor{ioc};
    std::thread thread;
    std::atomic<std::uint64_t> relayed{0};
    std::uint16_t port = 0;
    std::string address;
    // I/O thread only.
    std::map<std::string, std::set<Conn*>> subscribers;
    std::map<std::string, std::deque<std::string>> kept;
    // Owns the connections. The subscriber sets hold raw pointers to them, so Drop unsubscribes a
    // connection before releasing it here.
    std::set<std::shared_ptr<Conn>> conns;

    struct Conn : std::enable_shared_from_this<Conn> {
        Impl* bridge;
        ws::stream<beast::tcp_stream> stream;
        beast::flat_buffer buffer;
        // The front text is the buffer of the write in progress and must stay until that write
        // completes; push_back on a deque does not move it.
        std::deque<std::string> out;
        bool writing = false;
        std::set<std::string> topics;

        Conn(Impl* b, tcp::socket s) : bridge(b), stream(std::move(s)) {}

        void Start() {
            auto self = shared_from_this();
            stream.set_option(ws::stream_base::timeout::suggested(beast::role_type::server));
            stream.read_message_max(kMaxMessage);
            stream.async_accept([self](beast::error_code ec) {
                if (ec) return self->Drop();
                self->Read();
            });
        }
        void Read() {
            auto self = shared_from_this();
            stream.async_read(buffer, [self](beast::error_code ec, std::size_t) {
                if (ec) return self->Drop();
                const std::string text = beast::buffers_to_string(self->buffer.data());
                // The next read appends to whatever is left, so the handled message has to go
                // first.
                self->buffer.consume(self->buffer.size());
                self->bridge->Handle(*self, text);
                self->Read();
            });
        }
        void Deliver(std::string text) {
            out.push_back(std::move(text));
            Flush();
        }
        void Flush() {
            // A stream allows one outstanding write; texts queued meanwhile go out when the
            // completion handler calls Flush again.
            if (writing || out.empty()) return;
            writing = true;
            auto self = shared_from_this();
            stream.text(true);
            stream.async_write(net::buffer(out.front()), [self](beast::error_code ec, std::size_t) {
                self->writing = false;
                if (ec) return self->Drop();
                self->out.pop_front();
                self->Flush();
            });
        }
        // Can run twice, after a failed read and a failed write; the second pass finds no topics
        // and nothing to erase.
        void Drop() {
            for (const auto& t : topics) {
                auto it = bridge->subscribers.find(t);
                if (it == bridge->subscribers.end()) continue;
                it->second.erase(this);
                if (it->second.empty()) bridge->subscribers.erase(it);
            }
            topics.clear();
            bridge->conns.erase(shared_from_this());
        }
    };

    void Handle(Conn& from, const std::string& text) {
        // With exceptions turned off, malformed JSON gives a discarded value, which fails
        // is_object and is ignored.
        const auto msg = nlohmann::json::parse(text, nullptr, false);
        if (!msg.is_object() || !msg.contains("topic") || !msg["topic"].is_string() || !msg.contains("type")) return;
        const std::string topic = msg["topic"].get<std::string>();
        const std::string type = msg.value("type", std::string());
        if (type == "sub") {
            subscribers[topic].insert(&from);
            from.topics.insert(topic);
            auto k = kept.find(topic);
            if (k != kept.end()) {
                // The backlog goes to the first subscriber alone, in arrival order.
                for (auto& m : k->second) from.Deliver(std::move(m));
                kept.erase(k);
            }
        } else if (type == "pub") {
            ++relayed;
            const std::string relay = nlohmann::json{{"topic", topic}, {"type", "pub"}, {"payload", msg.value("payload", std::string())}}.dump();
            auto it = subscribers.find(topic);
            if (it == subscribers.end() || it->second.empty()) {
                auto& q = kept[topic];
                if (q.size() < kKeptPerTopic) q.push_back(relay);
                return;
            }
            // Deliver at most starts an asynchronous write, whose handler never runs inline, so
            // Drop cannot change this set during the loop.
            for (Conn* c : it->second)
                if (c != &from) c->Deliver(relay);
        }
    }

    void Accept() {
        acceptor.async_accept([this](beast::error_code ec, tcp::socket s) {
            if (ec) return;
            auto c = std::make_shared<Conn>(this, std::move(s));
            conns.insert(c);
            c->Start();
            Accept();
        });
    }
};

WalletBridge::WalletBridge(std::uint16_t port, const std::string& address) : mImpl(std::make_shared<Impl>()) {
    const tcp::endpoint ep(net::ip::make_address(address), port);
    mImpl->acceptor.open(ep.protocol());
    mImpl->acceptor.set_option(net::socket_base::reuse_address(true));
    mImpl->acceptor.bind(ep);
    mImpl->acceptor.listen();
    // Port 0 lets the system choose, so the real number is read back after binding.
    mImpl->port = mImpl->acceptor.local_endpoint().port();
    mImpl->address = address;
    // Must precede the thread: run returns at once when no work is pending.
    mImpl->Accept();
    Impl* impl = mImpl.get();
    mImpl->thread = std::thread([impl] { impl->ioc.run(); });
}

WalletBridge::~WalletBridge() {
    // After stop and join no handler runs, so this thread may touch the tables.
    mImpl->ioc.stop();
    if (mImpl->thread.joinable()) mImpl->thread.join();
    // Connections hold themselves through their handlers; drop them with the context.
    mImpl->subscribers.clear();
    mImpl->conns.clear();
}

std::uint16_t WalletBridge::Port() const { return mImpl->port; }

std::string WalletBridge::Url() const { return "ws://" + mImpl->address + ":" + std::to_string(mImpl->port) + "/"; }

std::uint64_t WalletBridge::Relayed() const { return mImpl->relayed; }

}  // namespace tools
