#include "platform/services/remote_client.h"

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sodium.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <set>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/engine/log.h"
#include "platform/services/websocket_frames.h"
#include "platform/services/write_journal.h"

namespace platform {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace http = beast::http;
namespace ssl = asio::ssl;
namespace frames = websocket_frames;
using tcp = asio::ip::tcp;
using nlohmann::json;

std::string ParseWebSocketUrl(std::string_view url, WebSocketUrl& out) {
    std::string& host = out.host;
    std::string& port = out.port;
    std::string& target = out.target;
    constexpr std::string_view plain = "ws://", secure = "wss://";
    out.tls = url.substr(0, secure.size()) == secure;
    if (!out.tls && url.substr(0, plain.size()) != plain) return "the cloud address must start with ws:// or wss://";
    std::string_view rest = url.substr(out.tls ? secure.size() : plain.size());
    const size_t slash = rest.find('/');
    target = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
    rest = rest.substr(0, slash);
    size_t colon = rest.rfind(':');
    if (!rest.empty() && rest.front() == '[') {  // [v6]:port
        const size_t close = rest.find(']');
        if (close == std::string_view::npos) return "the cloud address has an unclosed [";
        host = std::string(rest.substr(1, close - 1));
        colon = close + 1 < rest.size() && rest[close + 1] == ':' ? close + 1 : std::string_view::npos;
    } else {
        host = std::string(rest.substr(0, colon));
    }
    if (colon == std::string_view::npos) return "the cloud address needs a port (ws://HOST:PORT or wss://HOST:PORT)";
    port = std::string(rest.substr(colon + 1));
    if (host.empty() || port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) || std::stoi(port) > 65535)
        return "the cloud address needs a host and a port from 0 to 65535";
    return {};
}

namespace {

// The fields the client reads of a server's message have the type it reads
// them as; the marks it sets on its own local answers never come from the server.
bool WellShaped(json& m) {
    m.erase("lost");
    m.erase("canceled");
    auto typed = [&](const char* field, bool (json::*is)() const noexcept) {
        auto it = m.find(field);
        return it == m.end() || ((*it).*is)();
    };
    if (!typed("ok", &json::is_boolean) || !typed("error", &json::is_string) || !typed("retry", &json::is_boolean) ||
        !typed("token", &json::is_string) || !typed("user", &json::is_object))
        return false;
    if (auto u = m.find("user"); u != m.end())
        for (const char* field : {"userId", "email"})
            if (auto it = u->find(field); it != u->end() && !it->is_string()) return false;
    return true;
}

}  // namespace

ServerFrame ReadServerFrame(std::string_view text) {
    ServerFrame f;
    f.message = json::parse(text.begin(), text.end(), nullptr, false);
    if (!f.message.is_object()) {
        f.message = json();
        f.problem = "the server sent a message that is not a JSON object";
        return f;
    }
    json& m = f.message;
    if (auto e = m.find("event"); e != m.end()) {
        if (!e->is_number_unsigned()) return f;  // not one of ours: dropped without a word
        f.number = e->get<uint64_t>();
        if (!WellShaped(m)) {
            f.problem = "the server sent an event of the wrong shape";
            return f;
        }
        f.kind = ServerFrame::Kind::Event;
        return f;
    }
    auto id = m.find("id");
    if (id == m.end() || !id->is_number_unsigned()) {
        auto error = m.find("error");
        f.problem = "the server refused a message: " +
                    (error != m.end() && error->is_string() ? error->get<std::string>() : std::string("(no reason)"));
        return f;
    }
    f.kind = ServerFrame::Kind::Answer;
    f.number = id->get<uint64_t>();
    if (!WellShaped(m)) {
        // The request is answered all the same, as failed.
        f.problem = "the server sent an answer of the wrong shape";
        m = {{"id", f.number}, {"ok", false}, {"error", f.problem}};
    }
    return f;
}

struct RemoteClient::Impl {
    struct Pending {
        Kind kind;
        std::string frame;
        Answer answer;
        bool sent = false;
        uint64_t listener = 0;  // listen requests
        uint64_t journalSeq = 0;  // journaled writes
    };

    explicit Impl(const RemoteOptions& o) : options(o), timer(io), guard(asio::make_work_guard(io)) {}

    const RemoteOptions& options;
    asio::io_context io;
    asio::steady_timer timer;
    asio::executor_work_guard<asio::io_context::executor_type> guard;
    std::thread thread;

    mutable std::mutex mutex;  // everything below
    std::condition_variable attempted;  // firstAttemptDone became true
    bool open = false;           // the socket is up and flushed
    bool firstAttemptDone = false;
    bool stopping = false;
    std::atomic<uint64_t> lastId{0};
    std::map<uint64_t, Pending> pending;        // by id: call order
    std::map<uint64_t, TreePath> subscriptions;  // listener -> path
    std::set<uint64_t> queuedListens;            // listeners whose first listen waits in `pending`
    std::deque<std::string> outbox;
    std::string token;
    EventHandler eventHandler;
    ResumeHandler resumeHandler;
    size_t queuedWrites = 0;
    std::unique_ptr<WriteJournal> journal;  // null: writes are kept in memory only
    std::string account;                    // the signed-in account, for the journal

