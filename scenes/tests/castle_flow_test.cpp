// The castle screen, the support bonuses, the loading screen and the stage
// scenes, walked through the menu driver.
#include "menu_fixture.h"

// Each test plays a script of driver commands in one session and checks what was printed for
// single commands. Answer finds a command's output by its text and, for repeated commands, by a
// number counted from zero, so adding a "show" to a script shifts the numbers after it. The device
// options have to be set before Run. Time passes in the script through "wait", and for two frames
// with each press, which lets the tests pin down the delay before a stage loads.
TEST_F(MenuSession, CastleScreenLeadsThroughLoadingToTheStage) {
    const std::string out = Run(
        "press castles\n"
        "show\n"
        "press start\n"
        "show\n"
        "wait 11.9\n"
        "buttons\n"
        "wait 0.1\n"
        "show\n"
        "press debug win\n"
        "state\n"
        "press continue\n"
        "wait 1.5\n"
        "press castles\n"
        "press start\n"
        "show\n"
        "wait 12\n"
        "show\n");
    EXPECT_EQ(status, 0);
    EXPECT_THAT(out, HasSubstr("ready: Main Menu EN\n"));
    // Compared as a whole, so an extra or missing line fails. The welcome panel is listed as well
    // because this script never closes it; the castle buttons can be pressed all the same.
    EXPECT_EQ(Answer(out, "show", 0),
              "scene: Main Menu EN\n"
              "[CastlePanel]\n"
              "  Castles\n"
              "  Next castle: Kulacahisar Castle.\n"
              "  Win its five stages to conquer it!\n"
              "  *Map0\n"
              "  (start) Start\n"
              "  (support) Support Bonuses\n"
              "  (castlesBack) Back\n"
              "[FirstWelcomePanel]\n"
              "  Welcome to Varkun!\n"
              "  Sixteen castles await their conqueror.\n"
              "  (welcomeClose) OK\n"
              "  The three strongest players\n");
    EXPECT_THAT(Answer(out, "show", 1),
                HasSubstr("[LoadingPanel]\n"
                          "  Kulacahisar Castle\n"
                          "  *StageOpen1  *StageOpen2  *StageOpen3  *StageOpen4  *StageOpen5\n"
                          "  Loading...\n"));
    EXPECT_THAT(Answer(out, "show", 1), Not(HasSubstr("[CastlePanel]")));
    // The stage loads 12 s after the loading screen shows, not before.
    EXPECT_THAT(Answer(out, "wait 11.9"), Not(HasSubstr("scene:")));
    // An exact match: the wait prints the scene change and nothing else. Together with the check
    // before it, this places the load at the end of the 12 s.
    EXPECT_EQ(Answer(out, "wait 0.1"), "scene: 0\n");
    EXPECT_THAT(Answer(out, "show", 2),
                HasSubstr("[StageHud]\n"
                          "  Kulacahisar Castle, stage 1 of 5\n"
                          "  Health 1000, critical x1, cooldown x1\n"));
    EXPECT_THAT(Answer(out, "show", 2), HasSubstr("Gate Guard  Gate Guard  Gate Guard  Gate Guard\n"));
    // "state" comes before "press continue", so this shows that the win itself raises the level,
    // not the return to the menu. The stage goes from 1 to 2 and the castle stays the same.
    EXPECT_THAT(Answer(out, "state"), HasSubstr("level: 1 (castle 1 of 16, Kulacahisar, stage 2 of 5)\n"));
    EXPECT_THAT(Answer(out, "state"), HasSubstr("power: 260\n"));
    EXPECT_EQ(Answer(out, "press continue"), "scene: Main Menu EN\n");
    // The second pass through the loading screen reflects the win: the first icon has changed from
    // StageOpen1 to StageWon1 and the other four are still open.
    EXPECT_THAT(Answer(out, "show", 3), HasSubstr("  *StageWon1  *StageOpen2  *StageOpen3  *StageOpen4  *StageOpen5\n"));
    EXPECT_THAT(Answer(out, "wait 12", 0), HasSubstr("scene: 1\n"));
    // The second stage has other guards than the first, which shows that the tags follow the stage
    // number.
    EXPECT_THAT(Answer(out, "show", 4), HasSubstr("Citadel Guard  Citadel Guard  Citadel Guard  Citadel Guard\n"));
}

