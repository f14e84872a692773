#include "server/tree_store.h"

#include <optional>

#include "platform/services/embedded_tree_database.h"

namespace server {

using platform::wire::Op;

DatabaseTreeStore::DatabaseTreeStore(
    std::function<std::shared_ptr<platform::TreeDatabase>(platform::MainThreadQueue&)> open)
    : db(open(queue)) {}

platform::TaskResult DatabaseTreeStore::Write(const platform::wire::Request& r) {
    std::lock_guard lock(mutex);
    std::optional<platform::TaskResult> answer;
    auto done = [&](const platform::TaskResult& t) { answer = t; };
    switch (r.op) {
        case Op::Set: db->Set(r.path, r.value, done); break;
        case Op::Timestamp: db->SetServerTimestamp(r.path, done); break;
        case Op::Update: db->Update(r.path, r.value, done); break;
        case Op::Remove: db->Remove(r.path, done); break;
        default: return platform::TaskResult::Fault("not a write");
    }
    queue.Drain();
    return answer ? *answer : platform::TaskResult::Fault("the store gave no answer");
}

platform::ReadResult DatabaseTreeStore::Read(const platform::TreePath& path, const platform::QueryOptions& query) {
    std::lock_guard lock(mutex);
    std::optional<platform::ReadResult> answer;
    db->Get(path, query, [&](const platform::ReadResult& r) { answer = r; });
    queue.Drain();
    return answer ? *answer : platform::ReadResult{platform::TaskResult::Fault("the store gave no answer"), {}};
}

std::shared_ptr<TreeStore> OpenSqliteTree(const std::filesystem::path& file, std::string& error) {
    std::shared_ptr<platform::EmbeddedTreeDatabase> opened;
    auto store = std::make_shared<DatabaseTreeStore>([&](platform::MainThreadQueue& q) {
        platform::EmbeddedTreeOptions o;
        o.file = file;
        o.queue = &q;
        opened = platform::EmbeddedTreeDatabase::Open(o);
        return opened;
    });
    if (!opened->IsOpen()) {
        error = opened->OpenError();
        return nullptr;
    }
    return store;
}

}  // namespace server