    // ws://: the frames are this client's own (websocket_frames.h), so that
    // the thread that sends a request puts it on the socket itself when
    // nothing else waits to go (no wake-up of the I/O thread), and the frames
    // that wait leave together in one write. Under `mutex`: the socket such a
    // send may use (-1 while none is open), whether a caller sends on it now
    // (outside the lock, so that answers are not held up; the socket is not
    // closed meanwhile: `sent`), the bytes that must go first (the rest of a
    // frame such a send could not finish), control frames to answer, and
    // whether the I/O thread writes. `scratch`: the frame of the caller that sends.
    int rawFd = -1, callerFd = -1;
    bool callerSends = false;
    std::condition_variable sent;
    std::string partial, control, scratch;
    bool writing = false;

    // ws://: the socket is this client's own once the upgrade is done (out
    // of the I/O context's poller, so that its arrivals wake nobody who does
    // not wait for them), watched by the I/O thread through `epFd`, a poller
    // of its own holding only the socket, armed once at a time (one-shot):
    // for reading while no caller reads, for writing while bytes wait. One
    // thread reads at a time (`reader`): the I/O thread, or a caller waiting
    // in Call, which then reads for everyone (events and other answers are
    // handed on as the I/O thread would) until its own answer came. The
    // reader owns `readBuffer`, `fragments` and `fragmented`. Under `mutex`:
    // all of this; `turn` tells waiting callers that the reader left or an
    // answer came. `broken`: a reader found the connection ended (the I/O
    // thread closes it); `openGen`: the generation the socket belongs to.
    enum class Reader { None, Io, Caller } reader = Reader::None;
    int ownFd = -1, epFd = -1;
    bool ioWaiting = false;  // the I/O thread waits on `epFd`: it may be armed
    uint32_t armed = 0;      // what `epFd` waits for now (0 once it fired)
    bool broken = false;
    uint64_t openGen = 0;
    std::condition_variable turn;

    // I/O thread only. One of the two streams, by the address's scheme:
    // wss:// is a WebSocket stream over TLS, whose frames only the I/O thread writes.
    using SecureSocket = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;
    std::unique_ptr<ssl::context> tls;  // before the streams that use it
    std::unique_ptr<beast::tcp_stream> raw;  // ws://: until the upgrade is done
    std::unique_ptr<asio::posix::stream_descriptor> watch;  // ws://: owns `epFd`
    std::unique_ptr<SecureSocket> secure;
    std::string fragments;  // ws://: a message arriving in fragments
    bool fragmented = false;
    std::string tlsProblem;  // why the last handshake refused the server's certificate
    tcp::resolver resolver{io};
    beast::flat_buffer readBuffer;
    uint64_t generation = 0;
    int backoffMs = 0;
    std::string host, port, target, urlError, lastFailure;

    static json Local(std::string error) { return {{"ok", false}, {"error", std::move(error)}}; }

    uint64_t NextId() { return ++lastId; }

    template <class F>
    void WithStream(F&& f) {
        if (secure) f(*secure);
    }

    beast::tcp_stream& Lowest() { return raw ? *raw : beast::get_lowest_layer(*secure); }

    // No thread sends on the socket once this returns (I/O thread).
    void CloseSocket() {
        int fd = -1;
        {
            std::unique_lock lock(mutex);
            rawFd = -1;
            fd = ownFd;
            // A caller reading leaves its wait at once.
            if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
            sent.wait(lock, [&] { return !callerSends && reader == Reader::None; });
            ownFd = epFd = -1;
            ioWaiting = false;
            armed = 0;
        }
        watch.reset();
        if (fd >= 0) ::close(fd);
        beast::error_code ec;
        if (raw || secure) Lowest().socket().close(ec);
    }

    // With `mutex` held (ws://): has `epFd` wait for what is wanted now, while
    // the I/O thread waits on it.
    void ArmLocked() {
        if (epFd < 0 || !ioWaiting) return;
        uint32_t events = 0;
        if (reader == Reader::None && !broken) events |= EPOLLIN | EPOLLRDHUP;
        if (writing) events |= EPOLLOUT;
        if (events == armed) return;
        epoll_event e{};
        e.events = events | EPOLLONESHOT;
        e.data.fd = ownFd;
        ::epoll_ctl(epFd, EPOLL_CTL_MOD, ownFd, &e);
        armed = events;
    }

    // The reader leaves (any thread, without `mutex`).
    void LeaveReading(bool ended) {
        {
            std::lock_guard lock(mutex);
            reader = Reader::None;
            if (ended) broken = true;
            ArmLocked();
        }
        sent.notify_all();
        turn.notify_all();
    }

    // Masking keys (with `mutex` held): unpredictable, 256 at a time from a
    // stream cipher keyed with the system's randomness, each refill rekeyed
    // from the last one, instead of a system call a frame.
    static constexpr size_t kMasks = 256, kSeedWords = randombytes_SEEDBYTES / sizeof(uint32_t);
    std::array<uint32_t, kMasks + kSeedWords> masks{};
    size_t nextMask = kMasks;
    bool seeded = false;
    uint32_t Mask() {
        if (nextMask == kMasks) {
            unsigned char seed[randombytes_SEEDBYTES];
            if (!seeded) randombytes_buf(seed, sizeof seed);
            else std::memcpy(seed, masks.data() + kMasks, sizeof seed);
            seeded = true;
            randombytes_buf_deterministic(masks.data(), sizeof masks, seed);
            sodium_memzero(seed, sizeof seed);
            nextMask = 0;
        }
        return masks[nextMask++];
    }

