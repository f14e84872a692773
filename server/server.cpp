#include "server/server.h"

#include <sodium.h>

#include <openssl/ssl.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/engine/log.h"
#include "server/admin_http.h"
#include "server/metrics.h"

namespace server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using nlohmann::json;
using platform::TreePath;
namespace wire = platform::wire;
using wire::Op;

namespace {

constexpr size_t kHardFrameLimit = 1u << 20;

int64_t SteadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

json UserJson(const Account& a) { return {{"userId", a.id}, {"email", a.email}}; }

}  // namespace

struct Hub;

// A message on its way out: its own head and a body that may be shared by
// every connection an event goes to (serialised once).
struct Outgoing {
    std::string head;
    std::shared_ptr<const std::string> body;
    size_t Size() const { return head.size() + (body ? body->size() : 0); }
};

// What the rest of the server knows of a connection, plain or TLS.
class Peer {
public:
    virtual ~Peer() = default;
    // Safe from any thread; messages leave in the order they were given.
    virtual void Send(Outgoing message) = 0;
    // Closes the socket: on the connection's strand, or once the I/O threads have stopped.
    virtual void CloseNow() = 0;
    // Drops every listener of this connection (hub.mutex held by the caller).
    virtual void ForgetListeners(Hub& hub) = 0;
};

// Listened nodes and who listens to them.
struct Hub {
    struct Watch {
        TreePath path;
        json last;
        std::string lastError;
        std::set<std::pair<std::shared_ptr<Peer>, uint64_t>> listeners;
    };
    // Held while listeners are added or dropped and while the committed
    // writes are told to them (one batch after the other, in commit order), so
    // events keep the writes' order; never across a store write.
    std::mutex mutex;
    std::map<std::string, Watch> watches;
};

// A permitted write waiting for the committer.
struct QueuedWrite {
    wire::Request request;
    std::vector<Precondition> expect;
    // Runs on the committer once the write is committed (or failed), after
    // its listener events were sent.
    std::function<void(const platform::TaskResult&)> done;
    std::chrono::steady_clock::time_point queued;
};

struct Server::Impl {
    ServerOptions options;
    std::unique_ptr<ssl::context> tls;  // before the I/O contexts: their streams go first
    // One I/O context a thread, each connection on one of them (in turn), so
    // that a connection's work never wakes another thread; `io` also accepts
    // (its pending accept holds a socket of a shard: the shards go last).
    std::vector<std::unique_ptr<asio::io_context>> shards;  // the other threads' contexts
    asio::io_context io{1};
    std::atomic<size_t> nextShard{0};
    tcp::acceptor acceptor{io};
    std::vector<std::thread> threads;
    Hub hub;
    std::mutex connectionsMutex;
    std::set<std::shared_ptr<Peer>> connections;
    std::atomic<bool> stopped{false};
    std::unique_ptr<SignInLimiter> limiter;
    std::unique_ptr<Metrics> metrics;  // null when the options turn counting off

    // Writes wait here for the committer: the thread that queues a write
    // while nobody commits becomes it, takes every write waiting as one batch,
    // has the store commit them together, then tells the listeners and
    // answers each in order; the writes queued meanwhile are its next batch.
    // One committer at a time, so batches are told in their commit order.
    std::mutex queueMutex;
    std::deque<QueuedWrite> writeQueue;
    bool committing = false;

    asio::io_context& Shard() {
        const size_t i = nextShard++ % (shards.size() + 1);
        return i == 0 ? io : *shards[i - 1];
    }
    void Accept();
    // The listeners of the watches a change concerns hear the values read
    // after it (hub.mutex held). `reads`: the nodes read since the last
    // commit, each read once for a whole batch (null: read afresh).
    void Refresh(const TreePath& changed, std::map<std::string, platform::ReadResult>* reads = nullptr);
    void Enqueue(QueuedWrite write) {
        bool lead;
        {
            std::lock_guard lock(queueMutex);
            writeQueue.push_back(std::move(write));
            lead = !committing;
            committing = true;
        }
        if (lead) Commit();
    }
    // Becomes the committer when writes wait and nobody commits them.
    void CommitIfIdle() {
        {
            std::lock_guard lock(queueMutex);
            if (committing || writeQueue.empty()) return;
            committing = true;
        }
        Commit();
    }
    void Commit();
    // Applies a permitted write and tells the listeners, before it returns.
    platform::TaskResult Write(const wire::Request& write) {
        std::promise<platform::TaskResult> answer;
        auto result = answer.get_future();
        Enqueue({write, {}, [&answer](const platform::TaskResult& r) { answer.set_value(r); },
                 std::chrono::steady_clock::now()});
        while (result.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) CommitIfIdle();
        return result.get();
    }
    void Forget(const std::shared_ptr<Peer>& c);
    size_t Open() {
        std::lock_guard lock(connectionsMutex);
        return connections.size();
    }
};

