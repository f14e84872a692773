/*
 * Lists other players by running ordered queries of the tree and copying the answers into rows of
 * text. An answer and its display meet only in the component's string vectors: the query's
 * callback appends one name and one value per child, and a setter started separately by Invoke
 * later copies whatever the vectors hold by then. The vectors are emptied before a query fills
 * them. Answers arrive in ascending order, so a setter that wants the greatest or latest first
 * reads from the back.
 */
#include "social/leaderboards.h"

#include <algorithm>

#include "cloud/db_manager.h"
#include "cloud/record.h"
#include "game/login_manager.h"
#include "platform/engine/log.h"
#include "quests/screen_support.h"

using quests::SetShown;
using quests::SetText;

namespace {

// Which end of the ascending order the limit keeps. Of the values 5, 9, 12 and 20, Last with a
// count of 3 leaves 9, 12, 20, still ascending.
enum class End { First, Last };

// Runs an ordered, limited query of "Varkun/<node>" through the screen's
// gateway; `answer` gets the children in the service's (ascending) order.
// Nothing happens without a started gateway; a faulted answer is logged.
template <class Screen, class Answer>
void Query(Screen& screen, const char* node, const char* orderBy, End end, size_t count, Answer answer) {
    DBManager* db = quests::Gateway(screen);
    if (!db || !db->appDatabase.Valid()) return;
    const platform::Query ordered = db->appDatabase.Child(node).OrderByChild(orderBy);
    // The callback holds this handle, not the reference, because the screen may be gone when the
    // answer comes; Get() is then null and the answer is dropped.
    platform::Ref<Screen> self(&screen);
    (end == End::First ? ordered.LimitToFirst(count) : ordered.LimitToLast(count))
        .GetValue([self, answer](const platform::ReadResult& r) {
            Screen* s = self.Get();
            if (!s) return;
            if (!r.Succeeded()) {
                platform::Log::Info("faulted");
                return;
            }
            for (const platform::DataSnapshot& child : r.snapshot.Children()) answer(*s, child);
        });
}

// A row past the end of the column is ignored, so an answer longer than the rows set in the scene
// does no harm.
void SetRow(std::vector<platform::Ref<platform::Text>>& column, size_t row, const std::string& value) {
    if (row < column.size()) SetText(column[row], value);
}

}  // namespace

// ---------------------------------------------------------------- power leaderboard

void HighScores::OnEnable() {
    // Without the clearing, enabling the screen again would add the new answer behind the old one.
    players.clear();
    points.clear();
    Query(*this, "Bests", "Power", End::Last, ROWS, [](HighScores& s, const platform::DataSnapshot& child) {
        s.players.push_back(cloud::ReadText(child, "Name"));
        s.points.push_back(std::to_string(cloud::ReadInt(child, "Power")));
    });
    Invoke("textsSetter", [this] { textsSetter(); }, ROW_DELAY);
}

// Reverses the ascending answer: with n = 3, row 0 takes index 2, the strongest. If nothing has
// arrived, n is 0 and the rows keep their text.
void HighScores::textsSetter() {
    const size_t n = std::min(players.size(), points.size());
    for (size_t i = 0; i < n; ++i) {
        SetRow(names, i, players[n - 1 - i]);
        SetRow(scores, i, points[n - 1 - i]);
    }
}

// ---------------------------------------------------------------- conquerors

void FatihlerList::OnEnable() {
    // Starts a chain of timers: the latest list is written after 1 s, Hs2 queries the first list
    // 0.5 s later, and textsSetter2 writes it 1 s after that, about 2.5 s in all. The rows are
    // blanked first, so a shorter answer leaves no old names below it.
    players.clear();
    points.clear();
    players2.clear();
    points2.clear();
    for (auto* column : {&names, &scores, &names2, &scores2})
        for (size_t row = 0; row < ROWS; ++row) SetRow(*column, row, "");
    // The order comes from "Date", while the text shown is the separate field "Tarih".
    Query(*this, "Fatihler", "Date", End::Last, ROWS, [](FatihlerList& s, const platform::DataSnapshot& child) {
        s.players.push_back(cloud::ReadText(child, "Name"));
        s.points.push_back(cloud::ReadText(child, "Tarih"));
    });
    Invoke("textsSetter", [this] { textsSetter(); }, 1.0);
}

void FatihlerList::textsSetter() {
    const size_t n = std::min(players.size(), points.size());
    for (size_t i = 0; i < n; ++i) {
        SetRow(names, i, players[n - 1 - i]);
        SetRow(scores, i, points[n - 1 - i]);
    }
    Invoke("Hs2", [this] { Hs2(); }, 0.5);
}

void FatihlerList::Hs2() {
    Query(*this, "Fatihler", "Date", End::First, ROWS, [](FatihlerList& s, const platform::DataSnapshot& child) {
        s.players2.push_back(cloud::ReadText(child, "Name"));
        s.points2.push_back(cloud::ReadText(child, "Tarih"));
    });
    Invoke("textsSetter2", [this] { textsSetter2(); }, 1.0);
}

void FatihlerList::textsSetter2() {
    // No reversal here: ascending order already puts the earliest entry on row 0.
    const size_t n = std::min(players2.size(), points2.size());
    for (size_t i = 0; i < n; ++i) {
        SetRow(names2, i, players2[i]);
        SetRow(scores2, i, points2[i]);
    }
}

// ---------------------------------------------------------------- welcome top three

void WelcomePanel::Start() {
    players.clear();
    points.clear();
    for (const auto& row : names) SetText(row, "");
    for (const auto& text : texts) SetShown(text, false);
    Invoke("StartStats", [this] { StartStats(); }, 0.5);
}

void WelcomePanel::StartStats() {
    // Stays 0, the index of the "not among them" text, unless textsSetter finds the player's name.
    sayac = 0;
    Query(*this, "Bests", "Power", End::Last, 3, [](WelcomePanel& s, const platform::DataSnapshot& child) {
        s.players.push_back(cloud::ReadText(child, "Name"));
        s.points.push_back(std::to_string(cloud::ReadInt(child, "Power")));
    });
    Invoke("textsSetter", [this] { textsSetter(); }, 1.0);
}

void WelcomePanel::textsSetter() {
    // The answer comes weakest first; the rank counts from the strongest of
    // however many entries there are (fewer than three in a young game).
    const size_t n = std::min({players.size(), points.size(), names.size()});
    const LoginManager* lm = quests::Manager();
    // The strongest entry is at n - 1, so the rank is n - t: with n = 3, t = 2 gives 1 and t = 0
    // gives 3. Without a manager the loop does not run.
    for (size_t t = 0; t < n && lm; ++t)
        if (players[t] == lm->username) sayac = static_cast<int>(n - t);
    if (sayac >= 0 && sayac < static_cast<int>(texts.size())) SetShown(texts[static_cast<size_t>(sayac)], true);
    for (size_t i = 0; i < n; ++i)
        SetText(names[i], std::to_string(i + 1) + ". " + players[n - 1 - i] + "<color=cyan> (" + points[n - 1 - i] + ")</color>");
}
