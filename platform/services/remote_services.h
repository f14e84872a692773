// The tree database and the authentication service of a cloud server, over
// one remote connection (remote_client.h). Both keep the contracts of their
// interfaces; what is particular to the remote form:
// - Tree answers and listener calls are posted to `options.queue` in the order
//   the server sent them; a client's own operations are answered in call order.
//   With `answerWaitMs` set, each drain first waits for the answers of the
//   calls made before it (the listener calls a write causes come with it).
// - A read while disconnected answers Faulted; writes queue (see remote_client.h);
//   listeners are not called while disconnected and, after reconnecting, only
//   when the value differs from the one they were last called with.
// - Account calls travel to the server; the session token it issues is kept
//   by the connection and resumed on every reconnection. Completions run on
//   the connection's I/O thread, or on `authQueue` when one is given.
// - With `sessionFile`, the session outlives the program: the token and its
//   account are written there (mode 0600, crash-safe) at every sign-in and
//   account creation, and the next run starts signed in as that account and
//   resumes it. The file goes when the server refuses the session (it
//   expired, or was made up), at sign-out and at deletion; it stays when the
//   server could not reach its account store (resumed again after a
//   back-off). Refused or missing, `passwordSignIn` signs in instead.
//   ConnectRemote waits for all this before it returns (bounded).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/services/auth_service.h"
#include "platform/services/remote_client.h"
#include "platform/services/tree_database.h"

namespace platform {

// The usual name of the session file in the data folder.
inline constexpr const char* kSessionFileName = "cloud-session.key";

class RemoteTreeDatabase final : public TreeDatabase {
public:
    explicit RemoteTreeDatabase(std::shared_ptr<RemoteClient> client);
    ~RemoteTreeDatabase() override;

    const std::shared_ptr<RemoteClient>& Client() const { return client; }

    void CheckReadiness(ReadinessCallback done) override;
    void Set(const TreePath& path, const nlohmann::json& value, WriteCallback done) override;
    void SetServerTimestamp(const TreePath& path, WriteCallback done) override;
    void Update(const TreePath& path, const nlohmann::json& children, WriteCallback done) override;
    void Remove(const TreePath& path, WriteCallback done) override;
    void Get(const TreePath& path, const QueryOptions& query, ReadCallback done) override;
    ListenerHandle AddValueListener(const TreePath& path, ValueListener listener) override;
    void RemoveValueListener(ListenerHandle handle) override;

    struct Inbox;

private:
    void Write(wire::Request request, WriteCallback done);
    void Await(uint64_t id);

    std::shared_ptr<RemoteClient> client;
    std::shared_ptr<Inbox> inbox;
};

class RemoteAuthService final : public AuthService {
public:
    // `kept`: the account of a session kept by an earlier run, signed in
    // until the server says otherwise.
    explicit RemoteAuthService(std::shared_ptr<RemoteClient> client, std::optional<AuthUser> kept = std::nullopt);
    ~RemoteAuthService() override;

    void CreateAccount(std::string email, std::string password, AuthCallback done) override;
    void SignIn(std::string email, std::string password, AuthCallback done) override;
    void Reauthenticate(std::string email, std::string password, AuthCallback done) override;
    void ChangeEmail(std::string newEmail, AuthCallback done) override;
    void ChangePassword(std::string newPassword, AuthCallback done) override;
    void DeleteAccount(AuthCallback done) override;
    void SignOut() override;

    std::optional<AuthUser> CurrentUser() const override;
    // Waits (at most `timeoutMs`) until the first connection attempt ended and
    // the kept session was resumed, or the password sign-in that replaces it answered.
    void AwaitStart(int timeoutMs);
    EventHandle AddStateChanged(AuthStateHandler handler) override;
    void RemoveStateChanged(EventHandle handle) override;

    struct State;

private:
    void Call(wire::Request request, AuthCallback done);

    std::shared_ptr<RemoteClient> client;
    std::shared_ptr<State> state;
};

// A session kept by an earlier run: {"token", "userId", "email"} in the
// session file. Nullopt when there is none, or it is damaged (logged).
struct KeptSession {
    std::string token;
    AuthUser user;
};
class FileCredentialStore;
std::optional<KeptSession> LoadKeptSession(const FileCredentialStore& file);
// The same from the file's text, wiped once read; `where` names it in the warning.
std::optional<KeptSession> ReadKeptSession(std::string& text, const std::string& where);

struct RemoteServices {
    std::shared_ptr<RemoteClient> client;
    std::shared_ptr<RemoteTreeDatabase> tree;
    std::shared_ptr<RemoteAuthService> auth;
};

// Opens the connection and both services on it.
RemoteServices ConnectRemote(RemoteOptions options);

}  // namespace platform
