// The tree database: one tree of named nodes shared by every client, whose
// leaves are strings or numbers, addressed by paths of keys (tree_path.h).
//
// Contract (what the game relies on, whatever implements it):
// - Every operation may be called from any thread. Answers, write completions
//   and listener calls are posted to the client's main-thread queue
//   (platform/engine/dispatch.h) and run when the frame loop drains it.
// - A client applies its own operations in the order they were called: its
//   writes are applied before its later reads, queries and listener calls.
// - Reads answer Succeeded with a snapshot of the node and its subtree (a
//   missing node is a snapshot that does not exist), or Faulted with the error.
// - Ordered queries list the children of a node that hold the ordering child as
//   a leaf, ascending by that value (numbers by value before strings, strings by
//   byte order), children with equal values by ascending key. LimitToFirst(N)
//   keeps the N smallest, LimitToLast(N) the N largest, both still ascending.
//   Children lacking the ordering child, or holding a subtree there, are not
//   part of an ordered answer.
// - Writes: SetValue replaces the node (a leaf or a subtree; null removes it),
//   UpdateChildren replaces only the named children (null removes one),
//   RemoveValue removes the node. A node without values does not exist. The
//   last writer wins. A write failure goes to the completion if one is given,
//   else to the log.
// - A value listener is called once with the node's current value after it is
//   added, then after each change of the node or anything below it (several
//   changes between two calls may arrive as one call with the latest value),
//   and with the error when the store fails. After RemoveValueListener it is
//   never called again, even for calls already queued.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/services/data_snapshot.h"
#include "platform/services/task.h"
#include "platform/services/tree_path.h"

namespace platform {

class DatabaseReference;

enum class Readiness { Available = 0, Unavailable = 1 };

struct ReadResult : TaskResult {
    DataSnapshot snapshot;
};

struct ValueEvent {
    DataSnapshot snapshot;
    std::string error;  // non-empty: the store failed; the snapshot is empty
};

using ReadCallback = std::function<void(const ReadResult&)>;
using WriteCallback = std::function<void(const TaskResult&)>;
using ValueListener = std::function<void(const ValueEvent&)>;
using ReadinessCallback = std::function<void(Readiness)>;
using ListenerHandle = uint64_t;

inline constexpr size_t kMaxQueryLimit = 10000;

struct QueryOptions {
    enum class Limit { None, First, Last };
    std::string orderByChild;  // empty: a plain read of the node
    Limit limit = Limit::None;
    size_t count = 0;  // 1..kMaxQueryLimit when limited
};

class TreeDatabase : public std::enable_shared_from_this<TreeDatabase> {
public:
    virtual ~TreeDatabase() = default;

    // Whether the client can serve; answered on the main thread.
    virtual void CheckReadiness(ReadinessCallback done) = 0;

    DatabaseReference RootReference();
    DatabaseReference GetReference(std::string_view path);

    // The operations behind references. An invalid path answers Faulted.
    virtual void Set(const TreePath& path, const nlohmann::json& value, WriteCallback done) = 0;
    // Sets the node to the store's current time, milliseconds since 1970 UTC.
    virtual void SetServerTimestamp(const TreePath& path, WriteCallback done) = 0;
    virtual void Update(const TreePath& path, const nlohmann::json& children, WriteCallback done) = 0;
    virtual void Remove(const TreePath& path, WriteCallback done) = 0;
    virtual void Get(const TreePath& path, const QueryOptions& query, ReadCallback done) = 0;
    virtual ListenerHandle AddValueListener(const TreePath& path, ValueListener listener) = 0;
    virtual void RemoveValueListener(ListenerHandle handle) = 0;  // unknown handles are ignored
};

// An ordered, possibly limited query on the children of one node.
class Query {
public:
    Query LimitToFirst(size_t count) const;
    Query LimitToLast(size_t count) const;
    void GetValue(ReadCallback done) const;

private:
    friend class DatabaseReference;
    Query(std::shared_ptr<TreeDatabase> db, TreePath path, QueryOptions options)
        : db(std::move(db)), path(std::move(path)), options(std::move(options)) {}
    std::shared_ptr<TreeDatabase> db;
    TreePath path;
    QueryOptions options;
};

// A node of the tree by path. Cheap to copy; keeps its database alive. A
// reference without a database answers Faulted at once, on the caller's thread.
class DatabaseReference {
public:
    DatabaseReference() = default;
    DatabaseReference(std::shared_ptr<TreeDatabase> db, TreePath path) : db(std::move(db)), path(std::move(path)) {}

    DatabaseReference Child(std::string_view relativePath) const { return {db, path.Child(relativePath)}; }
    DatabaseReference Parent() const { return {db, path.Parent()}; }
    DatabaseReference Root() const { return {db, TreePath()}; }
    std::string_view Key() const { return path.Key(); }
    const TreePath& Path() const { return path; }
    bool Valid() const { return db != nullptr && path.Valid(); }

    void SetValue(const nlohmann::json& value, WriteCallback done = {}) const;
    void SetServerTimestamp(WriteCallback done = {}) const;
    void UpdateChildren(const nlohmann::json& children, WriteCallback done = {}) const;
    void RemoveValue(WriteCallback done = {}) const;
    void GetValue(ReadCallback done) const;
    Query OrderByChild(std::string_view childKey) const;

    ListenerHandle AddValueListener(ValueListener listener) const;
    void RemoveValueListener(ListenerHandle handle) const;

private:
    std::shared_ptr<TreeDatabase> db;
    TreePath path;
};

}  // namespace platform
