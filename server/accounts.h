// The server's accounts and sessions.
//
// - Passwords are kept only as argon2id hashes (cost from the options; tests
//   use the minimum). E-mail addresses are unique regardless of letter case.
//   The refusal texts are those of the embedded account service, so a client
//   cannot tell the two apart.
// - A session is a token of 32 random bytes (64 hex digits) handed to the
//   client at sign-in; the store keeps only its BLAKE2b hash, with an expiry
//   that every resumption moves forward (sessionTtlMs of idleness end it).
// - Safe from any thread; hashing runs outside the store's lock.
//
// The SQLite form shares its account table with the embedded account service,
// so one store file serves both.
#pragma once

#include "platform/services/account_records.h"

#include <sodium.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <condition_variable>
#include <algorithm>
#include <string>

namespace platform::sqlite {
class Connection;
}

namespace server {

// At most `slots` password hashes (or checks) at a time, each taking up to
// the options' memLimit; the others wait for a slot. Bounds the memory that
// parallel sign-ups and sign-ins take, whatever the number of connections.
class HashSlots {
public:
    explicit HashSlots(int slots) : free(std::max(1, slots)) {}
    template <class F>
    auto Run(F&& work) {
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return free > 0; });
        --free;
        lock.unlock();
        struct Give {
            HashSlots& s;
            ~Give() {
                {
                    std::lock_guard l(s.mutex);
                    ++s.free;
                }
                s.released.notify_one();
            }
        } give{*this};
        return work();
    }

private:
    std::mutex mutex;
    std::condition_variable released;
    int free;
};

struct AccountOptions {
    unsigned long long opsLimit = crypto_pwhash_argon2id_OPSLIMIT_INTERACTIVE;
    size_t memLimit = crypto_pwhash_argon2id_MEMLIMIT_INTERACTIVE;
    int64_t sessionTtlMs = int64_t{30} * 24 * 3600 * 1000;
    std::function<int64_t()> clock;  // ms since 1970 UTC; empty: the system clock
    // The hashing slots of a store (copies of the options share them); 2 at
    // the interactive cost is about 130 MiB at most.
    std::shared_ptr<HashSlots> hashing = std::make_shared<HashSlots>(2);

    AccountOptions& MinimumCost() {
        opsLimit = crypto_pwhash_argon2id_OPSLIMIT_MIN;
        memLimit = crypto_pwhash_argon2id_MEMLIMIT_MIN;
        return *this;
    }
};

struct Account {
    std::string id;
    std::string email;
};

struct AccountAnswer {
    std::string error;  // empty: succeeded
    Account account;
    bool Ok() const { return error.empty(); }
};

struct SessionAnswer {
    std::string error;
    Account account;
    std::string token;    // issued sessions only
    int64_t expiresMs = 0;
    bool Ok() const { return error.empty(); }
};

// Refusal texts the server also uses outside the store.
inline constexpr const char* kNoAccount = "No account is signed in.";
inline constexpr const char* kAccountGone = "The signed-in account no longer exists.";
inline constexpr const char* kMismatch = "The credential does not belong to the signed-in account.";
inline constexpr const char* kNotRecent = "This change needs a recent sign-in: re-authenticate first.";
inline constexpr const char* kSessionEnded = "The session has ended: sign in again.";

class Accounts {
public:
    virtual ~Accounts() = default;

    virtual AccountAnswer Create(const std::string& email, std::string& password) = 0;
    // The account of these credentials (wrong ones are refused with one text).
    virtual AccountAnswer Verify(const std::string& email, std::string& password) = 0;
    virtual AccountAnswer Find(const std::string& id) = 0;
    virtual AccountAnswer ChangeEmail(const std::string& id, const std::string& email) = 0;
    virtual std::string ChangePassword(const std::string& id, std::string& password) = 0;
    // Removes the account and all its sessions.
    virtual std::string Delete(const std::string& id) = 0;

    virtual SessionAnswer IssueSession(const Account& account) = 0;
    virtual SessionAnswer ResumeSession(const std::string& token) = 0;
    virtual void EndSession(const std::string& token) = 0;
};

class SqliteAccounts final : public Accounts {
public:
    // Null with `error` filled when the file cannot serve.
    static std::unique_ptr<SqliteAccounts> Open(const std::filesystem::path& file, AccountOptions options,
                                                std::string& error);
    ~SqliteAccounts() override;

    AccountAnswer Create(const std::string& email, std::string& password) override;
    AccountAnswer Verify(const std::string& email, std::string& password) override;
    AccountAnswer Find(const std::string& id) override;
    AccountAnswer ChangeEmail(const std::string& id, const std::string& email) override;
    std::string ChangePassword(const std::string& id, std::string& password) override;
    std::string Delete(const std::string& id) override;
    SessionAnswer IssueSession(const Account& account) override;
    SessionAnswer ResumeSession(const std::string& token) override;
    void EndSession(const std::string& token) override;

private:
    SqliteAccounts(std::unique_ptr<platform::sqlite::Connection> connection, AccountOptions options);
    int64_t Now() const;

    AccountOptions options;
    std::mutex mutex;
    std::unique_ptr<platform::sqlite::Connection> connection;
};

// Shared by every account store (the record rules are the embedded service's, account_records.h).
using platform::accounts::EmailKey;
using platform::accounts::NewAccountId;
using platform::accounts::PasswordError;
using platform::accounts::Wipe;
inline bool HashPassword(const std::string& password, const AccountOptions& options, std::string& hash) {
    return options.hashing->Run(
        [&] { return platform::accounts::HashPassword(password, options.opsLimit, options.memLimit, hash); });
}
inline bool VerifyPassword(const std::string& hash, const std::string& password, const AccountOptions& options) {
    return options.hashing->Run([&] { return platform::accounts::VerifyPassword(hash, password); });
}
std::string NewSessionToken();
std::string TokenHash(const std::string& token);  // what a store keeps of a token

}  // namespace server
