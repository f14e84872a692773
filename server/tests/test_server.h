// A cloud server on a free loopback port over a temporary SQLite store, for
// the tests: every client made with RemoteFor() talks to it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "platform/services/remote_services.h"
#include "server/pg_store.h"
#include "server/server.h"

namespace server::testing {

// Runs an account call and waits for its completion (the I/O thread answers).
inline platform::AuthResult Await(const std::function<void(platform::AuthCallback)>& call) {
    std::promise<platform::AuthResult> answer;
    auto future = answer.get_future();
    call([&answer](const platform::AuthResult& r) { answer.set_value(r); });
    return future.get();
}

struct TestServer {
    // Starts on `port` (0: any free one) over the store file `file`.
    // `adjust` may change the options (TLS, limits, the account store) before it starts.
    static std::unique_ptr<TestServer> Start(const std::filesystem::path& file,
                                             std::shared_ptr<const AccessRules> rules, uint16_t port = 0,
                                             const std::function<void(ServerOptions&)>& adjust = {}) {
        auto t = std::make_unique<TestServer>();
        std::string error;
        ServerOptions o;
        o.port = port;
        o.threads = 2;
        o.tree = OpenSqliteTree(file, error);
        EXPECT_TRUE(o.tree) << error;
        t->tree = o.tree;
        AccountOptions a;
        a.MinimumCost();
        o.accounts = SqliteAccounts::Open(file, a, error);
        EXPECT_TRUE(o.accounts) << error;
        o.rules = std::move(rules);
        o.adminToken = "admin-token-for-tests-0123456789";
        o.adminFiles = std::filesystem::path(VARKUN_SERVER_SOURCE) / "admin";
        if (adjust) adjust(o);
        t->tls = !o.tlsCertFile.empty();
        t->server = Server::Start(std::move(o), error);
        EXPECT_TRUE(t->server) << error;
        return t;
    }

    // The same over a PostgreSQL database, hearing the other processes' writes.
    static std::unique_ptr<TestServer> StartPostgres(const std::string& conninfo,
                                                     std::shared_ptr<const AccessRules> rules, uint16_t port = 0) {
        auto t = std::make_unique<TestServer>();
        ServerOptions o;
        o.port = port;
        o.threads = 2;
        auto pool = std::make_shared<PgPool>(conninfo, 4);
        const std::string error = pool->Prepare();
        EXPECT_EQ(error, "");
        auto tree = std::make_shared<PgTreeStore>(pool);
        tree->origin = NewSessionToken().substr(0, 16);
        o.tree = tree;
        t->tree = tree;
        AccountOptions a;
        a.MinimumCost();
        o.accounts = std::make_shared<PgAccounts>(pool, a);
        o.rules = std::move(rules);
        std::string why;
        t->server = Server::Start(std::move(o), why);
        EXPECT_TRUE(t->server) << why;
        if (t->server) {
            Server* raw = t->server.get();
            t->notifier = std::make_unique<PgNotifier>(conninfo, tree->origin,
                                                       [raw](const platform::TreePath& p) { raw->Changed(p); });
        }
        return t;
    }

    ~TestServer() {
        notifier.reset();
        server.reset();
    }

    std::string Url() const { return (tls ? "wss://localhost:" : "ws://127.0.0.1:") + std::to_string(server->Port()); }

    platform::RemoteOptions Options(platform::MainThreadQueue& queue) const {
        platform::RemoteOptions o;
        o.url = Url();
        o.queue = &queue;
        o.answerWaitMs = 5000;
        o.minBackoffMs = 20;
        o.maxBackoffMs = 200;
        return o;
    }

    std::shared_ptr<TreeStore> tree;
    std::unique_ptr<Server> server;
    std::unique_ptr<PgNotifier> notifier;
    bool tls = false;
};

}  // namespace server::testing
