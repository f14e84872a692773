/*
 * Holds the player's items and money and is the entry point for trading, crafting, consuming and
 * equipping. Awake loads the database, indexes items and recipes by uuid, and then joins the save
 * system, so the catalogue is ready when a save is loaded. Item changes mark the cached weight
 * dirty and raise the inventory event, while money changes raise the currency event. Equipment
 * calls go to the target's CharacterEquipment, which is added on demand, and taking items away can
 * in turn unequip them from the player. A profile change destroys the manager's object.
 */
#include "inventory/inventory_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "inventory/equipment.h"
#include "inventory/merchant.h"
#include "platform/engine/log.h"
#include "platform/framework/database.h"
#include "platform/framework/hooks.h"

namespace Korvane::Inventory {

// Static, so it outlives a single manager; Awake replaces it. It is null before the first Awake,
// which is why Settings and GetMaxWeight have fallbacks.
std::shared_ptr<const DatabaseInventory> InventoryManager::INVENTORY;

namespace {
const InventorySettings& DefaultSettings() {
    static const InventorySettings settings;
    return settings;
}

// With no object the pose is the world origin with no rotation, so actions can still be run.
void PoseOf(platform::SceneObject* object, glm::vec3& position, glm::quat& rotation) {
    position = object ? object->Position() : glm::vec3(0.0f);
    rotation = object ? object->Rotation() : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
}
}  // namespace

// ---- save record ----

nlohmann::json InventorySaveData::ToJson() const {
    return {{"playerItemsUUIDS", playerItemsUUIDS},
            {"playerItemsStack", playerItemsStack},
            {"playerCurrencyAmount", playerCurrencyAmount}};
}

std::optional<InventorySaveData> InventorySaveData::FromJson(const nlohmann::json& data) {
    if (!data.is_object()) return std::nullopt;
    InventorySaveData out;
    auto ints = [](const nlohmann::json& v, std::vector<int>& into) {
        if (!v.is_array()) return;
        // A malformed entry becomes 0 instead of being dropped, because uuids and counts are
        // matched by index. From uuids [7, "x", 9] and counts [1, 2, 3], item 9 still gets 3.
        for (const auto& e : v) into.push_back(e.is_number_integer() ? e.get<int>() : 0);
    };
    if (data.contains("playerItemsUUIDS")) ints(data["playerItemsUUIDS"], out.playerItemsUUIDS);
    if (data.contains("playerItemsStack")) ints(data["playerItemsStack"], out.playerItemsStack);
    if (data.contains("playerCurrencyAmount") && data["playerCurrencyAmount"].is_number_integer())
        out.playerCurrencyAmount = data["playerCurrencyAmount"].get<int>();
    return out;
}

// ---- creation ----

void InventoryManager::Awake() {
    INVENTORY = std::make_shared<const DatabaseInventory>(DatabaseInventory::Load());
    // If two items share a uuid, the later one wins.
    for (const auto& item : INVENTORY->inventoryCatalogue.items)
        if (item) itemsCatalogue[item->uuid] = item;
    for (const auto& recipe : INVENTORY->inventoryCatalogue.recipes)
        if (recipe) recipes[Recipe::Key{recipe->itemToCombineA.Uuid(), recipe->itemToCombineB.Uuid()}] = recipe;
    playerInventory = PlayerInventory{};
    auto& saves = platform::SaveSystem::Instance();
    // The callback captures this, so its handle has to be removed before the manager goes away,
    // here or in OnDestroy. Clearing the handle and the flag keeps OnDestroy from doing the same
    // work again.
    profileHandle = saves.EventProfileChanged.Add([this](int, int) {
        // A new profile gets a fresh manager on next use.
        platform::SaveSystem::Instance().EventProfileChanged.Remove(profileHandle);
        profileHandle = 0;
        platform::SaveSystem::Instance().Unregister(*this);
        registered = false;
        GetWorld().Destroy(Owner());
    });
    registered = true;
    // Comes last because OnLoad looks items up in the catalogue and fills playerInventory, both of
    // which are set up above.
    saves.Register(*this, 25, false);
}

void InventoryManager::OnDestroy() {
    auto& saves = platform::SaveSystem::Instance();
    if (profileHandle) saves.EventProfileChanged.Remove(profileHandle);
    profileHandle = 0;
    if (registered) saves.Unregister(*this);
    registered = false;
}

// The catalogue keeps ownership of the returned item; an unknown uuid gives null without a log.
const Item* InventoryManager::GetItem(int uuid) const {
    auto it = itemsCatalogue.find(uuid);
    return it == itemsCatalogue.end() ? nullptr : it->second.get();
}

const InventorySettings& InventoryManager::Settings() const {
    return INVENTORY ? INVENTORY->inventorySettings : DefaultSettings();
}

// ---- store ----

float InventoryManager::GetMaxWeight() {
    if (!INVENTORY) return 100.0f;
    // The limit is evaluated against the player object, so it is asked for anew on each call and
    // not cached.
    return INVENTORY->inventorySettings.maxInventoryWeight.GetValue(platform::PlayerHook::Object());
}

// Tries the units one by one and returns how many were accepted, which may be fewer than asked.
// The inventory event is raised even when none fitted, but not for an unknown item.
int InventoryManager::AddItemToInventory(int uuid, int amount) {
    const Item* item = GetItem(uuid);
    if (!item) {
        platform::Log::Error(NOT_FOUND);
        return 0;
    }
    const bool limited = Settings().limitInventoryWeight;
    const float limit = limited ? GetMaxWeight() : 0.0f;
    // Kept as a running total, since the cached weight is not refreshed inside the loop.
    float weight = limited ? GetCurrentWeight() : 0.0f;
    int added = 0;
    for (int i = 0; i < amount; ++i) {
        // With limit 10, current weight 8 and units of 1.5, the first unit brings 9.5 and is
        // accepted; the next would make 11 and is refused.
        if (limited && weight + item->weight > limit) continue;
        auto it = playerInventory.items.find(uuid);
        if (it != playerInventory.items.end()) {
            // With 4 held and a maxStack of 5, a request for 3 adds 1.
            if (it->second + 1 > item->maxStack) continue;
            ++it->second;
        } else {
            // What is waived here is the stack cap; the weight test above has already been passed.
            playerInventory.items.emplace(uuid, 1);  // a first unit is always accepted
        }
        ++added;
        weight += item->weight;
    }
    playerInventory.weightDirty = true;
    eventChangePlayerInventory.Raise();
    return added;
}

// Removes at most what is held and returns that number: asking for 5 of 2 removes 2.
int InventoryManager::SubstractItemFromInventory(int uuid, int amount) {
    if (!GetItem(uuid)) {
        platform::Log::Error(NOT_FOUND);
        return 0;
    }
    auto it = playerInventory.items.find(uuid);
    if (it == playerInventory.items.end()) return 0;
    int removed = 0;
    for (int i = 0; i < amount && it->second > 0; ++i) {
        --it->second;
        ++removed;
    }
    // Read before the erase, which invalidates the iterator. An emptied stack is erased, so stored
    // items do not linger with a count of 0.
    const int remaining = it->second;
    if (remaining <= 0) playerInventory.items.erase(it);
    playerInventory.weightDirty = true;
    // The player's equipment may not hold more copies than the player keeps.
    if (platform::SceneObject* player = platform::PlayerHook::Object()) {
        // GetComponent is used instead of RequireEquipment so that removing an item does not add a
        // component. Unequip frees all slots holding the uuid, not just the surplus, and raises
        // the inventory event itself, so listeners can be called twice.
        if (auto* equipment = player->GetComponent<CharacterEquipment>())
            if (equipment->HasEquip(uuid) > std::max(remaining, 0)) Unequip(player, uuid);
    }
    eventChangePlayerInventory.Raise();
    return removed;
}

// The item must be held even if using it does not consume it. A null target means the player; if
// there is no player either, the manager's own object is the invoker.
bool InventoryManager::ConsumeItem(int uuid, platform::SceneObject* target) {
    if (!target) target = platform::PlayerHook::Object();
    const Item* item = GetItem(uuid);
    if (!item || !item->onClick || GetInventoryAmountOfItem(uuid) <= 0) return false;
    // The unit is taken before the actions start, so they see the reduced stock.
    if (item->consumeItem && SubstractItemFromInventory(uuid, 1) <= 0) return false;
    glm::vec3 position;
    glm::quat rotation;
    PoseOf(target, position, rotation);
    RunActionsCopy(item->actionsOnClick, position, rotation, target ? target : &Owner());
    return true;
}

int InventoryManager::GetInventoryAmountOfItem(int uuid) {
    if (!GetItem(uuid)) {
        platform::Log::Error(NOT_FOUND);
        return 0;
    }
    auto it = playerInventory.items.find(uuid);
    return it == playerInventory.items.end() ? 0 : it->second;
}

namespace {

// Money is an int; a sum that would leave its range is refused, never wrapped.
bool FitsCurrency(double value) {
    // The test is done in double, which holds int values and the sums of two of them exactly.
    return value >= static_cast<double>(std::numeric_limits<int>::min()) &&
           value <= static_cast<double>(std::numeric_limits<int>::max());
}

void LogRefusedCurrency(const char* what) {
    platform::Log::Warning(std::string(what) + ": refused, the currency would pass the largest amount it holds");
}

}  // namespace

// Checks the price of the whole request, adds what fits, then charges for the units actually
// added. The purse is checked first because added items are not taken back.
bool InventoryManager::BuyItem(int uuid, int amount, const Merchant* merchant) {
    const Item* item = GetItem(uuid);
    if (!item) {
        platform::Log::Error(NOT_FOUND);
        return false;
    }
    if (amount <= 0) return false;
    // Used directly as a factor: 0.5 halves the price.
    const double factor = merchant ? merchant->purchasePercent.GetDouble(platform::PlayerHook::Object()) : 1.0;
    // Computed in double so that a large amount times price cannot overflow an int. 3 units at 15
    // with factor 0.5 give 22.5, floored to 22.
    const double cost = std::floor(factor * static_cast<double>(amount) * item->price);
    if (static_cast<double>(GetCurrency()) < cost) return false;
    // A negative price pays the buyer: the purse must hold what it would pay.
    if (!FitsCurrency(static_cast<double>(GetCurrency()) - std::min(cost, 0.0))) {
        LogRefusedCurrency("BuyItem");
        return false;
    }
    const int added = AddItemToInventory(uuid, amount);
    if (added <= 0) return false;
    // If 2 of the 3 units fitted, the charge is floor(0.5 * 2 * 15) = 15. A negative result makes
    // SubstractCurrency pay the player.
    SubstractCurrency(static_cast<int>(std::floor(factor * added * item->price)));
    return true;
}

// All or nothing: with fewer units held than asked, nothing is sold. Without a merchant the full
// price is paid.
bool InventoryManager::SellItem(int uuid, int amount, const Merchant* merchant) {
    const Item* item = GetItem(uuid);
    if (!item) {
        platform::Log::Error(NOT_FOUND);
        return false;
    }
    if (amount <= 0) return false;
    if (GetInventoryAmountOfItem(uuid) < amount) return false;
    double gain = static_cast<double>(amount) * item->price;
    if (merchant) gain = std::floor(merchant->sellPercent.GetDouble(platform::PlayerHook::Object()) * gain);
    // Must come before the items are removed: AddCurrency refuses an oversized sum on its own, and
    // the items would then be gone without payment. The gain is tested alone as well because it is
    // cast to int below.
    if (!FitsCurrency(gain) || !FitsCurrency(static_cast<double>(GetCurrency()) + gain)) {
        LogRefusedCurrency("SellItem");
        return false;
    }
    SubstractItemFromInventory(uuid, amount);
    AddCurrency(static_cast<int>(gain));
    return true;
}

void InventoryManager::AddCurrency(int amount) {
    // Widened to 64 bits so the addition itself cannot overflow. A refused sum leaves the money
    // unchanged and raises no event.
    const int64_t sum = int64_t{playerInventory.currencyAmount} + amount;
    if (!FitsCurrency(static_cast<double>(sum))) {
        LogRefusedCurrency("AddCurrency");
        return;
    }
    playerInventory.currencyAmount = static_cast<int>(sum);
    eventChangePlayerCurrency.Raise();
}

void InventoryManager::SubstractCurrency(int amount) {
    // Taking 50 from 30 leaves 0. A negative amount adds money, so the result still needs the
    // range check below.
    const int64_t rest = std::max<int64_t>(0, int64_t{playerInventory.currencyAmount} - amount);
    if (!FitsCurrency(static_cast<double>(rest))) {
        LogRefusedCurrency("SubstractCurrency");
        return;
    }
    playerInventory.currencyAmount = static_cast<int>(rest);
    eventChangePlayerCurrency.Raise();
}

int InventoryManager::GetCurrency() { return playerInventory.currencyAmount; }

void InventoryManager::SetCurrency(int value) {
    // A negative value, for instance from a save, becomes 0.
    playerInventory.currencyAmount = std::max(0, value);
    eventChangePlayerCurrency.Raise();
}

// Sums the stacks again only after a change. Code that edits playerInventory.items directly must
// set weightDirty, or the old sum is returned. Uuids missing from the catalogue weigh nothing.
float InventoryManager::GetCurrentWeight() {
    if (playerInventory.weightDirty) {
        float sum = 0.0f;
        for (const auto& [uuid, count] : playerInventory.items)
            if (const Item* item = GetItem(uuid)) sum += item->weight * static_cast<float>(count);
        playerInventory.weightCached = sum;
        playerInventory.weightDirty = false;
    }
    return playerInventory.weightCached;
}

bool InventoryManager::ExistsRecipe(int uuid1, int uuid2) { return recipes.count(Recipe::Key{uuid1, uuid2}) != 0; }

bool InventoryManager::UseRecipe(int uuid1, int uuid2) {
    auto it = recipes.find(Recipe::Key{uuid1, uuid2});
    if (it == recipes.end()) return false;
    const Recipe& recipe = *it->second;
    int a = uuid1, b = uuid2;
    // Lines the arguments up with the recipe's own order, so that each item is matched with its
    // own amount. For a recipe of 5 and 8 called with (8, 5), a becomes 5 and b becomes 8.
    if (b == recipe.itemToCombineA.Uuid() && a == recipe.itemToCombineB.Uuid()) std::swap(a, b);
    // One item named twice must be held for both amounts together.
    const int64_t needA = a == b ? int64_t{recipe.amountA} + recipe.amountB : recipe.amountA;
    // If a recipe combines an item with itself in amounts 2 and 1, needA is 3, so both removals
    // below are covered. The items must be held even when the recipe does not remove them.
    if (GetInventoryAmountOfItem(a) < needA || GetInventoryAmountOfItem(b) < recipe.amountB) return false;
    if (recipe.removeItemsOnCraft) {
        SubstractItemFromInventory(a, recipe.amountA);
        SubstractItemFromInventory(b, recipe.amountB);
    }
    glm::vec3 position;
    glm::quat rotation;
    PoseOf(platform::PlayerHook::Object(), position, rotation);
    RunActionsCopy(recipe.actionsList, position, rotation, nullptr);
    return true;
}

// ---- equipment ----

CharacterEquipment* InventoryManager::RequireEquipment(platform::SceneObject* target) {
    if (!target) return nullptr;
    if (auto* found = target->GetComponent<CharacterEquipment>()) return found;
    if (target == platform::PlayerHook::Object()) {
        platform::Log::Warning(
            "Adding <b>PlayerEquipment</b> component because none was found. Consider adding one in the Editor");
        return &target->AddComponent<PlayerEquipment>();
    }
    platform::Log::Warning(
        "Adding <b>CharacterEquipment</b> component because none was found. Consider adding one in the Editor");
    return &target->AddComponent<CharacterEquipment>();
}

// Combines the limit of the target's component, the item's equipable flag and type, and its equip
// conditions, without changing any slot.
bool InventoryManager::CanEquipItem(platform::SceneObject* target, int uuid, int itemType) {
    CharacterEquipment* equipment = RequireEquipment(target);
    if (!equipment) return false;
    const Item* item = GetItem(uuid);
    if (!item) return false;
    if (!equipment->CanEquip(uuid)) return false;
    if (!item->equipable || !item->HasType(itemType)) return false;
    return item->conditionsEquip.Check(target);
}

int InventoryManager::HasEquiped(platform::SceneObject* target, int uuid) {
    CharacterEquipment* equipment = RequireEquipment(target);
    return equipment ? equipment->HasEquip(uuid) : 0;
}

bool InventoryManager::HasEquipedTypes(platform::SceneObject* target, int itemTypes) {
    CharacterEquipment* equipment = RequireEquipment(target);
    return equipment ? equipment->HasEquipTypes(itemTypes) : false;
}

const Item* InventoryManager::GetEquip(platform::SceneObject* target, int itemType) {
    CharacterEquipment* equipment = RequireEquipment(target);
    if (!equipment) return nullptr;
    // The slot's flag is tested here because the component's GetEquip returns 0 for an empty slot,
    // and 0 would otherwise be looked up as a uuid.
    if (itemType < 0 || itemType >= ItemType::MAX || !equipment->equipment.items[itemType].isEquipped) return nullptr;
    return GetItem(equipment->GetEquip(itemType));
}

bool InventoryManager::Equip(platform::SceneObject* target, int uuid, int itemType) {
    if (!CanEquipItem(target, uuid, itemType)) return false;
    // Cannot be null here, since CanEquipItem has already passed for the same target.
    CharacterEquipment* equipment = RequireEquipment(target);
    if (!equipment->CanEquip(uuid) || !equipment->EquipItem(uuid, itemType)) return false;
    // Raised once the slots are set; the item's equip actions may still be waiting for a displaced
    // item's unequip actions.
    eventOnEquip.Raise(target, uuid);
    eventChangePlayerInventory.Raise();
    return true;
}

bool InventoryManager::Unequip(platform::SceneObject* target, int uuid) {
    CharacterEquipment* equipment = RequireEquipment(target);
    if (!equipment || !equipment->UnequipItem(uuid)) return false;
    // Raised once per call, even when the item left several slots.
    eventOnUnequip.Raise(target, uuid);
    eventChangePlayerInventory.Raise();
    return true;
}

bool InventoryManager::UnequipTypes(platform::SceneObject* target, int itemTypes) {
    CharacterEquipment* equipment = RequireEquipment(target);
    if (!equipment) return false;
    const std::vector<int> freed = equipment->UnequipTypes(itemTypes);
    // By now all masked slots are free, so listeners see the final state. A uuid that held two of
    // them is reported twice.
    for (int uuid : freed) {
        eventOnUnequip.Raise(target, uuid);
        eventChangePlayerInventory.Raise();
    }
    return !freed.empty();
}

// ---- saving ----

std::optional<nlohmann::json> InventoryManager::GetSaveData() {
    InventorySaveData data;
    // With saving switched off a record is still returned, with empty lists and the default
    // currency.
    if (Settings().saveInventory) {
        for (const auto& [uuid, count] : playerInventory.items) {
            data.playerItemsUUIDS.push_back(uuid);
            data.playerItemsStack.push_back(count);
        }
        data.playerCurrencyAmount = playerInventory.currencyAmount;
    }
    return data.ToJson();
}

void InventoryManager::ResetData() { playerInventory = PlayerInventory{}; }

void InventoryManager::OnLoad(const platform::SaveData* data) {
    // Cleared first, so each early return below leaves an empty inventory instead of the previous
    // one.
    playerInventory = PlayerInventory{};
    if (!Settings().saveInventory || !data || data->type != InventorySaveData::kType) return;
    auto saved = InventorySaveData::FromJson(data->data);
    if (!saved) {
        platform::Log::Error("The saved inventory is not an inventory record; starting empty");
        return;
    }
    SetCurrency(saved->playerCurrencyAmount);
    // With 3 uuids and 2 counts, the first 2 pairs are loaded.
    const size_t pairs = std::min(saved->playerItemsUUIDS.size(), saved->playerItemsStack.size());
    if (saved->playerItemsUUIDS.size() != saved->playerItemsStack.size())
        platform::Log::Error("The saved inventory lists " + std::to_string(saved->playerItemsUUIDS.size()) +
                             " items but " + std::to_string(saved->playerItemsStack.size()) +
                             " counts; the unmatched entries are skipped");
    for (size_t i = 0; i < pairs; ++i) {
        const int uuid = saved->playerItemsUUIDS[i];
        if (!GetItem(uuid)) {
            platform::Log::Error("The saved inventory names item " + std::to_string(uuid) +
                                 ", which is not in the catalogue; it is skipped");
            continue;
        }
        // Written straight into the map, so the weight and stack limits of AddItemToInventory do
        // not apply to saved counts. If a uuid is listed twice, the later count replaces the
        // earlier.
        playerInventory.items[uuid] = saved->playerItemsStack[i];
    }
    // Needed because the loop above bypasses AddItemToInventory, which would have marked the
    // weight itself.
    playerInventory.weightDirty = true;
}

}  // namespace Korvane::Inventory
