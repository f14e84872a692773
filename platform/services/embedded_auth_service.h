// Accounts kept in the embedded store's SQLite file (the same file the tree
// database may use).
//
// - Account ids are 28 random letters and digits from the system's secure
//   generator. Passwords are kept only as argon2id hashes; the hash cost is a
//   setting (tests use the minimum). E-mail addresses are unique regardless of
//   letter case (Unicode case folding).
// - Refusals: malformed e-mail, e-mail taken, password under 6 characters or
//   over kMaxPasswordBytes, wrong e-mail or password, no signed-in account,
//   account gone, and for ChangeEmail, ChangePassword and DeleteAccount a sign-in
//   or re-authentication older than `recentSignInMs`.
// - The signed-in account is remembered per `session` in the file and restored
//   when the service is opened again (then a re-authentication is needed before
//   the sensitive changes).
//
// Threading: calls queue their work to one worker thread, which runs them in
// call order. Completions and state-changed handlers run on that worker thread,
// or are posted to `completionQueue` when one is given. A state-changed handler
// removed while the event is being raised may still receive that one call. Destroying the service
// answers Canceled to calls not yet started and waits for the running one.
#pragma once

#include <sodium.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/engine/dispatch.h"
#include "platform/services/auth_service.h"

namespace platform {

namespace sqlite {
class Connection;
}

inline constexpr size_t kMinPasswordCharacters = 6;
inline constexpr size_t kMaxPasswordBytes = 1024;
inline constexpr size_t kMaxEmailBytes = 254;

struct EmbeddedAuthOptions {
    std::filesystem::path file;  // the SQLite store, created when missing
    std::string session = "default";  // name under which the signed-in account is remembered
    unsigned long long opsLimit = crypto_pwhash_argon2id_OPSLIMIT_INTERACTIVE;
    size_t memLimit = crypto_pwhash_argon2id_MEMLIMIT_INTERACTIVE;
    MainThreadQueue* completionQueue = nullptr;  // null: completions run on the worker thread
    int64_t recentSignInMs = 5 * 60 * 1000;
    std::function<int64_t()> clock;  // ms, for the recent sign-in window; empty: steady clock
    int busyTimeoutMs = 2000;

    // The cheapest hash the library allows (tests).
    EmbeddedAuthOptions& MinimumCost() {
        opsLimit = crypto_pwhash_argon2id_OPSLIMIT_MIN;
        memLimit = crypto_pwhash_argon2id_MEMLIMIT_MIN;
        return *this;
    }
};

// Empty when `email` is a well-formed address; otherwise why not.
std::string EmailError(std::string_view email);

class EmbeddedAuthService final : public AuthService {
public:
    explicit EmbeddedAuthService(EmbeddedAuthOptions options);
    ~EmbeddedAuthService() override;
    EmbeddedAuthService(const EmbeddedAuthService&) = delete;
    EmbeddedAuthService& operator=(const EmbeddedAuthService&) = delete;

    bool IsOpen() const { return connection != nullptr; }
    const std::string& OpenError() const { return openError; }

    void CreateAccount(std::string email, std::string password, AuthCallback done) override;
    void SignIn(std::string email, std::string password, AuthCallback done) override;
    void Reauthenticate(std::string email, std::string password, AuthCallback done) override;
    void ChangeEmail(std::string newEmail, AuthCallback done) override;
    void ChangePassword(std::string newPassword, AuthCallback done) override;
    void DeleteAccount(AuthCallback done) override;
    void SignOut() override;

    std::optional<AuthUser> CurrentUser() const override;
    EventHandle AddStateChanged(AuthStateHandler handler) override;
    void RemoveStateChanged(EventHandle handle) override;

private:
    using Job = std::function<AuthResult()>;
    struct Pending {
        Job job;
        AuthCallback done;
    };

    void Enqueue(Job job, AuthCallback done);
    void Run();
    void Deliver(AuthCallback done, AuthResult result);
    void RaiseStateChanged();
    int64_t Now() const;

    // Worker thread only (and the constructor before the worker starts).
    AuthResult DoCreate(const std::string& email, std::string& password);
    AuthResult DoSignIn(const std::string& email, std::string& password);
    AuthResult DoReauthenticate(const std::string& email, std::string& password);
    AuthResult DoChangeEmail(const std::string& email);
    AuthResult DoChangePassword(std::string& password);
    AuthResult DoDelete();
    bool NeedsRecentSignIn(AuthResult& refusal);
    std::string StoreSession(const std::string& accountId);

    EmbeddedAuthOptions options;
    std::unique_ptr<sqlite::Connection> connection;
    std::string openError;

    mutable std::mutex stateMutex;  // current account and sign-in time
    std::optional<AuthUser> current;
    std::optional<int64_t> lastSignInMs;

    std::mutex handlersMutex;
    std::vector<std::pair<EventHandle, AuthStateHandler>> handlers;
    EventHandle lastHandle = 0;

    std::mutex jobsMutex;
    std::condition_variable jobsChanged;
    std::deque<Pending> jobs;
    bool stopping = false;
    std::thread worker;
};

}  // namespace platform