TEST_F(MenuSession, SupportBonusesLastForOneCastleQuest) {
    // With no advert available, a bonus takes two requests. That is why the script presses each
    // bonus button twice; the notice is closed in between only for the first of them.
    options.ads = "never";
    const std::string out = Run(
        "press welcomeClose\n"
        "press castles\n"
        "press support\n"
        "press criticalBonus\n"
        "show\n"
        "press noAdvertClose\n"
        "press criticalBonus\n"
        "press healthBonus\n"
        "press healthBonus\n"
        "press cooldownBonus\n"
        "press cooldownBonus\n"
        "show\n"
        "press supportBack\n"
        "show\n"
        "press start\n"
        "wait 12\n"
        "show\n"
        "press debug lose\n"
        "show\n"
        "press retry\n"
        "show\n");
    // No advert: the first request shows the notice, the second is granted.
    EXPECT_THAT(Answer(out, "show", 0), HasSubstr("    [NoAdvertNotice]\n      No advert is available now.\n"));
    EXPECT_THAT(Answer(out, "show", 0), Not(HasSubstr("Double critical taken")));
    EXPECT_THAT(Answer(out, "show", 1), HasSubstr("    Double critical taken\n    Double health taken\n    Half cooldown taken\n"));
    // A bonus that was taken loses its button, so it cannot be requested again.
    EXPECT_THAT(Answer(out, "show", 1), Not(HasSubstr("(criticalBonus)")));
    // With all three taken the offer goes from the castle screen.
    EXPECT_THAT(Answer(out, "show", 2), HasSubstr("(start) Start\n"));
    EXPECT_THAT(Answer(out, "show", 2), Not(HasSubstr("(support)")));
    // All three bonuses reach the stage: health 1000 doubles to 2000, the critical factor goes
    // from 1 to 2 and the cooldown factor from 1 to 0.5.
    EXPECT_THAT(Answer(out, "show", 3), HasSubstr("Health 2000, critical x2, cooldown x0.5\n"));
    EXPECT_THAT(Answer(out, "show", 4), HasSubstr("[StageLost]\n  You have fallen. Try again!\n"));
    // Showing the lost panel hides the debug panel, so a lost stage cannot be won afterwards.
    EXPECT_THAT(Answer(out, "show", 4), Not(HasSubstr("debug win")));
    // The bonuses were used up by the quest that failed.
    EXPECT_THAT(Answer(out, "show", 5), HasSubstr("Health 1000, critical x1, cooldown x1\n"));
}

TEST_F(MenuSession, PotionsUsedInAStageOfferTheRefillAndStart) {
    // Three healing potions are used on purpose: 5 - 3 = 2, which is below the limit of 3 that
    // brings up the refill offer. The castle screen is opened straight after the return to the
    // menu, while the count is still 2.
    const std::string out = Run(
        "press potions\n"
        "show\n"
        "press potionsBack\n"
        "press castles\n"
        "press start\n"
        "wait 12\n"
        "press healPot\n"
        "press healPot\n"
        "press healPot\n"
        "show\n"
        "state\n"
        "press debug lose\n"
        "press menu\n"
        "press castles\n"
        "show\n"
        "press refillAndStart\n"
        "show\n"
        "state\n");
    EXPECT_THAT(Answer(out, "show", 0),
                HasSubstr("[PotionsPanel]\n  Potion Bag\n  Healing potions  5\n  Berserk potions  5\n  Steadiness potions  5\n"
                          "  Your potions refill to five each time you enter the main menu.\n  (refill) Refill Potions\n"));
    EXPECT_THAT(Answer(out, "show", 1),
                HasSubstr("(healPot) Healing potion (2)  (berserkPot) Berserk potion (5)  (steadyPot) Steadiness potion (5)\n"));
    // Read in the stage after the potions were used, so it checks the stored player state and not
    // just the button captions.
    EXPECT_THAT(Answer(out, "state", 0), HasSubstr("potions (heal, berserk, steady): 2, 5, 5\n"));
    // Back on the menu before its entry step refills the bag: one potion below 3.
    EXPECT_THAT(Answer(out, "show", 2), HasSubstr("  (refillAndStart) Refill Potions and Start\n"));
    // The refill button takes the place of the plain start button instead of standing beside it.
    EXPECT_THAT(Answer(out, "show", 2), Not(HasSubstr("(start)")));
    // The advert rewards: the bag is full and the loading screen shows.
    EXPECT_THAT(Answer(out, "show", 3), HasSubstr("[LoadingPanel]\n  Kulacahisar Castle\n"));
    EXPECT_THAT(Answer(out, "state", 1), HasSubstr("potions (heal, berserk, steady): 5, 5, 5\n"));
}

