// The inventory store: one manager per world holding the player's items
// (counts per uuid), currency, carried weight and the recipe table, with the
// equipment operations for any character. Created on first use, kept across
// scene loads, saved under "inventory"; a change of save profile discards it
// so that the next use starts fresh for the new profile.
//
// Every operation is virtual so a project can replace the manager's rules.
// Events are raised synchronously inside the operation that causes them.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "inventory/item.h"
#include "platform/engine/event.h"
#include "platform/framework/save_system.h"
#include "platform/framework/singleton.h"

namespace Korvane::Inventory {

class CharacterEquipment;
class Merchant;

struct PlayerInventory {
    std::map<int, int> items;     // uuid -> count (> 0, except as restored from a save)
    int currencyAmount = 0;
    bool weightDirty = true;
    float weightCached = 0.0f;
};

// Stored as {"playerItemsUUIDS": [...], "playerItemsStack": [...], "playerCurrencyAmount": n}.
struct InventorySaveData {
    static constexpr const char* kType = "InventorySaveData";
    std::vector<int> playerItemsUUIDS;
    std::vector<int> playerItemsStack;
    int playerCurrencyAmount = 0;

    nlohmann::json ToJson() const;
    // Nothing when `data` is not of this shape; arrays of different lengths
    // keep the pairs both hold (the caller logs the rest).
    static std::optional<InventorySaveData> FromJson(const nlohmann::json& data);
};

class InventoryManager : public platform::Singleton<InventoryManager>, public platform::ISaveable {
public:
    static constexpr const char* NOT_FOUND = "Could not find item UUID in item catalogue";

    // The database, taken from the framework's loader when a manager is created.
    static std::shared_ptr<const DatabaseInventory> INVENTORY;

    PlayerInventory playerInventory;
    std::unordered_map<int, std::shared_ptr<const Item>> itemsCatalogue;
    std::unordered_map<Recipe::Key, std::shared_ptr<const Recipe>, Recipe::KeyHash> recipes;

    platform::Event<> eventChangePlayerInventory;
    platform::Event<> eventChangePlayerCurrency;
    platform::Event<platform::SceneObject*, int> eventOnEquip;    // character, uuid
    platform::Event<platform::SceneObject*, int> eventOnUnequip;
    platform::Event<bool> eventInventoryUI;                        // open
    platform::Event<bool, platform::SceneObject*> eventContainerUI;  // open, container object
    platform::Event<bool> eventMerchantUI;

    // The catalogue item, or null.
    const Item* GetItem(int uuid) const;
    const InventorySettings& Settings() const;

    // Store.
    virtual int AddItemToInventory(int uuid, int amount);          // units added
    virtual int SubstractItemFromInventory(int uuid, int amount);  // units removed
    virtual bool ConsumeItem(int uuid, platform::SceneObject* target = nullptr);  // target null: the player
    virtual int GetInventoryAmountOfItem(int uuid);
    virtual bool BuyItem(int uuid, int amount, const Merchant* merchant = nullptr);
    virtual bool SellItem(int uuid, int amount, const Merchant* merchant = nullptr);
    virtual void AddCurrency(int amount);
    virtual void SubstractCurrency(int amount);   // floors at 0
    virtual int GetCurrency();
    virtual void SetCurrency(int value);          // floors at 0
    virtual float GetCurrentWeight();             // cached until the items change
    virtual float GetMaxWeight();                 // the weight limit, read for the player
    virtual bool ExistsRecipe(int uuid1, int uuid2);
    virtual bool UseRecipe(int uuid1, int uuid2);

    // Equipment (target: the character's scene object).
    virtual CharacterEquipment* RequireEquipment(platform::SceneObject* target);
    virtual bool CanEquipItem(platform::SceneObject* target, int uuid, int itemType);
    virtual int HasEquiped(platform::SceneObject* target, int uuid);
    virtual bool HasEquipedTypes(platform::SceneObject* target, int itemTypes);
    virtual const Item* GetEquip(platform::SceneObject* target, int itemType);
    virtual bool Equip(platform::SceneObject* target, int uuid, int itemType);
    virtual bool Unequip(platform::SceneObject* target, int uuid);
    virtual bool UnequipTypes(platform::SceneObject* target, int itemTypes);

    // Saving.
    std::string GetUniqueName() override { return "inventory"; }
    std::string GetSaveDataType() override { return InventorySaveData::kType; }
    std::optional<nlohmann::json> GetSaveData() override;
    void ResetData() override;
    void OnLoad(const platform::SaveData* data) override;

protected:
    void Awake() override;       // creation: database, catalogue, recipes, save registration
    void OnDestroy() override;

private:
    platform::EventHandle profileHandle = 0;
    bool registered = false;
};

}  // namespace Korvane::Inventory