    // With `mutex` held: whether the calling thread may put the request
    // `text` on the socket itself, now (ws://, open, nothing else on its way);
    // then it is framed and the socket is the caller's until SendTaken.
    bool TakeSocket(const std::string& text) {
        if (rawFd < 0 || callerSends || writing || !outbox.empty() || !partial.empty() || !control.empty())
            return false;
        scratch.clear();
        frames::AppendMasked(scratch, frames::Opcode::Text, text, Mask());
        callerSends = true;
        callerFd = rawFd;
        return true;
    }

    // Without `mutex`, after TakeSocket: sends the frame. What the socket did
    // not take goes first when the I/O thread writes next (or it finds the
    // failure); true when it must write (that, or frames queued meanwhile).
    bool SendTaken() {
        const ssize_t n = ::send(callerFd, scratch.data(), scratch.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        std::lock_guard lock(mutex);
        const size_t taken = n > 0 ? static_cast<size_t>(n) : 0;
        if (taken < scratch.size()) partial.assign(scratch, taken);
        sodium_memzero(scratch.data(), scratch.size());
        callerSends = false;
        sent.notify_all();
        return !partial.empty() || !outbox.empty() || !control.empty();
    }

    void Start() {
        WebSocketUrl url;
        urlError = ParseWebSocketUrl(options.url, url);
        host = url.host;
        port = url.port;
        target = url.target;
        if (urlError.empty() && url.tls) urlError = MakeTlsContext();
        if (!urlError.empty()) Log::Error("cloud: " + urlError + " (\"" + options.url + "\")");
        backoffMs = std::max(1, options.minBackoffMs);
        if (!options.journalFile.empty()) {
            std::string why;
            journal = WriteJournal::Open(options.journalFile, why);
            if (!journal) Log::Warning("cloud: this run's writes are not journaled: " + why);
        }
        thread = std::thread([this] { io.run(); });
        asio::post(io, [this] { Attempt(); });
    }

    // The server's certificate must chain to the system's store or to the CA
    // file given, and must name the host of the address.
    std::string MakeTlsContext() {
        tls = std::make_unique<ssl::context>(ssl::context::tls_client);
        tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                         ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
        SSL_CTX_set_min_proto_version(tls->native_handle(), TLS1_2_VERSION);
        std::string ca = options.caFile;
        if (ca.empty())
            if (const char* env = std::getenv("VARKUN_CLOUD_CA")) ca = env;
        beast::error_code ec;
        if (ca.empty()) tls->set_default_verify_paths(ec);
        else tls->load_verify_file(ca, ec);
        if (ec)
            return ca.empty() ? "cannot read the system's certificate store: " + ec.message()
                              : "cannot read the certificate authority file " + ca + ": " + ec.message();
        tls->set_verify_mode(ssl::verify_peer);
        return {};
    }

    void Stop() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        attempted.notify_all();
        asio::post(io, [this] {
            timer.cancel();
            resolver.cancel();
            CloseSocket();
            guard.reset();
            io.stop();
        });
        if (thread.joinable()) thread.join();
        std::vector<std::pair<uint64_t, Answer>> answers;
        {
            std::lock_guard lock(mutex);
            for (auto& [id, p] : pending) answers.emplace_back(id, std::move(p.answer));
            pending.clear();
        }
        if (journal)
            if (const size_t kept = journal->OpenCount(); kept > 0)
                Log::Warning("cloud: " + std::to_string(kept) + (kept == 1 ? " write" : " writes") +
                             " not yet acknowledged by the server kept in " + journal->File().string() +
                             "; sent at the next connection");
        for (auto& [id, a] : answers) {
            json canceled = Local("the cloud client was closed");
            canceled["canceled"] = true;
            canceled["id"] = id;
            if (a) a(canceled);
        }
    }

    // --- connecting -------------------------------------------------------

    void Attempt() {
        if (IsStopping()) return;
        if (!urlError.empty()) {
            Failed(urlError);
            return;
        }
        const uint64_t gen = ++generation;
        raw.reset();
        secure.reset();
        if (tls) secure = std::make_unique<SecureSocket>(io, *tls);
        else raw = std::make_unique<beast::tcp_stream>(io);
        WithStream([](auto& ws) { ws.read_message_max(wire::kMaxAnswerBytes); });
        readBuffer.clear();
        fragments.clear();
        fragmented = false;
        resolver.async_resolve(host, port, [this, gen](beast::error_code ec, tcp::resolver::results_type results) {
            if (gen != generation) return;
            if (ec) return Failed("cannot resolve " + host + ": " + ec.message());
            Lowest().expires_after(std::chrono::milliseconds(options.connectTimeoutMs));
            Lowest().async_connect(results, [this, gen](beast::error_code ec, const tcp::endpoint&) {
                if (gen != generation) return;
                if (ec) return Failed("cannot connect to " + options.url + ": " + ec.message());
                Lowest().socket().set_option(tcp::no_delay(true), ec);
                if (secure) SecureHandshake(gen);
                else RawHandshake(gen);
            });
        });
    }

