/*
 * Puts a tree database and an account service on top of one shared RemoteClient. Tree answers and
 * listener events arrive on the client's thread, are turned into jobs in the Inbox and run in
 * arrival order when the main queue is drained. Account answers update the shared State directly
 * where they arrive, and only the caller's completion is posted to the account queue, if there is
 * one. Handlers kept by the client hold Inbox or State weakly where they may outlive the service.
 * ConnectRemote ties it together: it loads a kept session, connects, builds both services and can
 * wait for the sign-in to settle.
 */
#include "platform/services/remote_services.h"

#include <sodium.h>

#include <chrono>
#include <condition_variable>
#include <cctype>
#include <deque>
#include <set>

#include "platform/engine/log.h"
#include "platform/services/file_credential_store.h"

namespace platform {

using nlohmann::json;

namespace {

// Yields a readable text even when the answer has no "error" or one that is not text.
std::string ErrorOf(const json& answer) {
    auto e = answer.find("error");
    return e != answer.end() && e->is_string() ? e->get<std::string>() : std::string("the cloud server refused");
}

bool IsOk(const json& answer) { return answer.value("ok", false) == true; }

}  // namespace

// --- the tree -------------------------------------------------------------

// Answers and listener calls on their way to the main thread, in arrival order.
struct RemoteTreeDatabase::Inbox : std::enable_shared_from_this<Inbox> {
    // What one listener heard last is kept here, so that Deliver can leave out repeats.
    struct Listener {
        TreePath path;
        ValueListener callback;
        // Tells "not called yet" from "last heard null". `last` starts as null, so without this
        // flag a first value of null would be taken for a repeat and dropped.
        bool called = false;
        json last;
        std::string lastError;
    };

    MainThreadQueue* queue = nullptr;
    // Guards the members below it. It is released before user callbacks run, since those may call
    // back into the database and lock it again.
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::pair<uint64_t, std::function<void()>>> items;  // request id (0: an event) and its delivery
    std::set<uint64_t> expected;                                     // ids a drain may wait for
    // True from the posting of a RunAll job until that job starts, so a burst of five answers
    // posts one job and not five.
    bool posted = false;
    std::map<ListenerHandle, Listener> listeners;
    ListenerHandle lastHandle = 0;

    void Push(uint64_t id, std::function<void()> work) {
        {
            // Posted under the lock: whoever finds `posted` set knows the job is already queued.
            std::lock_guard lock(mutex);
            items.emplace_back(id, std::move(work));
            if (!posted) {
                posted = true;
                // The job holds the inbox weakly and does nothing if it is gone by then. Post is
                // called with the mutex held, so it must not run the job on the spot: RunAll locks
                // the same mutex.
                queue->Post([weak = weak_from_this()] {
                    if (auto self = weak.lock()) self->RunAll();
                });
            }
        }
        // Wakes a drain that waits in RunUpTo, which then looks whether its answer has come.
        changed.notify_all();
    }

    void RunAll() {
        std::deque<std::pair<uint64_t, std::function<void()>>> batch;
        {
            std::lock_guard lock(mutex);
            // Cleared together with taking the items, so work pushed while the batch runs posts a
            // new job instead of being left behind.
            posted = false;
            batch.swap(items);
            // These answers are about to be delivered, so a RunUpTo job for one of them that comes
            // later returns at once.
            for (const auto& [id, work] : batch) expected.erase(id);
        }
        for (auto& [id, work] : batch) work();
    }

    // The caller must hold the mutex.
    bool Holds(uint64_t id) const {
        for (const auto& [itemId, work] : items)
            if (itemId == id) return true;
        return false;
    }