// One client connection. `Stream` is a TCP stream or a TLS stream over one.
// The WebSocket stream owns it from the start and the HTTP request is read
// through its next layer, so no stream is ever moved (a TLS stream that has
// been moved from cannot even name its executor).
template <class Stream>
class Connection final : public Peer, public std::enable_shared_from_this<Connection<Stream>> {
public:
    static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

    template <class... Args>
    Connection(Server::Impl& server, std::string peer, Args&&... args)
        : server(server), peer(std::move(peer)), ws(std::forward<Args>(args)...) {}
    ~Connection() override {
        if (held) sodium_memzero(held->data(), held->size());
    }

    void Start() {
        if constexpr (kTls) {
            beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(30));
            ws.next_layer().async_handshake(ssl::stream_base::server, [self = Self()](beast::error_code ec) {
                if (ec) return self->Finish();
                self->ReadHttp();
            });
        } else {
            ReadHttp();
        }
    }

    void Send(Outgoing message) override {
        {
            std::lock_guard lock(outMutex);
            if (closed) return;
            if (outBytes + message.Size() > server.options.maxOutgoingBytes) {
                platform::Log::Warning("server: closing a connection that does not read its answers" + Who());
                closed = true;
                out.clear();
                asio::post(ws.get_executor(), [self = Self()] { self->CloseNow(); });
                return;
            }
            outBytes += message.Size();
            out.push_back(std::move(message));
            if (writing) return;
            writing = true;
        }
        // On the connection's strand already (an answer to its own request) it goes out at once.
        asio::dispatch(ws.get_executor(), [self = Self()] { self->WriteNext(); });
    }
    // An answer to the request being handled; a refusal ({"error": .., "id": ..},
    // its keys in order) counts as that operation's error.
    void Send(std::string message) {
        if (server.metrics && message.compare(0, 9, "{\"error\":") == 0) server.metrics->Error(handling);
        Send(Outgoing{std::move(message), nullptr});
    }

    std::string accountId;  // connection strand only
    Op handling = Op::Ready;  // the request being handled (connection strand only)

private:
    std::shared_ptr<Connection> Self() { return this->shared_from_this(); }
    std::string Who() const { return accountId.empty() ? std::string(" (not signed in)") : " (account " + accountId + ")"; }

    // --- HTTP and the upgrade --------------------------------------------

    void ReadHttp() {
        parser.emplace();
        parser->header_limit(8 * 1024);
        parser->body_limit(64 * 1024);
        beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(30));
        http::async_read(ws.next_layer(), buffer, *parser, [self = Self()](beast::error_code ec, size_t) {
            self->OnHttp(ec);
        });
    }

    void OnHttp(beast::error_code ec) {
        if (ec) return Finish();
        auto request = parser->release();
        if (websocket::is_upgrade(request)) {
            beast::get_lowest_layer(ws).expires_never();
            ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
            ws.read_message_max(kHardFrameLimit);
            ws.text(true);
            ws.async_accept(request, [self = Self()](beast::error_code ec) {
                if (ec) return self->Finish();
                self->ReadFrame();
            });
            return;
        }
        std::optional<HttpResponse> page;
        if (server.metrics) page = AnswerOperatorPage(request, *server.options.tree, *server.metrics, server.Open());
        auto response = std::make_shared<http::response<http::string_body>>(
            page ? std::move(*page)
                 : AnswerHttp(request, server.options.adminFiles, server.options.adminToken, *server.options.tree,
                              [this](const wire::Request& w) { return server.Write(w); }));
        response->keep_alive(false);
        response->prepare_payload();
        http::async_write(ws.next_layer(), *response, [self = Self(), response](beast::error_code, size_t) {
            if constexpr (!kTls) {
                beast::error_code ignored;
                beast::get_lowest_layer(self->ws).socket().shutdown(tcp::socket::shutdown_send, ignored);
            }
            self->Finish();
        });
    }

    // --- WebSocket ---------------------------------------------------------

    void ReadFrame() {
        ws.async_read(buffer, [self = Self()](beast::error_code ec, size_t bytes) {
            if (ec) {
                if (ec == websocket::error::message_too_big)
                    platform::Log::Warning("server: closed a connection that sent a message over 1 MiB" + self->Who());
                return self->Finish();
            }
            std::string frame = beast::buffers_to_string(self->buffer.data());
            self->buffer.consume(bytes);
            if (!self->ws.got_text()) {
                self->Send(wire::Dump(wire::Refuse(wire::Request(), "messages are JSON text")));
                return self->ReadFrame();
            }
            self->Go(std::move(frame));
        });
    }

    // Handles a frame and reads the next one, unless the frame must wait for
    // this connection's writes to be committed (it is then handled, and the
    // reading goes on, when the last of them is answered).
    void Go(std::string frame) {
        while (!Handle(frame)) {
            std::lock_guard lock(flowMutex);
            if (writesOut == 0) continue;  // answered meanwhile
            held = std::move(frame);
            waiting = true;
            return;
        }
        sodium_memzero(frame.data(), frame.size());  // it may hold a password
        {
            std::lock_guard lock(flowMutex);
            if (writesOut >= kMaxWritesOut) {
                waiting = true;
                return;
            }
        }
        ReadFrame();
    }

    // A write of this connection was answered (any thread).
    void WriteAnswered() {
        bool resume = false;
        {
            std::lock_guard lock(flowMutex);
            --writesOut;
            if (waiting && (held ? writesOut == 0 : writesOut < kMaxWritesOut)) {
                waiting = false;
                resume = true;
            }
        }
        if (resume) asio::post(ws.get_executor(), [self = Self()] { self->Resume(); });
    }

    void Resume() {
        {
            std::lock_guard lock(outMutex);
            if (finished) {
                // The client has gone: what it sent after its writes is not done.
                if (held) sodium_memzero(held->data(), held->size());
                held.reset();
                return;
            }
        }
        if (!held) return ReadFrame();
        std::string frame = std::move(*held);
        held.reset();
        Go(std::move(frame));
    }

    void WriteNext() {
        std::array<asio::const_buffer, 2> buffers;
        {
            std::lock_guard lock(outMutex);
            if (out.empty() || closed) {
                writing = false;
                return;
            }
            const Outgoing& next = out.front();
            buffers[0] = asio::buffer(next.head);
            if (next.body) buffers[1] = asio::buffer(*next.body);
        }
        ws.async_write(buffers, [self = Self()](beast::error_code ec, size_t) {
            {
                std::lock_guard lock(self->outMutex);
                if (!self->out.empty()) {
                    self->outBytes -= self->out.front().Size();
                    self->out.pop_front();
                }
            }
            if (ec) return self->Finish();
            self->WriteNext();
        });
    }

