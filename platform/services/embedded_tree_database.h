// The tree database kept in-process, durable in an SQLite file.
//
// Several clients may share one file, in one process or in several processes
// on one machine; each client has its own connection. Every leaf is one row
// (parent path, key, grandparent path, parent key, value); an index on
// (grandparent, key, value, parent key) serves ordered queries by reading only
// the rows they return.
//
// Threading and the pump:
// - Operations do their store work inside the call (under the client's lock),
//   so a client's writes are applied before its later reads; answers and
//   listener calls are posted to `queue` and run when it is drained.
// - While the client has listeners it keeps one pump job in `queue`: each drain
//   (the frame loop drains the main queue once a frame) it asks the store
//   whether another connection has committed, re-reads the listened nodes
//   when one has, and calls the listeners whose node changed. A change by any
//   other client or process therefore reaches listeners within one or two
//   frames. Pump() does the same step on demand. (So a queue with a listening
//   client is never empty: drain it a fixed number of times, not until empty.)
// - Durability: the store keeps a write-ahead journal; a crash of the process at
//   any point loses no committed write, and a power loss can only drop the
//   latest commits, never corrupt the file. The file is private to the user
//   (mode 0600) from its creation. Another writer holding the file makes a call
//   wait at most `busyTimeoutMs`, then answer Faulted.
// - A file that cannot be opened, is not a store, is corrupt or cannot be
//   written makes the affected operations answer Faulted with the reason.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/engine/dispatch.h"
#include "platform/services/tree_database.h"

namespace platform {

namespace sqlite {
class Connection;
class Statement;
}
namespace detail {
struct TreeLeaf;
}

inline constexpr size_t kMaxStringBytes = 1u << 20;   // longest string leaf
inline constexpr size_t kMaxLeavesPerWrite = 1000000;
inline constexpr size_t kMaxLeavesPerRead = 1000000;

struct EmbeddedTreeOptions {
    std::filesystem::path file;                          // the SQLite store, created when missing
    MainThreadQueue* queue = &MainThreadQueue::Main();   // where answers are delivered
    int busyTimeoutMs = 2000;                            // wait for another writer at most this long
    int64_t maxStoreBytes = 0;                           // 0: no cap; writes past the cap answer Faulted
    std::function<int64_t()> clock;                      // server time in ms since 1970 UTC; empty: system clock
    // Children of the root a store starts with when it holds nothing yet (its
    // operator's settings); null: an empty store stays empty.
    nlohmann::json initialTree;
    // False: a commit never copies the write-ahead log into the store itself
    // (the owner check-points it from a connection of its own, off the writers' path).
    bool autoCheckpoint = true;
};

// One write of EmbeddedTreeDatabase::ApplyBatch.
struct TreeBatchWrite {
    enum class Kind { Set, Timestamp, Update, Remove };
    Kind kind = Kind::Set;
    TreePath path;
    const nlohmann::json* value = nullptr;  // Set and Update
    // Written only while each of these paths holds exactly that value (null: nothing stored).
    std::vector<std::pair<TreePath, nlohmann::json>> expect;
    std::string error;  // after the call: empty when the write is committed
    bool unmet = false;  // after the call: an expectation did not hold, nothing was written
};

class EmbeddedTreeDatabase final : public TreeDatabase {
public:
    static std::shared_ptr<EmbeddedTreeDatabase> Open(EmbeddedTreeOptions options);
    ~EmbeddedTreeDatabase() override;

    bool IsOpen() const { return connection != nullptr; }
    const std::string& OpenError() const { return openError; }
    // Polls for commits of other connections and calls the listeners whose node changed.
    void Pump();
    // Applies the writes in their order inside the call, in one transaction
    // and one commit; each write has its own savepoint, so one that fails (or
    // whose expectation does not hold) changes nothing and the others go on.
    // The expectations are read in the write's own transaction, which holds
    // the store's write lock: no other writer can change them in between. A
    // write whose error is empty is committed, as durable as a single Set.
    // Listeners hear each applied write.
    void ApplyBatch(std::span<TreeBatchWrite> writes);

    void CheckReadiness(ReadinessCallback done) override;
    void Set(const TreePath& path, const nlohmann::json& value, WriteCallback done) override;
    void SetServerTimestamp(const TreePath& path, WriteCallback done) override;
    void Update(const TreePath& path, const nlohmann::json& children, WriteCallback done) override;
    void Remove(const TreePath& path, WriteCallback done) override;
    void Get(const TreePath& path, const QueryOptions& query, ReadCallback done) override;
    ListenerHandle AddValueListener(const TreePath& path, ValueListener listener) override;
    void RemoveValueListener(ListenerHandle handle) override;

private:
    using Leaf = detail::TreeLeaf;
    struct Listener {
        TreePath path;
        ValueListener callback;
        bool delivered = false;
        nlohmann::json last;    // value of the last call
        std::string lastError;  // error of the last call
    };
    enum class WriteKind { Replace, Merge };

    explicit EmbeddedTreeDatabase(EmbeddedTreeOptions options);

    // All below run with `mutex` held.
    std::string CheckOpen(const TreePath& path) const;
    std::string Write(const TreePath& path, WriteKind kind, const nlohmann::json& value);
    std::string Apply(const TreePath& path, WriteKind kind, const nlohmann::json& value);  // inside a transaction
    std::string Run(const char* sql);
    void HearWrite(const TreePath& path);
    void StartWith(const nlohmann::json& tree);
    std::string ReplaceNode(const TreePath& path, const nlohmann::json& value, std::vector<Leaf>& scratch);
    std::string ReadNode(const TreePath& path, nlohmann::json& out);
    std::string ReadRows(const TreePath& path, sqlite::Statement& rows, size_t& count, nlohmann::json& out);
    std::string ReadOrdered(const TreePath& path, const QueryOptions& query, nlohmann::json& out,
                            std::vector<std::string>& order);
    void AfterWrite(const TreePath& path, const std::string& error, WriteCallback done);
    void Refresh(ListenerHandle handle, Listener& listener);
    void SchedulePump();

    EmbeddedTreeOptions options;
    mutable std::mutex mutex;
    std::unique_ptr<sqlite::Connection> connection;
    std::string openError;
    int64_t dataVersion = 0;
    std::map<ListenerHandle, Listener> listeners;
    ListenerHandle lastHandle = 0;
    bool pumpScheduled = false;
};

}  // namespace platform
