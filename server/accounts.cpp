/*
 * Keeps accounts and sign-in sessions in a SQLite file behind one connection and one mutex. A
 * sign-in runs Verify and then IssueSession; later the client's token goes to ResumeSession, which
 * finds the row by the token's hash and moves its expiry forward. Statements are bound, stepped
 * and reset under the mutex, while password hashing stays outside it so that a slow hash doesn't
 * hold up other callers. Failures come back as text, empty meaning success, except from
 * EndSession, which reports nothing.
 */
#include "server/accounts.h"

#include <unicode/unistr.h>

#include <chrono>

#include "platform/services/account_records.h"
#include "platform/services/embedded_auth_service.h"
#include "platform/services/sqlite_store.h"

namespace server {
namespace {

using namespace platform::accounts;



// The account table is the embedded account service's (account_records.h); sessions are the server's own.
const char kSchema[] =
    "CREATE TABLE IF NOT EXISTS server_sessions("
    " token_hash TEXT PRIMARY KEY, account_id TEXT NOT NULL, expires_ms INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS server_sessions_account ON server_sessions(account_id);";

const char kFindById[] = "SELECT email FROM auth_accounts WHERE id = ?1";
const char kDeleteSessionsOf[] = "DELETE FROM server_sessions WHERE account_id = ?1";
const char kInsertSession[] = "INSERT INTO server_sessions(token_hash, account_id, expires_ms) VALUES(?1, ?2, ?3)";
// The LEFT JOIN keeps the session row when its account is missing, with a null email. An inner
// join would return no row, and ResumeSession could not tell a vanished account from an unknown
// token.
const char kFindSession[] =
    "SELECT s.account_id, s.expires_ms, a.email FROM server_sessions s"
    " LEFT JOIN auth_accounts a ON a.id = s.account_id WHERE s.token_hash = ?1";
const char kTouchSession[] = "UPDATE server_sessions SET expires_ms = ?2 WHERE token_hash = ?1";
const char kDropSession[] = "DELETE FROM server_sessions WHERE token_hash = ?1";
// Strictly less, matching the test in ResumeSession: a session whose expiry equals the present
// millisecond still counts.
const char kDropExpired[] = "DELETE FROM server_sessions WHERE expires_ms < ?1";

std::string StoreError(const std::string& what) { return "account store: " + what; }

std::string Hex(const unsigned char* bytes, size_t n) {
    // sodium_bin2hex also writes a closing NUL and needs room for it: 32 bytes take 65 characters,
    // and pop_back leaves the 64 digits.
    std::string out(n * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), bytes, n);
    out.pop_back();
    return out;
}

}  // namespace

// Relies on libsodium being initialised, which Open does. The raw bytes are cleared because they
// are the same secret as the returned text.
std::string NewSessionToken() {
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    std::string token = Hex(bytes, sizeof bytes);
    sodium_memzero(bytes, sizeof bytes);
    return token;
}

// Hashes the hex text of the token, not the bytes behind it. There is no key or salt, so the same
// token gives the same digest and can be looked up by primary key; the token's 32 random bytes
// make guessing it from the digest hopeless.
std::string TokenHash(const std::string& token) {
    unsigned char digest[32];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(token.data()), token.size(),
                       nullptr, 0);
    return Hex(digest, sizeof digest);
}

std::unique_ptr<SqliteAccounts> SqliteAccounts::Open(const std::filesystem::path& file, AccountOptions options,
                                                     std::string& error) {
    // sodium_init returns 1 when the library is already initialised, so only a negative result is
    // a failure and a second store can be opened.
    if (sodium_init() < 0) {
        error = StoreError("the crypto library failed to start");
        return nullptr;
    }
    auto c = platform::sqlite::Connection::Open(file, 5000, error);
    if (!c) return nullptr;
    if (!c->Exec(platform::accounts::kTableSchema, error) || !c->Exec(kSchema, error)) return nullptr;
    // The constructor is private, which rules out std::make_unique here.
    return std::unique_ptr<SqliteAccounts>(new SqliteAccounts(std::move(c), std::move(options)));
}

SqliteAccounts::SqliteAccounts(std::unique_ptr<platform::sqlite::Connection> c, AccountOptions o)
    : options(std::move(o)), connection(std::move(c)) {}

// Defined here because the header only forward-declares Connection, and destroying the unique_ptr
// needs the complete type.
SqliteAccounts::~SqliteAccounts() = default;

