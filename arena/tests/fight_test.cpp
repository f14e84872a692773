// A castle stage's fight without the menus: the automatic hero against the
// first stage's guards, in a bare world, with the authored content.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "arena/arena.h"
#include "combat/targeting.h"
#include "melee/character_melee.h"
#include "stats/stats.h"
#include "melee/bindings.h"
#include "platform/engine/log.h"
#include "platform/engine/random.h"
#include "platform/framework/time_layers.h"
#include "platform/framework/variables.h"
#include "platform/presentation/particles.h"
#include "stats/bindings.h"

namespace {

// A power of two, so adding up frames brings no rounding error into the game time.
constexpr double kFrame = 1.0 / 64.0;

// Falls back to the working directory when the variable is not set.
std::filesystem::path ContentFolder() {
    const char* source = std::getenv("VARKUN_TEST_SOURCE");
    return std::filesystem::path(source ? source : ".") / "content";
}

// What a finished fight leaves behind, kept by value because its world is gone when RunFight
// returns.
struct Fight {
    arena::StageReferee::Outcome outcome = arena::StageReferee::Outcome::None;
    double seconds = 0;
    float heroHealth = 0;
    uint64_t hash = 0;
    int hits = 0;
};

// Plays one fight from a clean start. Time layers, random numbers and global variables are shared
// by the whole process, so they are reset before the world is built; otherwise an earlier test
// could change the result.
Fight RunFight(int seed, float heroHealth) {
    platform::TimeLayers::Reset();
    platform::Random::InitState(seed);
    platform::GlobalVariables::Clear();
    platform::GlobalVariables::Set("Can", heroHealth);
    platform::GlobalVariables::Set("MinD", 50.0);
    platform::GlobalVariables::Set("MaxD", 80.0);
    platform::GlobalVariables::Set("Critx", 1.0);
    platform::World world;
    world.SetFixedDeltaTime(kFrame);
    arena::FighterPlan heroPlan;
    heroPlan.name = "Hero";
    platform::SceneObject& hero = arena::BuildHero(world, heroPlan, true);
    platform::SceneObject& ring = world.CreateObject("Arena");
    auto& referee = ring.AddComponent<arena::StageReferee>();
    referee.hero = &hero;
    // The guards go straight into the referee's list and no spawner is added, so victory depends
    // on these guards alone.
    for (const auto& plan : arena::StageGuards(0, 0)) referee.guards.emplace_back(&arena::BuildGuard(world, plan, hero));
    hero.GetComponent<arena::FighterBrain>()->foes = referee.guards;
    Fight fight;
    // Gives up after 600 seconds of game time; the outcome is then still None, and a test
    // expecting a win or a loss fails.
    world.StepUntil([&] { return referee.Result() != arena::StageReferee::Outcome::None; }, kFrame, 600.0);
    fight.outcome = referee.Result();
    fight.seconds = world.GameTime();
    fight.heroHealth = arena::Health(&hero);
    // Gathers the healths and the hero's final place as text for the hash. std::to_string keeps
    // six decimals, so smaller differences do not show.
    std::string state = std::to_string(fight.heroHealth);
    for (const auto& g : referee.guards) state += " " + std::to_string(arena::Health(g.Get()));
    state += " " + std::to_string(hero.Position().x) + "," + std::to_string(hero.Position().z);
    fight.hash = arena::Fnv(state);
    return fight;
}

class ArenaFight : public ::testing::Test {
protected:
    // Runs once for the whole suite. The content is therefore shared between the tests, and one
    // that loads another roster has to put the authored one back.
    static void SetUpTestSuite() {
        Korvane::Stats::RegisterStatsTypes();
        Korvane::Melee::RegisterMeleeTypes();
        ASSERT_TRUE(arena::LoadContent(ContentFolder()));
    }
};

}  // namespace