    // Waits until the answer to `id` is in (or `waitMs` passed), then runs
    // everything that arrived up to it.
    void RunUpTo(uint64_t id, int waitMs) {
        std::unique_lock lock(mutex);
        // No longer expected means that an earlier job has already taken this answer, so there is
        // nothing to wait for.
        if (!expected.count(id)) return;
        changed.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return !expected.count(id) || Holds(id); });
        // On a timeout nothing is run here; the items stay for the RunAll job, and the late answer
        // is delivered by a later drain.
        if (!Holds(id)) return;
        // Takes one item at a time and releases the lock while it runs. With items 0, 4, 5 and
        // `id` 4 it runs the event and answer 4, and leaves 5 for the next job.
        while (!items.empty()) {
            auto [itemId, work] = std::move(items.front());
            items.pop_front();
            expected.erase(itemId);
            lock.unlock();
            work();
            // The lock is not held at this point, and unique_lock does not unlock what it does not
            // own.
            if (itemId == id) return;
            lock.lock();
        }
    }

    // May come after the answer itself, because the id is known only once Send has returned.
    // RunUpTo then finds the item already there and does not wait.
    void Expect(uint64_t id) {
        std::lock_guard lock(mutex);
        expected.insert(id);
    }

    // Main thread: calls the listener unless it was removed or already heard this.
    void Deliver(ListenerHandle handle, const json& value, const std::string& error) {
        // Callback and snapshot are copied under the lock and used after it, so the listener may
        // add or remove listeners, itself included.
        ValueListener callback;
        DataSnapshot snapshot;
        {
            std::lock_guard lock(mutex);
            auto it = listeners.find(handle);
            if (it == listeners.end()) return;
            Listener& l = it->second;
            // A new subscription after a reconnection brings the current value again. If the
            // listener heard 20 and 20 comes once more, it is not called; an error in between
            // makes the next 20 count as news.
            if (l.called && l.last == value && l.lastError == error) return;
            l.called = true;
            l.last = value;
            l.lastError = error;
            callback = l.callback;
            // With an error the snapshot stays empty, and the listener has to look at the error
            // first.
            if (error.empty()) snapshot = DataSnapshot(std::string(l.path.Key()), value);
        }
        if (callback) callback(ValueEvent{snapshot, error});
    }
};

RemoteTreeDatabase::RemoteTreeDatabase(std::shared_ptr<RemoteClient> c) : client(std::move(c)) {
    inbox = std::make_shared<Inbox>();
    inbox->queue = client->Options().queue;
    client->SetEventHandler([weak = std::weak_ptr<Inbox>(inbox)](uint64_t listener, const json& m, uint64_t requestId) {
        auto in = weak.lock();
        if (!in) return;
        // A missing "value" is passed on as null, the same as a place in the tree that holds
        // nothing.
        json value = m.contains("value") ? m["value"] : json();
        std::string error;
        // Events carry no "ok", so its absence is no failure; a listen answer with "ok" false is
        // one even without an error text.
        if (m.contains("error") || (m.contains("ok") && !IsOk(m))) error = ErrorOf(m);
        in->Push(requestId, [in, listener, value = std::move(value), error = std::move(error)] {
            in->Deliver(listener, value, error);
        });
    });
}

// Takes the handler back, since the client is shared and can live longer than this database.
RemoteTreeDatabase::~RemoteTreeDatabase() { client->SetEventHandler({}); }

// Makes the drain that reaches this job wait for the answer. The job sits in the queue behind
// those posted earlier, and the wait blocks the draining thread for at most `answerWaitMs`. With a
// setting of 0 it does nothing.
void RemoteTreeDatabase::Await(uint64_t id) {
    const int waitMs = client->Options().answerWaitMs;
    if (waitMs <= 0 || id == 0) return;
    inbox->Expect(id);
    inbox->queue->Post([weak = std::weak_ptr<Inbox>(inbox), id, waitMs] {
        if (auto in = weak.lock()) in->RunUpTo(id, waitMs);
    });
}

