// Player names: culture-aware lower case, the login form of a typed name and
// the key the name-index rebuild files a record name under.
#pragma once

#include <string>
#include <string_view>

namespace cloud {

// The player's language code (0 not chosen, 1 Turkish, 2 English) picks the
// culture: Turkish lowers "I" to "ı" and "İ" to "i"; every other code uses the
// language-neutral rules. Text that is not UTF-8 is returned as it is.
std::string ToLowerCulture(std::string_view text, int language);

// A letter or digit of any script, or "_".
bool IsWordCharacter(char32_t c);

// The login form of a typed name: lower-cased, "." -> "x.x", " " -> "x",
// "," -> "w", then every character dropped that is neither a word character
// nor one of . ! # $ % & ' * + , - / = ? ^ ` { | } ~
std::string NormaliseLoginName(std::string_view typed, int language);

// The name-index key of a record name: every character other than a letter,
// a digit, "_" or "." removed, the rest lower-cased.
std::string NameIndexKey(std::string_view name, int language);

}  // namespace cloud