    void SecureHandshake(uint64_t gen) {
        auto& stream = secure->next_layer();
        tlsProblem.clear();
        beast::error_code ignored;
        asio::ip::make_address(host, ignored);
        // Server name indication for host names (not for addresses).
        if (ignored) SSL_set_tlsext_host_name(stream.native_handle(), host.c_str());
        stream.set_verify_callback(
            [this, check = ssl::host_name_verification(host)](bool preverified, ssl::verify_context& ctx) mutable {
                if (!preverified) {
                    const int err = X509_STORE_CTX_get_error(ctx.native_handle());
                    tlsProblem = std::string("the server's certificate is not trusted: ") + X509_verify_cert_error_string(err);
                    return false;
                }
                if (!check(preverified, ctx)) {
                    tlsProblem = "the server's certificate is not for " + host;
                    return false;
                }
                return true;
            });
        stream.async_handshake(ssl::stream_base::client, [this, gen](beast::error_code ec) {
            if (gen != generation) return;
            if (ec) {
                const std::string why = tlsProblem.empty() ? "TLS: " + ec.message() : tlsProblem;
                return Failed("cannot open " + options.url + ": " + why);
            }
            UpgradeHandshake(gen);
        });
    }

    // ws://: the upgrade request, and the server's 101 answer checked; what
    // follows the answer stays in `readBuffer` as the first frames.
    void RawHandshake(uint64_t gen) {
        unsigned char nonce[16];
        randombytes_buf(nonce, sizeof nonce);
        unsigned char encoded[25];
        EVP_EncodeBlock(encoded, nonce, sizeof nonce);
        auto key = std::make_shared<std::string>(reinterpret_cast<const char*>(encoded), 24);
        auto request = std::make_shared<http::request<http::empty_body>>(http::verb::get, target, 11);
        request->set(http::field::host, host + ":" + port);
        request->set(http::field::upgrade, "websocket");
        request->set(http::field::connection, "Upgrade");
        request->set(http::field::sec_websocket_key, *key);
        request->set(http::field::sec_websocket_version, "13");
        http::async_write(*raw, *request, [this, gen, request, key](beast::error_code ec, size_t) {
            if (gen != generation) return;
            if (ec) return Failed("cannot open " + options.url + ": " + ec.message());
            auto parser = std::make_shared<http::response_parser<http::string_body>>();
            parser->header_limit(16 * 1024);
            parser->body_limit(16 * 1024);
            http::async_read(*raw, readBuffer, *parser, [this, gen, parser, key](beast::error_code ec, size_t) {
                if (gen != generation) return;
                if (ec) return Failed("cannot open " + options.url + ": " + ec.message());
                const auto& answer = parser->get();
                if (answer.result() != http::status::switching_protocols ||
                    !beast::iequals(answer[http::field::upgrade], "websocket") ||
                    answer[http::field::sec_websocket_accept] != frames::AcceptFor(*key))
                    return Failed("cannot open " + options.url + ": the server did not take the WebSocket upgrade (HTTP " +
                                  std::to_string(answer.result_int()) + ")");
                raw->expires_never();
                Opened(gen);
            });
        });
    }

    void UpgradeHandshake(uint64_t gen) {
        WithStream([&](auto& ws) {
            ws.async_handshake(host + ":" + port, target, [this, gen](beast::error_code ec) {
                if (gen != generation) return;
                if (ec) return Failed("cannot open " + options.url + ": " + ec.message());
                WithStream([](auto& ws) {
                    beast::get_lowest_layer(ws).expires_never();
                    ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
                    ws.text(true);
                });
                Opened(gen);
            });
        });
    }

    // ws://: takes the socket out of the I/O context's poller into one of
    // its own; false (the connection failed) when it cannot.
    bool OwnSocket(int& fd, int& ep) {
        beast::error_code ec;
        fd = raw->socket().release(ec);
        if (ec) {
            Failed("cannot open " + options.url + ": " + ec.message());
            return false;
        }
        ep = ::epoll_create1(EPOLL_CLOEXEC);
        epoll_event e{};
        e.events = EPOLLONESHOT;  // nothing yet
        e.data.fd = fd;
        const int flags = ::fcntl(fd, F_GETFL);
        if (ep < 0 || flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0 || ::epoll_ctl(ep, EPOLL_CTL_ADD, fd, &e) < 0) {
            const std::string why = std::system_category().message(errno);
            if (ep >= 0) ::close(ep);
            ::close(fd);
            Failed("cannot open " + options.url + ": " + why);
            return false;
        }
        watch = std::make_unique<asio::posix::stream_descriptor>(io, ep);
        return true;
    }

    void Opened(uint64_t gen) {
        int fd = -1, ep = -1;
        if (raw && !OwnSocket(fd, ep)) return;
        {
            std::lock_guard lock(mutex);
            open = true;
            firstAttemptDone = true;
            outbox.clear();
            if (raw) {
                rawFd = ownFd = fd;
                epFd = ep;
                openGen = gen;
                broken = false;
                armed = 0;
                ioWaiting = false;
                reader = Reader::Io;  // for what came with the upgrade's answer
            }
            if (!token.empty()) {
                wire::Request r;
                r.op = wire::Op::Resume;
                r.id = NextId();
                r.token = token;
                Pending p{Kind::Internal, wire::Dump(wire::EncodeRequest(r)), [this](const json& a) {
                              ResumeHandler h;
                              {
                                  std::lock_guard lock(mutex);
                                  h = resumeHandler;
                              }
                              if (h) h(a);
                          }};
                p.sent = true;
                outbox.push_back(p.frame);
                pending.emplace(r.id, std::move(p));
            }
            for (const auto& [listener, path] : subscriptions) {
                if (queuedListens.count(listener)) continue;
                uint64_t id = NextId();
                Pending p = ListenPending(listener, path, id);
                p.listener = listener;
                p.sent = true;
                outbox.push_back(p.frame);
                pending.emplace(id, std::move(p));
            }
            for (auto& [id, p] : pending) {
                if (p.sent) continue;
                p.sent = true;
                outbox.push_back(p.frame);
            }
            queuedListens.clear();
        }
        attempted.notify_all();
        turn.notify_all();
        backoffMs = std::max(1, options.minBackoffMs);
        lastFailure.clear();
        Log::Info("cloud: connected to " + options.url);
        if (!raw) {
            Read(gen);
        } else {
            std::string why;
            bool pong = false;
            const bool ok = RawFrames(why, pong, [&] { return gen == generation; }) && Drain(fd, why, pong, [&] { return gen == generation; });
            LeaveReading(!ok);
            if (!ok) {
                if (gen == generation) Failed(why);
                return;
            }
            if (gen != generation) return;
            WatchRaw(gen);
        }
        Kick();
    }

