// Containers: item counts kept by a world object (a chest, a corpse), filled
// from authored starting items when first enabled and saved per object under
// "container:{gid}". Transfers with the player go through the inventory store.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "inventory/item.h"
#include "platform/engine/event.h"
#include "platform/framework/global_id.h"
#include "platform/framework/save_system.h"

namespace Korvane::Inventory {

class Container : public platform::GlobalID, public platform::ISaveable {
public:
    struct ItemData {
        int uuid = 0;
        int amount = 0;
    };
    // Stored as {"keys": [uuid, ...], "values": [{"uuid": n, "amount": n}, ...]}, both absent when empty.
    struct Data {
        static constexpr const char* kType = "Data";
        std::map<int, ItemData> items;
        nlohmann::json ToJson() const;
        // Nothing when `data` is not of this shape; keys without a value are logged and skipped.
        static std::optional<Data> FromJson(const nlohmann::json& data);
    };
    struct InitData {
        ItemHolder item;
        int amount = 0;
    };

    Data data;
    std::vector<InitData> initItems;
    bool saveContainer = true;
    platform::Template containerUI;             // empty: the setting, else the built-in screen

    platform::Event<int, int> eventAdd;         // uuid, amount added
    platform::Event<int, int> eventRmv;         // uuid, amount removed

    std::vector<ItemData> GetItems() const;     // in uuid order
    int GetAmount(int uuid) const;              // 0 when absent
    void AddItem(int uuid, int amount);         // nothing for amount <= 0
    void RemoveItem(int uuid, int amount);      // cut to what is held

    platform::EventHandle AddOnAddListener(std::function<void(int, int)> callback) { return eventAdd.Add(std::move(callback)); }
    void RemoveOnAddListener(platform::EventHandle handle) { eventAdd.Remove(handle); }
    platform::EventHandle AddOnRemoveListener(std::function<void(int, int)> callback) { return eventRmv.Add(std::move(callback)); }
    void RemoveOnRemoveListener(platform::EventHandle handle) { eventRmv.Remove(handle); }

    // Transfers with the player inventory.
    int TakeOne(int uuid);    // units moved to the player (0 or 1)
    int PutOne(int uuid);     // units moved from the player (0 or 1)
    int TakeAll();            // units moved to the player
    int DumpAll();            // units moved from the player

    std::string GetUniqueName() override;
    std::string GetSaveDataType() override { return Data::kType; }
    std::optional<nlohmann::json> GetSaveData() override;
    void ResetData() override { FillFromInitItems(); }
    void OnLoad(const platform::SaveData* saved) override;

protected:
    void OnEnable() override;
    void OnDestroy() override;

private:
    void FillFromInitItems();
    bool started = false;
    bool registered = false;
};

}  // namespace Korvane::Inventory