// Both bounds on the health matter: below the start proves that the guards hit back, above zero
// that the hero survived.
TEST_F(ArenaFight, TheHeroDefeatsTheGateGuardsAndTakesBlowsOnTheWay) {
    const Fight fight = RunFight(7, 1000.0f);
    EXPECT_EQ(fight.outcome, arena::StageReferee::Outcome::Won) << "after " << fight.seconds << " s";
    std::printf("won in %.1f s of game time, hero health %.0f\n", fight.seconds, fight.heroHealth);
    EXPECT_LT(fight.heroHealth, 1000.0f);  // the guards' blows landed through the damage trigger
    EXPECT_GT(fight.heroHealth, 0.0f);
}

// The same seed as the won fight, with 60 health in place of 1000.
TEST_F(ArenaFight, AFrailHeroFallsAndTheStageIsLost) {
    const Fight fight = RunFight(7, 60.0f);
    EXPECT_EQ(fight.outcome, arena::StageReferee::Outcome::Lost);
    // Exactly zero: the last blow must not leave a negative health.
    EXPECT_EQ(fight.heroHealth, 0.0f);
}

// Exact comparison is intended, even for the seconds. A source of chance outside the seeded
// generator would tend to show up as a different hash or length.
TEST_F(ArenaFight, TheSameSeedFightsTheSameFight) {
    const Fight a = RunFight(11, 1000.0f), b = RunFight(11, 1000.0f);
    EXPECT_EQ(a.hash, b.hash);
    EXPECT_EQ(a.seconds, b.seconds);
}

namespace {

// The same reset as in RunFight, for tests that build their own world; it has to come before that
// world is made.
void FreshRun(int seed) {
    platform::TimeLayers::Reset();
    platform::Random::InitState(seed);
    platform::GlobalVariables::Clear();
    platform::GlobalVariables::Set("Can", 1000.0);
    platform::GlobalVariables::Set("MinD", 50.0);
    platform::GlobalVariables::Set("MaxD", 80.0);
    platform::GlobalVariables::Set("Critx", 1.0);
}

}  // namespace

TEST_F(ArenaFight, ABlowWithinOneSideDoesNoDamage) {
    // One guard fights another: the same blows land whichever side the struck one is on.
    // Only a blow that does damage strikes sparks, at the struck one's chest.
    struct Case {
        const char* strucksSide;
        bool damaged;
    } cases[] = {{arena::kEnemySide, false}, {arena::kPlayerSide, true}};
    // Each case gets the same seed and a new world, so the struck guard's side is the one
    // difference between them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strucksSide);
        FreshRun(5);
        platform::World world;
        world.SetFixedDeltaTime(kFrame);
        arena::FighterPlan heroPlan;
        heroPlan.name = "Hero";
        platform::SceneObject& hero = arena::BuildHero(world, heroPlan, false);
        hero.SetPosition({30.0f, 0.0f, 0.0f});  // out of the way
        arena::FighterPlan a, b;
        a.name = "Attacker";
        b.name = "Struck";
        b.position = {0.0f, 0.0f, 3.0f};
        // Turned around to face the attacker.
        b.yaw = 180.0f;
        platform::SceneObject& attacker = arena::BuildGuard(world, a, hero);
        platform::SceneObject& struck = arena::BuildGuard(world, b, hero);
        // Replaces the side that BuildGuard gave it, which is what the case is about.
        struck.SetTag(c.strucksSide);
        // The attacker is pointed at the other guard in place of the hero.
        attacker.GetComponent<arena::FighterBrain>()->foes = {platform::Ref<platform::SceneObject>(&struck)};
        attacker.GetComponent<arena::FighterBrain>()->blockChance = 0.0f;
        auto* victim = struck.GetComponent<arena::FighterBrain>();
        victim->idle = true;  // takes the blows without answering
        // Sparks left from the case before would otherwise be taken for new ones, as seen starts
        // at 0.
        platform::ParticleSystem::ClearPlays();
        // Each frame, the newest spark against where the two stand in that frame.
        uint64_t seen = 0;
        // The condition never becomes true, so the full 12 seconds are played; it serves as a
        // check run after each frame.
        world.StepUntil(
            [&] {
                // An unchanged total means no new effect. When several start in one frame, the
                // newest is the one examined.
                if (platform::ParticleSystem::TotalPlays() == seen) return false;
                seen = platform::ParticleSystem::TotalPlays();
                const platform::EffectPlay& play = platform::ParticleSystem::Plays().back();
                EXPECT_EQ(play.object, arena::kHitSparks);
                EXPECT_NEAR(play.position.y, 1.2f, 1e-3f);
                const glm::vec2 at(play.position.x, play.position.z);
                // Compared on the ground plane only, since the height was checked just before.
                EXPECT_LT(glm::distance(at, glm::vec2(struck.Position().x, struck.Position().z)), 0.01f);
                return false;
            },
            kFrame, 12.0);
        // Compares two truths: within one side the health must not have dropped, across sides it
        // must have.
        EXPECT_EQ(arena::Health(&struck) < b.maxHealth, c.damaged) << arena::Health(&struck);
        EXPECT_EQ(arena::Health(&attacker), a.maxHealth);
        EXPECT_EQ(seen > 0, c.damaged) << seen;
    }
}