    Pending ListenPending(uint64_t listener, const TreePath& path, uint64_t id) {
        wire::Request r;
        r.op = wire::Op::Listen;
        r.id = id;
        r.path = path;
        r.listener = listener;
        return Pending{Kind::Internal, wire::Dump(wire::EncodeRequest(r)), [this, listener, id](const json& a) {
                           EventHandler h;
                           {
                               std::lock_guard lock(mutex);
                               if (!subscriptions.count(listener)) return;
                               h = eventHandler;
                           }
                           // A listen refused because the connection dropped is sent again on reconnecting.
                           if (a.value("lost", false)) return;
                           if (h) h(listener, a, id);
                       }};
    }

    // The connection could not be made or was lost.
    void Failed(const std::string& why) {
        const bool wasOpen = [&] {
            std::lock_guard lock(mutex);
            return open;
        }();
        Closed(why, wasOpen);
    }

    void Closed(const std::string& why, bool wasOpen) {
        ++generation;
        CloseSocket();
        std::vector<std::pair<Answer, json>> answers;
        {
            std::lock_guard lock(mutex);
            writing = false;
            partial.clear();
            control.clear();
            if (stopping) return;
            open = false;
            firstAttemptDone = true;
            outbox.clear();
            queuedListens.clear();
            for (auto it = pending.begin(); it != pending.end();) {
                Pending& p = it->second;
                if (p.kind == Kind::Write) {
                    p.sent = false;  // sent again on reconnecting
                    ++it;
                    continue;
                }
                json a = Local(wasOpen ? "the connection to the cloud server was lost" : why);
                a["lost"] = true;
                a["id"] = it->first;
                answers.emplace_back(std::move(p.answer), std::move(a));
                it = pending.erase(it);
            }
        }
        attempted.notify_all();
        if (wasOpen) Log::Warning("cloud: " + why + "; reconnecting");
        else if (why != lastFailure) Log::Warning("cloud: " + why);  // each new reason once, not every retry
        lastFailure = why;
        for (auto& [answer, a] : answers)
            if (answer) answer(a);
        // Exponential back-off with up to 25% jitter.
        const int jitter = static_cast<int>(randombytes_uniform(static_cast<uint32_t>(backoffMs / 4 + 1)));
        timer.expires_after(std::chrono::milliseconds(backoffMs + jitter));
        backoffMs = std::min(std::max(1, options.maxBackoffMs), backoffMs * 2);
        timer.async_wait([this](beast::error_code ec) {
            if (!ec) Attempt();
        });
    }

    bool Connected() {
        std::lock_guard lock(mutex);
        return open;
    }

    bool IsStopping() {
        std::lock_guard lock(mutex);
        return stopping;
    }

    // --- reading and writing ---------------------------------------------

    void Read(uint64_t gen) {
        WithStream([&](auto& ws) {
            ws.async_read(readBuffer, [this, gen](beast::error_code ec, size_t) {
                if (gen != generation) return;
                if (ec) return Failed("the cloud server closed the connection: " + ec.message());
                const std::string text = beast::buffers_to_string(readBuffer.data());  // wss://
                readBuffer.consume(readBuffer.size());
                Received(text);
                if (gen == generation) Read(gen);
            });
        });
    }

    // ws://: the I/O thread waits until `epFd` fired (armed by ArmLocked).
    void WatchRaw(uint64_t gen) {
        watch->async_wait(asio::posix::descriptor_base::wait_read, [this, gen](beast::error_code ec) {
            if (gen != generation || ec) return;
            RawReady(gen);
        });
        std::lock_guard lock(mutex);
        ioWaiting = true;
        ArmLocked();
    }

    // ws://: `epFd` fired: reads when no caller does, writes what waits.
    void RawReady(uint64_t gen) {
        epoll_event e{};
        const int n = ::epoll_wait(watch->native_handle(), &e, 1, 0);
        const bool writable = n > 0 && (e.events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) != 0;
        int fd = -1;
        {
            std::lock_guard lock(mutex);
            ioWaiting = false;
            armed = 0;
            if (writable) writing = false;
            if (reader == Reader::None && !broken && rawFd >= 0) {
                reader = Reader::Io;
                fd = rawFd;
            }
        }
        if (fd >= 0) {
            std::string why;
            bool pong = false;
            const bool ok = Drain(fd, why, pong, [&] { return gen == generation; });
            LeaveReading(!ok);
            if (!ok) {
                if (gen == generation) Failed(why);
                return;
            }
            if (gen != generation) return;
        }
        KickRaw();
        if (gen == generation) WatchRaw(gen);
    }

