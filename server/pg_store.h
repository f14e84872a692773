// The tree and the accounts in PostgreSQL, shared by any number of server
// processes.
//
// - Every leaf is one row of varkun_tree (parent path, key, grandparent path,
//   parent key, the value as JSON, and its ordering columns); an index on
//   (grandparent, key, kind, number, text, parent key) answers ordered child
//   queries by reading only the rows they return. Paths compare bytewise
//   (collation "C").
// - Each write is one transaction that also sends NOTIFY varkun_tree with the
//   written path (an ancestor of it when the path would not fit the payload
//   limit); PgNotifier hears the other processes' writes and hands the paths
//   to Server::Changed, so their listeners hear them. After its connection
//   comes back it reports the root as changed, since it may have missed some.
// - Every statement binds its parameters. A lost connection is opened again
//   on the next call; until the database answers, calls answer Faulted.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "server/accounts.h"
#include "server/tree_store.h"

typedef struct pg_conn PGconn;

namespace server {

// A few connections to one database, handed out one call at a time.
class PgPool {
public:
    PgPool(std::string conninfo, size_t size);
    ~PgPool();

    class Lease {
    public:
        Lease(PgPool& pool, PGconn* c) : pool(pool), connection(c) {}
        ~Lease() { pool.Return(connection); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        PGconn* get() const { return connection; }
        explicit operator bool() const { return connection != nullptr; }

    private:
        PgPool& pool;
        PGconn* connection;
    };
    // A working connection, or an empty lease with `error` filled.
    Lease Take(std::string& error);
    // Closes the idle connections (after one was found dead: the others likely are too).
    void DropIdle();
    // Creates the tables when missing; empty on success.
    std::string Prepare();
    const std::string& ConnInfo() const { return conninfo; }

private:
    void Return(PGconn* c);
    std::string conninfo;
    size_t size;
    std::mutex mutex;
    std::condition_variable returned;
    std::vector<PGconn*> idle;
    size_t out = 0;
};

class PgTreeStore final : public TreeStore {
public:
    explicit PgTreeStore(std::shared_ptr<PgPool> pool) : pool(std::move(pool)) {}
    using TreeStore::Write;
    platform::TaskResult Write(const platform::wire::Request& write, std::span<const Precondition> expect) override;
    // One transaction for the whole batch, each write in a savepoint of its
    // own (one refused is rolled back alone), committed once; when the
    // database fails a statement of it, the batch is rolled back and each
    // write runs alone, in order.
    void WriteBatch(std::span<BatchedWrite> writes) override;
    platform::ReadResult Read(const platform::TreePath& path, const platform::QueryOptions& query) override;
    // Text each process puts before the path in its notifications, to skip its own.
    std::string origin;

private:
    // `own`: in a transaction of its own; otherwise inside the caller's.
    platform::TaskResult WriteOn(PGconn* c, const platform::wire::Request& write, std::span<const Precondition> expect,
                                 bool own = true);
    // The batch on `c`, in one transaction; false when it was not committed (nothing of it stored).
    bool WriteBatchOn(PGconn* c, std::span<BatchedWrite> writes);
    std::string Holds(PGconn* c, const Precondition& expected, bool& holds);
    platform::ReadResult ReadOn(PGconn* c, const platform::TreePath& path, const platform::QueryOptions& query);
    std::shared_ptr<PgPool> pool;
};

class PgAccounts final : public Accounts {
public:
    PgAccounts(std::shared_ptr<PgPool> pool, AccountOptions options)
        : pool(std::move(pool)), options(std::move(options)) {}
    AccountAnswer Create(const std::string& email, std::string& password) override;
    AccountAnswer Verify(const std::string& email, std::string& password) override;
    AccountAnswer Find(const std::string& id) override;
    AccountAnswer ChangeEmail(const std::string& id, const std::string& email) override;
    std::string ChangePassword(const std::string& id, std::string& password) override;
    std::string Delete(const std::string& id) override;
    SessionAnswer IssueSession(const Account& account) override;
    SessionAnswer ResumeSession(const std::string& token) override;
    void EndSession(const std::string& token) override;

private:
    int64_t Now() const;
    std::shared_ptr<PgPool> pool;
    AccountOptions options;
};

// Listens for the other processes' writes on its own connection.
class PgNotifier {
public:
    PgNotifier(std::string conninfo, std::string origin, std::function<void(const platform::TreePath&)> changed);
    ~PgNotifier();

private:
    void Run();
    std::string conninfo, origin;
    std::function<void(const platform::TreePath&)> changed;
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::condition_variable firstAttempt;
    bool attempted = false;
    std::thread thread;
};

// Reads a leaf's value as stored (JSON text): a text or a finite number, or
// why not, with `out` null.
std::string ReadStoredLeaf(std::string_view text, nlohmann::json& out);
// Puts a leaf stored below the read node `base` (its parent path and key) into
// `out`, the read node's value.
void PlaceStoredLeaf(std::string_view base, std::string_view parent, const std::string& name, nlohmann::json value,
                     nlohmann::json& out);

// The largest payload NOTIFY takes is 8000 bytes; paths beyond it are cut to an ancestor.
inline constexpr size_t kMaxNotifyPayload = 7900;

}  // namespace server