public:
    void CloseNow() override {
        beast::error_code ec;
        beast::get_lowest_layer(ws).socket().close(ec);
    }

private:

    void Finish() {
        {
            std::lock_guard lock(outMutex);
            if (finished) return;
            finished = closed = true;
            out.clear();
        }
        CloseNow();
        server.Forget(Self());
    }

    // --- requests ------------------------------------------------------------

    // False when the request must wait until this connection's writes are
    // answered (nothing was done, nothing counted).
    bool Handle(const std::string& frame) {
        wire::Request r;
        std::string why = wire::ParseRequest(frame, r);
        const bool isWrite = r.op == Op::Set || r.op == Op::Timestamp || r.op == Op::Update || r.op == Op::Remove;
        // Writes follow each other into the committer's queue; anything else
        // (a read above all) comes after the answers of the writes before it.
        if (writesOut > 0 && !(why.empty() && isWrite)) return false;
        const Caller caller{accountId};
        const AccessRules& rules = *server.options.rules;
        std::vector<Precondition> relied;
        if (why.empty() && isWrite) {
            bool readsStore = false;
            const StoredValue stored = [this, &readsStore](const platform::TreePath& p) -> std::optional<nlohmann::json> {
                readsStore = true;
                if (writesOut > 0) return std::nullopt;
                platform::ReadResult read = server.options.tree->Read(p, {});
                if (!read.Succeeded()) return std::nullopt;
                return read.snapshot.Value();
            };
            std::string refused = rules.CheckWrite(caller, r, stored, &relied);
            // A rule that compares with stored data reads it once this connection's own writes are in.
            if (readsStore && writesOut > 0) return false;
            handling = r.op;
            if (server.metrics) server.metrics->Request(r.op);
            if (!refused.empty()) {
                platform::Log::Warning("server: refused " + std::string(wire::OpName(r.op)) + " at \"" +
                                       r.path.Text() + "\" by " + Account() + ": " + refused);
                Send(wire::Dump(wire::Refuse(r, refused)));
                return true;
            }
            {
                std::lock_guard lock(flowMutex);
                ++writesOut;
            }
            const Op op = r.op;
            const uint64_t id = r.id;
            const bool hasId = r.hasId;
            const std::string path = r.path.Text();
            server.Enqueue({std::move(r), std::move(relied),
                            [self = Self(), op, id, hasId, path](const platform::TaskResult& result) {
                                if (result.Succeeded()) {
                                    self->Send(Outgoing{wire::Dump(wire::Ok(id)), nullptr});
                                } else {
                                    wire::Request answered;
                                    answered.op = op;
                                    answered.id = id;
                                    answered.hasId = hasId;
                                    if (self->server.metrics) self->server.metrics->Error(op);
                                    if (result.error == kStoredValueChanged)
                                        platform::Log::Warning("server: refused " + std::string(wire::OpName(op)) +
                                                               " at \"" + path + "\": " + result.error);
                                    self->Send(Outgoing{wire::Dump(wire::Refuse(answered, result.error)), nullptr});
                                }
                                self->WriteAnswered();
                            },
                            std::chrono::steady_clock::now()});
            return true;
        }
        handling = r.op;
        if (server.metrics) why.empty() ? server.metrics->Request(r.op) : server.metrics->BadMessage();
        if (!why.empty()) {
            if (frame.size() <= wire::kMaxRequestBytes)
                platform::Log::Warning("server: refused a message" + Who() + ": " + why);
            Send(wire::Dump(wire::Refuse(r, why)));
            return true;
        }
        HandleRead(r, caller, rules);
        return true;
    }

    std::string Account() const { return accountId.empty() ? std::string("a client not signed in") : accountId; }

    void HandleRead(wire::Request& r, const Caller& caller, const AccessRules& rules) {
        switch (r.op) {
            case Op::Ready:
                Send(wire::Dump(wire::Ok(r.id)));
                return;
            case Op::Get: {
                if (std::string why = rules.CheckRead(caller, r.path); !why.empty()) {
                    Send(wire::Dump(wire::Refuse(r, why)));
                    return;
                }
                platform::ReadResult read = server.options.tree->Read(r.path, r.query);
                if (!read.Succeeded()) {
                    Send(wire::Dump(wire::Refuse(r, read.error)));
                    return;
                }
                json answer = wire::Ok(r.id);
                answer["value"] = read.snapshot.Value();
                if (!r.query.orderByChild.empty()) {
                    json order = json::array();
                    for (const auto& child : read.snapshot.Children()) order.push_back(child.Key());
                    answer["order"] = std::move(order);
                }
                Send(wire::Dump(answer));
                return;
            }
            case Op::Listen: {
                if (std::string why = rules.CheckRead(caller, r.path); !why.empty()) {
                    Send(wire::Dump(wire::Refuse(r, why)));
                    return;
                }
                if (listens.size() >= 1000 && !listens.count(r.listener)) {
                    Send(wire::Dump(wire::Refuse(r, "more than 1000 listeners on one connection")));
                    return;
                }
                Unlisten(r.listener);
                std::lock_guard lock(server.hub.mutex);
                auto& watch = server.hub.watches[r.path.Text()];
                if (watch.listeners.empty()) {
                    watch.path = r.path;
                    platform::ReadResult read = server.options.tree->Read(r.path, {});
                    watch.last = read.Succeeded() ? read.snapshot.Value() : json();
                    watch.lastError = read.Succeeded() ? std::string() : read.error;
                }
                watch.listeners.emplace(Self(), r.listener);
                listens[r.listener] = r.path.Text();
                if (!watch.lastError.empty()) {
                    Send(wire::Dump(wire::Refuse(r, watch.lastError)));
                } else {
                    json answer = wire::Ok(r.id);
                    answer["value"] = watch.last;
                    Send(wire::Dump(answer));
                }
                return;
            }
            case Op::Unlisten:
                Unlisten(r.listener);
                Send(wire::Dump(wire::Ok(r.id)));
                return;
            default:
                HandleAccount(r);
                return;
        }
    }

    void HandleAccount(wire::Request& r) {
        Accounts& accounts = *server.options.accounts;
        auto signedIn = [&](json answer, const SessionAnswer& s) {
            if (!token.empty()) accounts.EndSession(token);
            accountId = s.account.id;
            email = s.account.email;
            token = s.token;
            answer["user"] = UserJson(s.account);
            answer["token"] = s.token;
            answer["expires"] = s.expiresMs;
            return answer;
        };
        auto recent = [&]() -> std::string {
            if (accountId.empty()) return kNoAccount;
            if (SteadyMs() - signedInAt > server.options.recentSignInMs) return kNotRecent;
            return {};
        };
        switch (r.op) {
            case Op::Create:
            case Op::SignIn: {
                if (std::string why = r.op == Op::SignIn ? Limited(r) : SignUpLimited(r); !why.empty())
                    return Send(wire::Dump(wire::Refuse(r, why)));
                const std::string key = EmailKey(r.email);
                AccountAnswer a = r.op == Op::Create ? accounts.Create(r.email, r.password)
                                                     : accounts.Verify(r.email, r.password);
                if (r.op == Op::SignIn) Counted(key, a);
                if (r.op == Op::Create && (a.Ok() || a.error == platform::accounts::kEmailTaken)) server.limiter->SignedUp(peer, SteadyMs());
                if (!a.Ok()) return Send(wire::Dump(wire::Refuse(r, a.error)));
                SessionAnswer s = accounts.IssueSession(a.account);
                if (!s.Ok()) return Send(wire::Dump(wire::Refuse(r, s.error)));
                signedInAt = SteadyMs();
                return Send(wire::Dump(signedIn(wire::Ok(r.id), s)));
            }
            case Op::Resume: {
                SessionAnswer s = accounts.ResumeSession(r.token);
                if (!s.Ok()) {
                    Wipe(r.token);
                    json refusal = wire::Refuse(r, s.error);
                    // The store could not tell: the token may well be good.
                    if (s.error != kSessionEnded && s.error != kAccountGone) refusal["retry"] = true;
                    return Send(wire::Dump(refusal));
                }
                if (!token.empty() && token != r.token) accounts.EndSession(token);
                token = std::move(r.token);
                // The stored session came back: this connection holds the same token.
                accountId = s.account.id;
                email = s.account.email;
                signedInAt = std::numeric_limits<int64_t>::min() / 2;
                json answer = wire::Ok(r.id);
                answer["user"] = UserJson(s.account);
                answer["expires"] = s.expiresMs;
                return Send(wire::Dump(answer));
            }
            case Op::Reauth: {
                if (accountId.empty()) {
                    Wipe(r.password);
                    return Send(wire::Dump(wire::Refuse(r, kNoAccount)));
                }
                AccountAnswer current = accounts.Find(accountId);
                if (!current.Ok()) {
                    Wipe(r.password);
                    return Send(wire::Dump(wire::Refuse(r, current.error)));
                }
                if (EmailKey(current.account.email) != EmailKey(r.email)) {
                    Wipe(r.password);
                    return Send(wire::Dump(wire::Refuse(r, kMismatch)));
                }
                if (std::string why = Limited(r); !why.empty()) return Send(wire::Dump(wire::Refuse(r, why)));
                const std::string key = EmailKey(r.email);
                AccountAnswer a = accounts.Verify(r.email, r.password);
                Counted(key, a);
                if (!a.Ok()) return Send(wire::Dump(wire::Refuse(r, a.error)));
                signedInAt = SteadyMs();
                json answer = wire::Ok(r.id);
                answer["user"] = UserJson(a.account);
                return Send(wire::Dump(answer));
            }
            case Op::ChangeEmail: {
                if (std::string why = recent(); !why.empty()) return Send(wire::Dump(wire::Refuse(r, why)));
                AccountAnswer a = accounts.ChangeEmail(accountId, r.email);
                if (!a.Ok()) return Send(wire::Dump(wire::Refuse(r, a.error)));
                email = a.account.email;
                json answer = wire::Ok(r.id);
                answer["user"] = UserJson(a.account);
                return Send(wire::Dump(answer));
            }
            case Op::ChangePassword: {
                if (std::string why = recent(); !why.empty()) {
                    Wipe(r.password);
                    return Send(wire::Dump(wire::Refuse(r, why)));
                }
                if (std::string why = accounts.ChangePassword(accountId, r.password); !why.empty())
                    return Send(wire::Dump(wire::Refuse(r, why)));
                json answer = wire::Ok(r.id);
                answer["user"] = UserJson({accountId, email});
                return Send(wire::Dump(answer));
            }
            case Op::Delete: {
                if (std::string why = recent(); !why.empty()) return Send(wire::Dump(wire::Refuse(r, why)));
                if (std::string why = accounts.Delete(accountId); !why.empty())
                    return Send(wire::Dump(wire::Refuse(r, why)));
                json answer = wire::Ok(r.id);
                answer["user"] = UserJson({accountId, email});
                accountId.clear();
                email.clear();
                token.clear();
                return Send(wire::Dump(answer));
            }
            case Op::SignOut:
                if (!token.empty()) accounts.EndSession(token);
                Wipe(token);
                accountId.clear();
                email.clear();
                return Send(wire::Dump(wire::Ok(r.id)));
            default:
                return Send(wire::Dump(wire::Refuse(r, "unknown operation")));
        }
    }

    // The refusal while the account or this address cools down (the password is not checked then).
    std::string Limited(wire::Request& r) {
        const std::string key = EmailKey(r.email);
        std::string why = server.limiter->Check(key, peer, SteadyMs(), HeldSession(key));
        if (!why.empty()) {
            if (server.metrics) server.metrics->SignInRefused();
            Wipe(r.password);
            platform::Log::Warning("server: refused a sign-in for " + key + " from " + peer +
                                   ": too many failed attempts");
        }
        return why;
    }

    // Signed in as that account already: others' failures do not lock it out (sign_in_limits.h).
    std::string HeldSession(const std::string& key) const {
        return !accountId.empty() && !token.empty() && EmailKey(email) == key ? TokenHash(token) : std::string();
    }

    // New accounts from one address are limited; each costs a password hash.
    std::string SignUpLimited(wire::Request& r) {
        std::string why = server.limiter->CheckSignUp(peer, SteadyMs());
        if (!why.empty()) {
            Wipe(r.password);
            platform::Log::Warning("server: refused a new account from " + peer + ": too many from there");
        }
        return why;
    }

    // Counts a failed sign-in (whether or not the account exists); a success clears the account's count.
    void Counted(const std::string& key, const AccountAnswer& a) {
        if (a.Ok()) return server.limiter->Succeeded(key, peer, HeldSession(key));
        if (a.error != platform::accounts::kWrongCredentials) return;
        if (server.metrics) server.metrics->SignInFailed();
        if (server.limiter->Failed(key, peer, SteadyMs(), HeldSession(key)))
            platform::Log::Warning("server: failed sign-in for " + key + " from " + peer + "; sign-ins for it or from there wait " +
                                   std::to_string(server.limiter->Limits().cooldownMs / 60000) + " minutes");
        else
            platform::Log::Info("server: failed sign-in for " + key + " from " + peer);
    }

    void Unlisten(uint64_t listener) {
        auto it = listens.find(listener);
        if (it == listens.end()) return;
        std::lock_guard lock(server.hub.mutex);
        auto w = server.hub.watches.find(it->second);
        if (w != server.hub.watches.end()) {
            w->second.listeners.erase({Self(), listener});
            if (w->second.listeners.empty()) server.hub.watches.erase(w);
        }
        listens.erase(it);
    }