// Follows the lock through two defeats: from the near guard to the far one, then to nobody. The
// melee side's focus has to change along with the targeter.
TEST_F(ArenaFight, TheLockLeavesADefeatedGuardForTheNextOne) {
    FreshRun(3);
    platform::World world;
    world.SetFixedDeltaTime(kFrame);
    arena::FighterPlan heroPlan;
    heroPlan.name = "Hero";
    platform::SceneObject& hero = arena::BuildHero(world, heroPlan, false);
    arena::FighterPlan nearPlan, farPlan;
    nearPlan.name = "Near";
    nearPlan.position = {0.0f, 0.0f, 3.0f};
    farPlan.name = "Far";
    farPlan.position = {0.0f, 0.0f, 5.0f};
    platform::SceneObject& nearGuard = arena::BuildGuard(world, nearPlan, hero);
    platform::SceneObject& farGuard = arena::BuildGuard(world, farPlan, hero);
    // Idle guards do not attack, so the lock changes through the defeats set below and not through
    // the fight.
    for (platform::SceneObject* g : {&nearGuard, &farGuard}) g->GetComponent<arena::FighterBrain>()->idle = true;
    auto* targeter = hero.FindChild("Targeting")->GetComponent<Brastoke::Combat::Targeter>();
    auto* melee = hero.GetComponent<Korvane::Melee::CharacterMelee>();
    targeter->SetTargetingEnabled(true);  // the lock key pressed
    // Half a second is 32 frames, time for the targeter to settle on a guard.
    world.StepUntil([] { return false; }, kFrame, 0.5);
    // An assertion, because the rest means nothing unless the nearer guard, at 3 against 5, was
    // locked first.
    ASSERT_EQ(targeter->GetCurrentTarget(), &nearGuard);

    // The health is set to zero directly, so no blow or chance is involved; the following 16
    // frames let the defeat take effect.
    nearGuard.GetComponent<Korvane::Stats::Stats>()->SetAttrValue(arena::kHealth, 0, true);
    world.StepUntil([] { return false; }, kFrame, 0.25);
    ASSERT_TRUE(arena::IsDefeated(&nearGuard));
    EXPECT_EQ(targeter->GetCurrentTarget(), &farGuard);
    ASSERT_NE(melee, nullptr);
    EXPECT_TRUE(melee->HasFocusTarget());

    farGuard.GetComponent<Korvane::Stats::Stats>()->SetAttrValue(arena::kHealth, 0, true);
    world.StepUntil([] { return false; }, kFrame, 0.25);
    EXPECT_EQ(targeter->GetCurrentTarget(), nullptr) << "nobody is left to lock on";
    EXPECT_FALSE(melee->HasFocusTarget());
}

