// The authentication service: e-mail and password accounts.
//
// Contract (what the game relies on, whatever implements it):
// - Every call answers exactly once: Succeeded, Canceled, or Faulted with an
//   error text meant for the log. Completions may run on a worker thread.
// - CreateAccount signs the new account in; SignIn replaces the signed-in
//   account; Reauthenticate confirms the signed-in account's credentials.
//   ChangeEmail, ChangePassword and DeleteAccount act on the signed-in account
//   and may require a recent sign-in or re-authentication.
// - CurrentUser() is the signed-in account, if any, with its id and whether it
//   is still valid at the service. The state-changed handlers run whenever the
//   signed-in account changes (sign-in, creation, sign-out, deletion); they may
//   run on a worker thread.
// - Passwords are never logged, shown or kept after the call.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/engine/event.h"
#include "platform/services/task.h"

namespace platform {

struct AuthUser {
    std::string userId;  // stable, unguessable account id
    std::string email;
    bool isValid = false;  // the account still exists at the service
};

struct AuthResult : TaskResult {
    std::optional<AuthUser> user;  // the account acted on, when Succeeded
};

using AuthCallback = std::function<void(const AuthResult&)>;
using AuthStateHandler = std::function<void()>;

class AuthService {
public:
    virtual ~AuthService() = default;

    virtual void CreateAccount(std::string email, std::string password, AuthCallback done) = 0;
    virtual void SignIn(std::string email, std::string password, AuthCallback done) = 0;
    virtual void Reauthenticate(std::string email, std::string password, AuthCallback done) = 0;
    virtual void ChangeEmail(std::string newEmail, AuthCallback done) = 0;
    virtual void ChangePassword(std::string newPassword, AuthCallback done) = 0;
    virtual void DeleteAccount(AuthCallback done) = 0;
    virtual void SignOut() = 0;

    virtual std::optional<AuthUser> CurrentUser() const = 0;
    virtual EventHandle AddStateChanged(AuthStateHandler handler) = 0;
    virtual void RemoveStateChanged(EventHandle handle) = 0;  // unknown handles are ignored
};

}  // namespace platform