    // ws:// (the reader): reads what the socket holds now and hands on every
    // whole message; false with `why` when the connection ended. `pong`:
    // a ping was answered (the answer waits in `control`). `current`: whether
    // the connection read is still this client's.
    template <class Current>
    bool Drain(int fd, std::string& why, bool& pong, Current current) {
        for (;;) {
            const auto space = readBuffer.prepare(64 * 1024);
            const ssize_t n = ::recv(fd, space.data(), space.size(), MSG_DONTWAIT);
            if (n > 0) {
                readBuffer.commit(static_cast<size_t>(n));
                if (!RawFrames(why, pong, current)) return false;
                // A short read took all there was; what comes later is seen
                // by the next reader's wait or by `epFd`, armed again when read.
                if (static_cast<size_t>(n) < space.size()) return true;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
            why = "the cloud server closed the connection: " +
                  (n == 0 ? beast::error_code(asio::error::eof).message() : std::system_category().message(errno));
            return false;
        }
    }

    // Waits until `done()` while reading the connection whenever nobody
    // else reads it (a caller's thread, `lock` on `mutex`).
    template <class Done>
    void AwaitReading(std::unique_lock<std::mutex>& lock, Done done) {
        while (!done()) {
            if (reader != Reader::None || rawFd < 0 || broken || stopping) {
                turn.wait(lock);
                continue;
            }
            reader = Reader::Caller;
            ArmLocked();
            const int fd = rawFd;
            const uint64_t gen = openGen;
            lock.unlock();
            std::string why;
            bool pong = false;
            bool ok = true;
            // Its own answer may also come from elsewhere (a drop, a cancel): looked at every 20 ms.
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) != 0) ok = Drain(fd, why, pong, [] { return true; });
            LeaveReading(!ok);
            if (!ok) asio::post(io, [this, gen, why] {
                if (gen == generation) Failed(why);
            });
            if (pong) asio::post(io, [this] { Kick(); });
            lock.lock();
        }
    }

    // The whole frames in `readBuffer`; false (with `why`) when the connection ended meanwhile.
    template <class Current>
    bool RawFrames(std::string& why, bool& pong, Current current) {
        for (;;) {
            const auto data = readBuffer.cdata();
            const std::string_view bytes(static_cast<const char*>(data.data()), data.size());
            frames::Frame f;
            const size_t used = frames::Parse(bytes, wire::kMaxAnswerBytes, f, why);
            if (used == 0 && why.empty()) break;
            if (why.empty()) {
                switch (f.opcode) {
                    case frames::Opcode::Text:
                    case frames::Opcode::Binary:
                        if (fragmented) {
                            why = "a message began inside another";
                        } else if (f.fin) {
                            Received(f.payload);
                        } else {
                            fragments.assign(f.payload);
                            fragmented = true;
                        }
                        break;
                    case frames::Opcode::Continuation:
                        if (!fragmented) {
                            why = "a continuation of no message";
                        } else if (fragments.size() + f.payload.size() > wire::kMaxAnswerBytes) {
                            why = "a message over " + std::to_string(wire::kMaxAnswerBytes) + " bytes";
                        } else {
                            fragments.append(f.payload);
                            if (f.fin) {
                                fragmented = false;
                                const std::string whole = std::move(fragments);
                                fragments.clear();
                                Received(whole);
                            }
                        }
                        break;
                    case frames::Opcode::Ping: {
                        std::lock_guard lock(mutex);
                        frames::AppendMasked(control, frames::Opcode::Pong, f.payload, Mask());
                        pong = true;
                        break;
                    }
                    case frames::Opcode::Pong:
                        break;
                    case frames::Opcode::Close: {
                        // Answered with its code when the socket takes it now; the connection ends either way.
                        {
                            std::lock_guard lock(mutex);
                            if (rawFd >= 0 && !callerSends && !writing && partial.empty()) {
                                std::string reply;
                                frames::AppendMasked(reply, frames::Opcode::Close, f.payload.substr(0, 2), Mask());
                                [[maybe_unused]] const ssize_t n =
                                    ::send(rawFd, reply.data(), reply.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
                            }
                        }
                        why = "the cloud server closed the connection";
                        return false;
                    }
                }
            }
            if (!why.empty()) {
                why = "the cloud server sent a broken WebSocket frame: " + why;
                return false;
            }
            if (!current()) {
                why = "the connection was closed";
                return false;
            }
            readBuffer.consume(used);
        }
        return true;
    }

    void Received(std::string_view text) {
        ServerFrame f = ReadServerFrame(text);
        const json& m = f.message;
        if (!f.problem.empty()) Log::Warning("cloud: " + f.problem);
        if (f.kind == ServerFrame::Kind::Unusable) return;
        if (f.kind == ServerFrame::Kind::Event) {
            const uint64_t listener = f.number;
            EventHandler h;
            {
                std::lock_guard lock(mutex);
                if (!subscriptions.count(listener)) return;
                h = eventHandler;
            }
            if (h) h(listener, m, 0);
            return;
        }
        Answer answer;
        {
            std::lock_guard lock(mutex);
            auto it = pending.find(f.number);
            if (it == pending.end()) return;
            if (it->second.kind == Kind::Write) --queuedWrites;
            if (it->second.journalSeq != 0) journal->Settle(it->second.journalSeq);
            if (it->second.kind == Kind::Auth) sodium_memzero(it->second.frame.data(), it->second.frame.size());
            answer = std::move(it->second.answer);
            pending.erase(it);
        }
        if (answer) answer(m);
    }

    void Kick() {
        if (raw) return KickRaw();
        if (!secure) return;
        std::string frame;
        {
            std::lock_guard lock(mutex);
            if (writing || !open || outbox.empty()) return;
            frame = std::move(outbox.front());
            outbox.pop_front();
            writing = true;
        }
        auto buffer = std::make_shared<std::string>(std::move(frame));
        const uint64_t gen = generation;
        WithStream([&](auto& ws) {
            ws.async_write(asio::buffer(*buffer), [this, gen, buffer](beast::error_code ec, size_t) {
                if (gen != generation) return;
                {
                    std::lock_guard lock(mutex);
                    writing = false;
                }
                if (ec) return Failed("cannot send to the cloud server: " + ec.message());
                Kick();
            });
        });
    }

    // ws://: the rest of a frame begun elsewhere, then the control frames,
    // then every waiting request, in one write; what the socket does not take
    // now goes once `epFd` says it can (I/O thread).
    void KickRaw() {
        for (;;) {
            std::string buffer;
            int fd = -1;
            {
                std::lock_guard lock(mutex);
                if (writing || callerSends || !open || rawFd < 0) return;
                buffer.swap(partial);
                buffer.append(control);
                control.clear();
                for (const std::string& text : outbox) frames::AppendMasked(buffer, frames::Opcode::Text, text, Mask());
                outbox.clear();
                if (buffer.empty()) return;
                writing = true;
                fd = rawFd;
            }
            size_t done = 0;
            int error = 0;
            while (done < buffer.size()) {
                const ssize_t n = ::send(fd, buffer.data() + done, buffer.size() - done, MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n > 0) {
                    done += static_cast<size_t>(n);
                } else if (n < 0 && errno == EINTR) {
                    continue;
                } else {
                    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) error = n == 0 ? EPIPE : errno;
                    break;
                }
            }
            const bool rest = error == 0 && done < buffer.size();
            {
                std::lock_guard lock(mutex);
                if (rest) {
                    partial.assign(buffer, done);  // the callers have added nothing while `writing`
                    ArmLocked();
                } else {
                    writing = false;
                }
            }
            sodium_memzero(buffer.data(), buffer.size());  // it may hold a password
            if (error != 0) return Failed("cannot send to the cloud server: " + std::system_category().message(error));
            if (rest) return;
        }
    }
};

