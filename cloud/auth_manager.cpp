#include "cloud/auth_manager.h"

#include "cloud/backend.h"
#include "cloud/db_manager.h"
#include "game/login_manager.h"
#include "platform/engine/dispatch.h"
#include "platform/engine/log.h"

namespace {

// Runs `work` on the main thread with the manager, if it still exists then.
// Completions may come on the service's thread: only the reference is copied there.
template <class Work>
void OnMain(platform::Ref<AuthManager> ref, Work work) {
    platform::MainThreadQueue::Main().Post([ref, work = std::move(work)]() mutable {
        if (AuthManager* m = ref.Get()) work(*m);
    });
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

void AuthManager::Signup() {
    if (signupInFlight) return;  // one start-up never creates two accounts
    platform::AuthService* s = Service();
    if (!s) return;
    signupInFlight = true;
    s->CreateAccount(AccountEmail(), ServicePassword(), [self = platform::Ref<AuthManager>(this)](const platform::AuthResult& result) {
        OnMain(self, [result](AuthManager& manager) {
            manager.signupInFlight = false;
            DBManager* db = DBManager::Instance();
            if (result.Succeeded() && result.user) {
                if (LoginManager* lm = LoginManager::instance.Get()) lm->userId = result.user->userId;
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
                if (result.Canceled())
                    platform::Log::Error("ReauthenticateAsync was canceled.");
                else if (result.Faulted())
                    platform::Log::Error("ReauthenticateAsync encountered an error: " + result.error);
                else
                    platform::Log::Info("User reauthenticated successfully.");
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
                if (result.Canceled())
                    platform::Log::Error("UpdateEmailAsync was canceled.");
                else if (result.Faulted())
                    platform::Log::Error("UpdateEmailAsync encountered an error: " + result.error);
                else
                    platform::Log::Info("User email updated successfully.");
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
            if (result.Canceled())
                platform::Log::Error("UpdatePasswordAsync was canceled.");
            else if (result.Faulted())
                platform::Log::Error("UpdatePasswordAsync encountered an error: " + result.error);
            else
                platform::Log::Info("Password updated successfully.");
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
            if (result.Canceled())
                platform::Log::Error("DeleteAsync was canceled.");
            else if (result.Faulted())
                platform::Log::Error("DeleteAsync encountered an error: " + result.error);
            else
                platform::Log::Info("User deleted successfully.");
        });
    });
}
