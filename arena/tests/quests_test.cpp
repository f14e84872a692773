// The side quests fought to their ends through the menus, with the game's
// cloud in a fresh data folder: each quest won and lost, and what the game
// stored of it.
#include <chrono>
#include <cstdio>

#include "arena/arena.h"
#include "melee/bindings.h"
#include "platform/presentation/ui.h"
#include "scenes/tests/menu_fixture.h"
#include "stats/bindings.h"

namespace {

using Outcome = arena::QuestReferee::Outcome;

// The content is looked up under the folder named by VARKUN_TEST_SOURCE; without that variable the
// path is relative, so the tests must then be started from the directory that holds content.
std::filesystem::path ContentFolder() {
    const char* source = std::getenv("VARKUN_TEST_SOURCE");
    return std::filesystem::path(source ? source : ".") / "content";
}

// What one quest fight came to.
struct Fought {
    std::string scene;
    Outcome outcome = Outcome::None;
    // Tells a fight that reached its end from one still running when the script stopped; the tests
    // assert it before they look at the outcome.
    bool ended = false;
    int kills = 0;
    int dimmedTags = 0;  // the rebellion's name tags of downed rebels
    // Both clocks start when the quest's scene loads, not when the battle is begun, so script
    // waits before the start button count towards them.
    double gameSeconds = 0, wallSeconds = 0;
};

// The fixture fills `fought` through two nested events: loading a scene that has a quest referee
// starts a new record, and that referee's EventEnded completes it. A test therefore only runs a
// menu script and then reads `fought`.
class QuestFight : public MenuSession {
protected:
    static void SetUpTestSuite() {
        Korvane::Stats::RegisterStatsTypes();
        Korvane::Melee::RegisterMeleeTypes();
        ASSERT_TRUE(arena::LoadContent(ContentFolder()));
    }
    void SetUp() override {
        MenuSession::SetUp();
        options.setUpWorld = [this](platform::World& world) {
            // `automatic` is read when this callback runs, not when SetUp does, so a test may
            // still change it between SetUp and its first Run.
            arena::Install(world, automatic);
            platform::World* w = &world;
            world.SceneLoaded.Add([this, w](const std::string&) {
                arena::QuestReferee* referee = arena::CurrentQuestReferee(*w);
                // A scene without a quest referee leaves the record alone, so a menu loaded after
                // the fight does not wipe the figures the test is about to check.
                if (!referee) return;
                const double start = w->GameTime();
                const auto wall = std::chrono::steady_clock::now();
                // Starting from a new record sets `ended` back to false, so a second fight in the
                // same test cannot pass on the result of the first.
                fought = Fought{referee->Scene()};
                referee->EventEnded.Add([this, w, referee, start, wall](Outcome outcome) {
                    fought.outcome = outcome;
                    fought.ended = true;
                    fought.kills = referee->Kills();
                    fought.gameSeconds = w->GameTime() - start;
                    fought.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
                    // A tag counts as dimmed when its text's alpha is below 1. Only direct
                    // children are examined, and if no such object is found the count stays 0.
                    if (platform::SceneObject* tags = w->Find("Rebels", true))
                        for (size_t i = 0; i < tags->ChildCount(); ++i)
                            if (auto* t = tags->Child(i).GetComponent<platform::Text>(); t && t->color.a < 1.0f)
                                ++fought.dimmedTags;
                });
            });
            return true;
        };
    }
    // A first session makes the player; then its record gets `level` and `health`.
    std::string Player(int level, int health) {
        // This first run has to come before the seeding, because the stored paths contain the id
        // of the player it creates.
        Run("state\n");
        const std::string id = OnlyPlayer();
        // An EXPECT, since GoogleTest's fatal assertions can only be used in functions returning
        // void and this one returns the id.
        EXPECT_FALSE(id.empty());
        Seed("Varkun/Scores/" + id + "/Level", level);
        Seed("Varkun/Stats/" + id + "/Can", health);
        return id;
    }
    void Report() const {
        std::printf("%s: outcome %d after %.1f s of game time, %.0f ms of wall time, %d down\n", fought.scene.c_str(),
                    static_cast<int>(fought.outcome), fought.gameSeconds, fought.wallSeconds * 1000.0, fought.kills);
    }