public:
    void ForgetListeners(Hub& hub) override {
        for (const auto& [listener, path] : listens) {
            auto w = hub.watches.find(path);
            if (w == hub.watches.end()) continue;
            w->second.listeners.erase({Self(), listener});
            if (w->second.listeners.empty()) hub.watches.erase(w);
        }
        listens.clear();
    }

private:
    Server::Impl& server;
    const std::string peer;  // the client's address
    websocket::stream<Stream> ws;
    beast::flat_buffer buffer;
    std::optional<http::request_parser<http::string_body>> parser;

    std::mutex outMutex;
    std::deque<Outgoing> out;
    size_t outBytes = 0;
    bool writing = false;
    bool closed = false;
    bool finished = false;

    // Connection strand only.
    std::string email;
    std::string token;
    int64_t signedInAt = std::numeric_limits<int64_t>::min() / 2;
    std::map<uint64_t, std::string> listens;
    // Writes handed to the committer and not yet answered (flowMutex; read
    // without it on the strand, where it only ever falls meanwhile); a frame
    // waiting for them (strand); whether the reading waits for an answer.
    static constexpr int kMaxWritesOut = 64;
    std::mutex flowMutex;
    std::atomic<int> writesOut{0};
    std::optional<std::string> held;
    bool waiting = false;
};