std::shared_ptr<RemoteClient> RemoteClient::Connect(RemoteOptions options) {
    std::shared_ptr<RemoteClient> client(new RemoteClient(std::move(options)));
    client->impl->Start();
    return client;
}

RemoteClient::RemoteClient(RemoteOptions o) : options(std::move(o)) {
    if (options.queue == nullptr) options.queue = &MainThreadQueue::Main();
    impl = std::make_unique<Impl>(options);
    impl->token = options.sessionToken;
}

RemoteClient::~RemoteClient() { impl->Stop(); }

bool RemoteClient::Connected() const {
    std::lock_guard lock(impl->mutex);
    return impl->open;
}

bool RemoteClient::Offline() const {
    std::lock_guard lock(impl->mutex);
    return impl->firstAttemptDone && !impl->open;
}

bool RemoteClient::WaitFirstAttempt(int timeoutMs) {
    std::unique_lock lock(impl->mutex);
    impl->attempted.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return impl->firstAttemptDone || impl->stopping; });
    return impl->open;
}

uint64_t RemoteClient::Send(wire::Request request, Kind kind, Answer answer) {
    const uint64_t id = request.id = impl->NextId();
    std::string frame = wire::Dump(wire::EncodeRequest(request));
    sodium_memzero(request.password.data(), request.password.size());
    std::string refusal;
    bool kick = false, direct = false;
    {
        std::lock_guard lock(impl->mutex);
        if (frame.size() > wire::kMaxRequestBytes) {
            refusal = "the request is larger than " + std::to_string(wire::kMaxRequestBytes) + " bytes";
        } else if (impl->stopping) {
            refusal = "the cloud client was closed";
        } else if (!impl->open && impl->firstAttemptDone && kind != Kind::Write) {
            refusal = kind == Kind::Ready ? "not connected" : "not connected to the cloud server";
        } else if (kind == Kind::Write && impl->queuedWrites >= options.maxQueuedWrites) {
            refusal = "more than " + std::to_string(options.maxQueuedWrites) + " writes wait for the cloud server";
        } else {
            Impl::Pending p{kind, std::move(frame), std::move(answer)};
            if (kind == Kind::Write) {
                ++impl->queuedWrites;
                if (impl->journal) p.journalSeq = impl->journal->Add(impl->account, wire::EncodeRequest(request));
            }
            if (impl->open) {
                p.sent = true;
                direct = impl->TakeSocket(p.frame);
                if (!direct) {
                    impl->outbox.push_back(p.frame);
                    kick = true;
                }
            }
            impl->pending.emplace(id, std::move(p));
        }
    }
    sodium_memzero(frame.data(), frame.size());
    if (!refusal.empty()) {
        json a = Impl::Local(refusal);
        a["id"] = id;
        if (answer) answer(a);
        return id;
    }
    if (direct) kick = impl->SendTaken();
    if (kick) asio::post(impl->io, [i = impl.get()] { i->Kick(); });
    return id;
}

