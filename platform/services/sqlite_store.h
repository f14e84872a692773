// SQLite plumbing shared by the embedded services (internal to this folder).
//
// One Connection per client; it is not locked here, its owner serialises use.
// Every statement binds its parameters: no text from outside is ever spliced
// into SQL. Error texts name the store file and what SQLite reported.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace platform::sqlite {

class Statement {
public:
    Statement() = default;
    explicit Statement(sqlite3_stmt* s) : stmt(s) {}
    ~Statement() { sqlite3_finalize(stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Clears earlier bindings and results so the statement can run again.
    Statement& Reset() {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        return *this;
    }
    Statement& Bind(int index, std::string_view text) {
        sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& Bind(int index, int64_t value) {
        sqlite3_bind_int64(stmt, index, value);
        return *this;
    }
    Statement& BindDouble(int index, double value) {
        sqlite3_bind_double(stmt, index, value);
        return *this;
    }
    Statement& BindNull(int index) {
        sqlite3_bind_null(stmt, index);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step() { return sqlite3_step(stmt); }

    int ColumnType(int column) const { return sqlite3_column_type(stmt, column); }
    int64_t ColumnInt64(int column) const { return sqlite3_column_int64(stmt, column); }
    double ColumnDouble(int column) const { return sqlite3_column_double(stmt, column); }
    std::string_view ColumnText(int column) const {
        const unsigned char* p = sqlite3_column_text(stmt, column);
        if (p == nullptr) return {};
        return {reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(stmt, column))};
    }

private:
    sqlite3_stmt* stmt = nullptr;
};

class Connection {
public:
    // Opens (creating when missing, with mode 0600 before anything is written)
    // and prepares the file: write-ahead journal, busy timeout, application id.
    // Returns null with `error` filled when the file cannot serve as a store.
    static std::unique_ptr<Connection> Open(const std::filesystem::path& file, int busyTimeoutMs,
                                            std::string& error);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs constant SQL (schema, pragmas); false with `error` filled on failure.
    bool Exec(const char* sql, std::string& error);
    // A cached prepared statement for constant SQL, reset and ready to bind;
    // null with `error` filled on failure.
    Statement* Prepare(const char* sql, std::string& error);
    // "store <file>: <what SQLite says>".
    std::string Error() const;
    // True when the file was deleted, renamed or replaced since it was opened:
    // writes would then land in a file nobody else sees.
    bool Moved();
    // Number the connection uses to tell that another connection committed.
    bool DataVersion(int64_t& version, std::string& error);

    sqlite3* Handle() { return db; }
    const std::filesystem::path& File() const { return file; }

private:
    Connection(sqlite3* db, std::filesystem::path file) : db(db), file(std::move(file)) {}
    sqlite3* db;
    std::filesystem::path file;
    std::unordered_map<const char*, std::unique_ptr<Statement>> statements;
};

// BEGIN (IMMEDIATE when it will write) ... COMMIT, rolled back unless Commit() succeeded.
class Transaction {
public:
    Transaction(Connection& connection, bool write, std::string& error);
    ~Transaction();
    bool Begun() const { return begun; }
    bool Commit(std::string& error);

private:
    Connection& connection;
    bool begun = false;
    bool done = false;
};

}  // namespace platform::sqlite
