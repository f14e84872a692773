#include "platform/services/sqlite_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>

namespace platform::sqlite {
namespace {

// Marks files made by this system so that a foreign database is not taken over.
constexpr int64_t kApplicationId = 0x56524b4e;  // "VRKN"

std::string StoreError(const std::filesystem::path& file, std::string_view what) {
    return "store " + file.string() + ": " + std::string(what);
}

}  // namespace

std::unique_ptr<Connection> Connection::Open(const std::filesystem::path& file, int busyTimeoutMs,
                                             std::string& error) {
    // Closing any descriptor of a file drops every POSIX lock this process
    // holds on it, SQLite's included; another process could then take itself
    // for the last user and check-point and remove the write-ahead log under a
    // live connection. So a descriptor of our own is only ever opened (and
    // closed) on a file this call has just created, which no connection of the
    // process can have open, and opens are serialised so that no other thread
    // opens that new file before the descriptor is closed.
    static std::mutex opening;
    std::unique_lock<std::mutex> lock(opening);
    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    // Create the file ourselves so that it is private from its first byte;
    // SQLite gives its journal files the mode of the main file.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
    } else if (errno != EEXIST) {
        error = StoreError(file, std::string("cannot open: ") + std::strerror(errno));
        return nullptr;
    }
    lock.unlock();

    // SQLite's allocation statistics (which nothing here reads) take one
    // process-wide lock on every allocation, which the server's threads
    // contend for; off before the library starts (too late, it stays on).
    static std::once_flag statistics;
    std::call_once(statistics, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });

    sqlite3* raw = nullptr;
    // No SQLITE_OPEN_CREATE: the file exists now, and one that vanished meanwhile is an error, not a fresh store.
    int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        error = StoreError(file, raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
        sqlite3_close(raw);
        return nullptr;
    }
    std::unique_ptr<Connection> c(new Connection(raw, file));
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, busyTimeoutMs);

    Statement* appId = c->Prepare("PRAGMA application_id", error);
    if (appId == nullptr) return nullptr;
    if (appId->Step() != SQLITE_ROW) {
        error = c->Error();
        return nullptr;
    }
    const int64_t id = appId->ColumnInt64(0);
    appId->Reset();
    if (id != 0 && id != kApplicationId) {
        error = StoreError(file, "belongs to another application; refusing to use it");
        return nullptr;
    }
    if (!c->Exec("PRAGMA journal_mode=WAL", error)) return nullptr;
    if (!c->Exec("PRAGMA synchronous=NORMAL", error)) return nullptr;
    if (id == 0 && !c->Exec("PRAGMA application_id=1448233806", error)) return nullptr;
    static_assert(kApplicationId == 1448233806);
    return c;
}

Connection::~Connection() {
    statements.clear();
    sqlite3_close(db);
}

std::string Connection::Error() const { return StoreError(file, sqlite3_errmsg(db)); }

bool Connection::Exec(const char* sql, std::string& error) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        error = StoreError(file, message ? message : sqlite3_errmsg(db));
        sqlite3_free(message);
        return false;
    }
    return true;
}

Statement* Connection::Prepare(const char* sql, std::string& error) {
    auto it = statements.find(sql);
    if (it != statements.end()) return &it->second->Reset();
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr) != SQLITE_OK) {
        error = Error();
        sqlite3_finalize(raw);
        return nullptr;
    }
    auto& slot = statements[sql];
    slot = std::make_unique<Statement>(raw);
    return slot.get();
}

bool Connection::Moved() {
    int moved = 0;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK) return false;
    return moved != 0;
}

bool Connection::DataVersion(int64_t& version, std::string& error) {
    Statement* s = Prepare("PRAGMA data_version", error);
    if (s == nullptr) return false;
    if (s->Step() != SQLITE_ROW) {
        error = Error();
        s->Reset();
        return false;
    }
    version = s->ColumnInt64(0);
    s->Reset();
    return true;
}

namespace {

bool RunOnce(Connection& connection, const char* sql, std::string& error) {
    Statement* s = connection.Prepare(sql, error);
    if (s == nullptr) return false;
    const int rc = s->Step();
    s->Reset();
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        error = connection.Error();
        return false;
    }
    return true;
}

}  // namespace

Transaction::Transaction(Connection& connection, bool write, std::string& error) : connection(connection) {
    begun = RunOnce(connection, write ? "BEGIN IMMEDIATE" : "BEGIN", error);
}

Transaction::~Transaction() {
    if (begun && !done) {
        std::string ignored;
        if (sqlite3_get_autocommit(connection.Handle()) == 0) RunOnce(connection, "ROLLBACK", ignored);
    }
}

bool Transaction::Commit(std::string& error) {
    if (!begun || done) return false;
    if (!RunOnce(connection, "COMMIT", error)) return false;  // the destructor rolls back
    done = true;
    return true;
}

}  // namespace platform::sqlite
