// Credential storage in one file of the data folder, mode 0600 from its first
// byte, replaced crash-safely: the new secret goes to a private temporary file
// that is flushed and renamed over the old one, so a crash leaves either the
// old secret or the new one.
#pragma once

#include <filesystem>

#include "platform/services/credential_store.h"

namespace platform {

inline constexpr size_t kMaxSecretBytes = 4096;
inline constexpr const char* kCredentialFileName = "credential.key";

class FileCredentialStore final : public CredentialStore {
public:
    // `file` is typically the data folder / kCredentialFileName.
    explicit FileCredentialStore(std::filesystem::path file) : file(std::move(file)) {}

    std::optional<std::string> Load() const override;
    bool Store(std::string_view secret) override;
    bool Erase() override;

    const std::filesystem::path& File() const { return file; }

private:
    std::filesystem::path file;
};

}  // namespace platform
