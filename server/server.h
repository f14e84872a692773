// The cloud server: the tree database and the account operations over
// WebSocket (platform/services/remote_protocol.h), and the admin page over
// HTTP on the same port; with a certificate, both over TLS (wss://, https://).
//
// - Each connection's requests are handled one after another, in order; its
//   answers and listener events leave in the order they were made. A write's
//   listener events (to every connection listening on the node or around it,
//   this one included) are sent before the write's answer.
// - Writes: a connection's writes follow each other into one queue without
//   waiting for their answers; anything else it sends after a write (and a
//   write whose rule compares with stored data) waits for that write's answer
//   (so a read sees the connection's own writes). The
//   thread that queues a write while nobody commits takes every waiting write
//   of every connection as one batch, the store commits the batch (one
//   transaction, a savepoint a write), then the listeners hear the writes in
//   order and each write is answered. A write is answered only once it is
//   committed; one that fails fails alone. Reads run beside the writes.
// - A write allowed only because its value equals stored data (a rule's
//   "equals") is applied only while that data still holds the value it was
//   checked against, in the same step as the write; otherwise it is refused
//   (kStoredValueChanged) and changes nothing.
// - Listeners: one subscription a (connection, listener id); the server reads
//   the store once after each write (the highest listened node around the
//   written one holds every value its listeners need), or after a change
//   reported by Changed() (another server process on the same database), and
//   sends a listened value only when it differs from the last one sent; it is
//   serialised once for all the listeners of the node. Writes committed
//   together are read together, after their commit: a listener hears the
//   value a batch left, not each step inside it.
// - Every tree operation passes the access rules first; a refused one changes
//   nothing, answers with the reason and is logged with the account id.
// - Sign-in and re-authentication failures are limited (sign_in_limits.h);
//   each failure is logged with the account key and the peer's address.
// - Bounds: request frames over 64 KiB are refused with an error answer (over
//   1 MiB the connection is closed), HTTP headers 8 KiB, HTTP bodies 64 KiB;
//   a connection that does not read its answers (more than maxOutgoingBytes
//   waiting) is closed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/services/tree_path.h"
#include "server/accounts.h"
#include "server/rules.h"
#include "server/sign_in_limits.h"
#include "server/tree_store.h"

namespace server {

struct ServerOptions {
    std::string address = "127.0.0.1";
    uint16_t port = 0;  // 0: any free port (see Server::Port)
    int threads = 4;  // I/O threads, each serving its share of the connections
    std::shared_ptr<TreeStore> tree;
    std::shared_ptr<Accounts> accounts;
    std::shared_ptr<const AccessRules> rules;  // null: the game's defaults
    int64_t recentSignInMs = 5 * 60 * 1000;
    SignInLimits signInLimits;
    // TLS: a PEM certificate chain and its private key (both empty: plain
    // ws:// and http://). With them every connection is TLS 1.2 or newer.
    std::string tlsCertFile, tlsKeyFile;
    size_t maxOutgoingBytes = 32u << 20;
    size_t maxConnections = 20000;
    // The admin page: its static files and the token that opens it (empty: no admin page).
    std::filesystem::path adminFiles;
    std::string adminToken;
    // Called after every write the server applied, with the written path (to
    // tell other server processes); runs inside the write, keep it short.
    std::function<void(const platform::TreePath&)> published;
    // Count requests, errors and latencies for GET /metrics (and answer
    // GET /healthz); off, neither page exists.
    bool metrics = true;
};

class Server {
public:
    // Listening when it returns; null with `error` filled when it cannot.
    static std::unique_ptr<Server> Start(ServerOptions options, std::string& error);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    uint16_t Port() const;
    bool Tls() const;
    size_t Connections() const;
    // A node changed outside this process: listeners on it or around it hear it.
    void Changed(const platform::TreePath& path);
    // Closes every connection and stops (also done by the destructor).
    void Stop();

    struct Impl;

private:
    explicit Server(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl;
};

}  // namespace server