TEST_F(MenuSession, TheStageShowsItsFactorsInTheDevicesNumberFormat) {
    options.ads = "never";
    // The one setting decides two things checked here, the Turkish words and the decimal comma.
    options.systemLanguage = "tr_TR";
    const std::string out = Run(
        "press welcomeClose\n"
        "press castles\n"
        "press support\n"
        "press cooldownBonus\n"
        "press noAdvertClose\n"
        "press cooldownBonus\n"
        "press supportBack\n"
        "press start\n"
        "wait 12\n"
        "show\n");
    // Whole factors are printed without decimals, so the halved cooldown is the one value in this
    // line that can show the comma.
    EXPECT_THAT(Answer(out, "show"), HasSubstr("Can 1000, kritik x1, bekleme x0,5\n"));
}

// The older mission list and mission start, reached from the home screen of
// either menu: the player's place among missions 1..20, the hint, and the
// start that loads the scene of the mission's number 10 s later.
TEST_F(MenuSession, TheMissionScreensAreReachedFromBothMainMenus) {
    for (const char* language : {"en_US", "tr_TR"}) {
        SCOPED_TRACE(language);
        // The test framework has already called SetUp once before the body. Calling it again for
        // each language, with TearDown at the end of the pass, gives the second language a player
        // of its own; both must therefore bear being called repeatedly.
        SetUp();
        options.systemLanguage = language;
        // This first session is there to create the player, whose key the next line needs. The
        // level is written between the two sessions, so the second one starts with it.
        Run("state\n");
        // A level of 2 means two missions done: the list shows Done1, Done2 and Current3, and the
        // start loads scene "2".
        Seed("Varkun/Scores/" + OnlyPlayer() + "/Level", 2);
        const bool tr = std::string(language) == "tr_TR";
        const std::string out = Run("press missions\nshow\npress startMission\nshow\nwait 9.9\nwait 0.1\n");
        const std::string panel = Answer(out, "show", 0);
        // The heading follows the language, while the mission's name is expected in Turkish in
        // both menus.
        EXPECT_THAT(panel, HasSubstr(tr ? "[MissionsPanel]\n  Görevler\n  ''Kaleye Giriş''\n" : "[MissionsPanel]\n  Missions\n  ''Kaleye Giriş''\n"));
        EXPECT_THAT(panel, HasSubstr("  *Done1  *Done2  *Current3\n"));
        EXPECT_THAT(panel, HasSubstr(tr ? "[NextMissions]\n    Sıradaki görevlerin\n" : "[NextMissions]\n    Your next missions\n"));
        EXPECT_THAT(panel, HasSubstr("  1. Görev: Kaleye Giriş\n  2. Görev: Sığınak\n  3. Görev: Haydutlar\n"));
        EXPECT_THAT(panel, HasSubstr(tr ? "  İpucu: sığınakta kalkanını hazır tut.\n" : "  Hint: keep your shield ready in the shelter.\n"));
        // The hint of another mission must not appear next to that of the current one.
        EXPECT_THAT(panel, Not(HasSubstr("Hint: take the gate guards")));
        EXPECT_THAT(Answer(out, "show", 1), HasSubstr(tr ? "  Görev başlıyor...\n" : "  The mission is starting...\n"));
        EXPECT_THAT(Answer(out, "wait 9.9"), Not(HasSubstr("scene:")));
        // The last 0.1 s completes the 10 s delay. The scene's number equals the seeded level, so
        // the third mission loads "2".
        EXPECT_EQ(Answer(out, "wait 0.1"), "scene: 2\n");
        TearDown();
    }
}
