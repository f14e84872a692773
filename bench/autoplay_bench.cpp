// varkun autoplay's number: simulated game seconds per wall second for one
// full castle (five stages), and for the whole campaign (80 stages, its game
// days with their quests), played by the automatic hero through the menus,
// the loading screens, the fights and the cloud writes on the embedded store,
// each run in a fresh data folder (the first start makes the account, with
// the lowest password-hash cost).
// links: varkun_autoplay
#include <benchmark/benchmark.h>

#include <filesystem>
#include <sstream>
#include <unistd.h>

#include "arena/arena.h"
#include "autoplay/balance.h"
#include "autoplay/campaign.h"

namespace {

void Campaign(benchmark::State& state, int stages) {
    autoplay::RegisterScriptTypes();
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("varkun-autoplay-bench-" + std::to_string(::getpid()));
    double game = 0, wall = 0;
    int runs = 0, days = 0;
    for (auto _ : state) {
        std::filesystem::remove_all(folder);
        autoplay::CampaignOptions o;
        o.game.dataDir = folder.string();
        o.game.content = arena::DefaultContentFolder();
        o.game.seed = 7;
        o.game.cheapPasswordHashing = true;
        o.stages = stages;
        std::ostringstream events;
        const autoplay::CampaignResult r = autoplay::PlayCampaign(o, events);
        if (r.status != 0 || r.won != stages) {
            state.SkipWithError(("the stages were not won: " + r.error).c_str());
            break;
        }
        game += r.gameSeconds;
        wall += r.wallSeconds;
        days += r.days;
        ++runs;
    }
    std::filesystem::remove_all(folder);
    if (runs == 0 || wall <= 0) return;
    state.counters["game_s"] = game / runs;
    state.counters["wall_s"] = wall / runs;
    state.counters["x_real_time"] = game / wall;
    state.counters["game_days"] = double(days) / runs;
}
BENCHMARK_CAPTURE(Campaign, OneCastle, 5)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(Campaign, WholeCampaign, 80)->Unit(benchmark::kMillisecond)->Iterations(1);

// varkun balance's number: 120 fights of the second castle's first stage
// shared out over 1, 2 and every core's worker processes.
void Balance(benchmark::State& state) {
    autoplay::BalanceOptions o;
    o.content = arena::DefaultContentFolder();
    o.player.level = 5;
    o.player.minD = 90;
    o.player.maxD = 140;
    o.runs = 120;
    o.jobs = state.range(0) > 0 ? static_cast<int>(state.range(0)) : 0;
    int wins = -1;
    for (auto _ : state) {
        const autoplay::BalanceResult r = autoplay::RunBalance(o);
        if (r.status != 0) {
            state.SkipWithError(r.error.c_str());
            break;
        }
        wins = r.wins;
        state.counters["workers"] = r.jobs;
    }
    state.counters["wins"] = wins;
    state.counters["fights_per_s"] = benchmark::Counter(double(o.runs), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(Balance)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
