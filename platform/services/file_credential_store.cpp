/*
 * Keeps one secret in one file: Load reads it back through a small stack buffer, Store replaces it
 * whole, and Erase unlinks it. Failures go to the log and come back as an empty optional or false,
 * not as exceptions of their own.
 */
#include "platform/services/file_credential_store.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/engine/files.h"
#include "platform/engine/log.h"

namespace platform {
namespace {

void Fail(const std::string& what, const std::filesystem::path& path, int err) {
    Log::Error("credential storage: " + what + " " + path.string() + ": " + std::strerror(err));
}

}  // namespace

std::optional<std::string> FileCredentialStore::Load() const {
    // With O_NOFOLLOW a symbolic link as the last path component fails to open, which is logged
    // and gives no secret.
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        // A missing file just means nothing is stored, so it is not logged.
        if (errno != ENOENT) Fail("cannot open", file, errno);
        return std::nullopt;
    }
    std::string secret;
    char buffer[512];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            Fail("cannot read", file, errno);
            sodium_memzero(buffer, sizeof buffer);
            sodium_memzero(secret.data(), secret.size());
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        // Checked before appending, so the limit is inclusive: 4096 bytes load, but one more byte
        // makes 4097 and the whole secret is dropped, not truncated.
        if (secret.size() + static_cast<size_t>(n) > kMaxSecretBytes) {
            Log::Error("credential storage: " + file.string() + " is larger than " +
                       std::to_string(kMaxSecretBytes) + " bytes; ignoring it");
            sodium_memzero(buffer, sizeof buffer);
            sodium_memzero(secret.data(), secret.size());
            ::close(fd);
            return std::nullopt;
        }
        secret.append(buffer, static_cast<size_t>(n));
    }
    sodium_memzero(buffer, sizeof buffer);
    ::close(fd);
    // An empty file gives an empty string, not nullopt.
    return secret;
}

bool FileCredentialStore::Store(std::string_view secret) {
    // The same limit as in Load, which would refuse a longer file.
    if (secret.size() > kMaxSecretBytes) {
        Log::Error("credential storage: secret longer than " + std::to_string(kMaxSecretBytes) + " bytes refused");
        return false;
    }
    // Private before the first byte lands, written through a temporary file and a rename.
    FileResult written = WriteFileAtomic(file, secret, 0600);
    if (!written) Log::Error("credential storage: " + written.error);
    return written.ok;
}

bool FileCredentialStore::Erase() {
    // An already missing file counts as erased, so repeating the call succeeds.
    if (::unlink(file.c_str()) == 0 || errno == ENOENT) return true;
    Fail("cannot remove", file, errno);
    return false;
}

}  // namespace platform
