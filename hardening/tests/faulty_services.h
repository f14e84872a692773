// Services that fail on demand: decorators of the tree database and the
// account service that pass calls through, or fail them at once, let them
// time out, or hold the real answer back until the test releases it.
//
// Answers are delivered on the main-thread queue, as the services' contract
// says. Install them with cloud::Install (see HardenedRun in fault_run.h).
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/services/auth_service.h"
#include "platform/services/tree_database.h"

namespace hardening {

enum class Fault {
    None,     // passed through
    Fail,     // answered Faulted at once; a write is not applied
    TimeOut,  // held; Release() answers Faulted "timed out"; a write is not applied
    Late,     // held; Release() delivers the real answer (a write is applied then)
};

class FaultyTreeDatabase final : public platform::TreeDatabase {
public:
    explicit FaultyTreeDatabase(std::shared_ptr<platform::TreeDatabase> inner) : inner(std::move(inner)) {}

    // Faults for calls on paths that start with `prefix` ("" for every path),
    // and for writes above it; a later rule for the same prefix replaces the
    // earlier one.
    void FaultReads(Fault fault, const std::string& prefix = "");
    void FaultWrites(Fault fault, const std::string& prefix = "");
    void FaultReadiness(Fault fault) { readiness = fault; }
    // Faults for the events of every value listener: Fail delivers an error
    // event in place of the value, TimeOut drops the event, Late holds it
    // for Release.
    void FaultListeners(Fault fault) { listening = fault; }
    void Heal();  // no faults from now on (held calls stay held)

    // Answers every held call; returns how many. Main thread.
    size_t Release();
    size_t Held() const { return held.size(); }
    int Faulted() const { return faulted; }
    platform::TreeDatabase& Inner() { return *inner; }  // past the faults

    void CheckReadiness(platform::ReadinessCallback done) override;
    void Set(const platform::TreePath& path, const nlohmann::json& value, platform::WriteCallback done) override;
    void SetServerTimestamp(const platform::TreePath& path, platform::WriteCallback done) override;
    void Update(const platform::TreePath& path, const nlohmann::json& children, platform::WriteCallback done) override;
    void Remove(const platform::TreePath& path, platform::WriteCallback done) override;
    void Get(const platform::TreePath& path, const platform::QueryOptions& query, platform::ReadCallback done) override;
    platform::ListenerHandle AddValueListener(const platform::TreePath& path, platform::ValueListener listener) override;
    void RemoveValueListener(platform::ListenerHandle handle) override;

private:
    struct Rule {
        std::string prefix;
        Fault fault;
    };
    Fault For(const std::vector<Rule>& rules, const platform::TreePath& path, bool covering) const;
    void Write(const platform::TreePath& path, platform::WriteCallback done,
               std::function<void(platform::WriteCallback)> apply);
    void Answer(std::function<void()> answer);

    std::shared_ptr<platform::TreeDatabase> inner;
    std::vector<Rule> reads, writes;
    Fault readiness = Fault::None;
    Fault listening = Fault::None;
    // A held call: what Release runs.
    std::deque<std::function<void()>> held;
    int faulted = 0;
};

class FaultyAuthService final : public platform::AuthService {
public:
    explicit FaultyAuthService(std::shared_ptr<platform::AuthService> inner) : inner(std::move(inner)) {}

    // The fault for every call that answers (all but SignOut and the state queries).
    void FaultCalls(Fault fault) { calls = fault; }
    size_t Release();  // main thread
    size_t Held() const;

    void CreateAccount(std::string email, std::string password, platform::AuthCallback done) override;
    void SignIn(std::string email, std::string password, platform::AuthCallback done) override;
    void Reauthenticate(std::string email, std::string password, platform::AuthCallback done) override;
    void ChangeEmail(std::string newEmail, platform::AuthCallback done) override;
    void ChangePassword(std::string newPassword, platform::AuthCallback done) override;
    void DeleteAccount(platform::AuthCallback done) override;
    void SignOut() override { inner->SignOut(); }
    std::optional<platform::AuthUser> CurrentUser() const override { return inner->CurrentUser(); }
    platform::EventHandle AddStateChanged(platform::AuthStateHandler handler) override {
        return inner->AddStateChanged(std::move(handler));
    }
    void RemoveStateChanged(platform::EventHandle handle) override { inner->RemoveStateChanged(handle); }

private:
    // Runs `call` on the inner service unless the fault keeps it from there.
    void Route(std::function<void(platform::AuthCallback)> call, platform::AuthCallback done);

    Fault calls = Fault::None;
    struct Pending {
        platform::AuthCallback done;
        std::optional<platform::AuthResult> answer;  // Late: the real one, once it came
        bool timeOut = false;
    };
    mutable std::mutex mutex;  // the inner service answers on its worker thread
    std::vector<std::shared_ptr<Pending>> held;
    // Last, so it goes first: its worker may still answer into `held` while it stops.
    std::shared_ptr<platform::AuthService> inner;
};

}  // namespace hardening
