// The embedded tree database: the power leaderboard query ("Varkun/Bests"
// ordered by "Power", last 10) through the ordering index against reading every
// child and sorting, at 10,000 and 100,000 entries; a player record read and a
// single-value write, each a full round trip through the main-thread queue.
// links: varkun_platform_services
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "platform/services/embedded_tree_database.h"

namespace {

using platform::DataSnapshot;
using platform::EmbeddedTreeDatabase;
using platform::MainThreadQueue;
using platform::ReadResult;
using nlohmann::json;

// Holds one filled client for each entry count asked for, kept until the process ends. The
// benchmark library may call a function several times while it settles on an iteration count, so
// later calls get the same client instead of filling 100,000 entries afresh.
class Stores {
public:
    ~Stores() {
        // Members are destroyed only after this body, so the clients are released by hand first;
        // otherwise the folder would be removed while they are still held here.
        clients.clear();
        std::error_code ec;
        if (!folder.empty()) std::filesystem::remove_all(folder, ec);
    }

    // A client of a store holding `entries` leaderboard entries and one player record.
    EmbeddedTreeDatabase& With(int entries) {
        // A count not seen before gets a null slot here. The slot is a reference into the map, so
        // assigning it below also keeps the client for the next call.
        auto& slot = clients[entries];
        if (slot) return *slot;
        if (folder.empty()) {
            std::string pattern = (std::filesystem::temp_directory_path() / "varkun-bench-XXXXXX").string();
            if (mkdtemp(pattern.data()) != nullptr) folder = pattern;
        }
        platform::EmbeddedTreeOptions o;
        o.file = folder / ("bests-" + std::to_string(entries) + ".db");
        o.queue = &queue;
        slot = EmbeddedTreeDatabase::Open(o);
        // The fixed seed repeats the same powers in each run of a build. The range has 4,040
        // values, so 10,000 entries cannot all differ.
        std::mt19937 random(42);
        std::uniform_int_distribution<int> power(961, 5000);  // equal powers are common
        json bests = json::object();
        for (int i = 0; i < entries; ++i) {
            char uid[32];
            // Padding to nine digits keeps key order equal to number order; entry 7 becomes
            // uid000000007, the key of the player record written below.
            std::snprintf(uid, sizeof uid, "uid%09d", i);
            bests[uid] = {{"Name", "Zav" + std::to_string(i)}, {"Power", power(random)}};
        }
        slot->GetReference("Varkun/Bests").SetValue(bests);
        slot->GetReference("Varkun/Scores/uid000000007")
            .UpdateChildren({{"Name", "Zav7"}, {"Level", 24}, {"HealPot", 3}, {"ZerkPot", 3}, {"SteadyPot", 3},
                             {"Premium", 13}});
        // Runs whatever the writes have queued, so that none of it lands in a caller's first timed
        // drain.
        queue.Drain();
        return *slot;
    }

    MainThreadQueue queue;

private:
    std::filesystem::path folder;
    std::map<int, std::shared_ptr<EmbeddedTreeDatabase>> clients;
};

Stores& AllStores() {
    static Stores stores;
    return stores;
}

void BM_LeaderboardIndexedQuery(benchmark::State& state) {
    auto& stores = AllStores();
    auto bests = stores.With(static_cast<int>(state.range(0))).GetReference("Varkun/Bests");
    size_t rows = 0;
    for (auto _ : state) {
        bests.OrderByChild("Power").LimitToLast(10).GetValue([&](const ReadResult& r) { rows = r.snapshot.ChildrenCount(); });
        stores.queue.Drain();
        benchmark::DoNotOptimize(rows);
    }
    if (rows != 10) state.SkipWithError("query did not answer 10 rows");
}
BENCHMARK(BM_LeaderboardIndexedQuery)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The baseline: read every child of the node and sort them by power.
void BM_LeaderboardScanAndSort(benchmark::State& state) {
    auto& stores = AllStores();
    auto bests = stores.With(static_cast<int>(state.range(0))).GetReference("Varkun/Bests");
    size_t rows = 0;
    for (auto _ : state) {
        bests.GetValue([&](const ReadResult& r) {
            // Power comes first in the pair, so std::greater puts the highest power first and
            // breaks ties by the larger key.
            std::vector<std::pair<int64_t, std::string>> all;
            all.reserve(r.snapshot.ChildrenCount());
            for (const auto& [key, child] : r.snapshot.Value().items()) all.emplace_back(child["Power"].get<int64_t>(), key);
            // Keeps the middle iterator of the partial sort within the vector when there are fewer
            // than ten children.
            const size_t n = std::min<size_t>(10, all.size());
            std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n), all.end(), std::greater<>());
            rows = n;
        });
        stores.queue.Drain();
        benchmark::DoNotOptimize(rows);
    }
    if (rows != 10) state.SkipWithError("scan did not find 10 rows");
}
BENCHMARK(BM_LeaderboardScanAndSort)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_ReadPlayerRecord(benchmark::State& state) {
    auto& stores = AllStores();
    auto record = stores.With(100000).GetReference("Varkun/Scores/uid000000007");
    std::string level;
    for (auto _ : state) {
        record.GetValue([&](const ReadResult& r) { level = r.snapshot.Child("Level").Text(); });
        stores.queue.Drain();
        benchmark::DoNotOptimize(level);
    }
    if (level != "24") state.SkipWithError("record read failed");
}
BENCHMARK(BM_ReadPlayerRecord)->Unit(benchmark::kMicrosecond);

// Writes 0, 1, 2, 3 and then 0 again, so each write in a run differs from the one before. A single
// failure keeps ok false, so a later success cannot hide it. Only HealPot is touched, which leaves
// the Level that BM_ReadPlayerRecord checks at 24.
void BM_WriteSingleValue(benchmark::State& state) {
    auto& stores = AllStores();
    auto hp = stores.With(100000).GetReference("Varkun/Scores/uid000000007/HealPot");
    int i = 0;
    bool ok = true;
    for (auto _ : state) {
        hp.SetValue(i++ % 4, [&](const platform::TaskResult& r) { ok = ok && r.Succeeded(); });
        stores.queue.Drain();
    }
    if (!ok) state.SkipWithError("write failed");
}
BENCHMARK(BM_WriteSingleValue)->Unit(benchmark::kMicrosecond);

}  // namespace
