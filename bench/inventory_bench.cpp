// The inventory store with 10,000 distinct items held: adding and removing a
// unit, a change followed by reading the carried weight (which recomputes the
// sum), and repeated reads without a change (cached) against a baseline that
// sums the holdings on every read.
// links: varkun_inventory
#include <benchmark/benchmark.h>

#include <memory>

#include "inventory/inventory_manager.h"
#include "platform/framework/database.h"

namespace {

using Korvane::Inventory::DatabaseInventory;
using Korvane::Inventory::InventoryManager;
using Korvane::Inventory::Item;

// A world whose store holds one unit of each of `count` items.
struct Filled {
    std::unique_ptr<platform::World> world;
    InventoryManager* store = nullptr;
    int count;
    explicit Filled(int n) : count(n) {
        DatabaseInventory db;
        for (int i = 0; i < n; ++i) {
            auto item = std::make_shared<Item>();
            item->uuid = i;
            item->weight = 0.25f + static_cast<float>(i % 7);
            db.inventoryCatalogue.items.push_back(item);
        }
        platform::DatabaseLoader::Provide(std::move(db));
        world = std::make_unique<platform::World>();
        store = &InventoryManager::Instance();
        for (int i = 0; i < n; ++i) store->AddItemToInventory(i, 1);
    }
};

void AddThenRemove(benchmark::State& state) {
    Filled f(static_cast<int>(state.range(0)));
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.store->AddItemToInventory(i, 1));
        benchmark::DoNotOptimize(f.store->SubstractItemFromInventory(i, 1));
        i = (i + 7919) % f.count;
    }
    state.SetItemsProcessed(state.iterations() * 2);  // per operation
}
BENCHMARK(AddThenRemove)->Arg(10000);

void ChangeThenReadWeight(benchmark::State& state) {
    Filled f(static_cast<int>(state.range(0)));
    int i = 0;
    for (auto _ : state) {
        f.store->AddItemToInventory(i, 1);
        benchmark::DoNotOptimize(f.store->GetCurrentWeight());
        f.store->SubstractItemFromInventory(i, 1);
        benchmark::DoNotOptimize(f.store->GetCurrentWeight());
        i = (i + 7919) % f.count;
    }
    state.SetItemsProcessed(state.iterations() * 2);  // per change-and-read
}
BENCHMARK(ChangeThenReadWeight)->Arg(10000);

void ReadWeightCached(benchmark::State& state) {
    Filled f(static_cast<int>(state.range(0)));
    f.store->GetCurrentWeight();
    for (auto _ : state) benchmark::DoNotOptimize(f.store->GetCurrentWeight());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ReadWeightCached)->Arg(100)->Arg(10000);

// Baseline: the same sum computed on every read.
void ReadWeightUncachedBaseline(benchmark::State& state) {
    Filled f(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        float sum = 0.0f;
        for (const auto& [uuid, count] : f.store->playerInventory.items)
            if (const Item* item = f.store->GetItem(uuid)) sum += item->weight * static_cast<float>(count);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ReadWeightUncachedBaseline)->Arg(100)->Arg(10000);

}  // namespace
