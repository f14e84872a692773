/*
 * Turns names into a login form or a name-index key, with lower-casing that follows the player's
 * language. Both forms decode UTF-8 with ICU, drop unwanted code points through Filter and
 * lower-case through ToLowerCulture, but in opposite order: the login form lowers first, the index
 * key filters first. For the same name, either result can differ between language codes.
 */
#include "cloud/names.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <string_view>

namespace cloud {
namespace {

const icu::Locale& CultureOf(int language) {
    static const icu::Locale turkish("tr", "TR");
    static const icu::Locale neutral = icu::Locale::getRoot();
    return language == 1 ? turkish : neutral;
}

// ICU decodes a malformed sequence as U+FFFD, so text that is not valid UTF-8 comes back different
// from what went in.
bool ValidUtf8(std::string_view text) {
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::string back;
    u.toUTF8String(back);
    return back == text;
}

// Keeps the code points of `text` for which keep() holds.
template <class Keep>
std::string Filter(const icu::UnicodeString& text, Keep keep) {
    icu::UnicodeString out;
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        if (keep(static_cast<char32_t>(c))) out.append(c);
        // Advances by one or two UTF-16 units, so a surrogate pair reaches keep() as one
        // character.
        i += U16_LENGTH(c);
    }
    std::string result;
    out.toUTF8String(result);
    return result;
}

constexpr std::u32string_view kLoginPunctuation = U".!#$%&'*+,-/=?^`{|}~";

}  // namespace

std::string ToLowerCulture(std::string_view text, int language) {
    if (!ValidUtf8(text)) return std::string(text);
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    u.toLower(CultureOf(language));
    std::string out;
    u.toUTF8String(out);
    return out;
}

bool IsWordCharacter(char32_t c) {
    const UChar32 u = static_cast<UChar32>(c);
    return c == U'_' || u_isalpha(u) || u_isdigit(u);
}

std::string NormaliseLoginName(std::string_view typed, int language) {
    std::string lowered = ToLowerCulture(typed, language);
    std::string replaced;
    replaced.reserve(lowered.size() * 2);
    // Going byte by byte cannot split a character: every byte of a multi-byte UTF-8 sequence is
    // 0x80 or above and so never equals one of these three. "A. B" is "a. b" here and becomes
    // "ax.xxb".
    for (char ch : lowered) {
        if (ch == '.')
            replaced += "x.x";
        else if (ch == ' ')
            replaced += 'x';
        else if (ch == ',')
            replaced += 'w';
        else
            replaced += ch;
    }
    const icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(replaced.data(), static_cast<int32_t>(replaced.size())));
    return Filter(u, [](char32_t c) { return IsWordCharacter(c) || kLoginPunctuation.find(c) != std::u32string_view::npos; });
}

std::string NameIndexKey(std::string_view name, int language) {
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    const std::string kept = Filter(u, [](char32_t c) { return IsWordCharacter(c) || c == U'.'; });
    return ToLowerCulture(kept, language);
}

}  // namespace cloud
