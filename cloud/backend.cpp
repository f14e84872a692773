/*
 * Holds one process-wide set of services and fills its gaps on demand. Services() opens an
 * embedded implementation for a slot that is still null and returns the same Backend object on
 * each call. Install() replaces the whole set, so a slot left null there is opened at the next
 * Services(). The two suffix functions return strings fixed at build time.
 */
#include "cloud/backend.h"

#include "cloud/store.h"
#include "platform/engine/application.h"
#include "platform/engine/log.h"
#include "platform/services/embedded_ad_service.h"
#include "platform/services/embedded_auth_service.h"
#include "platform/services/embedded_tree_database.h"
#include "platform/services/file_credential_store.h"

#ifndef VARKUN_ACCOUNT_DOMAIN_SUFFIX
#define VARKUN_ACCOUNT_DOMAIN_SUFFIX "@players.varkun.invalid"
#endif
#ifndef VARKUN_PASSWORD_SUFFIX
#define VARKUN_PASSWORD_SUFFIX "qvrkzn"
#endif

namespace cloud {
namespace {

Backend& Installed() {
    static Backend backend;
    return backend;
}

}  // namespace

Backend& Services() {
    Backend& b = Installed();
    // Slots are tested one by one, so a caller can install only a database and still get the
    // embedded rest.
    if (!b.database) {
        auto db = platform::EmbeddedTreeDatabase::Open(StoreOptions());
        if (!db->IsOpen()) platform::Log::Error("the cloud store could not be opened: " + db->OpenError());
        b.database = db;  // a store that failed to open answers every call as faulted
    }
    if (!b.auth) {
        platform::EmbeddedAuthOptions options;
        options.file = StoreFile();
        options.completionQueue = nullptr;  // completions on the worker thread, as the hosted service does
        // The flag counts only while the embedded service is being built; changing it once b.auth
        // exists has no effect on that service.
        if (b.cheapPasswordHashing) options.MinimumCost();
        auto auth = std::make_shared<platform::EmbeddedAuthService>(options);
        if (!auth->IsOpen()) platform::Log::Error("the account service could not be opened: " + auth->OpenError());
        b.auth = auth;
    }
    if (!b.ads) b.ads = std::make_shared<platform::EmbeddedAdService>(platform::AdBehaviour::AlwaysReady);
    if (!b.credentials)
        b.credentials = std::make_shared<platform::FileCredentialStore>(platform::DataFolder::Path() /
                                                                        platform::kCredentialFileName);
    return b;
}

// References from Services() stay valid across this call but then show the new set.
void Install(Backend backend) { Installed() = std::move(backend); }
void Uninstall() { Installed() = Backend{}; }

const std::string& AccountDomainSuffix() {
    static const std::string suffix = VARKUN_ACCOUNT_DOMAIN_SUFFIX;
    return suffix;
}
const std::string& PasswordSuffix() {
    static const std::string suffix = VARKUN_PASSWORD_SUFFIX;
    return suffix;
}

}  // namespace cloud