void Server::Impl::Accept() {
    acceptor.async_accept(asio::make_strand(Shard()), [this](beast::error_code ec, tcp::socket socket) {
        if (stopped) return;
        if (!ec) {
            // Answers are small and latency matters more than packet count.
            beast::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            const tcp::endpoint remote = socket.remote_endpoint(ignored);
            std::string peer = ignored ? std::string("(unknown address)") : remote.address().to_string();
            std::shared_ptr<Peer> c;
            std::function<void()> start;
            {
                std::lock_guard lock(connectionsMutex);
                if (connections.size() < options.maxConnections) {
                    if (tls) {
                        auto t = std::make_shared<Connection<beast::ssl_stream<beast::tcp_stream>>>(
                            *this, std::move(peer), std::move(socket), *tls);
                        start = [t] { t->Start(); };
                        c = t;
                    } else {
                        auto p = std::make_shared<Connection<beast::tcp_stream>>(*this, std::move(peer), std::move(socket));
                        start = [p] { p->Start(); };
                        c = p;
                    }
                    connections.insert(c);
                }
            }
            if (metrics) c ? metrics->ConnectionOpened() : metrics->ConnectionRefused();
            if (c) start();
            else platform::Log::Warning("server: refused a connection: at the limit of " +
                                        std::to_string(options.maxConnections));
        }
        Accept();
    });
}

