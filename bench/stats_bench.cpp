// Stats: a formula-driven stat read with the fast rewriting against the
// direct regular-expression rewriting, a stat with ten modifiers, and the
// per-frame cost of timing status effects on 1,000 characters.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "platform/engine/log.h"
#include "platform/engine/world.h"
#include "platform/framework/database.h"
#include "platform/framework/save_system.h"
#include "stats/stats.h"

using namespace Korvane::Stats;

namespace {

// The two names serve different lookups: FindStat is given the "id-" form and GetStat the plain
// one. With no formula text the stat's formula member is left as constructed.
std::shared_ptr<StatAsset> MakeStat(const std::string& name, float base, const std::string& formula = "") {
    auto asset = std::make_shared<StatAsset>();
    asset->uniqueID = "id-" + name;
    asset->stat.uniqueName = name;
    asset->stat.baseValue = base;
    if (!formula.empty()) {
        auto f = std::make_shared<FormulaAsset>();
        f->formula.formula = formula;
        asset->stat.formula = f;
    }
    return asset;
}

// Provides the database the characters read, so each benchmark calls it before making its world.
// With strength 5 and damage 10 the damage formula gives 10 + 5 * 2 = 20, the number FormulaStat
// checks; change one and the other must follow.
void InstallDatabase() {
    DatabaseStats db;
    db.statsAsset.stats = {MakeStat("strength", 5), MakeStat("damage", 10, "this[value]+stat[strength]*2"),
                           MakeStat("armor", 50)};
    for (int i = 0; i < 5; ++i) {
        auto effect = std::make_shared<StatusEffectAsset>();
        effect->uniqueID = "effect-" + std::to_string(i);
        effect->statusEffect.uniqueName = effect->uniqueID;
        effect->statusEffect.hasDuration = true;
        // At 1/64 a step this takes 64,000,000 steps to pass, far more than a benchmark run is
        // expected to make.
        effect->statusEffect.duration = 1e6f;
        db.statusEffectsAsset.statusEffects.push_back(effect);
    }
    platform::DatabaseLoader::Provide<DatabaseStats>(std::move(db));
}

Stats& MakeCharacter(platform::World& world) {
    platform::SceneObject& object = world.CreateObject("character");
    Stats& stats = object.AddComponent<Stats>();
    stats.saveStats = false;
    return stats;
}

// Times reads of damage under the given implementation. The choice is a static setting that
// outlives this call, so it is put back to Fast at the end; benchmarks that run later would
// otherwise inherit Reference.
void FormulaStat(benchmark::State& state, Formula::Implementation implementation) {
    InstallDatabase();
    platform::World world;
    Stats& hero = MakeCharacter(world);
    Formula::SetImplementation(Formula::Implementation::Reference);
    const float reference = hero.GetStat("damage");
    Formula::SetImplementation(Formula::Implementation::Fast);
    const float fast = hero.GetStat("damage");
    // The expected result is a small whole number, which float holds exactly, so plain comparison
    // is enough. The early return leaves Fast in place, since that was set last.
    if (reference != fast || fast != 20.0f) {
        state.SkipWithError("the implementations disagree");
        return;
    }
    Formula::SetImplementation(implementation);
    for (auto _ : state) benchmark::DoNotOptimize(hero.GetStat("damage"));
    Formula::SetImplementation(Formula::Implementation::Fast);
}

void BM_GetStat_Formula_Fast(benchmark::State& state) { FormulaStat(state, Formula::Implementation::Fast); }
void BM_GetStat_Formula_Reference(benchmark::State& state) { FormulaStat(state, Formula::Implementation::Reference); }
BENCHMARK(BM_GetStat_Formula_Fast);
BENCHMARK(BM_GetStat_Formula_Reference);
// Fixed counts, for instruction counts under callgrind (one run each, setup
// included: a few thousand instructions against millions):
//   valgrind --tool=callgrind --toggle-collect='*FormulaStat*' stats_bench
//     --benchmark_filter=Counted_Fast   (200,000 reads; Counted_Reference: 5,000)
void BM_GetStat_Formula_Counted_Fast(benchmark::State& state) { FormulaStat(state, Formula::Implementation::Fast); }
void BM_GetStat_Formula_Counted_Reference(benchmark::State& state) {
    FormulaStat(state, Formula::Implementation::Reference);
}
BENCHMARK(BM_GetStat_Formula_Counted_Fast)->Iterations(200000);
BENCHMARK(BM_GetStat_Formula_Counted_Reference)->Iterations(5000);

void BM_GetStat_TenModifiers(benchmark::State& state) {
    InstallDatabase();
    platform::World world;
    Stats& hero = MakeCharacter(world);
    const auto armor = DatabaseStats::Load().FindStat("id-armor");
    // Even turns add Contant modifiers of 1, 3, 5, 7 and 9, sum 25; odd turns add Percent ones of
    // 2, 4, 6, 8 and 10, sum 30. The armor stat has no formula, so none is evaluated for it.
    for (int i = 0; i < 10; ++i)
        hero.AddStatModifier(StatModifier{armor, i % 2 ? EffectType::Percent : EffectType::Contant, 1.0f + i}, false);
    for (auto _ : state) benchmark::DoNotOptimize(hero.GetStat("armor"));
}
BENCHMARK(BM_GetStat_TenModifiers);

// One frame of 1,000 characters with 5 timed effects each (empty action lists).
void BM_StatusEffectTiming_1000x5(benchmark::State& state) {
    InstallDatabase();
    platform::World world;
    const auto& effects = DatabaseStats::Load().GetStatusEffectAssets();
    for (int i = 0; i < 1000; ++i) {
        Stats& character = MakeCharacter(world);
        for (const auto& effect : effects) character.AddStatusEffect(effect, false);
    }
    // One step is taken before timing, so that work done only on the first step after creation is
    // not counted.
    world.Step(1.0 / 64.0);
    for (auto _ : state) world.Step(1.0 / 64.0);
    // A fixed figure, 1,000 characters times 5 effects, not a count taken from the world; it has
    // to be changed together with the setup.
    state.counters["stacks"] = 5000;
}
BENCHMARK(BM_StatusEffectTiming_1000x5)->Unit(benchmark::kMicrosecond);

// The same world without effects: the frame loop's own share.
void BM_StatusEffectTiming_1000x0(benchmark::State& state) {
    // The setup and the untimed first step match the 1000x5 case, so subtracting this time from
    // that one leaves roughly the cost of the 5,000 effects.
    InstallDatabase();
    platform::World world;
    for (int i = 0; i < 1000; ++i) MakeCharacter(world);
    world.Step(1.0 / 64.0);
    for (auto _ : state) world.Step(1.0 / 64.0);
}
BENCHMARK(BM_StatusEffectTiming_1000x0)->Unit(benchmark::kMicrosecond);

}  // namespace
