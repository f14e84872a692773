/*
 * Puts a fault switch in front of both services. The tree database picks the fault by path prefix,
 * the account service by one setting for its answering calls; the call is then forwarded, failed
 * through the main-thread queue, or kept in `held` until Release. Database writes share Write and
 * account calls share Route, so each fault is handled in one place. The choice is made when a call
 * or listener event arrives, so later changes don't alter what is already held. The database side
 * takes no lock and belongs on the main thread; the account side locks because its inner service
 * answers from a worker.
 */
#include "faulty_services.h"

#include "platform/engine/dispatch.h"
#include "platform/engine/log.h"

namespace hardening {
namespace {

platform::TaskResult TimedOut() { return platform::TaskResult::Fault("the service did not answer in time"); }
platform::TaskResult Injected() { return platform::TaskResult::Fault("injected fault"); }

}  // namespace

// ---------------------------------------------------------------- tree database

void FaultyTreeDatabase::FaultReads(Fault fault, const std::string& prefix) {
    // Fault::None is stored like the others and so can open a gap in a broader rule: with "" on
    // Fail and "Varkun/News" on None, news reads pass and the rest fail.
    for (Rule& r : reads)
        if (r.prefix == prefix) {
            r.fault = fault;
            return;
        }
    reads.push_back({prefix, fault});
}

void FaultyTreeDatabase::FaultWrites(Fault fault, const std::string& prefix) {
    for (Rule& r : writes)
        if (r.prefix == prefix) {
            r.fault = fault;
            return;
        }
    writes.push_back({prefix, fault});
}

// Only the rules and switches are reset; the `faulted` count runs on.
void FaultyTreeDatabase::Heal() {
    reads.clear();
    writes.clear();
    readiness = Fault::None;
    listening = Fault::None;
}

Fault FaultyTreeDatabase::For(const std::vector<Rule>& rules, const platform::TreePath& path, bool covering) const {
    // The longest matching prefix decides. A write also meets the rules below
    // its path: it changes that subtree too, and fails as a whole.
    const std::string& text = path.Text();
    // Prefixes are compared as text, not by path segment. A prefix longer than the path can't
    // match in this first test, as compare stops at the path's end.
    auto meets = [&](const std::string& prefix) {
        if (text.compare(0, prefix.size(), prefix) == 0) return true;
        // A write to "Varkun/News" (11 characters) meets the rule "Varkun/News/Names" because
        // character 11 of the prefix is '/'. A write to "Varkun/New" doesn't meet "Varkun/News":
        // there the next character is 's'. The empty path is the root and lies above every rule.
        return covering && prefix.size() > text.size() && prefix.compare(0, text.size(), text) == 0 &&
               (text.empty() || prefix[text.size()] == '/');
    };
    const Rule* best = nullptr;
    // Of two equally long matches the one added first stays. That can happen when a write covers
    // two rules below its path.
    for (const Rule& r : rules)
        if (meets(r.prefix) && (!best || r.prefix.size() > best->prefix.size())) best = &r;
    return best ? best->fault : Fault::None;
}

// Posted rather than run in place, so the callback doesn't run inside the call that failed.
void FaultyTreeDatabase::Answer(std::function<void()> answer) { platform::MainThreadQueue::Main().Post(std::move(answer)); }

size_t FaultyTreeDatabase::Release() {
    size_t n = 0;
    while (!held.empty()) {
        // Taken off the queue before it runs, since the call may itself push onto `held`. Whatever
        // it adds is run and counted by this same loop.
        std::function<void()> next = std::move(held.front());
        held.pop_front();
        next();
        ++n;
    }
    // Counts the calls run. A timed-out one has only posted its fault by now, and the callback
    // follows when the main-thread queue is drained.
    return n;
}

void FaultyTreeDatabase::CheckReadiness(platform::ReadinessCallback done) {
    switch (readiness) {
        case Fault::None: return inner->CheckReadiness(std::move(done));
        case Fault::Fail:
            ++faulted;
            return Answer([done] { done(platform::Readiness::Unavailable); });
        case Fault::TimeOut:
            held.push_back([this, done] {
                ++faulted;
                Answer([done] { done(platform::Readiness::Unavailable); });
            });
            return;
        case Fault::Late:
            // The inner service is asked only on release, so the answer tells its state then,
            // unlike a late Get.
            held.push_back([inner = inner, done] { inner->CheckReadiness(done); });
            return;
    }
}

void FaultyTreeDatabase::Get(const platform::TreePath& path, const platform::QueryOptions& query,
                             platform::ReadCallback done) {
    // `faulted` rises when the fault is given out: at once for Fail, on release for TimeOut.
    auto fail = [this, done](platform::TaskResult why) {
        ++faulted;
        platform::ReadResult r;
        // Fills just the TaskResult base; the snapshot stays as default-constructed.
        static_cast<platform::TaskResult&>(r) = std::move(why);
        Answer([done, r] { done(r); });
    };
    // Reads don't look at rules below their path: a Get of "Varkun" passes a rule on
    // "Varkun/News".
    switch (For(reads, path, false)) {
        case Fault::None: return inner->Get(path, query, std::move(done));
        case Fault::Fail: return fail(Injected());
        case Fault::TimeOut: held.push_back([fail] { fail(TimedOut()); }); return;
        case Fault::Late: {
            // Read now, answer when released: the answer is what the store held at the time of the call.
            auto answer = std::make_shared<std::optional<platform::ReadResult>>();
            inner->Get(path, query, [answer](const platform::ReadResult& r) { *answer = r; });
            held.push_back([answer, done] {
                if (*answer) done(**answer);
            });
            return;
        }
    }
}

void FaultyTreeDatabase::Write(const platform::TreePath& path, platform::WriteCallback done,
                               std::function<void(platform::WriteCallback)> apply) {
    auto fail = [this, path, done](platform::TaskResult why) {
        ++faulted;
        // Writes may come without a callback; the error log is then the only trace of the loss.
        if (done) return Answer([done, why] { done(why); });
        platform::Log::Error("write to " + path.Text() + " failed: " + why.error);
    };
    switch (For(writes, path, true)) {
        case Fault::None: return apply(std::move(done));
        case Fault::Fail: return fail(Injected());
        case Fault::TimeOut: held.push_back([fail] { fail(TimedOut()); }); return;
        // The store is unchanged until release, so a write made later that passes through reaches
        // it first.
        case Fault::Late: held.push_back([apply, done] { apply(done); }); return;
    }
}

void FaultyTreeDatabase::Set(const platform::TreePath& path, const nlohmann::json& value, platform::WriteCallback done) {
    // Path and value are captured by copy, because a late write runs after the caller's references
    // may be gone.
    Write(path, std::move(done), [inner = inner, path, value](platform::WriteCallback d) { inner->Set(path, value, std::move(d)); });
}
void FaultyTreeDatabase::SetServerTimestamp(const platform::TreePath& path, platform::WriteCallback done) {
    Write(path, std::move(done), [inner = inner, path](platform::WriteCallback d) { inner->SetServerTimestamp(path, std::move(d)); });
}
void FaultyTreeDatabase::Update(const platform::TreePath& path, const nlohmann::json& children, platform::WriteCallback done) {
    // Rules are matched against `path` alone, not the keys in `children`: a rule on a child stops
    // the update even if that child isn't in it.
    Write(path, std::move(done),
          [inner = inner, path, children](platform::WriteCallback d) { inner->Update(path, children, std::move(d)); });
}
void FaultyTreeDatabase::Remove(const platform::TreePath& path, platform::WriteCallback done) {
    Write(path, std::move(done), [inner = inner, path](platform::WriteCallback d) { inner->Remove(path, std::move(d)); });
}
platform::ListenerHandle FaultyTreeDatabase::AddValueListener(const platform::TreePath& path, platform::ValueListener listener) {
    // Events come on the main thread, as the calls and Release do.
    return inner->AddValueListener(path, [this, listener](const platform::ValueEvent& event) {
        // Looked up for each event, so a changed fault also reaches listeners added earlier.
        switch (listening) {
            case Fault::None: return listener(event);
            case Fault::Fail: {
                ++faulted;
                platform::ValueEvent broken;
                broken.error = "injected listener fault";
                return listener(broken);
            }
            case Fault::TimeOut: ++faulted; return;
            // Keeps a copy of the event, so the listener later gets the value as it was when the
            // event came.
            case Fault::Late: held.push_back([listener, event] { listener(event); }); return;
        }
    });
}
void FaultyTreeDatabase::RemoveValueListener(platform::ListenerHandle handle) { inner->RemoveValueListener(handle); }

// ---------------------------------------------------------------- account service

void FaultyAuthService::Route(std::function<void(platform::AuthCallback)> call, platform::AuthCallback done) {
    auto answer = [done](platform::TaskResult why) {
        platform::AuthResult r;
        static_cast<platform::TaskResult&>(r) = std::move(why);
        platform::MainThreadQueue::Main().Post([done, r] { done(r); });
    };
    switch (calls) {
        case Fault::None: return call(std::move(done));
        case Fault::Fail: return answer(Injected());
        case Fault::TimeOut: {
            auto h = std::make_shared<Pending>();
            h->done = std::move(done);
            h->timeOut = true;
            std::lock_guard lock(mutex);
            held.push_back(h);
            return;
        }
        // The inner service does its work right away and only the answer waits, whereas a late
        // database write isn't applied before release.
        case Fault::Late: {
            auto h = std::make_shared<Pending>();
            h->done = std::move(done);
            {
                // The lock must end before `call`: the inner callback takes the same mutex and
                // would deadlock if it answered in place. Listing the entry first lets Held count
                // it from the start.
                std::lock_guard lock(mutex);
                held.push_back(h);
            }
            call([this, h](const platform::AuthResult& r) {
                std::lock_guard lock(mutex);
                h->answer = r;
            });
            return;
        }
    }
}

size_t FaultyAuthService::Release() {
    std::vector<std::shared_ptr<Pending>> ready;
    {
        std::lock_guard lock(mutex);
        for (auto it = held.begin(); it != held.end();) {
            // A late call without its real answer yet stays held, so one Release may not empty the
            // list; a later one picks it up.
            if ((*it)->timeOut || (*it)->answer) {
                ready.push_back(*it);
                it = held.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Callbacks run outside the lock because they may start another account call, which locks in
    // Route. A call held that way waits for the next Release.
    for (const auto& h : ready) {
        platform::AuthResult r;
        if (h->timeOut) static_cast<platform::TaskResult&>(r) = TimedOut();
        else r = *h->answer;
        h->done(r);
    }
    return ready.size();
}

size_t FaultyAuthService::Held() const {
    std::lock_guard lock(mutex);
    return held.size();
}

void FaultyAuthService::CreateAccount(std::string email, std::string password, platform::AuthCallback done) {
    // Under Fail and TimeOut this lambda is never run, so no account is created.
    Route([inner = inner, email, password](platform::AuthCallback d) { inner->CreateAccount(email, password, std::move(d)); },
          std::move(done));
}
void FaultyAuthService::SignIn(std::string email, std::string password, platform::AuthCallback done) {
    Route([inner = inner, email, password](platform::AuthCallback d) { inner->SignIn(email, password, std::move(d)); },
          std::move(done));
}
void FaultyAuthService::Reauthenticate(std::string email, std::string password, platform::AuthCallback done) {
    Route([inner = inner, email, password](platform::AuthCallback d) { inner->Reauthenticate(email, password, std::move(d)); },
          std::move(done));
}
void FaultyAuthService::ChangeEmail(std::string newEmail, platform::AuthCallback done) {
    Route([inner = inner, newEmail](platform::AuthCallback d) { inner->ChangeEmail(newEmail, std::move(d)); }, std::move(done));
}
void FaultyAuthService::ChangePassword(std::string newPassword, platform::AuthCallback done) {
    Route([inner = inner, newPassword](platform::AuthCallback d) { inner->ChangePassword(newPassword, std::move(d)); },
          std::move(done));
}
void FaultyAuthService::DeleteAccount(platform::AuthCallback done) {
    Route([inner = inner](platform::AuthCallback d) { inner->DeleteAccount(std::move(d)); }, std::move(done));
}

}  // namespace hardening
