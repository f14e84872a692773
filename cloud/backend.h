// The services the game's managers talk to: the tree database, the
// authentication service, advertising and the protected credential storage.
//
// The program (or a test) installs them before the start scene runs; anything
// not installed is opened on first use as the embedded implementation in the
// data folder ("cloud.db", "credentials"), with the advertising service always
// ready. Main thread only.
#pragma once

#include <memory>

#include "platform/services/ad_service.h"
#include "platform/services/auth_service.h"
#include "platform/services/credential_store.h"
#include "platform/services/tree_database.h"

namespace cloud {

struct Backend {
    std::shared_ptr<platform::TreeDatabase> database;
    std::shared_ptr<platform::AuthService> auth;
    std::shared_ptr<platform::AdService> ads;
    std::shared_ptr<platform::CredentialStore> credentials;
    // Cost of the embedded account service's password hash; the lowest for tests.
    bool cheapPasswordHashing = false;
};

// The installed services, opening the embedded ones that are missing.
Backend& Services();
void Install(Backend backend);
// Forgets every service (tests; the next Services() opens them again).
void Uninstall();

// Build settings of the account scheme: e-mail = login name + domain suffix,
// service password = password + password suffix. Never shown or logged.
const std::string& AccountDomainSuffix();
const std::string& PasswordSuffix();

}  // namespace cloud