// Create and IssueSession call this while holding the mutex, so a clock given in the options must
// not call back into the store.
int64_t SqliteAccounts::Now() const {
    if (options.clock) return options.clock();
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

AccountAnswer SqliteAccounts::Create(const std::string& email, std::string& password) {
    AccountAnswer a;
    if (!platform::EmailError(email).empty()) a.error = kBadEmail;
    else a.error = PasswordError(password);
    std::string hash;
    // Runs only for input that passed the checks, so a refused sign-up takes no hashing slot.
    if (a.Ok() && !HashPassword(password, options, hash)) a.error = "The password could not be hashed: not enough memory.";
    // Wiped on success and refusal alike; the caller can't use the string again after the call.
    Wipe(password);
    if (!a.Ok()) return a;

    std::lock_guard lock(mutex);
    std::string error;
    auto* insert = connection->Prepare(kInsertAccount, error);
    if (insert == nullptr) return {StoreError(error), {}};
    a.account = {NewAccountId(), email};
    insert->Bind(1, a.account.id).Bind(2, email).Bind(3, EmailKey(email)).Bind(4, hash).Bind(5, Now());
    const int rc = insert->Step();
    insert->Reset();
    // Uniqueness is left to the INSERT instead of a lookup beforehand, so two sign-ups racing for
    // one address can't both succeed. These are SQLite's extended result codes; a connection
    // reporting only primary codes would give SQLITE_CONSTRAINT and miss this branch.
    if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY) return {kEmailTaken, {}};
    if (rc != SQLITE_DONE) return {StoreError(connection->Error()), {}};
    return a;
}

AccountAnswer SqliteAccounts::Verify(const std::string& email, std::string& password) {
    if (!platform::EmailError(email).empty()) {
        Wipe(password);
        return {kBadEmail, {}};
    }
    std::string id, stored, hash;
    {
        // The lock covers only the lookup. The row is copied into local strings, so the costly
        // password check below runs without it.
        std::lock_guard lock(mutex);
        std::string error;
        auto* find = connection->Prepare(kFindByEmail, error);
        if (find == nullptr) {
            Wipe(password);
            return {StoreError(error), {}};
        }
        find->Bind(1, EmailKey(email));
        const int rc = find->Step();
        if (rc == SQLITE_ROW) {
            id = find->ColumnText(0);
            stored = find->ColumnText(1);
            hash = find->ColumnText(2);
        }
        find->Reset();
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            Wipe(password);
            return {StoreError(connection->Error()), {}};
        }
    }
    const bool ok = !id.empty() && password.size() <= platform::kMaxPasswordBytes && VerifyPassword(hash, password, options);
    Wipe(password);
    if (!ok) return {kWrongCredentials, {}};
    // Returns the address as stored, not as typed: the lookup went by EmailKey, so the two may
    // differ in letter case.
    return {{}, {id, stored}};
}

AccountAnswer SqliteAccounts::Find(const std::string& id) {
    std::lock_guard lock(mutex);
    std::string error;
    auto* find = connection->Prepare(kFindById, error);
    if (find == nullptr) return {StoreError(error), {}};
    find->Bind(1, id);
    const int rc = find->Step();
    AccountAnswer a;
    // The text is copied before Reset, because SQLite's column memory is no longer valid after it.
    if (rc == SQLITE_ROW) a.account = {id, std::string(find->ColumnText(0))};
    else a.error = rc == SQLITE_DONE ? kAccountGone : StoreError(connection->Error());
    find->Reset();
    return a;
}

AccountAnswer SqliteAccounts::ChangeEmail(const std::string& id, const std::string& email) {
    if (!platform::EmailError(email).empty()) return {kBadEmail, {}};
    std::lock_guard lock(mutex);
    std::string error;
    auto* update = connection->Prepare(kSetEmail, error);
    if (update == nullptr) return {StoreError(error), {}};
    update->Bind(1, id).Bind(2, email).Bind(3, EmailKey(email));
    const int rc = update->Step();
    update->Reset();
    if (rc == SQLITE_CONSTRAINT_UNIQUE) return {kEmailTaken, {}};
    if (rc != SQLITE_DONE) return {StoreError(connection->Error()), {}};
    // An UPDATE that matches no row still ends in SQLITE_DONE, so the change count is what reveals
    // a missing id. SQLite counts matched rows even if the value stays the same, so setting the
    // current address again succeeds. The count belongs to the connection and must be read under
    // the same lock.
    if (sqlite3_changes(connection->Handle()) == 0) return {kAccountGone, {}};
    return {{}, {id, email}};
}

std::string SqliteAccounts::ChangePassword(const std::string& id, std::string& password) {
    std::string why = PasswordError(password);
    std::string hash;
    if (why.empty() && !HashPassword(password, options, hash)) why = "The password could not be hashed: not enough memory.";
    Wipe(password);
    if (!why.empty()) return why;
    std::lock_guard lock(mutex);
    std::string error;
    auto* update = connection->Prepare(kSetHash, error);
    if (update == nullptr) return StoreError(error);
    update->Bind(1, id).Bind(2, hash);
    const int rc = update->Step();
    update->Reset();
    if (rc != SQLITE_DONE) return StoreError(connection->Error());
    if (sqlite3_changes(connection->Handle()) == 0) return kAccountGone;
    return {};
}

