// The connection of a remote client to the cloud server (remote_protocol.h):
// one WebSocket, one I/O thread, shared by the remote tree database and the
// remote authentication service (remote_services.h).
//
// - ws:// or wss:// (TLS 1.2 or newer; the certificate is checked against the
//   system's store or a CA file, and always against the host name).
// - Reconnects after a drop with exponential back-off (minBackoffMs doubling
//   up to maxBackoffMs, with jitter). On every (re)connection it first resumes
//   the session (when it holds a token), then subscribes its listeners again,
//   then sends the writes that were queued or unanswered, in call order. Writes
//   are set, merge and remove, so sending one again after a drop is harmless.
// - With a journal, every write is recorded there until the server answers
//   it; the writes an earlier run left open for an account are sent once
//   that account is signed in (SetAccount), before its new ones. Stopping
//   with writes open logs how many are kept.
// - While disconnected, writes queue (at most maxQueuedWrites; beyond that they
//   answer faulted) and reads, queries and account calls answer faulted at
//   once. Until the first connection attempt has ended, every call waits for it.
// - Answers run on the I/O thread (or on a thread waiting in Call, which
//   reads the connection meanwhile); the services post them where they belong.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/engine/dispatch.h"
#include "platform/services/remote_protocol.h"

namespace platform {

struct RemoteOptions {
    std::string url;                                   // "ws://HOST:PORT" or "wss://HOST:PORT", optionally with a path
    // wss://: the certificate authorities to trust (a PEM file); empty: the
    // file named by VARKUN_CLOUD_CA, else the system's store. The host name
    // of the address is always checked against the certificate.
    std::string caFile;
    MainThreadQueue* queue = &MainThreadQueue::Main(); // tree answers and listener calls
    MainThreadQueue* authQueue = nullptr;              // account completions; null: the I/O thread
    // > 0: a drain of `queue` waits up to this long for the answers of calls
    // made before it, so every drain delivers what the calls before it asked
    // for (scripted runs and tests that step frames). 0: never wait.
    int answerWaitMs = 0;
    int connectTimeoutMs = 5000;
    int minBackoffMs = 100;
    int maxBackoffMs = 10000;
    size_t maxQueuedWrites = 10000;
    // A session to resume on connecting (from an earlier sign-in), and where a
    // new or dropped one is reported (I/O thread; "" when signed out).
    std::string sessionToken;
    std::function<void(const std::string&)> tokenChanged;
    // Where the session is kept across program runs (remote_services.h);
    // empty: for this run only.
    std::filesystem::path sessionFile;
    // The e-mail and password to sign in with when there is no kept session
    // or the server no longer accepts it; empty or nullopt: none.
    std::function<std::optional<std::pair<std::string, std::string>>()> passwordSignIn;
    // Where writes wait until the server acknowledged them (write_journal.h),
    // so that a run which ends first loses none; empty: they live in memory.
    std::filesystem::path journalFile;
};

struct WebSocketUrl {
    std::string host, port, target;
    bool tls = false;  // wss://
};
// Splits "ws://HOST:PORT[/PATH]" or "wss://..."; empty on success, otherwise why not.
std::string ParseWebSocketUrl(std::string_view url, WebSocketUrl& out);

// One frame from the server, as the client reads it: a listener's event, an
// answer to a request, or neither. `problem`: what was wrong with it (an
// answer of the wrong shape still answers its request, as failed).
struct ServerFrame {
    enum class Kind { Event, Answer, Unusable } kind = Kind::Unusable;
    uint64_t number = 0;  // the listener (events) or the request id (answers)
    nlohmann::json message;
    std::string problem;
};
ServerFrame ReadServerFrame(std::string_view text);

class RemoteClient {
public:
    enum class Kind { Read, Write, Ready, Auth, Internal };
    // The server's answer, or a local one: {"ok":false,"error":...}, plus
    // "canceled":true when the client stopped before an answer came.
    using Answer = std::function<void(const nlohmann::json& answer)>;
    // Listener events and the answers to listen requests (both carry "value" or "error").
    using EventHandler = std::function<void(uint64_t listener, const nlohmann::json& message, uint64_t requestId)>;
    using ResumeHandler = std::function<void(const nlohmann::json& answer)>;

    static std::shared_ptr<RemoteClient> Connect(RemoteOptions options);
    ~RemoteClient();
    RemoteClient(const RemoteClient&) = delete;
    RemoteClient& operator=(const RemoteClient&) = delete;

    const RemoteOptions& Options() const { return options; }
    bool Connected() const;
    // The first connection attempt has ended and the connection is not up.
    bool Offline() const;
    // Waits until the first connection attempt has ended (or `timeoutMs`
    // passed); true when it connected.
    bool WaitFirstAttempt(int timeoutMs);

    // Sends one request (its id is set here) and returns that id. `answer`
    // runs exactly once, on the I/O thread or, for a local refusal, inside this call.
    uint64_t Send(wire::Request request, Kind kind, Answer answer);
    // Sends one request and waits for its answer. On ws://, while no other
    // thread reads the connection, the calling thread reads it itself (the
    // events and other answers that come meanwhile are handed on from there,
    // in order), so that the answer wakes no other thread on its way. Not
    // from an answer or an event handler.
    nlohmann::json Call(wire::Request request, Kind kind);
    // Listens now and after every reconnection; returns the listen request's id.
    uint64_t Subscribe(uint64_t listener, const TreePath& path);
    void Unsubscribe(uint64_t listener);
    void SetEventHandler(EventHandler handler);
    void SetResumeHandler(ResumeHandler handler);
    // Answers every pending account call as canceled, now.
    void CancelAccountCalls();
    // Drops the connection; it is made again after the usual back-off.
    void Reconnect();

    // The signed-in account ("" when none): new writes are journaled as its.
    // `confirmed`: the server has just accepted that account's session, so
    // the journal's open writes of it are queued now.
    void SetAccount(const std::string& accountId, bool confirmed);

    void SetToken(const std::string& token);
    std::string Token() const;

    struct Impl;

private:
    explicit RemoteClient(RemoteOptions options);
    RemoteOptions options;
    std::unique_ptr<Impl> impl;
};

}  // namespace platform
