#include "cloud/auth_manager.h"

#include "cloud/backend.h"
#include "cloud/db_manager.h"
#include "game/login_manager.h"
#include "platform/engine/dispatch.h"
#include "platform/engine/log.h"
#include "platform/services/account_records.h"

namespace {

// Runs `work` on the main thread with the manager, if it still exists then.
// Completions may come on the service's thread: only the reference is copied there.
template <class Work>
void OnMain(platform::Ref<AuthManager> ref, Work work) {
    platform::MainThreadQueue::Main().Post([ref, work = std::move(work)]() mutable {
        if (AuthManager* m = ref.Get()) work(*m);
    });
}

// Logs a service call's answer: "<what> was canceled.", "<what> encountered an error: ...", or `succeeded`.
void LogAnswer(const platform::AuthResult& result, const std::string& what, const std::string& succeeded) {
    if (result.Canceled())
        platform::Log::Error(what + " was canceled.");
    else if (result.Faulted())
        platform::Log::Error(what + " encountered an error: " + result.error);
    else
        platform::Log::Info(succeeded);
}

}  // namespace

void AuthManager::Awake() { service = cloud::Services().auth; }

void AuthManager::Start() {
    if (!service) service = cloud::Services().auth;
    DB = DBManager::Instance();
}

platform::AuthService* AuthManager::Service() {
    if (!service) service = cloud::Services().auth;
    return service.get();
}

std::string AuthManager::AccountEmail() const { return regUserName + cloud::AccountDomainSuffix(); }
std::string AuthManager::ServicePassword() const { return passwordIP + cloud::PasswordSuffix(); }

void AuthManager::Signup() { SignupAs(userNameIP, regUserName, passwordIP); }

void AuthManager::SignupAs(std::string displayName, std::string login, std::string password, std::function<void()> created) {
    if (signupInFlight) return;  // one start-up never creates two accounts
    platform::AuthService* s = Service();
    if (!s) return;
    signupInFlight = true;
    // The candidate credentials wait here, not in the working fields: a sign-up
    // that fails must leave the current account's login name and password as
    // they are, in memory and in every file saved meanwhile.
    struct Candidate {
        std::string name, login, password;
        ~Candidate() { platform::accounts::Wipe(password); }
    };
    auto candidate = std::make_shared<Candidate>(Candidate{std::move(displayName), std::move(login), std::move(password)});
    s->CreateAccount(candidate->login + cloud::AccountDomainSuffix(), candidate->password + cloud::PasswordSuffix(),
                     [self = platform::Ref<AuthManager>(this), candidate, created](const platform::AuthResult& result) {
        OnMain(self, [result, candidate, created](AuthManager& manager) {
            manager.signupInFlight = false;
            DBManager* db = DBManager::Instance();
            if (result.Succeeded() && result.user) {
                manager.userNameIP = candidate->name;
                manager.regUserName = candidate->login;
                manager.passwordIP = candidate->password;
                if (LoginManager* lm = LoginManager::instance.Get()) lm->userId = result.user->userId;
                if (created) created();
                if (db) db->CreateUser(manager.userNameIP, 0);
            } else if (result.Canceled()) {
                platform::Log::Info("canceled");
            } else {
                platform::Log::Error(result.error);
            }
            // A sign-in seen while the account was being made waited for the initial record.
            if (db) db->ReadDeferredRecord();
        });
    });
}

void AuthManager::Login() {
    platform::AuthService* s = Service();
    if (!s) return;
    // The signed-in account's credentials, taken back when the service refuses
    // the attempt: keeping the typed ones would save a wrong password over the
    // right one.
    struct Kept {
        std::string name, login, password;
    };
    Kept kept{userNameIP, eskiUser, eskPw};
    if (LoginManager* lm = LoginManager::instance.Get()) kept.name = lm->username;
    s->SignIn(AccountEmail(), ServicePassword(), [self = platform::Ref<AuthManager>(this), kept](const platform::AuthResult& result) {
        OnMain(self, [result, kept](AuthManager& manager) {
            if (!result.Succeeded() || !result.user) {
                if (result.Canceled())
                    platform::Log::Info("canceled");
                else
                    platform::Log::Error(result.error);
                manager.lastLogin = LoginOutcome::Refused;
                manager.userNameIP = kept.name;
                if (!kept.login.empty()) {  // prepared by the sign-in screen
                    manager.regUserName = kept.login;
                    manager.passwordIP = kept.password;
                }
                return;
            }
            manager.lastLogin = LoginOutcome::Succeeded;
            if (LoginManager* lm = LoginManager::instance.Get()) lm->userId = result.user->userId;
            if (DBManager* db = DBManager::Instance()) db->GetUserInformation();
        });
    });
}

void AuthManager::ReAuthThen(void (AuthManager::*next)()) {
    platform::AuthService* s = Service();
    if (s) {
        s->Reauthenticate(eskiUser, eskPw, [self = platform::Ref<AuthManager>(this)](const platform::AuthResult& result) {
            OnMain(self, [result](AuthManager&) {
                LogAnswer(result, "ReauthenticateAsync", "User reauthenticated successfully.");
            });
        });
    }
    // The next step starts on its timer whatever the answer was.
    Invoke([this, next] { (this->*next)(); }, 1.0);
}

void AuthManager::ReAuth() { ReAuthThen(&AuthManager::UpdateProfile); }
void AuthManager::ReAuthDelete() { ReAuthThen(&AuthManager::DeleteProfile); }