// Removes sessions and account in one transaction, so that a failure between the two steps does
// not commit half the work.
std::string SqliteAccounts::Delete(const std::string& id) {
    std::lock_guard lock(mutex);
    std::string error;
    platform::sqlite::Transaction txn(*connection, true, error);
    if (!txn.Begun()) return StoreError(error);
    // The account must come last: sqlite3_changes below reports the latest statement only, and an
    // account without sessions would otherwise look missing.
    for (const char* sql : {kDeleteSessionsOf, kDeleteAccount}) {
        auto* s = connection->Prepare(sql, error);
        if (s == nullptr) return StoreError(error);
        s->Bind(1, id);
        const int rc = s->Step();
        s->Reset();
        if (rc != SQLITE_DONE) return StoreError(connection->Error());
    }
    if (sqlite3_changes(connection->Handle()) == 0) return kAccountGone;
    if (!txn.Commit(error)) return StoreError(error);
    return {};
}

// Takes the account as given, without looking it up. The plain token exists only in the answer, as
// the table receives its hash, so it can't be read back later.
SessionAnswer SqliteAccounts::IssueSession(const Account& account) {
    SessionAnswer a;
    a.account = account;
    a.token = NewSessionToken();
    // With the default lifetime of 30 days this adds 2,592,000,000 ms, which needs the 64-bit
    // type.
    a.expiresMs = Now() + options.sessionTtlMs;
    std::lock_guard lock(mutex);
    std::string error;
    // Housekeeping on the way: each new session clears out the expired ones. A failure here is
    // ignored and does not stop the sign-in.
    if (auto* expired = connection->Prepare(kDropExpired, error)) {
        expired->Bind(1, Now());
        expired->Step();
        expired->Reset();
    }
    auto* insert = connection->Prepare(kInsertSession, error);
    if (insert == nullptr) return {StoreError(error), {}, {}, 0};
    insert->Bind(1, TokenHash(a.token)).Bind(2, account.id).Bind(3, a.expiresMs);
    const int rc = insert->Step();
    insert->Reset();
    if (rc != SQLITE_DONE) return {StoreError(connection->Error()), {}, {}, 0};
    return a;
}

// Leaves the answer's token empty, since the client already holds it. An unknown token and an
// expired one get the same refusal text.
SessionAnswer SqliteAccounts::ResumeSession(const std::string& token) {
    const std::string key = TokenHash(token);
    const int64_t now = Now();
    std::lock_guard lock(mutex);
    std::string error;
    auto* find = connection->Prepare(kFindSession, error);
    if (find == nullptr) return {StoreError(error), {}, {}, 0};
    find->Bind(1, key);
    const int rc = find->Step();
    SessionAnswer a;
    bool gone = false;
    if (rc == SQLITE_ROW) {
        a.account.id = find->ColumnText(0);
        const int64_t expires = find->ColumnInt64(1);
        gone = find->ColumnType(2) == SQLITE_NULL;
        a.account.email = find->ColumnText(2);
        // Expiry is tested first, so a session that is both expired and without an account reports
        // kSessionEnded.
        if (expires < now) a.error = kSessionEnded;
        else if (gone) a.error = kAccountGone;
    } else {
        a.error = rc == SQLITE_DONE ? kSessionEnded : StoreError(connection->Error());
    }
    find->Reset();
    if (!a.Ok()) {
        // Only a row that was found is dropped, being expired or without its account. After a
        // database error the session stays, so the client can try again.
        if (rc == SQLITE_ROW) {
            if (auto* drop = connection->Prepare(kDropSession, error)) {
                drop->Bind(1, key);
                drop->Step();
                drop->Reset();
            }
        }
        return a;
    }
    a.expiresMs = now + options.sessionTtlMs;
    if (auto* touch = connection->Prepare(kTouchSession, error)) {
        touch->Bind(1, key).Bind(2, a.expiresMs);
        touch->Step();
        touch->Reset();
    }
    return a;
}

// An unknown token deletes nothing, so ending a session twice does no harm.
void SqliteAccounts::EndSession(const std::string& token) {
    std::lock_guard lock(mutex);
    std::string error;
    if (auto* drop = connection->Prepare(kDropSession, error)) {
        drop->Bind(1, TokenHash(token));
        drop->Step();
        drop->Reset();
    }
}

}  // namespace server