// The watches a change at `changed` concerns (those above it, at it and below
// it), in the order of the map, without visiting the others: the ones above
// are looked up by the change's own prefixes, the ones below lie in one range
// of the map (every text that begins with the change's text and a '/').
static void ConcernedWatches(std::map<std::string, Hub::Watch>& watches, const TreePath& changed,
                      std::vector<std::map<std::string, Hub::Watch>::iterator>& out) {
    out.clear();
    const std::string& text = changed.Text();
    if (changed.IsRoot()) {
        for (auto it = watches.begin(); it != watches.end(); ++it) out.push_back(it);
        return;
    }
    auto add = [&](std::string_view key) {
        auto it = watches.find(std::string(key));
        if (it != watches.end()) out.push_back(it);
    };
    add("");
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '/') add(std::string_view(text).substr(0, i));
    add(text);
    const std::string below = text + '/';
    for (auto it = watches.lower_bound(below); it != watches.end() && it->first.compare(0, below.size(), below) == 0; ++it)
        out.push_back(it);
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a->first < b->first; });
}

// The value of `watch` within `node`, the value read at `cover` (one of its ancestors or itself).
static json Within(const json& node, const TreePath& cover, const TreePath& watch) {
    const json* at = &node;
    const auto& keys = watch.Keys();
    for (size_t i = cover.Keys().size(); i < keys.size(); ++i) {
        if (!at->is_object()) return json();
        auto it = at->find(keys[i]);
        if (it == at->end()) return json();
        at = &*it;
    }
    return *at;
}