    // Handed to arena::Install. The tests set it to false where the hero must not fight by
    // himself.
    bool automatic = true;
    Fought fought;
};

// The date, day first, that a won rebellion, rescue or duel is expected to store.
constexpr const char* kToday = "14-11-2023";

// A win raises the upper damage bound by 10, from 100 to 110, and stores the date; a loss leaves
// the damage at 50..100 but still stores "Done".
TEST_F(QuestFight, TheRebellionIsSuppressedOrLostAndStoredEitherWay) {
    struct Case {
        int health;
        Outcome outcome;
        const char* date;   // isyanDate stored
        const char* damage; // the state's damage line
    } cases[] = {{1000, Outcome::Won, kToday, "damage: 50..110\n"}, {40, Outcome::Lost, "Done", "damage: 50..100\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.health);
        // SetUp and TearDown are called by hand around each case, within the pair the framework
        // runs, so that one case's player and stored values do not reach the next.
        SetUp();
        const std::string id = Player(0, c.health);
        const std::string out = Run("press daily\npress rebellion\nwait 3\nshow\npress fight\nwait 100\nshow\nstate\n");
        Report();
        ASSERT_TRUE(fought.ended) << out;
        EXPECT_EQ(fought.outcome, c.outcome);
        // The rebels stood until the battle was joined.
        EXPECT_GT(fought.gameSeconds, 3.0);
        // The script calls show twice, before and after the battle; index 1 picks the second
        // answer, the one with the end panel.
        EXPECT_THAT(Answer(out, "show", 1), HasSubstr(c.outcome == Outcome::Won ? "[QuestComplete]" : "[QuestFailed]"));
        EXPECT_THAT(Answer(out, "state"), HasSubstr(c.damage));
        EXPECT_EQ(Stored("Varkun/Stats/" + id + "/isyanDate"), c.date);
        if (c.outcome == Outcome::Won) {
            EXPECT_EQ(fought.kills, 11);
            EXPECT_EQ(fought.dimmedTags, 11);
        } else {
            // How many rebels fall before a weak hero does is not fixed, so a loss only checks
            // that tags and kills agree.
            EXPECT_EQ(fought.dimmedTags, fought.kills);
        }
        TearDown();
    }
}

TEST_F(QuestFight, AFallenHeroDrinksNoPotion) {
    automatic = false;
    const std::string id = Player(0, 40);
    // The potion is pressed only after the long wait, when the hero has already fallen. The state
    // must then still list five of each kind, showing that the press used nothing up.
    const std::string out = Run("press daily\npress rebellion\nwait 3\npress fight\nwait 100\n"
                                "press healPot\nshow\nstate\n");
    ASSERT_TRUE(fought.ended) << out;
    EXPECT_EQ(fought.outcome, Outcome::Lost);
    EXPECT_THAT(Answer(out, "show"), HasSubstr("(healPot, disabled) Healing potion (5): the hero is down"));
    EXPECT_THAT(Answer(out, "state"), HasSubstr("potions (heal, berserk, steady): 5, 5, 5\n"));
}

// Here a win raises the lower damage bound, from 50 to 60, where the rebellion raises the upper
// one. The three cases differ in what they store: the date, "Done", or the untouched "0".
TEST_F(QuestFight, TheCaptivesAreRescuedLostOrTimedOut) {
    struct Case {
        bool automatic;
        int health;
        Outcome outcome;
        const char* date;  // esirDate stored
        const char* panel;
    } cases[] = {{true, 1000, Outcome::Won, kToday, "[QuestComplete]"},
                 {true, 40, Outcome::Lost, "Done", "[QuestFailed]"},
                 // A hero who never moves meets no guard: the countdown runs out, nothing stored.
                 {false, 1000, Outcome::TimeUp, "0", "[TimeUpEN]"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.outcome));
        SetUp();
        automatic = c.automatic;
        const std::string id = Player(0, c.health);
        const std::string out = Run("press daily\npress rescue\nwait 5\npress startRescue\nwait 125\nshow\nstate\n");
        Report();
        ASSERT_TRUE(fought.ended) << out;
        EXPECT_EQ(fought.outcome, c.outcome);
        EXPECT_GT(fought.gameSeconds, 5.0);  // nothing moved before the start
        EXPECT_THAT(Answer(out, "show"), HasSubstr(c.panel));
        EXPECT_EQ(Stored("Varkun/Stats/" + id + "/esirDate"), c.date);
        EXPECT_THAT(Answer(out, "state"), HasSubstr(c.outcome == Outcome::Won ? "damage: 60..100\n" : "damage: 50..100\n"));
        TearDown();
    }
}

// Losing and running out of time show the same panel and both leave the date at "0", unlike the
// other quests, where a loss stores "Done". Only the outcome tells the two apart.
TEST_F(QuestFight, TheDuelIsWonWithItsRewardOrLostOrTimedOutWithNothing) {
    struct Case {
        bool automatic;
        int health;
        Outcome outcome;
        const char* panel;
        const char* healthLine;  // Ulf's reward is +100 health
        const char* date;        // vikingDate stored
    } cases[] = {
        {true, 1000, Outcome::Won, "[DuelWon]\n  Victory!\n  You Have Earned +100 HP Reward\n", "health: 1100\n", kToday},
        {true, 40, Outcome::Lost, "[DuelLostEN]\n  You have lost the duel.\n", "health: 40\n", "0"},
        // A hero who only takes blows outlasts Ulf's 120 s: the end panel, nothing stored.
        {false, 100000, Outcome::TimeUp, "[DuelLostEN]\n  You have lost the duel.\n", "health: 100000\n", "0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.outcome));
        SetUp();
        automatic = c.automatic;
        const std::string id = Player(5, c.health);
        // The passive hero needs the longer wait: the 5.5 s entry and the 120 s limit come to at
        // most 125.5 s, within the 130 s given.
        const std::string out = Run(std::string("press duels\npress Ulf\nwait ") + (c.automatic ? "60" : "130") +
                                    "\nshow\nstate\n");
        Report();
        ASSERT_TRUE(fought.ended) << out;
        EXPECT_EQ(fought.outcome, c.outcome);
        EXPECT_GT(fought.gameSeconds, 5.5);  // the opponent comes out after 5.5 s
        EXPECT_THAT(Answer(out, "show"), HasSubstr(c.panel));
        EXPECT_THAT(Answer(out, "show"), Not(HasSubstr("Time left")));  // the countdown went with the duel
        EXPECT_THAT(Answer(out, "state"), HasSubstr(c.healthLine));
        EXPECT_EQ(Stored("Varkun/Stats/" + id + "/vikingDate"), c.date);
        TearDown();
    }
}

TEST_F(QuestFight, TheRaidCountsEveryRaiderOnceAndKeepsTheRecord) {
    // All twelve waves beaten: thirty raiders, each counted once.
    const std::string id = Player(80, 3000);
    const std::string out = Run("press raid\npress raidStart\nwait 160\nshow\nstate\n");
    Report();
    ASSERT_TRUE(fought.ended) << out;
    EXPECT_EQ(fought.outcome, Outcome::Won);
    EXPECT_EQ(fought.kills, 30);
    EXPECT_GT(fought.gameSeconds, 16.0);  // the last wave comes 16 s in
    EXPECT_THAT(Answer(out, "show"), HasSubstr("[RaidOverEN]\n  The raid is over.\n  Enemies killed  30\n"));
    EXPECT_THAT(Answer(out, "state"), HasSubstr("raid record: 30\n"));
    // The record is kept under Scores, while the health seeded below belongs to Stats, so changing
    // the one leaves the other as it was.
    EXPECT_EQ(Stored("Varkun/Scores/" + id + "/Premium"), 30);

    // A frail hero falls early: the raid ends with what it killed, and the record stays.
    Seed("Varkun/Stats/" + id + "/Can", 60);
    // The same player raids again, so the 30 stored by the first raid is the record that this
    // smaller count must not replace.
    const std::string lost = Run("press raid\npress raidStart\nwait 60\nshow\nstate\n");
    Report();
    ASSERT_TRUE(fought.ended) << lost;
    EXPECT_EQ(fought.outcome, Outcome::Lost);
    EXPECT_LT(fought.kills, 30);
    // The kills of a lost raid are not known beforehand, so the panel is compared with the
    // referee's own count.
    EXPECT_THAT(Answer(lost, "show"), HasSubstr("Enemies killed  " + std::to_string(fought.kills) + "\n"));
    EXPECT_THAT(Answer(lost, "state"), HasSubstr("raid record: 30\n"));
}

}  // namespace
