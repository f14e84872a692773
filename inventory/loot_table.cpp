/*
 * Draws one weighted result from a table and announces it, and reads such tables from JSON. Get
 * lists the no-drop option beside the entries, picks a number below the total weight and walks the
 * list subtracting weights until the number falls inside one. A draw that yields an item goes
 * through the event shared by all tables before it is returned.
 */
#include "inventory/loot_table.h"

#include <algorithm>

#include "platform/engine/random.h"

namespace Korvane::Inventory {

platform::Event<const LootResult&> LootTable::EVENT_LOOT;

LootResult LootTable::Get() const {
    struct Candidate {
        const Loot* entry;  // null: the no-drop candidate
        int weight;
    };
    std::vector<Candidate> candidates;
    int64_t total = 0;
    if (noDropWeight > 0) {
        candidates.push_back({nullptr, noDropWeight});
        total += noDropWeight;
    }
    for (const Loot& entry : loot) {
        const int weight = std::max(0, entry.weight);
        candidates.push_back({&entry, weight});
        total += weight;
    }
    // Heaviest first shortens the walk. For weights 6, 3 and 1, a draw of 7 passes the 6, becomes
    // 1 and lands in the 3.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.weight > b.weight; });
    const int bound = static_cast<int>(std::min<int64_t>(total, INT32_MAX));
    int r = bound > 0 ? platform::Random::Range(0, bound) : 0;
    const Candidate* chosen = nullptr;
    for (const Candidate& c : candidates) {
        // The strict comparison means a zero weight is not chosen, even when the total is 0.
        if (r < c.weight) {
            chosen = &c;
            break;
        }
        r -= c.weight;
    }
    if (!chosen || !chosen->entry || !chosen->entry->item || chosen->entry->amount <= 0) return {};
    LootResult result{chosen->entry->item.item, chosen->entry->amount};
    EVENT_LOOT.Raise(result);
    return result;
}

bool LootTable::Read(platform::ContentReader& reader) {
    const size_t before = reader.Errors().All().size();
    reader.Field("noDropWeight", noDropWeight);
    if (reader.Has("loot")) {
        platform::ContentReader list = reader.Child("loot");
        if (!list.Value().is_array()) list.Expected("an array of loot entries");
        for (size_t i = 0; i < list.Size(); ++i) {
            platform::ContentReader e = list.Element(i);
            Loot entry;
            if (e.Has("item")) {
                platform::ContentReader c = e.Child("item");
                ReadItemHolder(c, entry.item);
            }
            e.Field("amount", entry.amount);
            e.Field("weight", entry.weight);
            // An entry whose item failed to resolve is kept too, and Read then returns false.
            loot.push_back(std::move(entry));
        }
    }
    return reader.Errors().All().size() == before;
}

}  // namespace Korvane::Inventory
