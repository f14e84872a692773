/*
 * Keeps a container's items as amounts per uuid, moves them to and from the player's inventory,
 * and saves and restores them. Transfers change the inventory first and then apply the count it
 * reports to the container through AddItem and RemoveItem, which also raise the events. The first
 * OnEnable fills in the starting contents before registering with the save system, so a stored
 * record handed to OnLoad replaces them. Filling and loading write the data directly and raise no
 * events.
 */
#include "inventory/container.h"

#include <algorithm>
#include <fmt/format.h>

#include "inventory/inventory_manager.h"
#include "platform/engine/log.h"

namespace Korvane::Inventory {

nlohmann::json Container::Data::ToJson() const {
    nlohmann::json out = nlohmann::json::object();
    if (items.empty()) return out;
    nlohmann::json keys = nlohmann::json::array(), values = nlohmann::json::array();
    // Keys and values are parallel arrays, so both pushes have to stay together: 3 units of item 7
    // give keys [7] and values [{uuid: 7, amount: 3}].
    for (const auto& [uuid, entry] : items) {
        keys.push_back(uuid);
        values.push_back({{"uuid", entry.uuid}, {"amount", entry.amount}});
    }
    out["keys"] = keys;
    out["values"] = values;
    return out;
}

std::optional<Container::Data> Container::Data::FromJson(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    Data out;
    // Static, so the references below can bind to it without a copy; a missing or malformed array
    // then reads as empty and the loop needs no special case.
    static const nlohmann::json empty = nlohmann::json::array();
    const auto& keys = json.contains("keys") && json["keys"].is_array() ? json["keys"] : empty;
    const auto& values = json.contains("values") && json["values"].is_array() ? json["values"] : empty;
    for (size_t i = 0; i < keys.size(); ++i) {
        const bool hasValue = i < values.size() && values[i].is_object() &&
                              values[i].value("amount", nlohmann::json()).is_number_integer();
        if (!keys[i].is_number_integer() || !hasValue) {
            platform::Log::Error("The saved container entry " + std::to_string(i) + " has no valid value; it is skipped");
            continue;
        }
        const int uuid = keys[i].get<int>();
        // A key that occurs twice keeps its last amount, not the sum.
        out.items[uuid] = ItemData{values[i].value("uuid", uuid), values[i]["amount"].get<int>()};
    }
    if (values.size() > keys.size())
        platform::Log::Error("The saved container has " + std::to_string(values.size() - keys.size()) +
                             " values without a key; they are skipped");
    return out;
}

std::vector<Container::ItemData> Container::GetItems() const {
    std::vector<ItemData> out;
    for (const auto& [uuid, entry] : data.items) out.push_back(entry);
    return out;
}

int Container::GetAmount(int uuid) const {
    auto it = data.items.find(uuid);
    return it == data.items.end() ? 0 : it->second.amount;
}

void Container::AddItem(int uuid, int amount) {
    if (amount <= 0) return;
    auto [it, created] = data.items.try_emplace(uuid, ItemData{uuid, 0});
    it->second.amount += amount;
    eventAdd.Raise(uuid, amount);
}

void Container::RemoveItem(int uuid, int amount) {
    if (amount <= 0) return;
    auto it = data.items.find(uuid);
    if (it == data.items.end()) return;
    // Measured before the entry can be erased, and passed to the event in place of the request:
    // asking for 5 of 3 held reports 3.
    const int removed = std::min(amount, it->second.amount);
    it->second.amount -= removed;
    if (it->second.amount <= 0) data.items.erase(it);
    eventRmv.Raise(uuid, removed);
}

int Container::TakeOne(int uuid) {
    const int accepted = InventoryManager::Instance().AddItemToInventory(uuid, 1);
    if (accepted > 0) RemoveItem(uuid, accepted);
    return accepted;
}

int Container::PutOne(int uuid) {
    const int removed = InventoryManager::Instance().SubstractItemFromInventory(uuid, 1);
    if (removed > 0) AddItem(uuid, removed);
    return removed;
}

int Container::TakeAll() {
    int moved = 0;
    // GetItems returns a copy, which stays intact when RemoveItem erases entries. A refused entry
    // gives 0, and RemoveItem ignores that.
    for (const ItemData& entry : GetItems()) {
        const int accepted = InventoryManager::Instance().AddItemToInventory(entry.uuid, entry.amount);
        RemoveItem(entry.uuid, accepted);
        moved += accepted;
    }
    return moved;
}

int Container::DumpAll() {
    auto& manager = InventoryManager::Instance();
    // A copy, since subtracting can alter the map being walked.
    const std::map<int, int> held = manager.playerInventory.items;
    int moved = 0;
    for (const auto& [uuid, count] : held) {
        const int removed = manager.SubstractItemFromInventory(uuid, count);
        AddItem(uuid, removed);
        moved += removed;
    }
    return moved;
}

void Container::FillFromInitItems() {
    data.items.clear();
    for (const InitData& entry : initItems) {
        if (!entry.item || entry.item.Uuid() == 0 || entry.amount <= 0) continue;
        // Repeated entries add up: 2 and 3 of the same item start as 5.
        auto [it, created] = data.items.try_emplace(entry.item.Uuid(), ItemData{entry.item.Uuid(), 0});
        it->second.amount += entry.amount;
    }
}

void Container::OnEnable() {
    // Enabling again must not refill the container, which would wipe out what changed during play.
    if (started) return;
    started = true;
    FillFromInitItems();
    registered = true;
    platform::SaveSystem::Instance().Register(*this, 50, false);
}

void Container::OnDestroy() {
    if (registered) platform::SaveSystem::Instance().Unregister(*this);
    registered = false;
    GlobalID::OnDestroy();
}

std::string Container::GetUniqueName() { return fmt::format("container:{0}", GetID()); }

std::optional<nlohmann::json> Container::GetSaveData() {
    if (!saveContainer) return std::nullopt;
    return data.ToJson();
}

void Container::OnLoad(const platform::SaveData* saved) {
    // No stored record (a container new to this profile): its starting contents stay.
    if (!saved) return;
    // Cleared before the checks, so a record that cannot be used leaves the container empty
    // instead of with its starting contents.
    data.items.clear();
    if (saved->type != Data::kType || !saveContainer) return;
    auto loaded = Data::FromJson(saved->data);
    if (!loaded) {
        platform::Log::Error("The saved contents of " + GetUniqueName() + " are not a container record; it stays empty");
        return;
    }
    data = std::move(*loaded);
}

}  // namespace Korvane::Inventory
