// The daily quests, the duel menu and the raid, walked through the menu driver.
#include "menu_fixture.h"

// Wins the rebellion and loses the rescue on the same day, opening the daily panel before, between
// and after, to show that only a win closes a quest until tomorrow.
TEST_F(MenuSession, DailyQuestDoneTodayHidesItsButtonAndAFailureDoesNot) {
    const std::string out = Run(
        "press daily\n"
        "show\n"
        "press rebellion\n"
        "show\n"
        "press fight\n"
        "press debug win\n"
        "show\n"
        "state\n"
        "press menu\n"
        "wait 1.5\n"
        "press daily\n"
        "show\n"
        "press rescue\n"
        "show\n"
        "press startRescue\n"
        "wait 2.5\n"
        "show\n"
        "press debug lose\n"
        "show\n"
        "press menu\n"
        "wait 1.5\n"
        "press daily\n"
        "show\n");
    EXPECT_THAT(Answer(out, "show", 0),
                HasSubstr("[DailyPanel]\n"
                          "  Daily Quests\n"
                          "  (rebellion) Suppress the Rebellion\n"
                          "  (rescue) Rescue the Captives\n"
                          "  (dailyBack) Back\n"));
    EXPECT_EQ(Answer(out, "press rebellion"), "scene: G1\n");
    EXPECT_THAT(Answer(out, "show", 1), HasSubstr("[RebellionIntro]\n  Rebels have risen in Kulacahisar Castle.\n"));
    EXPECT_THAT(Answer(out, "show", 2),
                HasSubstr("[QuestComplete]\n  The rebellion is suppressed!\n  You earned +10 maximum damage.\n"));
    // The debug commands' panel goes away once the quest is decided.
    EXPECT_THAT(Answer(out, "show", 2), Not(HasSubstr("[Debug]")));
    // The starting range is 50..100; the reward of 10 raises only its upper end.
    EXPECT_THAT(Answer(out, "state"), HasSubstr("damage: 50..110\n"));
    // Done today: the button gives way to its text.
    EXPECT_THAT(Answer(out, "show", 3), HasSubstr("  The rebellion was suppressed today. Come back tomorrow.\n"
                                                  "  (rescue) Rescue the Captives\n"));
    EXPECT_THAT(Answer(out, "show", 3), Not(HasSubstr("(rebellion)")));
    EXPECT_THAT(Answer(out, "show", 4), HasSubstr("[RescueIntroEN]\n  Captive alps are held in Bursa Castle.\n"));
    // Read 2.5 s after startRescue, so the exact number checks both the time the quest starts with
    // and the pace of the countdown.
    EXPECT_THAT(Answer(out, "show", 5), HasSubstr("Time left  117\n"));
    EXPECT_THAT(Answer(out, "show", 6), HasSubstr("[QuestFailed]\n  You could not rescue the captives.\n"));
    // A failed quest may be played again the same day.
    EXPECT_THAT(Answer(out, "show", 7), HasSubstr("(rescue) Rescue the Captives\n"));
    // The lost rescue leaves its field at "Done", which is not today's date, so its button stays.
    // The won rebellion stores the day of the fixture's fixed clock, and that hides its button.
    EXPECT_EQ(Stored("Varkun/Stats/" + OnlyPlayer() + "/esirDate"), "Done");
    EXPECT_EQ(Stored("Varkun/Stats/" + OnlyPlayer() + "/isyanDate"), "14-11-2023");
}

