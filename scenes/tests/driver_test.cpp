// The menu driver itself: its start-up cases, its mistakes and its options.
#include "menu_fixture.h"

// One session runs the whole script: each mistake is answered with its own "error:" line and the
// next command is still read, which is why help, press castles and buttons at the end must still
// work.
TEST_F(MenuSession, MistakesAreReportedAndTheSessionGoesOn) {
    const std::string out = Run(
        "frobnicate\n"
        "press\n"
        "press nope\n"
        "wait\n"
        "wait abc\n"
        "wait -1\n"
        "wait 5000\n"
        "wait 2 3\n"
        "type\n"
        "type ghost hi\n"
        "network maybe\n"
        "# a comment, and an empty line\n"
        "\n"
        "help\n"
        "press castles\n"
        "buttons\n");
    // Run stores MenuMain's return value in status. Eleven rejected commands still end in 0; only
    // failures at start-up, tested further down, give 1 or 2.
    EXPECT_EQ(status, 0);
    // The command is also the lookup key. Answer searches for "> " + command + newline, so it must
    // be spelled exactly like its script line, and "press" does not match the echo of "press
    // nope".
    struct Case {
        const char* command;
        const char* answer;
    };
    const Case cases[] = {
        {"frobnicate", "error: unknown command \"frobnicate\" (help lists the commands)\n"},
        {"press", "error: button needs a name\n"},
        {"press nope",
         "error: no active button named \"nope\"; there are: castles, daily, raid, duels, leaderboard, conquerors, "
         "news, profile, potions, settings, missions, welcomeClose\n"},
        {"wait", "error: wait takes a number of seconds above 0 and at most 3600, e.g. wait 12\n"},
        {"wait abc", "error: wait takes a number of seconds above 0 and at most 3600, e.g. wait 12\n"},
        {"wait -1", "error: wait takes a number of seconds above 0 and at most 3600, e.g. wait 12\n"},
        {"wait 5000", "error: wait takes a number of seconds above 0 and at most 3600, e.g. wait 12\n"},
        {"wait 2 3", "error: wait takes a number of seconds above 0 and at most 3600, e.g. wait 12\n"},
        {"type", "error: input field needs a name\n"},
        {"type ghost hi", "error: no active input field named \"ghost\"; there are: none\n"},
        {"network maybe", "error: network takes on or off\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Answer(out, c.command), c.answer) << c.command;
    // Echo is on in the fixture, so a comment line that was treated as a command would show up
    // here, at least as its echo.
    EXPECT_THAT(out, Not(HasSubstr("a comment")));
    EXPECT_THAT(Answer(out, "help"), HasSubstr("  press NAME        click the active button NAME"));
    // The open castle panel takes the Home buttons such as daily off the list, while welcomeClose
    // stays because the script never closes the welcome panel.
    EXPECT_EQ(Answer(out, "buttons"), "start  Start\nsupport  Support Bonuses\ncastlesBack  Back\nwelcomeClose  OK\n");
}

TEST_F(MenuSession, ButtonsArePressedByTheirPathToo) {
    const std::string out = Run(
        "press Canvas/Home/castles\n"
        "press Canvas/CastlePanel/castlesBack\n"
        "buttons\n");
    // An empty answer means that the press was accepted: no error was printed and no scene was
    // loaded.
    EXPECT_EQ(Answer(out, "press Canvas/Home/castles"), "");
    EXPECT_THAT(Answer(out, "buttons"), HasSubstr("castles  Castles\n"));
}

TEST_F(MenuSession, OfflineStartWaitsForTheRetryButton) {
    options.offline = true;
    // The same commands come twice, so the answers below are picked by their 0-based index: the
    // first retry is pressed while still offline, the second after network on.
    const std::string out = Run(
        "show\n"
        "state\n"
        "press retry\n"
        "show\n"
        "network on\n"
        "press retry\n"
        "wait 4\n"
        "state\n");
    EXPECT_THAT(out, HasSubstr("ready: StartingScene\n"));
    EXPECT_EQ(Answer(out, "show", 0),
              "scene: StartingScene\nVarkun\n[OfflineEN]\n  No internet connection,\n  open your connection and try again.\n"
              "  (retry) Try Again\n");
    EXPECT_EQ(Answer(out, "state", 0), "no game manager: the game has not started (offline?)\n");
    // Still offline: the notice again, no scene loads.
    EXPECT_EQ(Answer(out, "press retry", 0), "");
    EXPECT_THAT(Answer(out, "show", 1), HasSubstr("[OfflineEN]"));
    // Once online, the retry loads StartingScene again, and the start-up then runs on to the menu
    // within the 4 s wait.
    EXPECT_EQ(Answer(out, "press retry", 1), "scene: StartingScene\n");
    EXPECT_EQ(Answer(out, "wait 4"), "scene: Main Menu EN\n");
    EXPECT_THAT(Answer(out, "state", 1), HasSubstr("signed in: yes\n"));
}

TEST_F(MenuSession, LanguageChooserWaitsForThePlayer) {
    // Neither Turkish nor English, so the start-up cannot pick a language itself and stops at the
    // chooser.
    options.systemLanguage = "de_DE";
    const std::string out = Run(
        "show\n"
        "press turkish\n"
        "wait 1.5\n"
        "state\n"
        "press castles\n"
        "show\n");
    EXPECT_THAT(out, HasSubstr("ready: StartingScene\n"));
    EXPECT_THAT(Answer(out, "show", 0), HasSubstr("[LanguagePanel]\n  Dilini seç / Choose your language\n  (turkish) Türkçe\n  (english) English\n"));
    // The Turkish menu is the scene without a suffix; the English one is "Main Menu EN".
    EXPECT_EQ(Answer(out, "press turkish"), "scene: Main Menu\n");
    EXPECT_THAT(Answer(out, "state"), HasSubstr("language: Turkish\n"));
    EXPECT_THAT(Answer(out, "show", 1), HasSubstr("  Sıradaki kale: Kulacahisar Kalesi.\n  Beş aşamasını kazan ve kaleyi fethet!\n"));
}

TEST_F(MenuSession, BadOptionsAndAnUnusableStoreEndTheSession) {
    options.ads = "sometimes";
    // The whole output is compared: the session ends before the script is read, so not even the
    // echo of show appears.
    EXPECT_EQ(Run("show\n"), "error: ads takes ready, never or fail\n");
    EXPECT_EQ(status, 2);

    // The option has to be valid again, or the second session would also stop at status 2 and
    // never reach the store.
    options.ads = "ready";
    // SetUp's Seed has already created the store in this folder. It must go first, because a
    // directory cannot be created where a file of that name exists.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "cloud.db");  // a folder where the store should be
    const std::string out = Run("show\n");
    EXPECT_EQ(status, 1);
    EXPECT_THAT(out, HasSubstr("error: cannot open the cloud store "));
}

// Without --markup the texts are shown plain: the game's tags go, any other
// "<" stays.
TEST(PlainText, RemovesOnlyTheGamesTags) {
    // A tag goes only when it is complete and its name is known: "<colour=red>" is another name,
    // "<color=lime" has no ">" before the line ends, and "</color=red>" is a closing tag with a
    // value, so all three stay.
    const std::pair<const char*, const char*> cases[] = {
        {"<color=lime>Ali</color> has just conquered the <color=orange>Kulacahisar</color> Castle!",
         "Ali has just conquered the Kulacahisar Castle!"},
        {"1. Ali<color=cyan> (1234)</color>", "1. Ali (1234)"},
        {"<b>bold</b> <i>it</i> <size=40>big</size> <u>u</u> <color=#FF8800>hex</color>", "bold it big u hex"},
        {"3 < 4 and 5 > 2", "3 < 4 and 5 > 2"},
        {"<script>x</script> <colour=red>", "<script>x</script> <colour=red>"},
        {"<color=lime\nnext line", "<color=lime\nnext line"},
        {"</color=red> <b", "</color=red> <b"},
        {"", ""},
    };
    for (const auto& [marked, plain] : cases) EXPECT_EQ(scenes::PlainText(marked), plain) << marked;
}

TEST_F(MenuSession, WithoutMarkupTheLeaderboardIsPlainText) {
    options.markup = false;
    // Seeded out of order on purpose of the check: the board must rank by Power, highest first, so
    // u2 with 1234 comes before u1 with 1100.
    Seed("Varkun/Bests", {{"u1", {{"Name", "Veli"}, {"Power", 1100}}},
                          {"u2", {{"Name", "Ali"}, {"Power", 1234}}},
                          {"u3", {{"Name", "Ayse"}, {"Power", 990}}}});
    const std::string out = Run("wait 1.5\nshow\n");
    EXPECT_THAT(Answer(out, "show", 0), HasSubstr("  1. Ali (1234)\n  2. Veli (1100)\n"));
    EXPECT_THAT(out, Not(HasSubstr("<color")));
}
