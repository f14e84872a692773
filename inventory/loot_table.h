// Loot tables: one weighted draw of an item and amount, possibly nothing.
// Every successful draw of any table raises the class-wide EVENT_LOOT.
#pragma once

#include <functional>
#include <vector>

#include "inventory/item.h"
#include "platform/engine/event.h"

namespace Korvane::Inventory {

struct Loot {
    ItemHolder item;
    int amount = 1;
    int weight = 1;   // a negative weight counts as 0
};

struct LootResult {
    std::shared_ptr<const Item> item;  // null: nothing
    int amount = 0;
};

class LootTable {
public:
    int noDropWeight = 0;
    std::vector<Loot> loot;

    static platform::Event<const LootResult&> EVENT_LOOT;
    static platform::EventHandle AddListener(std::function<void(const LootResult&)> callback) {
        return EVENT_LOOT.Add(std::move(callback));
    }
    static void RemoveListener(platform::EventHandle handle) { EVENT_LOOT.Remove(handle); }

    // Each candidate is drawn with probability weight / total (the engine's
    // shared generator); an empty result raises nothing.
    LootResult Get() const;

    // {"noDropWeight": n, "loot": [{"item": uuid, "amount": n, "weight": n}]}
    bool Read(platform::ContentReader& reader);
};

}  // namespace Korvane::Inventory
