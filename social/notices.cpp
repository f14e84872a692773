/*
 * Builds the sentence for a deed from its type number and a player's name, then shows it as a
 * timed banner or as a line of the news panel. Both texts come from one composer, and a flag picks
 * the few wordings that differ. The banner takes its deed from the login manager and asks the
 * gateway to change the news when the name is another player's. The news panel rereads the
 * gateway's parallel arrays of types and names whenever it is enabled. Text, banner and icons each
 * test the type ranges on their own, so a new kind of deed needs a branch in all three.
 */
#include "social/notices.h"

#include "game/login_manager.h"
#include "quests/castles.h"
#include "quests/screen_support.h"

using quests::SetShown;
using quests::SetText;

namespace social {
namespace {

bool IsCastle(int type) { return type >= 1 && type <= quests::kCastleCount; }

// The type must already lie in 22..25, which Tail checks before it calls. Type 24 gives index 2,
// "Frig".
const char* OpponentName(int type) {
    static constexpr const char* kNames[] = {"Ulf", "Saga", "Frig", "Olof"};
    return kNames[type - kNoticeFirstDuel];
}

// "Ulf'u", "Saga'yı", "Frig'i", "Olof'u": the opponent's name in the accusative.
const char* OpponentAccusative(int type) {
    // The Turkish ending follows the vowels of each name, so whole forms are stored, in the same
    // order as kNames.
    static constexpr const char* kNames[] = {"Ulf'u", "Saga'yı", "Frig'i", "Olof'u"};
    return kNames[type - kNoticeFirstDuel];
}

// The text begins with the tag that closes the lime colour opened in Compose, so it is only usable
// after that prefix.
std::string Tail(int type, bool turkish, bool news) {
    if (IsCastle(type)) {
        // Castle types count from 1 and the names from 0: type 3 reads element 2.
        const std::string castle = quests::kCastleNames[static_cast<size_t>(type - 1)];
        return turkish ? "</color> az önce <color=orange>" + castle + "</color> Kalesini fethetti!"
                       : "</color> has just conquered the <color=orange>" + castle + "</color> Castle!";
    }
    if (type == kNoticeRebellion) {
        if (turkish) return "</color> az önce Kulacahisar Kalesindeki isyanı bastırdı!";
        // The banner carries two spaces before the castle, the news line one.
        return news ? "</color> has just suppressed the rebellion on Kulacahisar Castle!"
                    : "</color> has just suppressed the rebellion on  Kulacahisar Castle!";
    }
    if (type == kNoticeCaptives)
        return turkish ? "</color> az önce Bursa Kalesinden esir alpleri kurtardı!"
                       : "</color> has just saved captive alps from Bursa Castle!";
    if (type >= kNoticeFirstDuel && type <= kNoticeLastDuel) {
        // The first literal is made a std::string because two character pointers cannot be added.
        if (!turkish) return std::string("</color> has just beaten<color=red> ") + OpponentName(type) + " </color> on a 1v1 duel!";
        return std::string("</color> az önce birebir mücadelede <color=red>") + OpponentAccusative(type) +
               (news ? "</color> yendi!" : "</color> mağlup etti.");
    }
    return {};
}

std::string Compose(int type, const std::string& name, bool turkish, bool news) {
    // Checked before joining, or a type such as 17 would yield a lone coloured name instead of an
    // empty text.
    if (!IsDeed(type)) return {};
    return "<color=lime>" + name + Tail(type, turkish, news);
}

}  // namespace

bool IsDeed(int type) { return cloud::IsDeedType(type); }

std::string BannerText(int type, const std::string& name, bool turkish) { return Compose(type, name, turkish, false); }
std::string NewsText(int type, const std::string& name, bool turkish) { return Compose(type, name, turkish, true); }

}  // namespace social

// ---------------------------------------------------------------- banner

void NoticeHandler::StartNotice() {
    LoginManager* lm = quests::Manager();
    if (!lm) return;
    DBManager* db = quests::Gateway(*this);
    if (db) db->EndNotice();
    // Scheduled before the type is looked at, so the panels get hidden again whichever branch
    // runs. This is the handler's own EndNotice, not the gateway's.
    Invoke("EndNotice", [this] { EndNotice(); }, social::BANNER_SECONDS);
    const int type = lm->noticeType;
    const std::string text = social::BannerText(type, lm->noticeName, quests::Turkish());
    if (type == social::kNoticeRebellion) {
        SetText(textQ, text);
        SetShown(quest, true);
    } else if (type == social::kNoticeCaptives) {
        SetText(textC, text);
        SetShown(captive, true);
    } else if (type >= social::kNoticeFirstDuel && type <= social::kNoticeLastDuel) {
        // One opponent marked: a previous duel banner may have left another on.
        const std::array<const platform::Ref<platform::SceneObject>*, 4> markers = {&v1, &v2, &v3, &v4};
        // Type 24 minus 22 is 2, so v3 goes on and the other three go off.
        for (size_t i = 0; i < markers.size(); ++i)
            SetShown(*markers[i], static_cast<int>(i) == type - social::kNoticeFirstDuel);
        SetText(textV, text);
        SetShown(viking, true);
    } else if (social::IsDeed(type)) {
        // IsDeed also accepts rebellion, captives and duels, so this branch must come last; only
        // castles are left for it.
        SetText(textF, text);
        SetShown(kale, true);
    }
    // A type that names no deed shows no banner; the slot is still cleared.
    if (lm->noticeName != lm->username && db) db->ChangeNews();
}

// The markers v1 to v4 keep their state here; the next duel banner sets all four.
void NoticeHandler::EndNotice() {
    SetShown(kale, false);
    SetShown(quest, false);
    SetShown(captive, false);
    SetShown(viking, false);
}

// ---------------------------------------------------------------- news

void NewsHandler::OnEnable() {
    // The panel can be enabled again with different news, so icons from the last showing are
    // cleared first.
    for (auto* set : {&kaleicons, &isyanicons, &esiricons})
        for (const auto& icon : *set) SetShown(icon, false);
    // This array has twenty elements and so another type, which keeps it out of the list above.
    for (const auto& icon : vikingicons) SetShown(icon, false);
    const DBManager* db = quests::Gateway(*this);
    const bool tr = quests::Turkish();
    for (size_t i = 0; i < noticeTexts.size(); ++i) {
        const int type = db ? db->noticeNumbers[i] : 0;
        // The two arms yield a temporary string, which the reference keeps alive for this pass of
        // the loop.
        const std::string& name = db ? db->noticeNames[i] : std::string();
        SetText(noticeTexts[i], social::NewsText(type, name, tr));
        if (type == social::kNoticeRebellion)
            SetShown(isyanicons[i], true);
        else if (type == social::kNoticeCaptives)
            SetShown(esiricons[i], true);
        else if (type >= social::kNoticeFirstDuel && type <= social::kNoticeLastDuel)
            SetShown(vikingicons[4 * i + static_cast<size_t>(type - social::kNoticeFirstDuel)], true);
        else if (type >= 1 && type <= quests::kCastleCount)
            SetShown(kaleicons[i], true);
    }
}
