// The tree as the server keeps it: synchronous, safe from any thread.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/services/remote_protocol.h"
#include "platform/services/tree_database.h"

namespace server {

// A write made on the condition that `path` still holds `value` (null: nothing
// stored there) when it is applied, checked in the same step as the write.
struct Precondition {
    platform::TreePath path;
    nlohmann::json value;
};

// The answer of a write whose precondition no longer held (nothing was written).
inline constexpr char kStoredValueChanged[] = "permission denied: the stored value it depends on changed meanwhile";

// One write of a batch, with its outcome.
struct BatchedWrite {
    const platform::wire::Request* write = nullptr;
    std::span<const Precondition> expect;
    platform::TaskResult result;
};

class TreeStore {
public:
    virtual ~TreeStore() = default;
    // A write request (set, timestamp, update, remove), applied only while
    // every precondition holds; Faulted with the reason (kStoredValueChanged
    // when a precondition did not hold).
    virtual platform::TaskResult Write(const platform::wire::Request& write, std::span<const Precondition> expect) = 0;
    platform::TaskResult Write(const platform::wire::Request& write) { return Write(write, {}); }
    // Several writes in their order; each result says whether that write is
    // stored (durably, as a single Write would be) when this returns. A store
    // may commit them together; a failed one changes nothing and does not stop
    // the others. Here: one Write after the other.
    virtual void WriteBatch(std::span<BatchedWrite> writes);
    virtual platform::ReadResult Read(const platform::TreePath& path, const platform::QueryOptions& query) = 0;
};

// The embedded SQLite store in `file`, with one connection that writes and
// `readers` that read beside it; null with `error` filled when it cannot serve.
std::shared_ptr<TreeStore> OpenSqliteTree(const std::filesystem::path& file, std::string& error, size_t readers = 4);

}  // namespace server
