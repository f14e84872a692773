// Localised texts in the game's two languages. The language code follows the
// game's convention: 0 not chosen, 1 Turkish, 2 English; a text reads as its
// Turkish form when the code is 1 and as its English form otherwise.
#pragma once

#include <string>

namespace platform {

namespace Localization {
constexpr int kNotChosen = 0, kTurkish = 1, kEnglish = 2;
int Language();             // 0 until set
void SetLanguage(int code); // any code other than 1 reads as English
}  // namespace Localization

struct LocalizedText {
    std::string turkish;
    std::string english;

    const std::string& Get() const { return Get(Localization::Language()); }
    const std::string& Get(int languageCode) const { return languageCode == Localization::kTurkish ? turkish : english; }
};

}  // namespace platform
