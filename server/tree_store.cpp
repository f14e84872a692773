#include "server/tree_store.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <optional>
#include <thread>

#include "platform/engine/dispatch.h"
#include "platform/engine/log.h"
#include "platform/services/embedded_tree_database.h"
#include "platform/services/sqlite_store.h"

namespace server {

using platform::wire::Op;

void TreeStore::WriteBatch(std::span<BatchedWrite> writes) {
    for (BatchedWrite& w : writes) w.result = Write(*w.write, w.expect);
}

namespace {

// The SQLite store: one connection writes (a batch in one commit), the others
// read beside it, which the write-ahead journal allows without waiting for
// the writer. Every operation finishes inside the call; each connection has a
// private queue for the answers, drained right away. The log is copied into
// the store (check-pointed, with its file syncs) by a thread of its own at
// most every kCheckpointMs while writes come, not inside a commit, so the
// writes waiting for the next commit do not wait for that too; a commit is
// durable as before either way.
class SqliteTreeStore final : public TreeStore {
public:
    ~SqliteTreeStore() override {
        {
            std::lock_guard lock(checkpointMutex);
            stopping = true;
        }
        wrote.notify_all();
        if (checkpointer.joinable()) checkpointer.join();
    }

    platform::TaskResult Write(const platform::wire::Request& write, std::span<const Precondition> expect) override {
        BatchedWrite one{&write, expect, {}};
        WriteBatch(std::span<BatchedWrite>(&one, 1));
        return one.result;
    }

    void WriteBatch(std::span<BatchedWrite> writes) override {
        std::vector<platform::TreeBatchWrite> batch(writes.size());
        for (size_t i = 0; i < writes.size(); ++i) {
            const platform::wire::Request& r = *writes[i].write;
            platform::TreeBatchWrite& b = batch[i];
            b.path = r.path;
            b.value = &r.value;
            switch (r.op) {
                case Op::Set: b.kind = platform::TreeBatchWrite::Kind::Set; break;
                case Op::Timestamp: b.kind = platform::TreeBatchWrite::Kind::Timestamp; break;
                case Op::Update: b.kind = platform::TreeBatchWrite::Kind::Update; break;
                case Op::Remove: b.kind = platform::TreeBatchWrite::Kind::Remove; break;
                default: b.kind = platform::TreeBatchWrite::Kind::Set; b.value = nullptr; break;
            }
            for (const Precondition& p : writes[i].expect) b.expect.emplace_back(p.path, p.value);
        }
        writer->ApplyBatch(batch);
        bool wake = false;
        {
            std::lock_guard lock(checkpointMutex);
            wake = !unsaved && checkpointerIdle;  // once, and only while it waits for writes
            unsaved = true;
        }
        if (wake) wrote.notify_one();
        for (size_t i = 0; i < writes.size(); ++i) {
            const platform::wire::Request& r = *writes[i].write;
            const bool isWrite = r.op == Op::Set || r.op == Op::Timestamp || r.op == Op::Update || r.op == Op::Remove;
            if (!isWrite) writes[i].result = platform::TaskResult::Fault("not a write");
            else if (batch[i].unmet) writes[i].result = platform::TaskResult::Fault(kStoredValueChanged);
            else if (!batch[i].error.empty()) writes[i].result = platform::TaskResult::Fault(batch[i].error);
            else writes[i].result = platform::TaskResult::Ok();
        }
    }

    platform::ReadResult Read(const platform::TreePath& path, const platform::QueryOptions& query) override {
        Reader& reader = Take();
        std::optional<platform::ReadResult> answer;
        reader.db->Get(path, query, [&](const platform::ReadResult& r) { answer = r; });
        reader.queue.Drain();
        Give(reader);
        return answer ? std::move(*answer)
                      : platform::ReadResult{platform::TaskResult::Fault("the store gave no answer"), {}};
    }

    // Null with `error` filled when the file cannot serve.
    static std::shared_ptr<SqliteTreeStore> Open(const std::filesystem::path& file, size_t readers, std::string& error) {
        auto store = std::shared_ptr<SqliteTreeStore>(new SqliteTreeStore());
        auto open = [&](platform::MainThreadQueue& queue) {
            platform::EmbeddedTreeOptions o;
            o.file = file;
            o.queue = &queue;
            auto db = platform::EmbeddedTreeDatabase::Open(o);
            if (!db->IsOpen() && error.empty()) error = db->OpenError();
            return db->IsOpen() ? db : nullptr;
        };
        {
            platform::EmbeddedTreeOptions o;
            o.file = file;
            o.queue = &store->writerQueue;
            o.autoCheckpoint = false;
            store->writer = platform::EmbeddedTreeDatabase::Open(o);
            if (!store->writer->IsOpen()) {
                error = store->writer->OpenError();
                return nullptr;
            }
        }
        auto copier = platform::sqlite::Connection::Open(file, 2000, error);
        if (!copier) return nullptr;
        store->checkpointer = std::thread([s = store.get(), c = std::shared_ptr<platform::sqlite::Connection>(std::move(copier))] {
            s->Checkpoints(*c);
        });
        for (size_t i = 0; i < std::max<size_t>(1, readers); ++i) {
            auto r = std::make_unique<Reader>();
            r->db = open(r->queue);
            if (!r->db) return nullptr;
            store->idle.push_back(r.get());
            store->readers.push_back(std::move(r));
        }
        return store;
    }

private:
    struct Reader {
        platform::MainThreadQueue queue;
        std::shared_ptr<platform::EmbeddedTreeDatabase> db;
    };
    SqliteTreeStore() = default;

    Reader& Take() {
        std::unique_lock lock(mutex);
        freed.wait(lock, [&] { return !idle.empty(); });
        Reader* r = idle.back();
        idle.pop_back();
        return *r;
    }
    void Give(Reader& r) {
        {
            std::lock_guard lock(mutex);
            idle.push_back(&r);
        }
        freed.notify_one();
    }

    static constexpr int kCheckpointMs = 50;

    // Check-points after writes, at most every kCheckpointMs, until stopped.
    void Checkpoints(platform::sqlite::Connection& c) {
        std::unique_lock lock(checkpointMutex);
        for (;;) {
            checkpointerIdle = true;
            wrote.wait(lock, [&] { return unsaved || stopping; });
            checkpointerIdle = false;
            if (stopping) return;
            unsaved = false;
            lock.unlock();
            std::string error;
            // Passive: it takes what no reader still needs and never holds up the writer.
            if (!c.Exec("PRAGMA wal_checkpoint(PASSIVE)", error) && error != lastError) {
                platform::Log::Warning("server: cannot copy the store's log into it: " + error);
                lastError = error;
            }
            lock.lock();
            if (wrote.wait_for(lock, std::chrono::milliseconds(kCheckpointMs), [&] { return stopping; })) return;
        }
    }

    platform::MainThreadQueue writerQueue;  // nothing is posted there: the writer has no listeners
    std::shared_ptr<platform::EmbeddedTreeDatabase> writer;
    std::vector<std::unique_ptr<Reader>> readers;
    std::mutex mutex;
    std::condition_variable freed;
    std::vector<Reader*> idle;
    std::mutex checkpointMutex;
    std::condition_variable wrote;
    bool unsaved = false, stopping = false, checkpointerIdle = false;
    std::string lastError;  // the checkpointer's
    std::thread checkpointer;  // last: it goes first
};

}  // namespace

std::shared_ptr<TreeStore> OpenSqliteTree(const std::filesystem::path& file, std::string& error, size_t readers) {
    return SqliteTreeStore::Open(file, readers, error);
}

}  // namespace server
