// What the cloud server benchmarks share: a temporary folder, a server on
// PostgreSQL as `varkun cloud serve` makes one (its pool, its store and the
// notifier that hears the other processes' writes), a remote client and one
// call on it, and bare WebSocket listeners on a few threads.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "platform/services/remote_client.h"
#include "server/pg_store.h"
#include "server/server.h"

namespace bench {

using nlohmann::json;
using platform::RemoteClient;
namespace wire = platform::wire;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

struct Folder {
    Folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "varkun-bench-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
};

struct PgServer {
    std::unique_ptr<server::Server> server;
    std::unique_ptr<server::PgNotifier> notifier;
    ~PgServer() {
        notifier.reset();
        server.reset();
    }
};

inline std::unique_ptr<PgServer> PostgresServer(const std::string& conninfo) {
    auto s = std::make_unique<PgServer>();
    server::ServerOptions o;
    o.threads = 4;
    auto pool = std::make_shared<server::PgPool>(conninfo, 6);
    if (!pool->Prepare().empty()) return nullptr;
    auto tree = std::make_shared<server::PgTreeStore>(pool);
    tree->origin = server::NewSessionToken().substr(0, 16);
    o.tree = tree;
    o.accounts = std::make_shared<server::PgAccounts>(pool, server::AccountOptions().MinimumCost());
    o.rules = std::make_shared<server::AccessRules>(server::AccessRules::Open());
    std::string error;
    s->server = server::Server::Start(std::move(o), error);
    if (!s->server) return nullptr;
    server::Server* raw = s->server.get();
    s->notifier = std::make_unique<server::PgNotifier>(conninfo, tree->origin,
                                                       [raw](const platform::TreePath& p) { raw->Changed(p); });
    return s;
}

inline std::shared_ptr<RemoteClient> Client(uint16_t port) {
    platform::RemoteOptions o;
    o.url = "ws://127.0.0.1:" + std::to_string(port);
    o.maxBackoffMs = 200;
    return RemoteClient::Connect(o);
}

// Sends one request and waits for its answer.
inline json Call(RemoteClient& c, wire::Request r, RemoteClient::Kind kind) { return c.Call(std::move(r), kind); }

// Bare WebSocket listeners on "Varkun/Notice" spread over a few threads, each
// thread with its own I/O context and its share of the sockets: thousands of
// devices' connections without a client thread each (or one queue shared by
// all) competing with the servers for the cores; a game client has one I/O
// thread of its own, on its device. Listener i is connected to
// ports[i % ports.size()] and served by thread i % threads. The constructor
// throws (boost::system::system_error) when a connection fails.
class Ears {
public:
    // Called on a listener thread with the listener's index and each value it hears.
    using Heard = std::function<void(size_t listener, const json& value)>;

    Ears(const std::vector<uint16_t>& ports, int count, int threads, Heard heard) : heard(std::move(heard)) {
        const std::string listen = R"({"id":1,"op":"listen","path":"Varkun/Notice","listener":1})";
        for (int t = 0; t < std::max(1, threads); ++t) contexts.push_back(std::make_unique<asio::io_context>(1));
        for (int i = 0; i < count; ++i) {
            asio::io_context& io = *contexts[static_cast<size_t>(i) % contexts.size()];
            auto ws = std::make_unique<websocket::stream<beast::tcp_stream>>(io);
            tcp::resolver resolver(io);
            const uint16_t port = ports[static_cast<size_t>(i) % ports.size()];
            beast::get_lowest_layer(*ws).connect(resolver.resolve("127.0.0.1", std::to_string(port)));
            beast::get_lowest_layer(*ws).socket().set_option(tcp::no_delay(true));
            ws->handshake("127.0.0.1", "/");
            ws->write(asio::buffer(listen));
            beast::flat_buffer answer;
            ws->read(answer);  // the current value
            sockets.push_back(std::move(ws));
        }
        buffers.resize(sockets.size());
        for (size_t i = 0; i < sockets.size(); ++i) Read(i);
        for (auto& io : contexts) pool.emplace_back([io = io.get()] { io->run(); });
    }
    ~Ears() {
        for (auto& io : contexts) io->stop();
        for (auto& t : pool) t.join();
    }

private:
    void Read(size_t i) {
        sockets[i]->async_read(buffers[i], [this, i](beast::error_code ec, size_t) {
            if (ec) return;
            const auto data = buffers[i].cdata();
            const char* text = static_cast<const char*>(data.data());
            json m = json::parse(text, text + data.size(), nullptr, false);
            buffers[i].consume(buffers[i].size());
            if (m.is_object() && m.contains("value")) heard(i, m["value"]);
            Read(i);
        });
    }

    std::vector<std::unique_ptr<asio::io_context>> contexts;  // before the sockets: they go first
    Heard heard;
    std::vector<std::unique_ptr<websocket::stream<beast::tcp_stream>>> sockets;
    std::vector<beast::flat_buffer> buffers;
    std::vector<std::thread> pool;
};

// Marks the benchmark skipped (it must still run its loop).
inline void Skip(benchmark::State& state, const std::string& why) {
    state.SkipWithError(why.c_str());
    for (auto _ : state) {
    }
}

}  // namespace bench
