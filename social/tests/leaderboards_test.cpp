// The power leaderboard, the conquerors and the welcome block's top three.
#include "social_fixture.h"

#include "social/leaderboards.h"

namespace {

// The initial text is a marker: a row that still holds it was never written, while an empty one
// was cleared.
std::vector<platform::Ref<platform::Text>> Rows(Client& c, const char* name, size_t n, const char* initial) {
    std::vector<platform::Ref<platform::Text>> rows;
    for (size_t i = 0; i < n; ++i) {
        platform::Text& t = c.Label(name);
        t.text = initial;
        rows.push_back(&t);
    }
    return rows;
}

// Copies a whole column, so one comparison checks both the order and the rows past the last entry.
std::vector<std::string> TextsOf(const std::vector<platform::Ref<platform::Text>>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r->text);
    return out;
}

// Runs 64 steps for each second. Adding 0.5 rounds to the nearest step, so a product just under a
// whole number does not lose one; 1.5 s gives 96 steps.
void Seconds(Client& c, double s) {
    for (int i = 0; i < static_cast<int>(s * 64 + 0.5); ++i) c.Step();
}

}  // namespace

TEST_F(SocialTest, PowerLeaderboardStrongestFirstWithFewerThanTen) {
    Client& c = Start("Ali");
    // The entries are not in order of power, and 990 has fewer digits than the rest: sorted as
    // text it would come first instead of last.
    c.Write("Varkun/Bests", {{"u1", {{"Name", "Ali"}, {"Power", 1000}}},
                             {"u2", {{"Name", "Veli"}, {"Power", 1500}}},
                             {"u3", {{"Name", "Can"}, {"Power", 1200}}},
                             {"u4", {{"Name", "Ece"}, {"Power", 990}}}});
    HighScores& board = c.Screen<HighScores>("board");
    board.names = Rows(c, "name", 10, "old");
    board.scores = Rows(c, "score", 10, "old");
    // The rows are assigned before this, so they are in place when activation starts the timer.
    board.Owner().SetActive(true);
    Seconds(c, 1.0 - Client::kFrame);
    EXPECT_EQ(board.names[0]->text, "old");  // the rows wait for their timer
    Seconds(c, Client::kFrame);
    // Four entries fill four rows; the other six keep their marker, as this board does not clear
    // them.
    EXPECT_EQ(TextsOf(board.names),
              (std::vector<std::string>{"Veli", "Can", "Ali", "Ece", "old", "old", "old", "old", "old", "old"}));
    EXPECT_EQ(TextsOf(board.scores)[1], "1200");
    EXPECT_EQ(TextsOf(board.scores)[0], "1500");
}

TEST_F(SocialTest, WelcomeBlockRanksThePlayer) {
    struct Case {
        std::vector<std::pair<std::string, int>> bests;
        // 1 when the player leads, 2 when second, 0 when the player is not among the entries.
        int shown;                // index of texts shown
        std::string firstRow;
    };
    const Case cases[] = {
        {{{"Ali", 1234}, {"Veli", 1100}, {"Can", 1000}}, 1, "1. Ali<color=cyan> (1234)</color>"},
        {{{"Veli", 1234}, {"Ali", 1100}, {"Can", 1000}}, 2, "1. Veli<color=cyan> (1234)</color>"},
        {{{"Veli", 1234}, {"Can", 1100}, {"Ece", 1000}}, 0, "1. Veli<color=cyan> (1234)</color>"},
        // Fewer than three entries: the ranks count from the strongest of them, and the rows they fill are written.
        {{{"Veli", 1234}, {"Ali", 1100}}, 2, "1. Veli<color=cyan> (1234)</color>"},
        {{{"Ali", 1234}, {"Veli", 1100}}, 1, "1. Ali<color=cyan> (1234)</color>"},
        {{{"Ali", 900}}, 1, "1. Ali<color=cyan> (900)</color>"},
    };
    Client& c = Start("Ali");
    // The cases share one client and shrink from three entries to one, so an entry surviving from
    // an earlier case would fill a row that is expected to be empty.
    for (const Case& k : cases) {
        nlohmann::json bests = nlohmann::json::object();
        int id = 0;
        for (const auto& [name, power] : k.bests) bests["u" + std::to_string(id++)] = {{"Name", name}, {"Power", power}};
        c.Write("Varkun/Bests", bests);
        WelcomePanel& panel = c.Screen<WelcomePanel>("welcome");
        for (auto& row : panel.names) row = &c.Label("row");
        // The texts start shown, so finding them hidden after one step proves that the panel hid
        // them.
        for (auto& t : panel.texts) t = &c.Panel("text", true);
        panel.Owner().SetActive(true);
        c.Step();
        for (const auto& t : panel.texts) EXPECT_FALSE(t->ActiveSelf());
        Seconds(c, 1.5);
        // Exactly one of the four texts may be on; the index is printed when a check fails.
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(panel.texts[i]->ActiveSelf(), static_cast<int>(i) == k.shown) << i;
        EXPECT_EQ(panel.names[0]->text, k.firstRow);
        // With two entries this looks at row 2, with one at row 1. With three there is no spare
        // row to look at.
        if (k.bests.size() < 3) {
            EXPECT_EQ(panel.names[k.bests.size()]->text, "") << "a row without an entry stays empty";
        }
    }
}

TEST_F(SocialTest, ConquerorsLatestAndFirst) {
    Client& c = Start("Ali");
    // The dates run 100, 300, 200, so neither newest first nor oldest first matches the order of
    // the keys.
    c.Write("Varkun/Fatihler", {{"a", {{"Name", "A"}, {"Date", 100}, {"Tarih", "01-01-2023"}}},
                                {"b", {{"Name", "B"}, {"Date", 300}, {"Tarih", "03-01-2023"}}},
                                {"c", {{"Name", "C"}, {"Date", 200}, {"Tarih", "02-01-2023"}}}});
    // Ali conquered long ago and records again in this run: the newest entry.
    c.lm->userId = "ali";
    // Date 50 makes Ali the oldest of the four. Recording again under the same id has to replace
    // this entry, which moves him to the other end of both lists.
    c.Write("Varkun/Fatihler/ali", {{"Name", "Ali"}, {"Date", 50}, {"Tarih", "01-12-2022"}});
    c.db->SendFatih();
    EXPECT_EQ(c.Read("Varkun/Fatihler/ali/Tarih"), "14-11-2023");

    FatihlerList& list = c.Screen<FatihlerList>("conquerors");
    // The first pair of columns runs from the newest entry, the second pair from the oldest.
    list.names = Rows(c, "n", 10, "old");
    list.scores = Rows(c, "s", 10, "old");
    list.names2 = Rows(c, "n2", 10, "old");
    list.scores2 = Rows(c, "s2", 10, "old");
    list.Owner().SetActive(true);
    EXPECT_EQ(list.names2[9]->text, "");  // cleared at once
    Seconds(c, 1.0);
    EXPECT_EQ(TextsOf(list.names), (std::vector<std::string>{"Ali", "B", "C", "A", "", "", "", "", "", ""}));
    EXPECT_EQ(list.scores[0]->text, "14-11-2023");
    // The second pair fills later than the first: after one second it is cleared but still empty.
    EXPECT_EQ(list.names2[0]->text, "");
    Seconds(c, 1.5);
    // At 2.5 s in all, the order is 100, 200, 300 and then Ali's new record, the reverse of the
    // first list.
    EXPECT_EQ(TextsOf(list.names2), (std::vector<std::string>{"A", "C", "B", "Ali", "", "", "", "", "", ""}));
    EXPECT_EQ(list.scores2[0]->text, "01-01-2023");
}