void RemoteTreeDatabase::CheckReadiness(ReadinessCallback done) {
    wire::Request r;
    r.op = wire::Op::Ready;
    auto in = inbox;
    const uint64_t id = client->Send(r, RemoteClient::Kind::Ready, [in, done](const json& a) {
        // Any failed answer counts as unavailable, also one made locally because there is no
        // connection.
        const Readiness status = IsOk(a) ? Readiness::Available : Readiness::Unavailable;
        // Falls back to 0 when the answer has no id, as for an event; a drain does not wait for it
        // by number then.
        in->Push(a.value("id", uint64_t{0}), [done, status] {
            if (done) done(status);
        });
    });
    Await(id);
}

// The common path of the four write operations. Path and value are checked here first, by the same
// value rules as on the server. Timestamp and remove leave the value at null, which passes. A
// refusal goes through the inbox like an answer, so the caller gets it in the same way and in
// order with the others.
void RemoteTreeDatabase::Write(wire::Request r, WriteCallback done) {
    auto in = inbox;
    std::string refusal;
    if (!r.path.Valid()) refusal = r.path.Error();
    else if (std::string why = wire::WireValueError(r.value); !why.empty()) refusal = why;
    if (!refusal.empty()) {
        // The path is named only when it is valid, as the error already describes a bad one.
        const std::string where = r.path.Valid() ? " at \"" + r.path.Text() + "\"" : std::string();
        const TaskResult result = TaskResult::Fault(refusal + where);
        in->Push(0, [done, result] {
            if (done) done(result);
            else Log::Error("cloud: write failed: " + result.error);
        });
        return;
    }
    // While disconnected a write waits in the queue for as long as that lasts: no frame waits for it.
    const bool queued = client->Offline();
    // A local refusal runs inside Send, before its id is known: it is tagged by order alone.
    const uint64_t id = client->Send(std::move(r), RemoteClient::Kind::Write, [in, done](const json& a) {
        const TaskResult result = IsOk(a) ? TaskResult::Ok() : TaskResult::Fault(ErrorOf(a));
        // Without a callback a failure would go unnoticed, so the job logs it.
        in->Push(a.value("id", uint64_t{0}), [done, result] {
            if (done) done(result);
            else if (result.Faulted()) Log::Error("cloud: write failed: " + result.error);
        });
    });
    if (!queued) Await(id);
}

void RemoteTreeDatabase::Set(const TreePath& path, const json& value, WriteCallback done) {
    wire::Request r;
    r.op = wire::Op::Set;
    r.path = path;
    r.value = value;
    Write(std::move(r), std::move(done));
}

void RemoteTreeDatabase::SetServerTimestamp(const TreePath& path, WriteCallback done) {
    wire::Request r;
    r.op = wire::Op::Timestamp;
    r.path = path;
    Write(std::move(r), std::move(done));
}

void RemoteTreeDatabase::Update(const TreePath& path, const json& children, WriteCallback done) {
    // Checked before Write, whose value check would let a plain number or text through. An empty
    // object passes.
    if (!children.is_object()) {
        const TaskResult result = TaskResult::Fault("update needs an object of children");
        inbox->Push(0, [done, result] {
            if (done) done(result);
        });
        return;
    }
    wire::Request r;
    r.op = wire::Op::Update;
    r.path = path;
    r.value = children;
    Write(std::move(r), std::move(done));
}

void RemoteTreeDatabase::Remove(const TreePath& path, WriteCallback done) {
    wire::Request r;
    r.op = wire::Op::Remove;
    r.path = path;
    Write(std::move(r), std::move(done));
}