// Guards against a victory declared over an empty list: before the spawners fire there is no guard
// standing, yet the stage must go on.
TEST_F(ArenaFight, AStageIsNotWonBeforeItsSpawnersHavePlacedTheirGuards) {
    FreshRun(9);
    platform::World world;
    world.SetFixedDeltaTime(kFrame);
    world.RegisterScene("0", [](platform::World&) {});
    // Has to come before LoadScene, since it subscribes to the event that fills the scene. The
    // scene itself is empty, and its one-digit name makes it a castle stage.
    arena::Install(world, /*automaticHero=*/true);
    world.LoadScene("0");
    world.Step(kFrame);
    arena::StageReferee* referee = arena::CurrentReferee(world);
    ASSERT_NE(referee, nullptr);
    platform::SceneObject* hero = referee->hero.Get();
    ASSERT_NE(hero, nullptr);
    auto* brain = hero->GetComponent<arena::FighterBrain>();
    // The hero holds back: no guard has been placed, and none stands in the open.
    brain->SetEnabled(false);
    // Ten seconds with no guard in play: it is the spawners still waiting that hold back the win.
    world.StepUntil([] { return false; }, kFrame, 10.0);
    EXPECT_EQ(referee->Result(), arena::StageReferee::Outcome::None);
    EXPECT_TRUE(referee->guards.empty());
    ASSERT_EQ(referee->spawners.size(), 2u);
    // It walks into the spawners one after the other and fights what they bring.
    brain->SetEnabled(true);
    world.StepUntil([&] { return referee->Result() != arena::StageReferee::Outcome::None; }, kFrame, 300.0);
    EXPECT_EQ(referee->Result(), arena::StageReferee::Outcome::Won) << "after " << world.GameTime() << " s";
    // StageSpawners fills a short list up to four guards, two for each spawner.
    ASSERT_EQ(referee->guards.size(), 4u);
    // The win must rest on defeated guards, not on ones that never appeared.
    for (const auto& g : referee->guards) EXPECT_TRUE(arena::IsDefeated(g.Get())) << g->Name();
    std::printf("spawner stage won after %.1f s of game time\n", world.GameTime());
}

