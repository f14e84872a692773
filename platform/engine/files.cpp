/*
 * Replaces a file's contents in one step and reads files back whole. A write creates a temporary
 * file, sets its mode, writes, flushes, closes and renames, in that order; a failure up to the
 * rename removes the temporary file and leaves the target as it was. The fault hook is shared by
 * the whole process.
 */
#include "platform/engine/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>

namespace platform {
namespace {

std::atomic<FileFaultHook> faultHook{nullptr};

bool Allowed(const char* step, const std::filesystem::path& target) {
    FileFaultHook hook = faultHook.load();
    return hook == nullptr || hook(step, target);
}

// An err of 0 means no system error was involved, and the message then ends in "refused".
FileResult Fail(const std::string& what, const std::filesystem::path& p, int err) {
    FileResult r;
    r.error = what + " " + p.string() + ": " + (err ? std::strerror(err) : "refused");
    return r;
}

}  // namespace

void SetFileFaultHook(FileFaultHook hook) { faultHook.store(hook); }

FileResult WriteFileAtomic(const std::filesystem::path& path, std::string_view contents, unsigned mode) {
    std::error_code ec;
    std::filesystem::path dir = path.parent_path();
    // A bare name such as "save.dat" has an empty parent; "." gives the folder sync below
    // something to open.
    if (dir.empty()) dir = ".";
    std::filesystem::create_directories(dir, ec);

    // A fresh name each try: a crashed writer (or a forked copy of this one) may have left one behind.
    std::random_device entropy;
    std::filesystem::path temp;
    if (!Allowed("open", path)) return Fail("cannot create", path, 0);
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temp = path;
        temp += ".tmp" + std::to_string((static_cast<uint64_t>(entropy()) << 32 | entropy()) % 1000000000000ull);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, static_cast<mode_t>(mode));
        // Only a name collision is worth another try with a new random suffix; other errors would
        // repeat.
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return Fail("cannot create", temp, errno);

    // err is passed by value, so the failed step's errno survives the close and unlink.
    auto abandon = [&](const char* what, int err) {
        ::close(fd);
        ::unlink(temp.c_str());
        return Fail(what, temp, err);
    };
    // open filters the mode through the umask: 0666 under umask 022 would give 0644. fchmod sets
    // the exact bits.
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) return abandon("cannot set the mode of", errno);
    if (!Allowed("write", path)) return abandon("cannot write", ENOSPC);
    const char* p = contents.data();
    size_t left = contents.size();
    // write may accept only part: if 4 of 10 bytes go out, p moves by 4 and the loop continues
    // with 6.
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return abandon("cannot write", errno);
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (!Allowed("flush", path)) return abandon("cannot flush", EIO);
    if (::fsync(fd) != 0) return abandon("cannot flush", errno);
    if (::close(fd) != 0) {
        ::unlink(temp.c_str());
        return Fail("cannot close", temp, errno);
    }
    if (!Allowed("rename", path) || ::rename(temp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return Fail("cannot replace", path, err);
    }
    // The new contents are already in place, so a failed folder sync still returns success.
    if (Allowed("syncdir", path)) {
        int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            ::fsync(dfd);
            ::close(dfd);
        }
    }
    return FileResult{true, {}};
}

std::optional<std::string> ReadFile(const std::filesystem::path& path, size_t maxBytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    if (size < 0 || static_cast<uint64_t>(size) > maxBytes) return std::nullopt;
    in.seekg(0, std::ios::beg);
    std::string data(static_cast<size_t>(size), '\0');
    // A short read gives nullopt, while an empty file gives an empty string.
    if (size > 0 && !in.read(data.data(), size)) return std::nullopt;
    return data;
}

}  // namespace platform