void RemoteTreeDatabase::Get(const TreePath& path, const QueryOptions& query, ReadCallback done) {
    auto in = inbox;
    std::string refusal;
    // Finds what the server would refuse without a round trip: a limit needs a count from 1 to the
    // maximum and a child to order by. The refusal is delivered through the inbox.
    if (!path.Valid()) refusal = path.Error();
    else if (query.limit != QueryOptions::Limit::None && (query.count == 0 || query.count > kMaxQueryLimit))
        refusal = "query limit must be from 1 to " + std::to_string(kMaxQueryLimit);
    else if (!query.orderByChild.empty() && !KeyError(query.orderByChild).empty())
        refusal = "invalid ordering child: " + KeyError(query.orderByChild);
    else if (query.limit != QueryOptions::Limit::None && query.orderByChild.empty())
        refusal = "a limited query needs an ordering child";
    if (!refusal.empty()) {
        ReadResult result{TaskResult::Fault(refusal), {}};
        in->Push(0, [done, result] {
            if (done) done(result);
        });
        return;
    }
    wire::Request r;
    r.op = wire::Op::Get;
    r.path = path;
    r.query = query;
    // Key and ordering are copied now, because the answer comes after the caller's path and query
    // may be gone.
    const std::string key(path.Key());
    const bool ordered = !query.orderByChild.empty();
    const uint64_t id = client->Send(std::move(r), RemoteClient::Kind::Read, [in, done, key, ordered](const json& a) {
        ReadResult result;
        if (!IsOk(a)) {
            result.status = TaskStatus::Faulted;
            result.error = ErrorOf(a);
        } else {
            json value = a.contains("value") ? a["value"] : json();
            // A JSON object keeps its keys sorted by name, so the query's order comes as a
            // separate list. Keys that are not in the value are skipped: with "order" u2, u1 and a
            // value holding only u1, the result is u1.
            if (ordered) {
                std::vector<std::string> order;
                if (auto o = a.find("order"); o != a.end() && o->is_array())
                    for (const auto& k : *o)
                        if (k.is_string() && value.is_object() && value.contains(k.get<std::string>()))
                            order.push_back(k.get<std::string>());
                // The value is moved only here, after the loop above has finished looking into it.
                result.snapshot = DataSnapshot(key, std::move(value), std::move(order));
            } else {
                result.snapshot = DataSnapshot(key, std::move(value));
            }
        }
        in->Push(a.value("id", uint64_t{0}), [done, result = std::move(result)] {
            if (done) done(result);
        });
    });
    Await(id);
}

ListenerHandle RemoteTreeDatabase::AddValueListener(const TreePath& path, ValueListener listener) {
    if (!path.Valid()) {
        const std::string error = path.Error();
        // A bad path registers nothing: the listener hears the error once and the caller gets
        // handle 0, which RemoveValueListener ignores.
        inbox->Push(0, [listener, error] {
            if (listener) listener(ValueEvent{{}, error});
        });
        return 0;
    }
    ListenerHandle handle = 0;
    {
        std::lock_guard lock(inbox->mutex);
        // Counts up before use, so the first handle is 1. The same number goes over the wire as
        // the listener's id, where 0 is not allowed.
        handle = ++inbox->lastHandle;
        inbox->listeners[handle] = Inbox::Listener{path, std::move(listener), false, json(), std::string()};
    }
    // Subscribes only after the listener is registered and the lock released. The answer can
    // arrive on the other thread before Subscribe returns, and Deliver drops values for handles it
    // does not know.
    Await(client->Subscribe(handle, path));
    return handle;
}

void RemoteTreeDatabase::RemoveValueListener(ListenerHandle handle) {
    {
        std::lock_guard lock(inbox->mutex);
        // Erased before the server is told, so events still on their way find no listener in
        // Deliver. An unknown or already removed handle ends here without a request.
        if (inbox->listeners.erase(handle) == 0) return;
    }
    client->Unsubscribe(handle);
}

// --- accounts -------------------------------------------------------------

namespace {

// Gives no user when the answer has none or when its id is empty, so a returned user can be relied
// on to have an id.
std::optional<AuthUser> UserOf(const json& a) {
    auto u = a.find("user");
    if (u == a.end() || !u->is_object()) return std::nullopt;
    AuthUser user;
    user.userId = u->value("userId", std::string());
    user.email = u->value("email", std::string());
    user.isValid = true;
    if (user.userId.empty()) return std::nullopt;
    return user;
}

}  // namespace

std::optional<KeptSession> LoadKeptSession(const FileCredentialStore& file) {
    std::optional<std::string> text = file.Load();
    // Nothing stored is the normal case of a first start and passes without a warning, unlike
    // damaged content.
    if (!text) return std::nullopt;
    return ReadKeptSession(*text, file.File().string());
}