// Each text has a different flaw: JSON cut short, a missing chief, a minD of 5 above a maxD of 2,
// and a key named speed. The error has to point at the flaw, and the roster loaded before has to
// survive.
TEST_F(ArenaFight, AFaultyFightersFileIsRefusedWithItsPlaceAndTheRosterStays) {
    // The process id in the name keeps test runs going on at the same time out of each other's
    // files.
    const auto dir = std::filesystem::temp_directory_path() / ("varkun-fighters-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const size_t rebels = arena::Fighters().rebels.size();
    struct Case {
        const char* text;
        const char* error;  // part of the logged error
    } cases[] = {
        {"{\"rebels\": ", "fighters.json"},
        {"{\"rebels\": {\"count\": 3, \"rebel\": {\"health\": 10, \"minD\": 1, \"maxD\": 2}}}", "\"chief\""},
        {"{\"rebels\": {\"count\": 3, \"rebel\": {\"health\": 10, \"minD\": 5, \"maxD\": 2},"
         " \"chief\": {\"health\": 10, \"minD\": 1, \"maxD\": 2}}, \"captiveGuards\": {\"health\": 1, \"minD\": 1,"
         " \"maxD\": 1}, \"duelists\": [], \"raiders\": {\"raider\": {\"health\": 1, \"minD\": 1, \"maxD\": 1},"
         " \"waves\": [1]}}",
         "/rebels/rebel"},
        {"{\"rebels\": {\"count\": 1, \"rebel\": {\"health\": 1, \"minD\": 1, \"maxD\": 1}, \"chief\": {\"health\": 1,"
         " \"minD\": 1, \"maxD\": 1}}, \"captiveGuards\": {\"health\": 1, \"minD\": 1, \"maxD\": 1, \"speed\": 3},"
         " \"duelists\": [{\"health\": 1, \"minD\": 1, \"maxD\": 1}, {\"health\": 1, \"minD\": 1, \"maxD\": 1},"
         " {\"health\": 1, \"minD\": 1, \"maxD\": 1}, {\"health\": 1, \"minD\": 1, \"maxD\": 1}],"
         " \"raiders\": {\"raider\": {\"health\": 1, \"minD\": 1, \"maxD\": 1}, \"waves\": [0]}}",
         "speed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto file = dir / "fighters.json";
        {
            // The inner block closes the stream, so the text is on disk before LoadFighters reads
            // it.
            std::ofstream out(file);
            out << c.text;
        }
        // Made anew for each case, so an error logged for the one before cannot satisfy this
        // check.
        platform::LogCapture log;
        EXPECT_FALSE(arena::LoadFighters(file));
        std::string lines;
        for (const auto& e : log.Entries()) lines += e.text + "\n";
        EXPECT_TRUE(log.ContainsSubstring(c.error)) << lines;
        // Compared after each refusal, so a partly read roster taking over would be noticed.
        EXPECT_EQ(arena::Fighters().rebels.size(), rebels);
    }
    std::filesystem::remove_all(dir);
}

TEST_F(ArenaFight, TheCastleGuardsFollowTheAuthoredCurve) {
    const auto dir = std::filesystem::temp_directory_path() / ("varkun-curve-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ifstream in(ContentFolder() / "fighters.json");
    // Starts from the authored file and replaces the castle guards alone, so the other sections
    // stay valid.
    nlohmann::json fighters = nlohmann::json::parse(in);
    fighters["castleGuards"] = nlohmann::json::parse(
        R"({"guard": {"health": 100, "minD": 10, "maxD": 20}, "lord": {"health": 400, "minD": 12, "maxD": 22},
            "perStage": {"health": 10, "damage": 1}, "healthGrowth": 0.5, "damageGrowth": 0.25})");
    const auto file = dir / "fighters.json";
    // The unnamed stream closes at the end of the statement, before the file is loaded.
    std::ofstream(file) << fighters.dump();
    ASSERT_TRUE(arena::LoadFighters(file));
    struct Case {
        int castle, stage;
        size_t count;
        float health, minD, maxD;  // of the first guard (the lord on a fifth stage)
    } cases[] = {
        {0, 0, 2, 100, 10, 20},
        {0, 2, 3, 120, 12, 22},
        {2, 1, 2, 220, 17, 32},   // (100 + 10) x 2, (10 + 1) x 1.5 rounded, + 10 x 1.5
        {4, 4, 2, 1320, 32, 52},  // the lord: (400 + 40) x 3, (12 + 4) x 2, + 10 x 2
    };
    // The factor is 1 + castle x growth: castle 2 gives 1 + 2 x 0.5 = 2 for health and 1 + 2 x
    // 0.25 = 1.5 for damage. The stage's own increase is added before multiplying. In castle 0 the
    // factor is 1, so stage 2 shows the increase alone: 100 + 2 x 10 = 120.
    for (const Case& c : cases) {
        const std::vector<arena::FighterPlan> guards = arena::StageGuards(c.castle, c.stage);
        ASSERT_EQ(guards.size(), c.count) << c.castle << "/" << c.stage;
        EXPECT_EQ(guards[0].maxHealth, c.health) << c.castle << "/" << c.stage;
        EXPECT_EQ(guards[0].minD, c.minD) << c.castle << "/" << c.stage;
        EXPECT_EQ(guards[0].maxD, c.maxD) << c.castle << "/" << c.stage;
    }
    // A growth that makes no sense is refused with its place.
    fighters["castleGuards"]["healthGrowth"] = -1;
    // Opening the file again empties it, so the faulty version replaces the good one.
    std::ofstream(file) << fighters.dump();
    platform::LogCapture log;
    EXPECT_FALSE(arena::LoadFighters(file));
    EXPECT_TRUE(log.ContainsSubstring("/castleGuards"));
    EXPECT_EQ(arena::StageGuards(2, 1)[0].maxHealth, 220.0f);  // the curve read before stays
    // Puts the authored roster back for the tests that follow, as the suite loads it just once.
    ASSERT_TRUE(arena::LoadFighters(ContentFolder() / "fighters.json"));
    std::filesystem::remove_all(dir);
}
