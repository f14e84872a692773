// AuthManager: the player's account at the authentication service.
//
// The game has no e-mail addresses of its own: an account's e-mail is the
// login name followed by the account-domain suffix, and every password sent
// to the service carries the password suffix (both build settings, never
// shown or logged). Completions may arrive on the service's worker thread;
// they are handed to the main thread before they touch the game's state.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/singleton.h"
#include "platform/services/auth_service.h"

class DBManager;

class AuthManager : public Singleton<AuthManager> {
public:
    // Working credentials.
    std::string userNameIP;   // display name
    std::string regUserName;  // login name (e-mail without the domain suffix)
    std::string passwordIP;   // password as the player knows it, without the suffix
    std::string eskiUser;     // previous e-mail, for re-authentication
    std::string eskPw;        // previous service password, for re-authentication
    std::string eskiName;     // previous display name

    DBManager* DB = nullptr;

    // How the last Login() ended, for screens that check on it later.
    enum class LoginOutcome { None = 0, Succeeded = 1, Refused = 2 };
    LoginOutcome lastLogin = LoginOutcome::None;

    void Signup();
    // Creates an account for these credentials. The working credentials keep
    // the current account's until the service has made the new one; then they
    // take these, `created` runs, and the initial record is written.
    void SignupAs(std::string displayName, std::string login, std::string password, std::function<void()> created = {});
    void Login();
    void ReAuth();
    void UpdateProfile();
    void Update2();
    void AutoLogin(const std::string& userId);
    void ReAuthDelete();
    void DeleteProfile();

    // Awaited forms of the two chains, for flows that must know the outcome.
    // ChangeLogin re-authenticates the signed-in account with `fromEmail` and
    // the service password, then moves its e-mail to `newLogin`'s; DeleteConfirmed
    // re-authenticates with eskiUser/eskPw, then deletes the account. `done` runs
    // on the main thread with true only when the service confirmed every step.
    void ChangeLogin(const std::string& fromEmail, const std::string& newLogin, std::function<void(bool)> done);
    void DeleteConfirmed(std::function<void(bool)> done);
    // Which of `emails` the service takes with the service password: signed in,
    // by re-authentication, otherwise by signing in. `done(index)` with the first
    // accepted one, -1 when each was refused as wrong, -2 when the service could
    // not tell (canceled, unreachable, or another error).
    void WhichLogin(std::vector<std::string> emails, std::function<void(int)> done);

    // An account creation is on its way (a second Signup meanwhile does nothing).
    bool SignupInFlight() const { return signupInFlight; }
    platform::AuthService* Service();

    std::string AccountEmail() const;     // regUserName + domain suffix
    std::string ServicePassword() const;  // passwordIP + password suffix

protected:
    void Awake() override;
    void Start() override;

private:
    void ReAuthThen(void (AuthManager::*next)());
    std::shared_ptr<platform::AuthService> service;
    bool signupInFlight = false;
};
