// The game's data tree: every path and key it touches, and how values are read.
//
//   Varkun/Scores/<uid>     Name, Level, HealPot, ZerkPot, SteadyPot, Premium
//   Varkun/Stats/<uid>      maxD, minD, Can, isyanDate, esirDate, vikingDate
//   Varkun/Bests/<uid>      Name, Power            (only while power > 960)
//   Varkun/Power/<uid>      Name, Powerx, Power
//   Varkun/UserCheck/<name>[/<uid>]                 taken names
//   Varkun/Fatihler/<uid>   Name, Date, Tarih      conquerors
//   Varkun/Notice           Name, Type             the broadcast slot
//   Varkun/News/index/<k>, Varkun/News/Names/<k>   k = "0".."4", "0" newest
//   Varkun/Settings/Versiyon
//   TimeSetter/Time
//
// Account ids and typed names become keys only through platform::EscapeKey.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/services/data_snapshot.h"

namespace cloud {

inline constexpr const char* kRoot = "Varkun";
inline constexpr const char* kTimeRoot = "TimeSetter";

// "Varkun/<section>/<escaped id>" without the root, for appDatabase.Child().
std::string ScoresPath(std::string_view uid);
std::string StatsPath(std::string_view uid);
std::string BestsPath(std::string_view uid);
std::string PowerPath(std::string_view uid);
std::string FatihPath(std::string_view uid);
// "UserCheck/<escaped name>" and "UserCheck/<escaped name>/<escaped uid>".
std::string UserCheckPath(std::string_view name);
std::string UserCheckPath(std::string_view name, std::string_view uid);

// An "int" value: the stored value's decimal text parsed as a 32-bit signed
// integer; 0 when the key is missing or its text is not such an integer.
int ReadInt(const platform::DataSnapshot& node, std::string_view key);
// A "long" value likewise, 64-bit.
int64_t ReadLong(const platform::DataSnapshot& node, std::string_view key);
// The text of a leaf; empty when missing.
std::string ReadText(const platform::DataSnapshot& node, std::string_view key);
// Parses decimal text as a 32-bit / 64-bit integer (optional sign, digits only).
bool ParseInt32(std::string_view text, int& out);
bool ParseInt64(std::string_view text, int64_t& out);

// (level + record) * 10 + minD + maxD + (level / 5) * 50 + can / 10, truncating.
int ComputePower(int level, int raidRecord, int minD, int maxD, int can);
inline constexpr int kBestsThreshold = 960;  // entries only above this

}  // namespace cloud