json RemoteClient::Call(wire::Request request, Kind kind) {
    struct Waiting {
        bool done = false;
        json answer;
    };
    // Shared: the answer may come after a wait that ended with the client's stop.
    auto w = std::make_shared<Waiting>();
    Impl* i = impl.get();
    Send(std::move(request), kind, [w, i](const json& a) {
        {
            std::lock_guard lock(i->mutex);
            w->answer = a;
            w->done = true;
        }
        i->turn.notify_all();
    });
    std::unique_lock lock(i->mutex);
    i->AwaitReading(lock, [&] { return w->done; });
    return std::move(w->answer);
}

uint64_t RemoteClient::Subscribe(uint64_t listener, const TreePath& path) {
    uint64_t id = 0;
    {
        std::lock_guard lock(impl->mutex);
        impl->subscriptions[listener] = path;
        if (!impl->open && impl->firstAttemptDone) return 0;  // listens on reconnecting
        id = impl->NextId();
        Impl::Pending p = impl->ListenPending(listener, path, id);
        p.listener = listener;
        if (impl->open) {
            p.sent = true;
            impl->outbox.push_back(p.frame);
        } else {
            impl->queuedListens.insert(listener);
        }
        impl->pending.emplace(id, std::move(p));
    }
    asio::post(impl->io, [i = impl.get()] { i->Kick(); });
    return id;
}

void RemoteClient::Unsubscribe(uint64_t listener) {
    {
        std::lock_guard lock(impl->mutex);
        if (impl->subscriptions.erase(listener) == 0) return;
        if (impl->queuedListens.erase(listener)) {
            // Its first listen has not left yet: it never will.
            for (auto it = impl->pending.begin(); it != impl->pending.end(); ++it)
                if (it->second.listener == listener && !it->second.sent) {
                    impl->pending.erase(it);
                    break;
                }
            return;
        }
        if (!impl->open) return;
        wire::Request r;
        r.op = wire::Op::Unlisten;
        r.id = impl->NextId();
        r.listener = listener;
        Impl::Pending p{Kind::Internal, wire::Dump(wire::EncodeRequest(r)), {}};
        p.sent = true;
        impl->outbox.push_back(p.frame);
        impl->pending.emplace(r.id, std::move(p));
    }
    asio::post(impl->io, [i = impl.get()] { i->Kick(); });
}

void RemoteClient::SetEventHandler(EventHandler handler) {
    std::lock_guard lock(impl->mutex);
    impl->eventHandler = std::move(handler);
}

void RemoteClient::SetResumeHandler(ResumeHandler handler) {
    std::lock_guard lock(impl->mutex);
    impl->resumeHandler = std::move(handler);
}

void RemoteClient::CancelAccountCalls() {
    std::vector<Answer> answers;
    {
        std::lock_guard lock(impl->mutex);
        for (auto it = impl->pending.begin(); it != impl->pending.end();) {
            if (it->second.kind == Kind::Auth) {
                sodium_memzero(it->second.frame.data(), it->second.frame.size());
                answers.push_back(std::move(it->second.answer));
                it = impl->pending.erase(it);
            } else {
                ++it;
            }
        }
    }
    json canceled = Impl::Local("the account service was closed");
    canceled["canceled"] = true;
    for (auto& a : answers)
        if (a) a(canceled);
}

void RemoteClient::Reconnect() {
    asio::post(impl->io, [i = impl.get()] {
        if (!i->Connected()) return;
        // Not at once: what made the session uncheckable takes a while to mend.
        i->backoffMs = std::max(i->backoffMs, std::min(i->options.maxBackoffMs, 2000));
        i->Failed("reconnecting to resume the session");
    });
}

void RemoteClient::SetAccount(const std::string& accountId, bool confirmed) {
    {
        std::lock_guard lock(impl->mutex);
        impl->account = accountId;
        if (!impl->journal || impl->stopping || !confirmed || accountId.empty()) return;
        std::vector<WriteJournal::Entry> kept = impl->journal->TakeOpen(accountId);
        if (kept.empty()) return;
        Log::Info("cloud: sending " + std::to_string(kept.size()) + " kept write(s) of an earlier run");
        for (WriteJournal::Entry& e : kept) {
            const uint64_t id = impl->NextId();
            e.request["id"] = id;
            const std::string path = e.request.value("path", std::string());
            Impl::Pending p{Kind::Write, wire::Dump(e.request), [path](const json& a) {
                                if (a.value("ok", false) || a.value("canceled", false)) return;
                                Log::Warning("cloud: the server refused a kept write to \"" + path +
                                             "\": " + a.value("error", std::string("(no reason)")));
                            }};
            p.journalSeq = e.seq;
            ++impl->queuedWrites;
            if (impl->open) {
                p.sent = true;
                impl->outbox.push_back(p.frame);
            }
            impl->pending.emplace(id, std::move(p));
        }
    }
    asio::post(impl->io, [i = impl.get()] { i->Kick(); });
}

void RemoteClient::SetToken(const std::string& token) {
    {
        std::lock_guard lock(impl->mutex);
        if (impl->token == token) return;
        impl->token = token;
    }
    if (options.tokenChanged) options.tokenChanged(token);
}

std::string RemoteClient::Token() const {
    std::lock_guard lock(impl->mutex);
    return impl->token;
}

}  // namespace platform