TEST_F(MenuSession, DuelMenuChecksTheLevelAndTheDuelOfTheDay) {
    // A new player is below level 5, so even Ulf is refused. The session also creates the record
    // that OnlyPlayer looks up for the seed that follows.
    const std::string first = Run(
        "press duels\n"
        "press Ulf\n"
        "show\n"
        "press warningClose\n"
        "press aboutSaga\n"
        "show\n");
    EXPECT_THAT(Answer(first, "show", 0), HasSubstr("  [WarningFrameEN]\n    [Warning3]\n      You need level 5 to duel Ulf.\n"));
    EXPECT_THAT(Answer(first, "show", 1),
                HasSubstr("  [DetailFrameEN]\n    [DetailSaga]\n      Saga: level 20 or more.\n"
                          "      Reward: You Have Earned +10 Minimum and +10 Maximum Damage Reward\n"));
    // The details also exist in a Turkish frame, whose name ends in TR; it must stay hidden in an
    // English session.
    EXPECT_THAT(Answer(first, "show", 1), Not(HasSubstr("TR]")));

    // The next start-up signs in the same account, now at level 5.
    Seed("Varkun/Scores/" + OnlyPlayer() + "/Level", 5);
    const std::string out = Run(
        "press duels\n"
        "press Saga\n"
        "show\n"
        "press warningClose\n"
        "press Ulf\n"
        "wait 6\n"
        "show\n"
        "press debug win\n"
        "wait 1.5\n"
        "show\n"
        "state\n"
        "press menu\n"
        "wait 1.5\n"
        "press duels\n"
        "press Frig\n"
        "press warningClose\n"
        "press Ulf\n"
        "show\n");
    EXPECT_THAT(Answer(out, "show", 0), HasSubstr("[Warning4]\n      You need level 20 to duel Saga.\n"));
    // Level 5 is exactly Ulf's limit, so the limit itself is enough to be let in, while Saga at 20
    // is still refused.
    EXPECT_EQ(Answer(out, "press Ulf"), "scene: G3\n");
    // The opponent comes out 5.5 s after the scene starts.
    EXPECT_THAT(Answer(out, "show", 1), HasSubstr("[FightControls]\n  Fight!\n"));
    EXPECT_THAT(Answer(out, "show", 1), HasSubstr("Time left  "));
    // The line breaks on both sides demand a line with nothing but the name, so a mention of Ulf
    // within a sentence does not count.
    EXPECT_THAT(Answer(out, "show", 1), HasSubstr("\nUlf\n"));
    EXPECT_THAT(Answer(out, "show", 1), Not(HasSubstr("[DuelIntro]")));
    EXPECT_THAT(Answer(out, "show", 2), HasSubstr("[DuelWon]\n  Victory!\n  You Have Earned +100 HP Reward\n"));
    // The starting health of 1000 plus the reward of 100.
    EXPECT_THAT(Answer(out, "state"), HasSubstr("health: 1100\n"));
    // One won duel a day, whichever opponent comes next.
    EXPECT_THAT(Answer(out, "show", 3),
                HasSubstr("[Warning2]\n      You have already won a duel today.\n      Come back tomorrow!\n"));
}

TEST_F(MenuSession, RaidOpensAtLevel80AndKeepsTheBestKillCount) {
    // The first session covers the locked panel, which has neither a start button nor a record,
    // and creates the player whose level is raised next.
    const std::string locked = Run(
        "press raid\n"
        "show\n");
    EXPECT_THAT(Answer(locked, "show"),
                HasSubstr("[RaidPanel]\n  Raid\n  The raid opens once all sixteen castles are conquered.\n  (raidBack) Back\n"));

    // Level 80 is 16 castles of 5 stages each, all won. Only this field is written; the rest of
    // the record stays as the first session left it.
    Seed("Varkun/Scores/" + OnlyPlayer() + "/Level", 80);
    // The waits put the shows at 4.9 s, just before the first wave, and at 4.9 + 1.1 = 6.0 s, when
    // the waves of second 5 and second 6 are both out.
    const std::string out = Run(
        "press raid\n"
        "show\n"
        "press raidStart\n"
        "wait 4.9\n"
        "show\n"
        "wait 1.1\n"
        "show\n"
        "press debug kill\n"
        "press debug kill\n"
        "press debug kill\n"
        "press debug lose\n"
        "show\n"
        "state\n");
    EXPECT_THAT(Answer(out, "show", 0),
                HasSubstr("  (raidStart) Start the Raid\n  Maximum number of enemies you have killed in a single raid: 0\n"));
    EXPECT_THAT(Answer(out, "show", 1), Not(HasSubstr("*Wave")));
    // Waves from 5 s, one a second.
    EXPECT_THAT(Answer(out, "show", 2), HasSubstr("*Wave1  *Wave2\n"));
    EXPECT_THAT(Answer(out, "show", 3), HasSubstr("[RaidOverEN]\n  The raid is over.\n  Enemies killed  3\n"));
    EXPECT_THAT(Answer(out, "show", 3), HasSubstr("Enemies killed  3\n"));
    // Three kills beat the record of 0 shown before the raid, so the state now reports 3.
    EXPECT_THAT(Answer(out, "state"), HasSubstr("raid record: 3\n"));
    // 80 / 5 = 16 would be a seventeenth castle, which does not exist, so the state prints this
    // text in place of a castle and stage.
    EXPECT_THAT(Answer(out, "state"), HasSubstr("level: 80 (every castle conquered)\n"));
}