void AuthManager::UpdateProfile() {
    if (platform::AuthService* s = Service()) {
        s->ChangeEmail(AccountEmail(), [self = platform::Ref<AuthManager>(this)](const platform::AuthResult& result) {
            OnMain(self, [result](AuthManager&) {
                LogAnswer(result, "UpdateEmailAsync", "User email updated successfully.");
            });
        });
    }
    Invoke([this] { Update2(); }, 1.0);
}

void AuthManager::Update2() {
    platform::AuthService* s = Service();
    if (!s) return;
    s->ChangePassword(ServicePassword(), [self = platform::Ref<AuthManager>(this)](const platform::AuthResult& result) {
        OnMain(self, [result](AuthManager&) {
            LogAnswer(result, "UpdatePasswordAsync", "Password updated successfully.");
        });
    });
}

void AuthManager::AutoLogin(const std::string& userId) {
    platform::Log::Info("Auto Login...");
    if (LoginManager* lm = LoginManager::instance.Get()) lm->userId = userId;
    if (DBManager* db = DBManager::Instance()) db->GetUserInformation();
    GetWorld().LoadScene("Lobby");
}

void AuthManager::DeleteProfile() {
    platform::AuthService* s = Service();
    if (!s || !s->CurrentUser()) return;  // nobody signed in: nothing, not even a log line
    s->DeleteAccount([self = platform::Ref<AuthManager>(this)](const platform::AuthResult& result) {
        OnMain(self, [result](AuthManager&) {
            LogAnswer(result, "DeleteAsync", "User deleted successfully.");
        });
    });
}

namespace {

// The services' refusal of a re-authentication with another account's e-mail.
constexpr char kNotThisAccount[] = "The credential does not belong to the signed-in account.";

void LogReauth(const platform::AuthResult& result) {
    LogAnswer(result, "ReauthenticateAsync", "User reauthenticated successfully.");
}

// Re-authenticates with `eskiUser`/`eskPw`, then makes the service call `call` and logs its answer under `what`
// ("UpdateEmailAsync", "DeleteAsync"); `done` hears whether both succeeded. Nothing runs without a signed-in account.
void AwaitReauthThen(AuthManager& manager, const std::string& what, const std::string& succeeded,
                std::function<void(platform::AuthService&, platform::AuthCallback)> call, std::function<void(bool)> done) {
    platform::AuthService* s = manager.Service();
    if (!s || !s->CurrentUser()) {
        platform::Log::Error(what + " encountered an error: no account is signed in");
        done(false);
        return;
    }
    platform::Ref<AuthManager> self(&manager);
    s->Reauthenticate(manager.eskiUser, manager.eskPw, [self, what, succeeded, call, done](const platform::AuthResult& result) {
        OnMain(self, [result, what, succeeded, call, done](AuthManager& m) {
            LogReauth(result);
            platform::AuthService* service = m.Service();
            if (!result.Succeeded() || !service) return done(false);
            call(*service, [self = platform::Ref<AuthManager>(&m), what, succeeded, done](const platform::AuthResult& r) {
                OnMain(self, [r, what, succeeded, done](AuthManager&) {
                    LogAnswer(r, what, succeeded);
                    done(r.Succeeded());
                });
            });
        });
    });
}

}  // namespace

void AuthManager::ChangeLogin(const std::string& fromEmail, const std::string& newLogin, std::function<void(bool)> done) {
    platform::AuthService* s = Service();
    if (s && s->CurrentUser()) {
        eskiUser = fromEmail;
        eskPw = ServicePassword();
    }
    const std::string newEmail = newLogin + cloud::AccountDomainSuffix();
    AwaitReauthThen(*this, "UpdateEmailAsync", "User email updated successfully.",
               [newEmail](platform::AuthService& service, platform::AuthCallback answer) {
                   service.ChangeEmail(newEmail, std::move(answer));
               },
               std::move(done));
}

void AuthManager::DeleteConfirmed(std::function<void(bool)> done) {
    AwaitReauthThen(*this, "DeleteAsync", "User deleted successfully.",
               [](platform::AuthService& service, platform::AuthCallback answer) { service.DeleteAccount(std::move(answer)); },
               std::move(done));
}

void AuthManager::WhichLogin(std::vector<std::string> emails, std::function<void(int)> done) {
    // One e-mail at a time; each answer asks the next.
    struct Search : std::enable_shared_from_this<Search> {
        platform::Ref<AuthManager> self;
        std::vector<std::string> emails;
        std::function<void(int)> done;
        size_t next = 0;
        bool sawUnknown = false;

        void Ask() {
            AuthManager* manager = self.Get();
            platform::AuthService* s = manager ? manager->Service() : nullptr;
            if (!s || next >= emails.size()) return done(s && !sawUnknown ? -1 : -2);
            const size_t index = next++;
            auto answer = [search = shared_from_this(), index](const platform::AuthResult& r) {
                OnMain(search->self, [r, search, index](AuthManager&) {
                    if (r.Succeeded()) return search->done(static_cast<int>(index));
                    // Only a definite "not this one" lets the search conclude that none is.
                    const bool wrong =
                        r.Faulted() && (r.error == platform::accounts::kWrongCredentials || r.error == kNotThisAccount);
                    if (!wrong) search->sawUnknown = true;
                    search->Ask();
                });
            };
            if (s->CurrentUser())
                s->Reauthenticate(emails[index], manager->ServicePassword(), answer);
            else
                s->SignIn(emails[index], manager->ServicePassword(), answer);
        }
    };
    auto search = std::make_shared<Search>();
    search->self = platform::Ref<AuthManager>(this);
    search->emails = std::move(emails);
    search->done = std::move(done);
    search->Ask();
}
