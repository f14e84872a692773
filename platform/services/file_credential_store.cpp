#include "platform/services/file_credential_store.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/engine/log.h"

namespace platform {
namespace {

void Fail(const std::string& what, const std::filesystem::path& path, int err) {
    Log::Error("credential storage: " + what + " " + path.string() + ": " + std::strerror(err));
}

}  // namespace

std::optional<std::string> FileCredentialStore::Load() const {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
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
    return secret;
}

bool FileCredentialStore::Store(std::string_view secret) {
    if (secret.size() > kMaxSecretBytes) {
        Log::Error("credential storage: secret longer than " + std::to_string(kMaxSecretBytes) + " bytes refused");
        return false;
    }
    std::error_code ec;
    std::filesystem::path dir = file.parent_path();
    if (dir.empty()) dir = ".";
    std::filesystem::create_directories(dir, ec);

    std::filesystem::path temp = file;
    temp += ".new";
    ::unlink(temp.c_str());
    // Private before the first byte lands, whatever the process umask.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        Fail("cannot create", temp, errno);
        return false;
    }
    auto abandon = [&](const char* what) {
        const int err = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        Fail(what, temp, err);
        return false;
    };
    if (::fchmod(fd, 0600) != 0) return abandon("cannot restrict");
    const char* p = secret.data();
    size_t left = secret.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return abandon("cannot write");
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) return abandon("cannot flush");
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        Fail("cannot close", temp, err);
        return false;
    }
    if (::rename(temp.c_str(), file.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        Fail("cannot replace", file, err);
        return false;
    }
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

bool FileCredentialStore::Erase() {
    if (::unlink(file.c_str()) == 0 || errno == ENOENT) return true;
    Fail("cannot remove", file, errno);
    return false;
}

}  // namespace platform
