// Equipment: 32 slots per character, one per item type, saved per character
// under "equip:{gid}" ("equip:player" for the player's PlayerEquipment).
//
// Equipping runs the item's equip actions, and displacing or removing an item
// runs its unequip actions, as private copies of their lists with the
// character as invoker. The new item's equip actions start only once every
// slot has been assigned and every displaced item's unequip actions have
// finished (at once when nothing was displaced).
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "inventory/item.h"
#include "platform/framework/global_id.h"
#include "platform/framework/save_system.h"

namespace Korvane::Inventory {

// Stored as {"items": [{"isEquipped": b, "itemID": n}, ... 32 of them]}.
struct Equipment {
    static constexpr const char* kType = "Equipment";
    struct Item {
        bool isEquipped = false;
        int itemID = 0;  // meaningful while isEquipped
    };
    std::array<Item, ItemType::MAX> items{};

    nlohmann::json ToJson() const;
    // Nothing when `data` is not of this shape; slots beyond 32 or malformed
    // ones are logged and skipped.
    static std::optional<Equipment> FromJson(const nlohmann::json& data);
};

class CharacterEquipment : public platform::GlobalID, public platform::ISaveable {
public:
    using Item = Equipment::Item;

    Equipment equipment;
    bool saveEquipment = true;

    virtual bool CanEquip(int itemID);     // always true here
    virtual std::string GetUniqueID();     // the gid

    int HasEquip(int itemID) const;        // occupied slots holding it
    bool HasEquipTypes(int itemTypes) const;  // every masked slot occupied (mask 0: true)
    int GetEquip(int itemType) const;      // the uuid in the slot, 0 when empty or out of range
    // False (nothing changes) when the item is unknown, its equip conditions
    // fail for this character, or the type is out of range.
    bool EquipItem(int itemID, int itemType, std::function<void()> onEquip = {});
    // Frees every slot holding the item; its unequip actions run once. False when none held it.
    bool UnequipItem(int itemID, std::function<void()> onUnequip = {});
    // Frees the masked slots; one uuid per freed slot, each running its unequip actions.
    std::vector<int> UnequipTypes(int itemTypes);

    std::string GetUniqueName() override;
    std::string GetSaveDataType() override { return Equipment::kType; }
    std::optional<nlohmann::json> GetSaveData() override;
    void ResetData() override;
    void OnLoad(const platform::SaveData* data) override;

protected:
    void OnEnable() override;
    void OnDestroy() override;

private:
    void RunItemActions(const platform::Template& actions, std::function<void()> onFinished);
    platform::Routine LoadNextFrame(Equipment saved);
    bool registered = false;
};

// The player's equipment: only as many slots of an item as the player holds copies.
class PlayerEquipment : public CharacterEquipment {
public:
    bool CanEquip(int itemID) override;
    std::string GetUniqueID() override { return "player"; }
};

// Dresses a character's animated model with a garment bound to its bones by name.
class SkinmeshManager {
public:
    static constexpr const char* GARMENT_NAME = "Skinwear-{0}";
    // The worn instance, or null without a template, a character or an animated model.
    static platform::SceneObject* Wear(const platform::Template& garment, platform::SceneObject* character);
    // Removes one worn instance of the template, if any.
    static void TakeOff(const platform::Template& garment, platform::SceneObject* character);
};

}  // namespace Korvane::Inventory
