// Protected credential storage: one secret per installation (the account
// password), kept apart from the profile file and readable only by the user.
// Secrets are never logged; failures are logged without the secret.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // The stored secret; nullopt when there is none or it cannot be read.
    virtual std::optional<std::string> Load() const = 0;
    // Replaces the secret; false (and the old secret kept) when it cannot be stored.
    virtual bool Store(std::string_view secret) = 0;
    // Forgets the secret; true when none is left.
    virtual bool Erase() = 0;
};

}  // namespace platform
