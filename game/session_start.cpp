/*
 * Installs the backend, then clears the process-wide managers and variables a previous session
 * left behind.
 */
#include "game/session_start.h"

#include <utility>

#include "cloud/auth_manager.h"
#include "cloud/db_manager.h"
#include "game/login_manager.h"
#include "game/singleton.h"
#include "platform/framework/variables.h"

namespace game {

void StartSession(cloud::Backend backend) {
    cloud::Install(std::move(backend));
    Singleton<AuthManager>::ResetForTests();
    Singleton<DBManager>::ResetForTests();
    LoginManager::instance.Reset();
    platform::GlobalVariables::Clear();
}

void StartTestSession(cloud::Backend backend) {
    // Changes only this function's own copy, not the caller's backend.
    backend.cheapPasswordHashing = true;
    StartSession(std::move(backend));
}

}  // namespace game
