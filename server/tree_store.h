// The tree as the server keeps it: synchronous, safe from any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/engine/dispatch.h"
#include "platform/services/remote_protocol.h"
#include "platform/services/tree_database.h"

namespace server {

class TreeStore {
public:
    virtual ~TreeStore() = default;
    // A write request (set, timestamp, update, remove); Faulted with the reason.
    virtual platform::TaskResult Write(const platform::wire::Request& write) = 0;
    virtual platform::ReadResult Read(const platform::TreePath& path, const platform::QueryOptions& query) = 0;
};

// Over a tree database whose operations do their work inside the call and
// post only the answer (the embedded store): each call drains a private queue.
class DatabaseTreeStore final : public TreeStore {
public:
    explicit DatabaseTreeStore(std::function<std::shared_ptr<platform::TreeDatabase>(platform::MainThreadQueue&)> open);
    platform::TaskResult Write(const platform::wire::Request& write) override;
    platform::ReadResult Read(const platform::TreePath& path, const platform::QueryOptions& query) override;

private:
    std::mutex mutex;
    platform::MainThreadQueue queue;
    std::shared_ptr<platform::TreeDatabase> db;
};

// The embedded SQLite store in `file`; null with `error` filled when it cannot serve.
std::shared_ptr<TreeStore> OpenSqliteTree(const std::filesystem::path& file, std::string& error);

}  // namespace server