void Server::Impl::Refresh(const TreePath& changed, std::map<std::string, platform::ReadResult>* reads) {
    const auto start = std::chrono::steady_clock::now();
    struct Took {
        Metrics* metrics;
        std::chrono::steady_clock::time_point start;
        ~Took() {
            if (metrics) metrics->FanOutTook(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
    } took{metrics.get(), start};
    std::vector<std::map<std::string, Hub::Watch>::iterator> concerned;
    ConcernedWatches(hub.watches, changed, concerned);
    if (concerned.empty()) return;
    // One read serves them all: the first in key order is the highest watch
    // at or above the change, or lies below it (then the change's own node
    // holds every one of them). A change of the whole tree (another process
    // may have changed anything) with no listener on the root reads each
    // listened node instead of the tree; so does a failed read, so that each
    // listener hears its own node's error.
    TreePath cover = concerned.front()->second.path;
    if (!cover.Contains(changed)) cover = changed;
    const bool alone = cover.IsRoot() && !concerned.front()->second.path.IsRoot();
    auto readAt = [&](const TreePath& at) -> const platform::ReadResult& {
        auto cached = reads->find(at.Text());
        if (cached == reads->end()) cached = reads->emplace(at.Text(), options.tree->Read(at, {})).first;
        return cached->second;
    };
    std::map<std::string, platform::ReadResult> local;
    if (reads == nullptr) reads = &local;
    const platform::ReadResult* together = alone ? nullptr : &readAt(cover);
    if (together != nullptr && !together->Succeeded()) together = nullptr;
    for (auto entry : concerned) {
        Hub::Watch& watch = entry->second;
        const platform::ReadResult* read = together != nullptr ? together : &readAt(watch.path);
        const TreePath& base = together != nullptr ? cover : watch.path;
        if (!read->Succeeded()) {
            if (watch.lastError == read->error) continue;
            platform::Log::Warning("server: cannot read \"" + watch.path.Text() + "\" for its listeners: " + read->error);
            if (metrics) metrics->StoreError();
            watch.lastError = read->error;
        } else {
            json value = Within(read->snapshot.Value(), base, watch.path);
            if (watch.lastError.empty() && watch.last == value) continue;
            watch.lastError.clear();
            watch.last = std::move(value);
        }
        // The value is serialised once and shared; only the listener id differs per message.
        const std::string message = watch.lastError.empty() ? wire::Dump(json{{"value", watch.last}})
                                                            : wire::Dump(json{{"error", watch.lastError}});
        auto body = std::make_shared<const std::string>(message.substr(1));
        for (const auto& [connection, listener] : watch.listeners)
            connection->Send(Outgoing{"{\"event\":" + std::to_string(listener) + ",", body});
    }
}

// The committer (committing set by the caller): every write waiting is one
// batch for the store; the listeners hear the batch's writes in order, each
// write's events before its answer. After a few batches with more waiting,
// the rest goes to another I/O thread, so that this one's connections move on.
void Server::Impl::Commit() {
    constexpr size_t kMaxBatch = 512;
    constexpr int kBatchesInARow = 8;
    std::vector<QueuedWrite> batch;
    std::vector<BatchedWrite> items;
    std::map<std::string, platform::ReadResult> reads;
    for (int round = 0;; ++round) {
        batch.clear();
        {
            std::lock_guard lock(queueMutex);
            if (writeQueue.empty()) {
                committing = false;
                return;
            }
            if (round == kBatchesInARow && !stopped) {
                asio::post(Shard(), [this] { Commit(); });
                return;
            }
            while (!writeQueue.empty() && batch.size() < kMaxBatch) {
                batch.push_back(std::move(writeQueue.front()));
                writeQueue.pop_front();
            }
        }
        items.assign(batch.size(), BatchedWrite{});
        for (size_t i = 0; i < batch.size(); ++i) {
            items[i].write = &batch[i].request;
            items[i].expect = batch[i].expect;
        }
        options.tree->WriteBatch(items);
        std::lock_guard lock(hub.mutex);
        reads.clear();
        for (size_t i = 0; i < batch.size(); ++i) {
            const platform::TaskResult& result = items[i].result;
            if (result.Succeeded()) {
                Refresh(batch[i].request.path, &reads);
                if (options.published) options.published(batch[i].request.path);
            }
            if (metrics) {
                if (!result.Succeeded() && result.error != kStoredValueChanged) metrics->StoreError();
                const auto took = std::chrono::steady_clock::now() - batch[i].queued;  // queued, committed, told
                metrics->WriteTook(std::chrono::duration<double>(took).count());
            }
            if (batch[i].done) batch[i].done(result);
        }
    }
}

void Server::Impl::Forget(const std::shared_ptr<Peer>& c) {
    {
        std::lock_guard lock(hub.mutex);
        c->ForgetListeners(hub);
    }
    std::lock_guard lock(connectionsMutex);
    connections.erase(c);
}

std::unique_ptr<Server> Server::Start(ServerOptions options, std::string& error) {
    if (!options.tree || !options.accounts) {
        error = "server: no store given";
        return nullptr;
    }
    if (!options.rules) options.rules = std::make_shared<AccessRules>(AccessRules::GameDefaults());
    auto impl = std::make_unique<Impl>();
    impl->options = std::move(options);
    impl->limiter = std::make_unique<SignInLimiter>(impl->options.signInLimits);
    if (impl->options.metrics) impl->metrics = std::make_unique<Metrics>();
    if (!impl->options.tlsCertFile.empty() || !impl->options.tlsKeyFile.empty()) {
        if (impl->options.tlsCertFile.empty() || impl->options.tlsKeyFile.empty()) {
            error = "server: TLS needs both a certificate and its private key";
            return nullptr;
        }
        auto context = std::make_unique<ssl::context>(ssl::context::tls_server);
        context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                             ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
        SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
        beast::error_code ec;
        context->use_certificate_chain_file(impl->options.tlsCertFile, ec);
        if (ec) {
            error = "server: cannot use the certificate " + impl->options.tlsCertFile + ": " + ec.message();
            return nullptr;
        }
        context->use_private_key_file(impl->options.tlsKeyFile, ssl::context::pem, ec);
        if (ec) {
            error = "server: cannot use the private key " + impl->options.tlsKeyFile + ": " + ec.message();
            return nullptr;
        }
        if (SSL_CTX_check_private_key(context->native_handle()) != 1) {
            error = "server: the private key " + impl->options.tlsKeyFile + " does not belong to the certificate";
            return nullptr;
        }
        impl->tls = std::move(context);
    }
    beast::error_code ec;
    const auto address = asio::ip::make_address(impl->options.address, ec);
    if (ec) {
        error = "server: \"" + impl->options.address + "\" is not an IP address";
        return nullptr;
    }
    const tcp::endpoint endpoint(address, impl->options.port);
    impl->acceptor.open(endpoint.protocol(), ec);
    if (!ec) impl->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) impl->acceptor.bind(endpoint, ec);
    if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        error = "server: cannot listen on " + impl->options.address + ":" + std::to_string(impl->options.port) +
                ": " + ec.message();
        return nullptr;
    }
    impl->Accept();
    const int threads = std::max(1, impl->options.threads);
    for (int i = 1; i < threads; ++i) impl->shards.push_back(std::make_unique<asio::io_context>(1));
    for (int i = 0; i < threads; ++i)
        impl->threads.emplace_back([io = i == 0 ? &impl->io : impl->shards[static_cast<size_t>(i - 1)].get()] {
            pthread_setname_np(pthread_self(), "varkun-server");  // as `top -H` and a profiler show it
            // Runs until Stop, also while none of its connections is open.
            auto busy = asio::make_work_guard(*io);
            io->run();
        });
    return std::unique_ptr<Server>(new Server(std::move(impl)));
}

