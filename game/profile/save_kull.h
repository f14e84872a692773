// The local profile record: what the device remembers between runs (display
// and login name, account id, language, new-player and sound flags, the local
// duel date and three counters). Its members and their order are those of the
// profile file; strings that were never set are nullopt, which the file keeps
// apart from an empty string.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct SaveKull {
    std::optional<std::string> savedUsername;  // display name
    std::optional<std::string> savedEmail;     // login name, without the account-domain suffix
    std::optional<std::string> savedPassword;  // only ever set by files of earlier versions; never written
    std::optional<std::string> userid;         // account id; empty when signed out
    std::optional<std::string> vikingDate2;    // "dd-MM-yyyy" of the last duel won, or unset
    std::optional<std::string> rateDate;       // "dd-MM-yyyy" of the last rating prompt, or unset
    bool yeniOyuncus = false;                  // new-player flag
    bool isSoundsOnS = false;                  // sound preference
    int32_t proPicInd2 = 0;                    // unused: written as 0, ignored when read
    int32_t girisRekSayac = 0;                 // carried unchanged
    int32_t rateSayac = 0;                     // rating prompt counter
    int32_t updateIndex = 0;                   // unused: written as 0, ignored when read
    int32_t language = 0;                      // 0 not chosen, 1 Turkish, 2 English
    int32_t rekind = 0;                        // advertisement counter

    bool operator==(const SaveKull&) const = default;
};
