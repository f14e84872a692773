/*
 * Reads, writes and prints the player's profile, leaving the byte layout to Encode and Decode.
 * Load goes through ReadProfileFile and, when the record still holds a password, stores that
 * elsewhere before calling Save to rewrite the file. Failures are logged and returned as an empty
 * record or false, so a caller can carry on with its defaults. Render turns a record into text,
 * passing each string but the password through Quote.
 */
#include "game/profile/profile_file.h"

#include <system_error>

#include "game/profile/save_kull_format.h"
#include "platform/engine/files.h"
#include "platform/engine/log.h"

namespace profile {
namespace {

void Unusable(const std::filesystem::path& file, const std::string& why) {
    platform::Log::Warning("Profile file " + file.string() + " is not usable (" + why +
                           "); it is treated as missing and replaced at the next save");
}

// Escapes what a terminal would act on: C0 and C1 controls, DEL, invalid
// UTF-8; quotes and backslashes so the value reads back unambiguously.
std::string Quote(std::string_view s) {
    static const char* const hex = "0123456789abcdef";
    std::string out = "\"";
    // Writes one byte as two hex digits: 0x1B gives \x1b, from hex[1] and hex[11].
    auto escapeByte = [&](unsigned char c) {
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 15];
    };
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            if (c == '"' || c == '\\') {
                out += '\\';
                out += static_cast<char>(c);
            } else if (c < 0x20 || c == 0x7F) {
                escapeByte(c);
            } else {
                out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        // Length and smallest code point of a well-formed sequence.
        size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
        // Bytes from 0xF5 up fall into the three-byte case above, though no UTF-8 sequence starts
        // with them.
        if (c >= 0xF5) n = 0;
        // Keeps the payload bits of the lead byte. For C3 A9 that is 3, and the loop makes it (3
        // << 6) | 0x29 = 0xE9.
        uint32_t cp = n == 4 ? c & 0x07 : n == 3 ? c & 0x0F : c & 0x1F;
        // The length test comes before the loop, which would otherwise read past the end on a
        // sequence cut short.
        bool ok = n != 0 && i + n <= s.size();
        for (size_t k = 1; ok && k < n; ++k) {
            unsigned char t = static_cast<unsigned char>(s[i + k]);
            ok = (t & 0xC0) == 0x80;
            cp = (cp << 6) | (t & 0x3F);
        }
        if (ok) {
            // Refuses code points written longer than needed, such as E0 80 80 for 0, and also
            // surrogates, values above 0x10FFFF and the C1 controls.
            uint32_t least = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
            ok = cp >= least && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF) && !(cp >= 0x80 && cp <= 0x9F);
        }
        if (!ok) {
            // Only the lead byte is consumed, so scanning resumes at the very next byte: C3 41
            // gives \xc3 followed by a plain A.
            escapeByte(c);
            ++i;
            continue;
        }
        out.append(s.substr(i, n));
        i += n;
    }
    out += '"';
    return out;
}

// An unset string prints as null without quotes, which keeps it apart from a string holding the
// word null.
std::string Text(const std::optional<std::string>& s) { return s ? Quote(*s) : "null"; }

}  // namespace

std::filesystem::path FilePath(const std::filesystem::path& dataFolder) { return dataFolder / kFileName; }

std::optional<SaveKull> ReadProfileFile(const std::filesystem::path& file) {
    std::error_code ec;
    std::filesystem::file_status status = std::filesystem::status(file, ec);
    // Tested before ec, because a missing file may set ec too; the other order would log a warning
    // on a first start.
    if (status.type() == std::filesystem::file_type::not_found) return std::nullopt;
    if (ec) {
        Unusable(file, ec.message());
        return std::nullopt;
    }
    // status follows symbolic links, so a link to a regular file passes while a folder or a device
    // is refused.
    if (status.type() != std::filesystem::file_type::regular) {
        Unusable(file, "not a regular file");
        return std::nullopt;
    }
    // The size limit goes into the read itself, and an empty result covers both a failed read and
    // an oversized file, hence the joint message.
    std::optional<std::string> bytes = platform::ReadFile(file, kMaxFileBytes);
    if (!bytes) {
        Unusable(file, "cannot be read or is larger than " + std::to_string(kMaxFileBytes) + " bytes");
        return std::nullopt;
    }
    std::string why;
    std::optional<SaveKull> record = Decode(*bytes, &why);
    if (!record) Unusable(file, why);
    return record;
}

