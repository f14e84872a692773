// varkun autoplay's number: simulated game seconds per wall second for one
// full castle (five stages) played by the automatic hero through the menus,
// the loading screens, the fights and the cloud writes on the embedded store,
// each run in a fresh data folder (the first start makes the account, with
// the lowest password-hash cost).
// links: varkun_autoplay
#include <benchmark/benchmark.h>

#include <filesystem>
#include <sstream>
#include <unistd.h>

#include "arena/arena.h"
#include "autoplay/campaign.h"

namespace {

void OneCastle(benchmark::State& state) {
    autoplay::RegisterScriptTypes();
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("varkun-autoplay-bench-" + std::to_string(::getpid()));
    double game = 0, wall = 0;
    int runs = 0;
    for (auto _ : state) {
        std::filesystem::remove_all(folder);
        autoplay::CampaignOptions o;
        o.game.dataDir = folder.string();
        o.game.content = arena::DefaultContentFolder();
        o.game.seed = 7;
        o.game.cheapPasswordHashing = true;
        o.stages = 5;
        std::ostringstream events;
        const autoplay::CampaignResult r = autoplay::PlayCampaign(o, events);
        if (r.status != 0 || r.won != 5) {
            state.SkipWithError(("the castle was not conquered: " + r.error).c_str());
            break;
        }
        game += r.gameSeconds;
        wall += r.wallSeconds;
        ++runs;
    }
    std::filesystem::remove_all(folder);
    if (runs == 0 || wall <= 0) return;
    state.counters["game_s"] = game / runs;
    state.counters["wall_s"] = wall / runs;
    state.counters["x_real_time"] = game / wall;
}
BENCHMARK(OneCastle)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
