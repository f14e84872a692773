// The profile file in the application's data folder: reading it at start-up,
// writing it crash-safely whenever a profile value changes, moving a password
// left by an earlier version into protected storage, and a text rendering for
// inspection.
//
// An unreadable or foreign file is treated as missing (the caller keeps its
// defaults and the next save replaces it); the reason goes to the log as a
// warning. Passwords never reach the log, the file or the rendering.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "game/profile/save_kull.h"

namespace profile {

inline constexpr std::string_view kFileName = "tarvenholt1.gd";
// Larger files are refused on read and never written; a real profile is a few hundred bytes.
inline constexpr size_t kMaxFileBytes = 64 * 1024;

// Receives a password found in a profile of an earlier version. The game hands
// it to the platform's protected credential storage.
class PasswordSink {
public:
    virtual ~PasswordSink() = default;
    // True once the password is stored safely; only then is it removed from the file.
    virtual bool StorePassword(std::string_view password) = 0;
};

// <dataFolder>/tarvenholt1.gd
std::filesystem::path FilePath(const std::filesystem::path& dataFolder);

// Reads one profile file. nullopt when it does not exist (silently) or cannot
// be used (warning with the reason). Never changes the file.
std::optional<SaveKull> ReadProfileFile(const std::filesystem::path& file);

// Reads the profile of `dataFolder`. If it holds a non-empty savedPassword (an
// earlier version's file), the password is handed to `passwords` and, once
// stored there, the file is rewritten at once without it. The returned record
// keeps savedPassword so the caller can use it for this run; with no sink, or
// when storing fails, the file is left as it is so the password is not lost.
std::optional<SaveKull> Load(const std::filesystem::path& dataFolder, PasswordSink* passwords);

// Writes the profile of `dataFolder` through a temporary file and a rename, so
// a failure or crash part way keeps the previous file. savedPassword is never
// written (always a null record). False, with an error in the log, on failure.
bool Save(const std::filesystem::path& dataFolder, const SaveKull& record);

// One "member: value" line for each of the fourteen members, in file order.
// Strings are quoted with control characters and invalid UTF-8 escaped, unset
// strings show as null; the password shows only as present or absent.
std::string Render(const SaveKull& record);

}  // namespace profile