std::optional<SaveKull> Load(const std::filesystem::path& dataFolder, PasswordSink* passwords) {
    const std::filesystem::path file = FilePath(dataFolder);
    std::optional<SaveKull> record = ReadProfileFile(file);
    // A missing file, an unusable one and a record without a password all end here, with nothing
    // written.
    if (!record || !record->savedPassword || record->savedPassword->empty()) return record;

    // The chain stops at the first step that fails. Storing comes before rewriting, so a crash
    // between the two leaves the password in both places and the next start repeats the move; the
    // reverse order could lose it.
    if (!passwords) {
        platform::Log::Warning("Profile file " + file.string() +
                               " holds a password of an earlier version and nowhere to move it; left as it is");
    } else if (!passwords->StorePassword(*record->savedPassword)) {
        platform::Log::Warning("Profile file " + file.string() +
                               " holds a password of an earlier version that could not be moved to protected "
                               "storage; left as it is, the move is tried again at the next start");
    } else if (!Save(dataFolder, *record)) {
        platform::Log::Warning("Profile file " + file.string() +
                               ": password moved to protected storage, but the file could not be rewritten "
                               "without it; tried again at the next start");
    } else {
        platform::Log::Info("Profile file " + file.string() +
                            ": password of an earlier version moved to protected storage");
    }
    return record;
}

bool Save(const std::filesystem::path& dataFolder, const SaveKull& record) {
    const std::filesystem::path file = FilePath(dataFolder);
    std::vector<uint8_t> bytes = Encode(record);
    // Uses the same limit as the read, so no file is written that the next start would refuse.
    // Exactly 65536 bytes still passes.
    if (bytes.size() > kMaxFileBytes) {
        platform::Log::Error("Profile not saved to " + file.string() + ": it would take " +
                             std::to_string(bytes.size()) + " bytes, more than " + std::to_string(kMaxFileBytes) +
                             "; the previous file is kept");
        return false;
    }
    platform::FileResult result = platform::WriteFileAtomic(file, bytes);
    if (!result) {
        platform::Log::Error("Profile not saved: " + result.error + "; the previous file is kept");
        return false;
    }
    return true;
}

std::string Render(const SaveKull& r) {
    // An empty password counts as absent, matching the test in Load.
    const bool hasPassword = r.savedPassword && !r.savedPassword->empty();
    std::string out;
    auto line = [&](std::string_view name, const std::string& value) {
        out.append(name);
        out += ": ";
        out += value;
        out += '\n';
    };
    auto flag = [](bool b) { return std::string(b ? "true" : "false"); };
    line("savedUsername", Text(r.savedUsername));
    line("savedEmail", Text(r.savedEmail));
    // The one string that bypasses Text, so its value cannot end up in the output.
    line("savedPassword", hasPassword ? "present" : "absent");
    line("userid", Text(r.userid));
    line("vikingDate2", Text(r.vikingDate2));
    line("rateDate", Text(r.rateDate));
    line("yeniOyuncus", flag(r.yeniOyuncus));
    line("isSoundsOnS", flag(r.isSoundsOnS));
    line("proPicInd2", std::to_string(r.proPicInd2));
    line("girisRekSayac", std::to_string(r.girisRekSayac));
    line("rateSayac", std::to_string(r.rateSayac));
    line("updateIndex", std::to_string(r.updateIndex));
    line("language", std::to_string(r.language));
    line("rekind", std::to_string(r.rekind));
    return out;
}

}  // namespace profile