std::optional<KeptSession> ReadKeptSession(std::string& text, const std::string& where) {
    json j = json::parse(text, nullptr, false);
    // The text holds the session token, so the caller's buffer is wiped as soon as it is parsed;
    // it cannot be used afterwards. sodium_memzero is not optimised away as a plain memset might
    // be.
    sodium_memzero(text.data(), text.size());
    KeptSession kept;
    bool wrongType = false;
    // Text that is not a JSON object leaves the token empty, which then fails the check for its
    // length below.
    if (j.is_object()) {
        // A member of another type makes the file damaged, as a missing token or account does.
        auto member = [&j, &wrongType](const char* key) {
            auto it = j.find(key);
            if (it == j.end()) return std::string();
            if (!it->is_string()) {
                wrongType = true;
                return std::string();
            }
            return it->get<std::string>();
        };
        kept.token = member("token");
        kept.user.userId = member("userId");
        kept.user.email = member("email");
        kept.user.isValid = true;
    }
    // The token must be exactly 64 hexadecimal digits. The cast is needed because isxdigit is
    // undefined for negative char values.
    const bool hex = kept.token.size() == 64 &&
                     std::all_of(kept.token.begin(), kept.token.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    if (wrongType || !hex || kept.user.userId.empty() || kept.user.userId.size() > 128 || kept.user.email.size() > 254) {
        Log::Warning("cloud: the kept session in " + where + " is damaged; signing in with the password");
        return std::nullopt;
    }
    return kept;
}

// Shared by the service and the handlers it gives to the client, which hold it weakly so that a
// late answer finds either a whole State or none. `mutex` guards the start-up flags and the
// current user; `handlersMutex` guards the list of handlers.
struct RemoteAuthService::State {
    MainThreadQueue* queue = nullptr;
    // Not owned: the service holds the shared pointer that keeps the client alive.
    RemoteClient* client = nullptr;
    std::unique_ptr<FileCredentialStore> sessionFile;  // null: the session lasts this run only
    std::function<std::optional<std::pair<std::string, std::string>>()> passwordSignIn;
    mutable std::mutex mutex;
    std::condition_variable settled;  // below: the start-up's resume and sign-in
    bool resumeAnswered = false;
    bool offeredSession = false;  // a kept session went out with the connection
    // Counts the sign-ins with the stored password that have no answer yet; AwaitStart waits for
    // 0.
    int signingIn = 0;
    std::optional<AuthUser> current;
    std::mutex handlersMutex;
    std::vector<std::pair<EventHandle, AuthStateHandler>> handlers;
    EventHandle lastHandle = 0;

    void Raise() {
        // Handlers run from a copy without the lock, so they may add or remove handlers. One
        // removed in the meantime can still get this call.
        std::vector<AuthStateHandler> copy;
        {
            std::lock_guard lock(handlersMutex);
            for (const auto& [h, f] : handlers) copy.push_back(f);
        }
        for (auto& f : copy)
            if (f) f();
    }

    // Sets the signed-in account; raises the state change when it changed.
    void SetCurrent(std::optional<AuthUser> user) {
        bool change = false;
        const std::string account = user ? user->userId : std::string();
        {
            std::lock_guard lock(mutex);
            // Accounts are compared by id alone, so a new e-mail on the same account raises
            // nothing, though the stored user is replaced all the same.
            change = current.has_value() != user.has_value() ||
                     (current && user && current->userId != user->userId);
            current = std::move(user);
        }
        // A new account is confirmed by the server's answer that brings it.
        if (client) client->SetAccount(account, !account.empty());
        // Comes after SetAccount, so that writes made by a handler are already journaled for the
        // new account.
        if (change) Raise();
    }

    // Keeps the session for the next run (or forgets it when `user` is empty).
    void Keep(const std::string& token, const std::optional<AuthUser>& user) {
        if (!sessionFile) return;
        // Token and user are needed together; if either is missing the stored session is erased,
        // not left as it was.
        if (token.empty() || !user) {
            sessionFile->Erase();
            return;
        }
        std::string text = json{{"token", token}, {"userId", user->userId}, {"email", user->email}}.dump();
        sessionFile->Store(text);
        // The serialised text contains the token and is wiped once it has been stored.
        sodium_memzero(text.data(), text.size());
    }

    void Signed(const std::string& token, std::optional<AuthUser> user) {
        // Token and file come before SetCurrent, because that one calls the handlers, which should
        // find the session in place. An empty token with no user is the signed-out case and clears
        // all three.
        client->SetToken(token);
        Keep(token, user);
        SetCurrent(std::move(user));
    }

    // Signs in with the stored password when there is one; otherwise nobody is signed in.
    void SignInWithPassword(const std::shared_ptr<State>& self) {
        std::optional<std::pair<std::string, std::string>> credentials;
        if (passwordSignIn) credentials = passwordSignIn();
        if (!credentials || credentials->first.empty() || credentials->second.empty()) {
            SetCurrent(std::nullopt);
            return;
        }
        {
            std::lock_guard lock(mutex);
            // Counted before Send, since a local refusal answers inside that call and counts down
            // again.
            ++signingIn;
        }
        wire::Request r;
        r.op = wire::Op::SignIn;
        r.email = std::move(credentials->first);
        r.password = std::move(credentials->second);
        client->Send(std::move(r), RemoteClient::Kind::Auth, [weak = std::weak_ptr<State>(self)](const json& a) {
            auto s = weak.lock();
            if (!s) return;
            if (IsOk(a)) {
                s->Signed(a.value("token", std::string()), UserOf(a));
            } else {
                if (!a.value("canceled", false))
                    Log::Warning("cloud: the sign-in with the stored password failed: " + ErrorOf(a));
                // Also reached when the call was canceled; only the warning is left out in that
                // case.
                s->SetCurrent(std::nullopt);
            }
            {
                // Counted down after the account was set, so that a start which stops waiting sees
                // the outcome in CurrentUser.
                std::lock_guard lock(s->mutex);
                --s->signingIn;
            }
            s->settled.notify_all();
        });
    }

    void Complete(const AuthCallback& done, AuthResult result) {
        if (!done) return;
        // Without a queue the callback runs right here, on the thread that delivers the answer.
        if (queue) queue->Post([done, result = std::move(result)] { done(result); });
        else done(result);
    }
};

RemoteAuthService::RemoteAuthService(std::shared_ptr<RemoteClient> c, std::optional<AuthUser> kept)
    : client(std::move(c)) {
    state = std::make_shared<State>();
    state->queue = client->Options().authQueue;
    state->client = client.get();
    if (kept) client->SetAccount(kept->userId, false);  // confirmed once the server resumes it
    // The kept account counts as signed in before the server has confirmed it, so a start without
    // a connection still has its user.
    state->current = std::move(kept);
    if (!client->Options().sessionFile.empty())
        state->sessionFile = std::make_unique<FileCredentialStore>(client->Options().sessionFile);
    state->passwordSignIn = client->Options().passwordSignIn;
    // Read before the resume handler exists: a refusal clears the token, and the start must still wait for the
    // password sign-in that the refusal starts.
    state->offeredSession = !client->Token().empty();
    std::weak_ptr<State> weakState = state;
    RemoteClient* raw = client.get();
    client->SetResumeHandler([weakState, raw](const json& a) {
        auto s = weakState.lock();
        // A "lost" answer decides nothing: the account stays as it is and `resumeAnswered` is not
        // set.
        if (!s || a.value("lost", false)) return;
        if (IsOk(a)) {
            std::optional<AuthUser> user = UserOf(a);
            // Stores the session again with the user the server reports. If the answer names no
            // user, this erases it and the next line signs out.
            s->Keep(raw->Token(), user);
            s->SetCurrent(std::move(user));
        } else if (a.value("retry", false)) {
            // The server could not reach its account store: the session may
            // be good, so it is kept and offered again after a back-off.
            Log::Warning("cloud: the server could not check the kept session: " + ErrorOf(a));
            raw->Reconnect();
        } else {
            Log::Warning("cloud: the kept session was not accepted: " + ErrorOf(a));
            // The refused token is dropped from client and file before the password sign-in, so
            // that a reconnection does not offer it again.
            raw->SetToken("");
            s->Keep("", std::nullopt);
            s->SignInWithPassword(s);
        }
        {
            // Set only after SignInWithPassword has raised `signingIn`. In the other order
            // AwaitStart could see the resume answered and no sign-in running, and return too
            // early. A "retry" answer sets it too, so the start goes on with the kept account.
            std::lock_guard lock(s->mutex);
            s->resumeAnswered = true;
        }
        s->settled.notify_all();
    });
}

void RemoteAuthService::AwaitStart(int timeoutMs) {
    // One deadline for all steps below: time spent on connecting is missing from the waits that
    // follow.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const bool connected = client->WaitFirstAttempt(timeoutMs);
    const bool resuming = state->offeredSession;
    if (connected && resuming) {
        // Waits in slices of 50 ms, as a dropped connection does not signal `settled` and has to
        // be noticed by asking Connected.
        std::unique_lock lock(state->mutex);
        // Ends early when the connection drops before the answer.
        while (!state->resumeAnswered && client->Connected() && std::chrono::steady_clock::now() < end)
            state->settled.wait_for(lock, std::chrono::milliseconds(50));
    }
    // Only for a start without a session. After a refused one the resume handler has already begun
    // the password sign-in, and a second would double it.
    if (connected && !resuming && !CurrentUser()) state->SignInWithPassword(state);
    std::unique_lock lock(state->mutex);
    // Returns at once when no sign-in is running, also when the connection did not come up.
    state->settled.wait_until(lock, end, [&] { return state->signingIn == 0; });
}

RemoteAuthService::~RemoteAuthService() {
    // The resume handler goes first, so that it starts no new sign-in. The open account calls are
    // then answered as canceled while State still exists, so their completions take the usual way
    // through the queue.
    client->SetResumeHandler({});
    client->CancelAccountCalls();
}

void RemoteAuthService::Call(wire::Request r, AuthCallback done) {
    // Copied before the request is moved into Send, because the answer needs it to choose what to
    // update.
    const wire::Op op = r.op;
    std::weak_ptr<State> weakState = state;
    RemoteClient* raw = client.get();
    client->Send(std::move(r), RemoteClient::Kind::Auth, [weakState, raw, op, done](const json& a) {
        auto s = weakState.lock();
        AuthResult result;
        // Tested before "ok", since a canceled answer has "ok" false as well and would otherwise
        // be reported as a fault.
        if (a.value("canceled", false)) {
            result.status = TaskStatus::Canceled;
        } else if (!IsOk(a)) {
            result.status = TaskStatus::Faulted;
            result.error = ErrorOf(a);
        } else {
            result.user = UserOf(a);
            if (s) {
                switch (op) {
                    case wire::Op::Create:
                    case wire::Op::SignIn:
                        s->Signed(a.value("token", std::string()), result.user);
                        break;
                    case wire::Op::ChangeEmail: {
                        std::optional<AuthUser> now;
                        {
                            std::lock_guard lock(s->mutex);
                            // Changes the e-mail in place and not through SetCurrent: the account
                            // is the same, so no state change is raised. The kept session is then
                            // rewritten with the token in use.
                            if (s->current && result.user) s->current->email = result.user->email;
                            now = s->current;
                        }
                        s->Keep(raw->Token(), now);
                        break;
                    }
                    case wire::Op::Delete:
                        s->Signed("", std::nullopt);
                        break;
                    // Reauthentication and a changed password leave the session and the current
                    // user as they are.
                    default:
                        break;
                }
            }
        }
        // The state is up to date before the caller hears of it. If the service is gone, the
        // callback runs directly, as the queue was known through State.
        if (s) s->Complete(done, std::move(result));
        else if (done) done(result);
    });
}

void RemoteAuthService::CreateAccount(std::string email, std::string password, AuthCallback done) {
    wire::Request r;
    r.op = wire::Op::Create;
    r.email = std::move(email);
    r.password = std::move(password);
    Call(std::move(r), std::move(done));
}

void RemoteAuthService::SignIn(std::string email, std::string password, AuthCallback done) {
    wire::Request r;
    r.op = wire::Op::SignIn;
    r.email = std::move(email);
    r.password = std::move(password);
    Call(std::move(r), std::move(done));
}

void RemoteAuthService::Reauthenticate(std::string email, std::string password, AuthCallback done) {
    wire::Request r;
    r.op = wire::Op::Reauth;
    r.email = std::move(email);
    r.password = std::move(password);
    Call(std::move(r), std::move(done));
}

void RemoteAuthService::ChangeEmail(std::string newEmail, AuthCallback done) {
    wire::Request r;
    r.op = wire::Op::ChangeEmail;
    r.email = std::move(newEmail);
    Call(std::move(r), std::move(done));
}

void RemoteAuthService::ChangePassword(std::string newPassword, AuthCallback done) {
    wire::Request r;
    r.op = wire::Op::ChangePassword;
    r.password = std::move(newPassword);
    Call(std::move(r), std::move(done));
}

void RemoteAuthService::DeleteAccount(AuthCallback done) {
    wire::Request r;
    r.op = wire::Op::Delete;
    Call(std::move(r), std::move(done));
}

void RemoteAuthService::SignOut() {
    if (!CurrentUser()) return;
    wire::Request r;
    r.op = wire::Op::SignOut;
    // Nobody waits for this answer: the session is dropped locally by the next line, whatever the
    // server says or if it cannot be reached.
    client->Send(std::move(r), RemoteClient::Kind::Auth, {});
    state->Signed("", std::nullopt);
}

// Returns a copy taken under the lock, as an answer on another thread may replace the user at any
// moment.
std::optional<AuthUser> RemoteAuthService::CurrentUser() const {
    std::lock_guard lock(state->mutex);
    return state->current;
}

EventHandle RemoteAuthService::AddStateChanged(AuthStateHandler handler) {
    std::lock_guard lock(state->handlersMutex);
    state->handlers.emplace_back(++state->lastHandle, std::move(handler));
    return state->lastHandle;
}

void RemoteAuthService::RemoveStateChanged(EventHandle handle) {
    std::lock_guard lock(state->handlersMutex);
    // An unknown handle removes nothing.
    std::erase_if(state->handlers, [&](const auto& h) { return h.first == handle; });
}

RemoteServices ConnectRemote(RemoteOptions options) {
    std::optional<KeptSession> kept;
    // The session is read before connecting, because its token has to be in the options when the
    // first connection is made.
    if (!options.sessionFile.empty()) kept = LoadKeptSession(FileCredentialStore(options.sessionFile));
    if (kept) options.sessionToken = kept->token;
    // This and the waiting time are worked out before `options` is moved into Connect, after which
    // its contents must not be used.
    const bool settle = !options.sessionFile.empty() || options.passwordSignIn;
    // Leaves ten seconds for signing in on top of the connection: with the default of 5000 the
    // whole start waits at most about 15000 ms.
    const int waitMs = options.connectTimeoutMs + 10000;
    RemoteServices s;
    s.client = RemoteClient::Connect(std::move(options));
    s.tree = std::make_shared<RemoteTreeDatabase>(s.client);
    s.auth = std::make_shared<RemoteAuthService>(s.client, kept ? std::optional<AuthUser>(kept->user) : std::nullopt);
    // Without a session file or a stored password there is nothing to settle, and the services are
    // returned while the connection may still be under way.
    if (settle) s.auth->AwaitStart(waitMs);
    return s;
}

}  // namespace platform