Server::Server(std::unique_ptr<Impl> i) : impl(std::move(i)) {}

Server::~Server() { Stop(); }

uint16_t Server::Port() const {
    beast::error_code ec;
    return impl->acceptor.local_endpoint(ec).port();
}

bool Server::Tls() const { return impl->tls != nullptr; }

size_t Server::Connections() const {
    std::lock_guard lock(impl->connectionsMutex);
    return impl->connections.size();
}

void Server::Changed(const TreePath& path) {
    std::lock_guard lock(impl->hub.mutex);
    impl->Refresh(path);
}

void Server::Stop() {
    if (impl->stopped.exchange(true)) return;
    // The I/O threads stop first; then nothing else touches the sockets, and
    // every connection is closed from here (a close posted to a stopping
    // context might never run, leaving clients connected to nobody).
    impl->io.stop();
    for (auto& shard : impl->shards) shard->stop();
    for (auto& t : impl->threads) t.join();
    impl->threads.clear();
    // The writes already taken are committed and answered (the answers go
    // nowhere now); a committer's hand-over posted to the stopped I/O threads never runs.
    {
        std::lock_guard lock(impl->queueMutex);
        impl->committing = false;
    }
    impl->CommitIfIdle();
    beast::error_code ec;
    impl->acceptor.close(ec);
    std::set<std::shared_ptr<Peer>> all;
    {
        std::lock_guard lock(impl->connectionsMutex);
        all = impl->connections;
    }
    for (const auto& c : all) c->CloseNow();
    {
        std::lock_guard lock(impl->hub.mutex);
        impl->hub.watches.clear();
    }
    std::lock_guard lock(impl->connectionsMutex);
    impl->connections.clear();
}

}  // namespace server
