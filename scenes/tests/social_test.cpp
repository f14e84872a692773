// Banners, news, the leaderboards and the welcome screens' top three, walked
// through the menu driver.
#include "menu_fixture.h"

TEST_F(MenuSession, ConqueringACastleShowsTheBannerAndTheNews) {
    std::string script = "state\n";
    for (int stage = 0; stage < 5; ++stage) {
        script += "press castles\npress start\nwait 12\npress debug win\n";
        if (stage == 4) script += "wait 0.5\nshow\nwait 5.25\nshow\n";
        script += "press continue\nwait 1.5\n";
    }
    script += "press news\nshow\n";
    const std::string out = Run(script);
    const std::string name = NameIn(out);
    ASSERT_FALSE(name.empty());
    const std::string banner = "<color=lime>" + name +
                               "</color> has just conquered the <color=orange>Kulacahisar</color> Castle!";
    // Level 4 -> 5: castle 1 taken; the sender's own client shows the banner too.
    EXPECT_THAT(Answer(out, "show", 0), HasSubstr("[CastleBanner]\n  " + banner + "\n"));
    // After 5.25 s the banner goes and the slot is cleared.
    EXPECT_THAT(Answer(out, "show", 1), Not(HasSubstr("Banner]")));
    EXPECT_EQ(Stored("Varkun/Notice"), nlohmann::json({{"Name", "Zav"}, {"Type", 0}}));
    // The sender rotated its news once: the deed is on the first line, with the castle icon.
    EXPECT_THAT(Answer(out, "show", 2), HasSubstr("[NewsPanel]\n  News\n  *CastleIcon  " + banner + "\n  (newsBack) Back\n"));
}

TEST_F(MenuSession, LeaderboardsShowTheStrongestFirst) {
    Seed("Varkun/Bests", {{"u1", {{"Name", "Veli"}, {"Power", 1100}}},
                          {"u2", {{"Name", "Ali"}, {"Power", 1234}}},
                          {"u3", {{"Name", "Ayse"}, {"Power", 990}}}});
    Seed("Varkun/Fatihler", {{"u1", {{"Name", "Veli"}, {"Date", 1600000000000LL}, {"Tarih", "13-09-2020"}}},
                             {"u2", {{"Name", "Ali"}, {"Date", 1690000000000LL}, {"Tarih", "22-07-2023"}}}});
    const std::string out = Run(
        "wait 1.5\n"
        "show\n"
        "press welcomeClose\n"
        "press leaderboard\n"
        "show\n"
        "wait 1\n"
        "show\n"
        "press leaderboardBack\n"
        "press conquerors\n"
        "wait 2.5\n"
        "show\n");
    EXPECT_THAT(Answer(out, "show", 0),
                HasSubstr("  The three strongest players\n"
                          "  1. Ali<color=cyan> (1234)</color>\n"
                          "  2. Veli<color=cyan> (1100)</color>\n"
                          "  3. Ayse<color=cyan> (990)</color>\n"
                          "  You are not among the three strongest players yet.\n"));
    // The rows are written 1 s after the board opens.
    EXPECT_EQ(Answer(out, "show", 1), "scene: Main Menu EN\n[LeaderboardPanel]\n  Strongest Players\n  (leaderboardBack) Back\n");
    EXPECT_EQ(Answer(out, "show", 2),
              "scene: Main Menu EN\n[LeaderboardPanel]\n  Strongest Players\n  Ali  1234\n  Veli  1100\n  Ayse  990\n"
              "  (leaderboardBack) Back\n");
    EXPECT_THAT(Answer(out, "show", 3),
                HasSubstr("  Latest conquerors\n  Ali  22-07-2023\n  Veli  13-09-2020\n"
                          "  First conquerors\n  Veli  13-09-2020\n  Ali  22-07-2023\n"));
}
