// The profile file's binary form: one record in the published MS-NRBF binary
// serialisation format (header, library, class with members and types, the
// fourteen values, message end), all integers little-endian.
//
// Encode writes the canonical layout: library id 2, class object id 1, string
// objects numbered 3, 4, 5 ... in writing order, a member reference for a
// string equal to one written before, null records for unset strings. It never
// writes a password (savedPassword is always a null record) and always writes
// 0 for proPicInd2 and updateIndex.
//
// Decode is meant for untrusted bytes: every length and count is checked
// against the bytes that remain before anything is allocated, and a file it
// does not understand is rejected with a reason, never half-read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/profile/save_kull.h"

namespace profile {

// Library name written into new files; readers ignore it.
inline constexpr std::string_view kLibraryName = "Varkun.Game";

std::vector<uint8_t> Encode(const SaveKull& record);

// The first class record named "SaveKull", with all fourteen members of the
// expected types. On failure returns nullopt and, if `why` is given, stores
// what was wrong and at which byte (never any text taken from the file).
//
// Accepted: any positive object and library ids, libraries and other classes
// of string and fixed-size primitive members around the record, member
// references to strings that appeared earlier, extra members, bytes after the
// message end. Rejected: any other record type, a header version other than
// 1.0, zero, negative or duplicate ids, references to ids not seen yet or to
// something that is not a string, a class whose library was not declared
// before it, a missing message end.
std::optional<SaveKull> Decode(std::string_view bytes, std::string* why = nullptr);

}  // namespace profile
