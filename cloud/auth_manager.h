// AuthManager: the player's account at the authentication service.
//
// The game has no e-mail addresses of its own: an account's e-mail is the
// login name followed by the account-domain suffix, and every password sent
// to the service carries the password suffix (both build settings, never
// shown or logged). Completions may arrive on the service's worker thread;
// they are handed to the main thread before they touch the game's state.
#pragma once

#include <memory>
#include <string>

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
    void Login();
    void ReAuth();
    void UpdateProfile();
    void Update2();
    void AutoLogin(const std::string& userId);
    void ReAuthDelete();
    void DeleteProfile();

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
