// A castle stage's fight without the menus: the automatic hero against the
// first stage's guards, in a bare world, with the authored content.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "arena/arena.h"
#include "melee/bindings.h"
#include "platform/engine/random.h"
#include "platform/framework/time_layers.h"
#include "platform/framework/variables.h"
#include "stats/bindings.h"

namespace {

constexpr double kFrame = 1.0 / 64.0;

std::filesystem::path ContentFolder() {
    const char* source = std::getenv("VARKUN_TEST_SOURCE");
    return std::filesystem::path(source ? source : "/work/main") / "content";
}

struct Fight {
    arena::StageReferee::Outcome outcome = arena::StageReferee::Outcome::None;
    double seconds = 0;
    float heroHealth = 0;
    uint64_t hash = 0;
    int hits = 0;
};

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
    for (const auto& plan : arena::StageGuards(0, 0)) referee.guards.emplace_back(&arena::BuildGuard(world, plan, hero));
    hero.GetComponent<arena::FighterBrain>()->foes = referee.guards;
    Fight fight;
    world.StepUntil([&] { return referee.Result() != arena::StageReferee::Outcome::None; }, kFrame, 600.0);
    fight.outcome = referee.Result();
    fight.seconds = world.GameTime();
    fight.heroHealth = arena::Health(&hero);
    std::string state = std::to_string(fight.heroHealth);
    for (const auto& g : referee.guards) state += " " + std::to_string(arena::Health(g.Get()));
    state += " " + std::to_string(hero.Position().x) + "," + std::to_string(hero.Position().z);
    fight.hash = arena::Fnv(state);
    return fight;
}

class ArenaFight : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Korvane::Stats::RegisterStatsTypes();
        Korvane::Melee::RegisterMeleeTypes();
        ASSERT_TRUE(arena::LoadContent(ContentFolder()));
    }
};

}  // namespace

TEST_F(ArenaFight, TheHeroDefeatsTheGateGuardsAndTakesBlowsOnTheWay) {
    const Fight fight = RunFight(7, 1000.0f);
    EXPECT_EQ(fight.outcome, arena::StageReferee::Outcome::Won) << "after " << fight.seconds << " s";
    std::printf("won in %.1f s of game time, hero health %.0f\n", fight.seconds, fight.heroHealth);
    EXPECT_LT(fight.heroHealth, 1000.0f);  // the guards' blows landed through the damage trigger
    EXPECT_GT(fight.heroHealth, 0.0f);
}

TEST_F(ArenaFight, AFrailHeroFallsAndTheStageIsLost) {
    const Fight fight = RunFight(7, 60.0f);
    EXPECT_EQ(fight.outcome, arena::StageReferee::Outcome::Lost);
    EXPECT_EQ(fight.heroHealth, 0.0f);
}

TEST_F(ArenaFight, TheSameSeedFightsTheSameFight) {
    const Fight a = RunFight(11, 1000.0f), b = RunFight(11, 1000.0f);
    EXPECT_EQ(a.hash, b.hash);
    EXPECT_EQ(a.seconds, b.seconds);
}
