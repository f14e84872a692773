// File helpers that every writer of the system goes through.
//
// WriteFileAtomic: the new contents go to a temporary file beside the target,
// are flushed to disk, then renamed over the target (and the folder is
// synced), so a crash at any point leaves either the old or the new file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct FileResult {
    bool ok = false;
    std::string error;  // empty when ok; otherwise says what failed and where
    explicit operator bool() const { return ok; }
};

// `mode` is the new file's permission bits; they are set before the first
// byte is written, whatever the process umask (0600 for secrets).
FileResult WriteFileAtomic(const std::filesystem::path& path, std::string_view contents, unsigned mode = 0644);
inline FileResult WriteFileAtomic(const std::filesystem::path& path, const std::vector<uint8_t>& bytes,
                                  unsigned mode = 0644) {
    return WriteFileAtomic(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), mode);
}

// Reads a whole file; nullopt when it cannot be opened or exceeds maxBytes.
std::optional<std::string> ReadFile(const std::filesystem::path& path, size_t maxBytes = 64u << 20);

// Test seam for crash-point and fault tests: called before each step of
// WriteFileAtomic ("open", "write", "flush", "rename", "syncdir"); returning
// false makes that step fail as if the disk had refused it.
using FileFaultHook = bool (*)(const char* step, const std::filesystem::path& target);
void SetFileFaultHook(FileFaultHook hook);

}  // namespace platform
