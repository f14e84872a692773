/*
 * Runs e-mail and password accounts against a local SQLite file on one worker thread. Public calls
 * pack their arguments into a job; the worker runs jobs in call order and hands each result to the
 * caller's callback, directly or through the completion queue. Once the constructor has opened the
 * connection, only the worker uses it, so it has no lock. The signed-in account and the time of
 * its last credential check are shared with callers under stateMutex. SignOut clears them at once
 * and again in its queued job.
 */
#include "platform/services/embedded_auth_service.h"

#include <unicode/unistr.h>

#include <chrono>

#include "platform/services/account_records.h"
#include "platform/services/sqlite_store.h"
#include "platform/services/tree_path.h"

namespace platform {
namespace {

using namespace accounts;


const char kNoAccount[] = "No account is signed in.";
const char kAccountGone[] = "The signed-in account no longer exists.";
const char kMismatch[] = "The credential does not belong to the signed-in account.";
const char kNotRecent[] = "This change needs a recent sign-in: re-authenticate first.";

// The refusal texts spell these numbers out, so changing a limit stops the build until the texts
// and this check follow.
static_assert(kMinPasswordCharacters == 6 && kMaxPasswordBytes == 1024, "refusal texts name these limits");

// One row per session name, so clients that share the file under different names each keep their
// own signed-in account.
const char kSchema[] =
    "CREATE TABLE IF NOT EXISTS auth_sessions(session TEXT PRIMARY KEY, account_id TEXT NOT NULL);";

const char kFindById[] = "SELECT email, email_key, password_hash FROM auth_accounts WHERE id = ?1";
const char kDeleteSessionsOf[] = "DELETE FROM auth_sessions WHERE account_id = ?1";
// REPLACE lets a sign-in take over the row of the account signed in before, which a plain INSERT
// would refuse as a duplicate key.
const char kSaveSession[] = "INSERT OR REPLACE INTO auth_sessions(session, account_id) VALUES(?1, ?2)";
const char kDropSession[] = "DELETE FROM auth_sessions WHERE session = ?1";
// The join yields no row when the session's account has been deleted, so such a session starts
// signed out.
const char kRestoreSession[] =
    "SELECT a.id, a.email FROM auth_sessions s JOIN auth_accounts a ON a.id = s.account_id WHERE s.session = ?1";

AuthResult Fault(std::string text) {
    AuthResult r;
    r.status = TaskStatus::Faulted;
    r.error = std::move(text);
    return r;
}

// Leaves status at its default, which is how a success is marked here.
AuthResult Success(const AuthUser& user) {
    AuthResult r;
    r.user = user;
    return r;
}

// Bytes from 0x80 up pass, so UTF-8 letters outside ASCII are allowed. The dot is left to the
// caller, which has rules for its position.
bool IsAtext(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80) return true;
    static const std::string_view specials = "!#$%&'*+-/=?^_`{|}~";
    return specials.find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string EmailError(std::string_view email) {
    if (email.size() > kMaxEmailBytes || !IsUtf8(email)) return kBadEmail;
    const size_t at = email.find('@');
    if (at == std::string_view::npos || email.find('@', at + 1) != std::string_view::npos) return kBadEmail;
    const std::string_view local = email.substr(0, at);
    const std::string_view domain = email.substr(at + 1);
    // Dots may only separate: ".ann", "ann." and "a..b" are all refused.
    if (local.empty() || local.size() > 64 || local.front() == '.' || local.back() == '.' ||
        local.find("..") != std::string_view::npos)
        return kBadEmail;
    for (unsigned char c : local)
        if (c != '.' && !IsAtext(c)) return kBadEmail;
    // A single-label domain such as "localhost" is refused.
    if (domain.find('.') == std::string_view::npos) return kBadEmail;
    size_t start = 0;
    // The <= matters for a trailing dot. For "b." the first pass takes "b" and sets start to 2,
    // the size; the second pass then finds an empty label and refuses. For "b.c" start ends at 4,
    // past the size of 3, and the loop stops.
    while (start <= domain.size()) {
        size_t dot = domain.find('.', start);
        if (dot == std::string_view::npos) dot = domain.size();
        const std::string_view label = domain.substr(start, dot - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return kBadEmail;
        for (unsigned char c : label) {
            const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                            c == '-' || c >= 0x80;
            if (!ok) return kBadEmail;
        }
        start = dot + 1;
    }
    return {};
}

// Does not throw when the store cannot be opened: the reason is kept in openError, and the worker
// starts regardless so that calls still get an answer.
EmbeddedAuthService::EmbeddedAuthService(EmbeddedAuthOptions opts) : options(std::move(opts)) {
    if (sodium_init() < 0) {
        openError = "account store unavailable: the crypto library failed to start";
    } else if (options.file.empty()) {
        openError = "account store unavailable: no store file given";
    } else {
        std::string error;
        auto c = sqlite::Connection::Open(options.file, options.busyTimeoutMs, error);
        // Both tables must exist before the restore query below is prepared, since it joins them.
        // Without them the connection is dropped.
        if (c && !(c->Exec(kTableSchema, error) && c->Exec(kSchema, error))) c.reset();
        if (c) {
            sqlite::Statement* s = c->Prepare(kRestoreSession, error);
            if (s == nullptr) {
                c.reset();
            } else {
                s->Bind(1, options.session);
                // Restores the account without setting lastSignInMs, so it shows as signed in, but
                // changes to it are refused until Reauthenticate or SignIn succeeds.
                if (s->Step() == SQLITE_ROW)
                    current = AuthUser{std::string(s->ColumnText(0)), std::string(s->ColumnText(1)), true};
                s->Reset();
            }
        }
        if (c) {
            connection = std::move(c);
        } else {
            openError = "account store unavailable: " + error;
        }
    }
    // Started last, so the worker sees the finished connection, openError and current without a
    // lock.
    worker = std::thread([this] { Run(); });
}

EmbeddedAuthService::~EmbeddedAuthService() {
    {
        // Set under the mutex so that the worker cannot miss it between testing its wait condition
        // and going to sleep.
        std::lock_guard<std::mutex> lock(jobsMutex);
        stopping = true;
    }
    jobsChanged.notify_all();
    // Waits for the job in progress and for the canceled answers, all of which use members of this
    // object.
    worker.join();
}

int64_t EmbeddedAuthService::Now() const {
    if (options.clock) return options.clock();
    using namespace std::chrono;
    // A steady clock does not jump when the system time is set, so the age of a sign-in stays
    // right.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Jobs run in the order they enter here. Once the service is stopping, the call is answered
// Canceled on the caller's own thread, after the lock is released, so the callback may call the
// service again.
void EmbeddedAuthService::Enqueue(Job job, AuthCallback done) {
    {
        std::lock_guard<std::mutex> lock(jobsMutex);
        if (!stopping) {
            jobs.push_back({std::move(job), std::move(done)});
            jobsChanged.notify_one();
            return;
        }
    }
    AuthResult canceled;
    canceled.status = TaskStatus::Canceled;
    Deliver(std::move(done), canceled);
}

void EmbeddedAuthService::Run() {
    while (true) {
        Pending next;
        {
            std::unique_lock<std::mutex> lock(jobsMutex);
            jobsChanged.wait(lock, [this] { return stopping || !jobs.empty(); });
            // Stopping wins over waiting jobs: they are not run but answered Canceled after the
            // loop.
            if (stopping) break;
            next = std::move(jobs.front());
            jobs.pop_front();
        }
        // The order of the tests matters: Moved() needs a connection, and a job runs only when
        // both tests pass, so jobs use the connection without a null check. Testing before each
        // job keeps writes from going to a file that its path no longer names.
        AuthResult result = !connection          ? Fault(openError)
                            : connection->Moved() ? Fault("account store " + options.file.string() +
                                                          ": the file was removed or replaced while in use")
                                                  : next.job();
        Deliver(std::move(next.done), std::move(result));
    }
    // Calls that never started are answered Canceled.
    std::deque<Pending> left;
    {
        std::lock_guard<std::mutex> lock(jobsMutex);
        // Enqueue adds nothing once stopping is set, so this swap takes all that is left. The
        // callbacks then run without the lock.
        left.swap(jobs);
    }
    for (auto& p : left) {
        AuthResult canceled;
        canceled.status = TaskStatus::Canceled;
        Deliver(std::move(p.done), canceled);
    }
}

// An empty callback is allowed; SignOut passes one. Without a completion queue the callback runs
// on the current thread, normally the worker, and later jobs wait until it returns.
void EmbeddedAuthService::Deliver(AuthCallback done, AuthResult result) {
    if (!done) return;
    if (options.completionQueue != nullptr) {
        options.completionQueue->Post(
            [done = std::move(done), result = std::move(result)]() { done(result); });
    } else {
        done(result);
    }
}

EventHandle EmbeddedAuthService::AddStateChanged(AuthStateHandler handler) {
    std::lock_guard<std::mutex> lock(handlersMutex);
    // The counter only goes up, so a removed handler's handle is not given to another one.
    handlers.emplace_back(++lastHandle, std::move(handler));
    return lastHandle;
}

void EmbeddedAuthService::RemoveStateChanged(EventHandle handle) {
    std::lock_guard<std::mutex> lock(handlersMutex);
    std::erase_if(handlers, [handle](const auto& h) { return h.first == handle; });
}

// Call this with stateMutex released: a handler may call CurrentUser, which locks it. The handlers
// are copied first and called outside handlersMutex, so they may add or remove handlers. One
// removed after the copy can still run once.
void EmbeddedAuthService::RaiseStateChanged() {
    std::vector<AuthStateHandler> copy;
    {
        std::lock_guard<std::mutex> lock(handlersMutex);
        for (const auto& h : handlers) copy.push_back(h.second);
    }
    for (auto& handler : copy) {
        if (!handler) continue;
        if (options.completionQueue != nullptr) {
            options.completionQueue->Post(handler);
        } else {
            handler();
        }
    }
}

// Returns a copy, which stays usable when the worker changes the account later.
std::optional<AuthUser> EmbeddedAuthService::CurrentUser() const {
    std::lock_guard<std::mutex> lock(stateMutex);
    return current;
}

// ------------------------------------------------------------ public calls

void EmbeddedAuthService::CreateAccount(std::string email, std::string password, AuthCallback done) {
    // By-value captures of this lambda are const. The shared pointer gives DoCreate a string it
    // can wipe, and copies of the job share one password instead of duplicating it.
    auto secret = std::make_shared<std::string>(std::move(password));
    Enqueue([this, email = std::move(email), secret]() { return DoCreate(email, *secret); }, std::move(done));
}

void EmbeddedAuthService::SignIn(std::string email, std::string password, AuthCallback done) {
    auto secret = std::make_shared<std::string>(std::move(password));
    Enqueue([this, email = std::move(email), secret]() { return DoSignIn(email, *secret); }, std::move(done));
}

void EmbeddedAuthService::Reauthenticate(std::string email, std::string password, AuthCallback done) {
    auto secret = std::make_shared<std::string>(std::move(password));
    Enqueue([this, email = std::move(email), secret]() { return DoReauthenticate(email, *secret); },
            std::move(done));
}

void EmbeddedAuthService::ChangeEmail(std::string newEmail, AuthCallback done) {
    Enqueue([this, email = std::move(newEmail)]() { return DoChangeEmail(email); }, std::move(done));
}

void EmbeddedAuthService::ChangePassword(std::string newPassword, AuthCallback done) {
    auto secret = std::make_shared<std::string>(std::move(newPassword));
    Enqueue([this, secret]() { return DoChangePassword(*secret); }, std::move(done));
}

void EmbeddedAuthService::DeleteAccount(AuthCallback done) {
    Enqueue([this]() { return DoDelete(); }, std::move(done));
}

void EmbeddedAuthService::SignOut() {
    bool changed;
    {
        // Clears the state before returning, so CurrentUser is empty at once even while the worker
        // is busy.
        std::lock_guard<std::mutex> lock(stateMutex);
        changed = current.has_value();
        current.reset();
        lastSignInMs.reset();
    }
    if (changed) RaiseStateChanged();
    // In call order after work already queued: a sign-in still in flight is undone too.
    Enqueue(
        [this]() {
            // Suppose SignIn is queued and SignOut follows. The clearing above may find nothing,
            // then the sign-in sets the account, and this job removes it and raises the event.
            // When nothing signed in between, undone is false and the handlers are not called
            // twice.
            bool undone;
            {
                std::lock_guard<std::mutex> lock(stateMutex);
                undone = current.has_value();
                current.reset();
                lastSignInMs.reset();
            }
            if (undone) RaiseStateChanged();
            std::string error;
            // Removes the session row so that the next start does not restore the account.
            if (sqlite::Statement* s = connection->Prepare(kDropSession, error)) {
                if (s->Bind(1, options.session).Step() != SQLITE_DONE) error = connection->Error();
                s->Reset();
            }
            return error.empty() ? AuthResult{} : Fault("account store: " + error);
        },
        nullptr);
}

// ------------------------------------------------------------ worker side

std::string EmbeddedAuthService::StoreSession(const std::string& accountId) {
    // Returns an empty string on success and the store's error text otherwise.
    std::string error;
    sqlite::Statement* s = connection->Prepare(kSaveSession, error);
    if (s == nullptr) return error;
    if (s->Bind(1, options.session).Bind(2, accountId).Step() != SQLITE_DONE) error = connection->Error();
    s->Reset();
    return error;
}

// Cheap checks come first and the hash, which is slow by design, comes only after the address is
// found free. The account is published as current after both the account row and the session row
// are written.
AuthResult EmbeddedAuthService::DoCreate(const std::string& email, std::string& password) {
    // Wipes the shared password on every way out of this method, the early refusals included.
    struct Wiper {
        std::string& s;
        ~Wiper() { Wipe(s); }
    } wiper{password};
    if (!EmailError(email).empty()) return Fault(kBadEmail);
    if (std::string why = PasswordError(password); !why.empty()) return Fault(why);
    const std::string key = EmailKey(email);

    std::string error;
    sqlite::Statement* find = connection->Prepare(kFindByEmail, error);
    if (find == nullptr) return Fault("account store: " + error);
    // Step gives a row when the address is taken and SQLITE_DONE when it is free; anything else is
    // a store error.
    const int found = find->Bind(1, key).Step();
    find->Reset();
    if (found == SQLITE_ROW) return Fault(kEmailTaken);
    if (found != SQLITE_DONE) return Fault("account store: " + connection->Error());

    std::string hash;
    if (!HashPassword(password, options.opsLimit, options.memLimit, hash)) return Fault("The password could not be hashed: not enough memory.");

    AuthUser user{NewAccountId(), email, true};
    sqlite::Statement* insert = connection->Prepare(kInsertAccount, error);
    if (insert == nullptr) return Fault("account store: " + error);
    const int rc = insert->Bind(1, user.userId).Bind(2, email).Bind(3, key).Bind(4, hash).Bind(5, Now()).Step();
    insert->Reset();
    // These are SQLite's extended codes; a plain SQLITE_CONSTRAINT would fall through to the store
    // error below.
    if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY) {
        // Another client took the address between the check and the insert.
        return Fault(kEmailTaken);
    }
    if (rc != SQLITE_DONE) return Fault("account store: " + connection->Error());
    if (std::string why = StoreSession(user.userId); !why.empty()) return Fault("account store: " + why);
    {
        // The scope ends the lock before the handlers are called.
        std::lock_guard<std::mutex> lock(stateMutex);
        current = user;
        lastSignInMs = Now();
    }
    RaiseStateChanged();
    return Success(user);
}

// Finds the account by its folded key, checks the password, then records the session and publishes
// the account. An unknown address and a wrong password get the same text, so the answer does not
// tell which one failed.
AuthResult EmbeddedAuthService::DoSignIn(const std::string& email, std::string& password) {
    struct Wiper {
        std::string& s;
        ~Wiper() { Wipe(s); }
    } wiper{password};
    if (!EmailError(email).empty()) return Fault(kBadEmail);
    // DoCreate and DoChangePassword refuse passwords this long, so none can match; refusing here
    // saves a hash.
    if (password.size() > kMaxPasswordBytes) return Fault(kWrongCredentials);

    std::string error;
    sqlite::Statement* find = connection->Prepare(kFindByEmail, error);
    if (find == nullptr) return Fault("account store: " + error);
    const int rc = find->Bind(1, EmailKey(email)).Step();
    if (rc != SQLITE_ROW) {
        find->Reset();
        return rc == SQLITE_DONE ? Fault(kWrongCredentials) : Fault("account store: " + connection->Error());
    }
    AuthUser user{std::string(find->ColumnText(0)), std::string(find->ColumnText(1)), true};
    const std::string hash(find->ColumnText(2));
    find->Reset();
    if (!VerifyPassword(hash, password)) return Fault(kWrongCredentials);

    // Keep stored hashes at the configured cost.
    if (crypto_pwhash_str_needs_rehash(hash.c_str(), options.opsLimit, options.memLimit) != 0) {
        // The plain password is at hand only during a sign-in, so this is the moment to rehash. A
        // failure is passed over: the old hash still verifies and the sign-in goes on.
        std::string fresh;
        if (HashPassword(password, options.opsLimit, options.memLimit, fresh)) {
            if (sqlite::Statement* s = connection->Prepare(kSetHash, error)) {
                s->Bind(1, user.userId).Bind(2, fresh).Step();
                s->Reset();
            }
        }
    }
    if (std::string why = StoreSession(user.userId); !why.empty()) return Fault("account store: " + why);
    bool changed;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        // Signing in again to the same valid account refreshes lastSignInMs without an event. An
        // account marked invalid counts as changed, because its validity comes back.
        changed = !current || current->userId != user.userId || !current->isValid;
        current = user;
        lastSignInMs = Now();
    }
    if (changed) RaiseStateChanged();
    return Success(user);
}

// Looks the account up by id, not by the address given, and on success only renews lastSignInMs.
// No session is written and no event is raised.
AuthResult EmbeddedAuthService::DoReauthenticate(const std::string& email, std::string& password) {
    struct Wiper {
        std::string& s;
        ~Wiper() { Wipe(s); }
    } wiper{password};
    std::optional<AuthUser> user = CurrentUser();
    if (!user) return Fault(kNoAccount);
    if (!EmailError(email).empty()) return Fault(kBadEmail);

    std::string error;
    sqlite::Statement* find = connection->Prepare(kFindById, error);
    if (find == nullptr) return Fault("account store: " + error);
    const int rc = find->Bind(1, user->userId).Step();
    if (rc != SQLITE_ROW) {
        find->Reset();
        if (rc != SQLITE_DONE) return Fault("account store: " + connection->Error());
        // No row means the account was deleted through another connection. It stays current but is
        // marked invalid; the id is compared because SignOut may have cleared current on another
        // thread since the copy was taken.
        std::lock_guard<std::mutex> lock(stateMutex);
        if (current && current->userId == user->userId) current->isValid = false;
        return Fault(kAccountGone);
    }
    const std::string storedKey(find->ColumnText(1));
    const std::string hash(find->ColumnText(2));
    find->Reset();
    // Comparing folded keys ignores letter case in the typed address, and a mismatch is refused
    // before the slow password check.
    if (storedKey != EmailKey(email)) return Fault(kMismatch);
    if (password.size() > kMaxPasswordBytes || !VerifyPassword(hash, password)) return Fault(kWrongCredentials);
    std::lock_guard<std::mutex> lock(stateMutex);
    lastSignInMs = Now();
    return Success(*current);
}

// Returns true and fills refusal when the change must not go ahead. With recentSignInMs at 300000
// and a sign-in at 1000000, changes pass up to 1300000 and are refused from 1300001. The clock is
// read under stateMutex, so an options.clock that calls CurrentUser would block forever.
bool EmbeddedAuthService::NeedsRecentSignIn(AuthResult& refusal) {
    std::lock_guard<std::mutex> lock(stateMutex);
    if (!current) {
        refusal = Fault(kNoAccount);
        return true;
    }
    if (!lastSignInMs || Now() - *lastSignInMs > options.recentSignInMs) {
        refusal = Fault(kNotRecent);
        return true;
    }
    return false;
}

AuthResult EmbeddedAuthService::DoChangeEmail(const std::string& email) {
    AuthResult refusal;
    if (NeedsRecentSignIn(refusal)) return refusal;
    if (!EmailError(email).empty()) return Fault(kBadEmail);
    const std::string id = CurrentUser()->userId;
    const std::string key = EmailKey(email);

    std::string error;
    sqlite::Statement* find = connection->Prepare(kFindByEmail, error);
    if (find == nullptr) return Fault("account store: " + error);
    const int found = find->Bind(1, key).Step();
    const std::string owner = found == SQLITE_ROW ? std::string(find->ColumnText(0)) : std::string();
    find->Reset();
    if (found == SQLITE_ROW && owner != id) return Fault(kEmailTaken);
    if (found != SQLITE_ROW && found != SQLITE_DONE) return Fault("account store: " + connection->Error());

    sqlite::Statement* update = connection->Prepare(kSetEmail, error);
    if (update == nullptr) return Fault("account store: " + error);
    const int rc = update->Bind(1, id).Bind(2, email).Bind(3, key).Step();
    update->Reset();
    // The address can be taken after the lookup; the UNIQUE column then refuses the update.
    if (rc == SQLITE_CONSTRAINT_UNIQUE) return Fault(kEmailTaken);
    if (rc != SQLITE_DONE) return Fault("account store: " + connection->Error());
    // An UPDATE that matches no row still ends in SQLITE_DONE, so the row count is what shows that
    // the account is gone.
    if (sqlite3_changes(connection->Handle()) == 0) {
        std::lock_guard<std::mutex> lock(stateMutex);
        if (current && current->userId == id) current->isValid = false;
        return Fault(kAccountGone);
    }
    std::lock_guard<std::mutex> lock(stateMutex);
    if (current && current->userId == id) current->email = email;
    return Success(*current);
}

AuthResult EmbeddedAuthService::DoChangePassword(std::string& password) {
    struct Wiper {
        std::string& s;
        ~Wiper() { Wipe(s); }
    } wiper{password};
    AuthResult refusal;
    if (NeedsRecentSignIn(refusal)) return refusal;
    // Tested before hashing, so a refused password costs no argon2id run.
    if (std::string why = PasswordError(password); !why.empty()) return Fault(why);
    const std::string id = CurrentUser()->userId;
    std::string hash;
    if (!HashPassword(password, options.opsLimit, options.memLimit, hash)) return Fault("The password could not be hashed: not enough memory.");

    std::string error;
    sqlite::Statement* update = connection->Prepare(kSetHash, error);
    if (update == nullptr) return Fault("account store: " + error);
    const int rc = update->Bind(1, id).Bind(2, hash).Step();
    update->Reset();
    if (rc != SQLITE_DONE) return Fault("account store: " + connection->Error());
    std::lock_guard<std::mutex> lock(stateMutex);
    // The count belongs to the latest finished write on this connection, so no other write may be
    // placed between the update and this test.
    if (sqlite3_changes(connection->Handle()) == 0) {
        if (current && current->userId == id) current->isValid = false;
        return Fault(kAccountGone);
    }
    return Success(*current);
}

AuthResult EmbeddedAuthService::DoDelete() {
    AuthResult refusal;
    if (NeedsRecentSignIn(refusal)) return refusal;
    const AuthUser user = *CurrentUser();

    std::string error;
    // The account and its sessions go together or not at all; an early return below leaves without
    // Commit.
    sqlite::Transaction txn(*connection, true, error);
    if (!txn.Begun()) return Fault("account store: " + error);
    // Sessions are deleted by account id, so those of other clients go too. Deleting no rows is
    // not an error: an account already removed elsewhere still ends in success.
    for (const char* sql : {kDeleteAccount, kDeleteSessionsOf}) {
        sqlite::Statement* s = connection->Prepare(sql, error);
        if (s == nullptr) return Fault("account store: " + error);
        const int rc = s->Bind(1, user.userId).Step();
        s->Reset();
        if (rc != SQLITE_DONE) return Fault("account store: " + connection->Error());
    }
    if (!txn.Commit(error)) return Fault("account store: " + error);
    {
        // Cleared only after the commit, so a failed deletion leaves the account signed in.
        std::lock_guard<std::mutex> lock(stateMutex);
        current.reset();
        lastSignInMs.reset();
    }
    RaiseStateChanged();
    // The callback gets the id and e-mail of the deleted account, marked as no longer valid.
    AuthUser gone = user;
    gone.isValid = false;
    return Success(gone);
}

}  // namespace platform
