/*
 * Builds the paths of the per-player records, reads leaf values as text or integers and computes
 * the power figure. The paths go through Under, which escapes the id and leaves the separating
 * slash alone. Integer reads go through ParseWhole, and ReadInt and ReadLong turn its failure into
 * 0, so their callers cannot tell a missing or malformed value from a stored 0.
 */
#include "cloud/record.h"

#include <charconv>
#include <limits>

#include "platform/services/tree_path.h"

namespace cloud {
namespace {

std::string Under(std::string_view section, std::string_view uid) {
    return std::string(section) + "/" + platform::EscapeKey(uid);
}

// Accepts the text only if all of it is one number that fits T: "12a" stops before the end and
// fails, and 2147483648 fails for a 32-bit int. `out` is written on success alone. The plus sign
// is stripped by hand because from_chars does not accept one.
template <class T>
bool ParseWhole(std::string_view text, T& out) {
    if (text.empty()) return false;
    std::string_view digits = text;
    if (digits.front() == '+') {
        digits.remove_prefix(1);  // "+5" parses; "-5" goes to from_chars as is; "+-5" does not
        if (digits.empty() || digits.front() == '+' || digits.front() == '-') return false;
    }
    T value{};
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return false;
    out = value;
    return true;
}

}  // namespace

std::string ScoresPath(std::string_view uid) { return Under("Scores", uid); }
std::string StatsPath(std::string_view uid) { return Under("Stats", uid); }
std::string BestsPath(std::string_view uid) { return Under("Bests", uid); }
std::string PowerPath(std::string_view uid) { return Under("Power", uid); }
std::string FatihPath(std::string_view uid) { return Under("Fatihler", uid); }
std::string UserCheckPath(std::string_view name) { return Under("UserCheck", name); }
std::string UserCheckPath(std::string_view name, std::string_view uid) {
    return UserCheckPath(name) + "/" + platform::EscapeKey(uid);
}

bool ParseInt32(std::string_view text, int& out) { return ParseWhole(text, out); }
bool ParseInt64(std::string_view text, int64_t& out) { return ParseWhole(text, out); }

int ReadInt(const platform::DataSnapshot& node, std::string_view key) {
    int value = 0;
    return ParseInt32(node.Child(key).Text(), value) ? value : 0;
}

int64_t ReadLong(const platform::DataSnapshot& node, std::string_view key) {
    int64_t value = 0;
    return ParseInt64(node.Child(key).Text(), value) ? value : 0;
}

std::string ReadText(const platform::DataSnapshot& node, std::string_view key) { return node.Child(key).Text(); }

// Each division truncates before its result is used: level 12, raidRecord 5, minD 20, maxD 30 and
// can 155 give 170 + 50 + 100 + 15 = 335, and the level bonus stays at 100 until level 15.
int ComputePower(int level, int raidRecord, int minD, int maxD, int can) {
    // Wide arithmetic, then clamped, so outlandish stored values cannot overflow.
    const int64_t power = (static_cast<int64_t>(level) + raidRecord) * 10 + minD + maxD +
                          static_cast<int64_t>(level / 5) * 50 + can / 10;
    if (power > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (power < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(power);
}

}  // namespace cloud
