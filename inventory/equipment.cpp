/*
 * Tracks what a character wears in an array of slots indexed by item type, and dresses its model
 * with skinned garments. Equipping frees the target slots, assigns them, and holds the new item's
 * actions behind a shared counter until the displaced items' actions are done. Saving writes the
 * slot array; loading parses it and, a frame later, passes the occupied slots through EquipItem,
 * so conditions and actions apply again. Garments are independent of the slots: they hang under
 * the node that carries the character's animator and are found again by name.
 */
#include "inventory/equipment.h"

#include <fmt/format.h>

#include "inventory/inventory_manager.h"
#include "platform/character/animator.h"
#include "platform/engine/log.h"
#include "platform/presentation/render.h"

namespace Korvane::Inventory {

// ---- record ----

nlohmann::json Equipment::ToJson() const {
    nlohmann::json slots = nlohmann::json::array();
    // Empty slots are written as well, because a slot's position in the array is its item type.
    for (const auto& slot : items) slots.push_back({{"isEquipped", slot.isEquipped}, {"itemID", slot.itemID}});
    return {{"items", slots}};
}

std::optional<Equipment> Equipment::FromJson(const nlohmann::json& data) {
    if (!data.is_object() || !data.contains("items") || !data["items"].is_array()) return std::nullopt;
    Equipment out;
    const auto& slots = data["items"];
    if (slots.size() != out.items.size())
        platform::Log::Error("The saved equipment has " + std::to_string(slots.size()) + " slots instead of " +
                             std::to_string(out.items.size()) + "; the slots that fit are loaded");
    // A short record leaves the remaining slots at their empty defaults.
    for (size_t i = 0; i < slots.size() && i < out.items.size(); ++i) {
        const auto& s = slots[i];
        // Both fields are first read as raw JSON so that a wrong type can be tested here; the
        // typed reads below would throw on it. A missing key takes its default and passes.
        if (!s.is_object() || !s.value("isEquipped", nlohmann::json(false)).is_boolean() ||
            !s.value("itemID", nlohmann::json(0)).is_number_integer()) {
            platform::Log::Error("The saved equipment slot " + std::to_string(i) + " is malformed; it stays empty");
            continue;
        }
        out.items[i].isEquipped = s.value("isEquipped", false);
        out.items[i].itemID = s.value("itemID", 0);
    }
    return out;
}

// ---- component ----

bool CharacterEquipment::CanEquip(int itemID) {
    (void)itemID;
    return true;
}

std::string CharacterEquipment::GetUniqueID() { return GetID(); }

std::string CharacterEquipment::GetUniqueName() { return fmt::format("equip:{0}", GetUniqueID()); }

int CharacterEquipment::HasEquip(int itemID) const {
    int count = 0;
    // An item that fills two slots counts as 2. The flag must be tested too, since a freed slot
    // keeps its old itemID.
    for (const auto& slot : equipment.items) count += slot.isEquipped && slot.itemID == itemID ? 1 : 0;
    return count;
}

bool CharacterEquipment::HasEquipTypes(int itemTypes) const {
    // Unsigned, so that the bit of the last type (31) shifts without a sign. Mask 5 has bits 0 and
    // 2 set and asks for slots 0 and 2.
    const auto mask = static_cast<uint32_t>(itemTypes);
    for (int i = 0; i < ItemType::MAX; ++i)
        if (((mask >> i) & 1u) && !equipment.items[i].isEquipped) return false;
    return true;
}

int CharacterEquipment::GetEquip(int itemType) const {
    if (itemType < 0 || itemType >= ItemType::MAX) return 0;
    const Item& slot = equipment.items[itemType];
    return slot.isEquipped ? slot.itemID : 0;
}

void CharacterEquipment::RunItemActions(const platform::Template& actions, std::function<void()> onFinished) {
    RunActionsCopy(actions, Owner().Position(), Owner().Rotation(), &Owner(), std::move(onFinished));
}

bool CharacterEquipment::EquipItem(int itemID, int itemType, std::function<void()> onEquip) {
    // Qualified because plain Item means the slot record inside this class.
    const Inventory::Item* item = InventoryManager::Instance().GetItem(itemID);
    if (!item) {
        platform::Log::Error(InventoryManager::NOT_FOUND);
        return false;
    }
    if (!item->conditionsEquip.Check(&Owner())) return false;
    std::vector<int> targets;
    // An item that fills all its types ignores the itemType argument and takes each slot it has a
    // type for.
    if (item->fillAllTypes) {
        for (int i = 0; i < ItemType::MAX; ++i)
            if (item->HasType(i)) targets.push_back(i);
    } else {
        if (itemType < 0 || itemType >= ItemType::MAX) return false;
        targets.push_back(itemType);
    }
    // Equip actions wait for every displaced item's unequip actions, and for
    // every slot to be assigned, even when those actions finish at once. The
    // extra count is released once the slots are set.
    struct Pending {
        int count = 1;
    };
    // Shared by the copies of release, which can outlive this call while unequip actions are still
    // running. With two displaced items the count reaches 3, and the equip actions start on the
    // third release.
    auto pending = std::make_shared<Pending>();
    // The character may be destroyed before the last release. Then the equip actions are dropped,
    // but onEquip is still called.
    platform::Ref<CharacterEquipment> self(this);
    const platform::Template equipActions = item->actionsOnEquip;
    auto release = [pending, self, equipActions, onEquip]() {
        if (--pending->count != 0) return;
        if (CharacterEquipment* live = self.Get())
            live->RunItemActions(equipActions, onEquip);
        else if (onEquip)
            onEquip();
    };
    // Displace every occupant first, then assign: an occupant that also sits in
    // another target slot (the item itself among them) leaves all its slots at
    // once, so it never frees a slot this call has just assigned.
    for (int slot : targets) {
        const Item& occupant = equipment.items[slot];
        if (!occupant.isEquipped) continue;
        // Counted before the call, because the unequip actions may finish inside it. An occupant
        // of two target slots is counted once: its first UnequipItem clears both, and the second
        // slot is then skipped as empty.
        ++pending->count;
        UnequipItem(occupant.itemID, release);
    }
    for (int slot : targets) {
        equipment.items[slot].isEquipped = true;
        equipment.items[slot].itemID = itemID;
    }
    // Gives back the initial count; with nothing displaced this is the call that starts the equip
    // actions.
    release();
    return true;
}

bool CharacterEquipment::UnequipItem(int itemID, std::function<void()> onUnequip) {
    bool freed = false;
    for (auto& slot : equipment.items) {
        if (slot.isEquipped && slot.itemID == itemID) {
            slot.isEquipped = false;
            freed = true;
        }
    }
    if (!freed) return false;
    const Inventory::Item* item = InventoryManager::Instance().GetItem(itemID);
    // The slots are already free when the actions start. For an item no longer in the catalogue
    // the list is empty, but the callback is still handed on, since EquipItem may be waiting for
    // it.
    RunItemActions(item ? item->actionsOnUnequip : platform::Template{}, std::move(onUnequip));
    return true;
}

// Works slot by slot, unlike UnequipItem: the same item in a slot outside the mask stays on, and
// an item in two masked slots is listed twice and runs its actions twice.
std::vector<int> CharacterEquipment::UnequipTypes(int itemTypes) {
    std::vector<int> freed;
    const auto mask = static_cast<uint32_t>(itemTypes);
    for (int i = 0; i < ItemType::MAX; ++i) {
        Item& slot = equipment.items[i];
        if (!((mask >> i) & 1u) || !slot.isEquipped) continue;
        slot.isEquipped = false;
        freed.push_back(slot.itemID);
        const Inventory::Item* item = InventoryManager::Instance().GetItem(slot.itemID);
        if (item) RunItemActions(item->actionsOnUnequip, {});
    }
    return freed;
}

// ---- saving ----

void CharacterEquipment::OnEnable() {
    // Enabling can happen repeatedly, but the component must register once.
    if (!registered) {
        registered = true;
        platform::SaveSystem::Instance().Register(*this, 50, false);
    }
}

void CharacterEquipment::OnDestroy() {
    if (registered) platform::SaveSystem::Instance().Unregister(*this);
    registered = false;
    GlobalID::OnDestroy();
}

std::optional<nlohmann::json> CharacterEquipment::GetSaveData() {
    if (!saveEquipment) return std::nullopt;
    return equipment.ToJson();
}

void CharacterEquipment::ResetData() {
    // Goes through UnequipItem so that the unequip actions run. One call clears all slots of an
    // item, so an item in several slots runs them once.
    for (int i = 0; i < ItemType::MAX; ++i)
        if (equipment.items[i].isEquipped) UnequipItem(equipment.items[i].itemID);
    equipment = Equipment{};
}

void CharacterEquipment::OnLoad(const platform::SaveData* data) {
    if (!data || data->type != Equipment::kType || !saveEquipment) return;
    auto saved = Equipment::FromJson(data->data);
    if (!saved) {
        platform::Log::Error("The saved equipment of " + GetUniqueName() + " is not an equipment record; nothing is equipped");
        return;
    }
    platform::Log::Info("On Load");
    if (!IsActiveAndEnabled()) {
        platform::Log::Warning("The equipment of " + GetUniqueName() + " is inactive; its saved items are not equipped");
        return;
    }
    // The record is passed by value, so the coroutine keeps its own copy after this function
    // returns.
    StartRoutine(LoadNextFrame(*saved));
}

platform::Routine CharacterEquipment::LoadNextFrame(Equipment saved) {
    co_await platform::NextFrame{};
    // The conditions are checked again here, so a saved item whose conditions now fail is not put
    // on.
    for (int i = 0; i < ItemType::MAX; ++i)
        if (saved.items[i].isEquipped) EquipItem(saved.items[i].itemID, i);
}

// ---- player ----

bool PlayerEquipment::CanEquip(int itemID) {
    auto& manager = InventoryManager::Instance();
    // Tested first because the amount query below logs an error for an unknown uuid.
    if (!manager.GetItem(itemID)) return false;
    // Strictly less, as one more slot is about to be filled: with 2 copies held and 1 worn another
    // fits, with 2 worn it does not.
    return HasEquip(itemID) < manager.GetInventoryAmountOfItem(itemID);
}

// ---- garments ----

namespace {
platform::SceneObject* ModelRoot(platform::SceneObject* character) {
    if (!character) return nullptr;
    auto* animator = character->GetComponentInChildren<platform::CharacterAnimator>(true);
    return animator ? &animator->Owner() : nullptr;
}
}  // namespace

// Instantiates the garment, notes its meshes, materials and bone names, discards its own child
// nodes and rebuilds one renderer node per skin, bound to the character's bones.
platform::SceneObject* SkinmeshManager::Wear(const platform::Template& garment, platform::SceneObject* character) {
    platform::SceneObject* root = ModelRoot(character);
    if (!garment || !root) return nullptr;
    // Taken before the garment is parented under the root, so its own nodes cannot enter the map.
    const platform::BoneMap bones = platform::MapBones(*root);
    platform::World& world = root->GetWorld();
    platform::SceneObject& instance = world.Instantiate(garment);
    instance.SetName(fmt::format(GARMENT_NAME, garment.name));
    struct Skin {
        std::string node;
        std::shared_ptr<const platform::Mesh> mesh;
        std::vector<std::shared_ptr<platform::Material>> materials;
        std::vector<std::string> boneNames;
    };
    // Copied out because the nodes holding these renderers are destroyed below; the shared
    // pointers keep meshes and materials alive.
    std::vector<Skin> skins;
    for (auto* renderer : instance.GetComponentsInChildren<platform::SkinnedMeshRenderer>(true))
        skins.push_back({renderer->Owner().Name(), renderer->sharedMesh, renderer->sharedMaterials, renderer->boneNames});
    instance.SetParent(root, false);
    instance.SetLocalPosition(glm::vec3(0.0f));
    instance.SetLocalRotation(glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    // Collected first, since destroying while indexing the live child list could skip nodes.
    std::vector<platform::Ref<platform::SceneObject>> own;
    for (size_t i = 0; i < instance.ChildCount(); ++i) own.emplace_back(&instance.Child(i));
    for (auto& child : own)
        if (child) world.Destroy(*child);
    for (const Skin& skin : skins) {
        platform::SceneObject& node = world.CreateObject(skin.node, &instance);
        auto& renderer = node.AddComponent<platform::SkinnedMeshRenderer>();
        renderer.sharedMesh = skin.mesh;
        renderer.sharedMaterials = skin.materials;
        renderer.boneNames = skin.boneNames;
        renderer.BindBones(bones);
    }
    return &instance;
}

void SkinmeshManager::TakeOff(const platform::Template& garment, platform::SceneObject* character) {
    platform::SceneObject* root = ModelRoot(character);
    if (!garment || !root) return;
    const std::string name = fmt::format(GARMENT_NAME, garment.name);
    for (size_t i = 0; i < root->ChildCount(); ++i) {
        platform::SceneObject& child = root->Child(i);
        // The name is the one Wear gave the instance. Instances already being destroyed are passed
        // over, so a second call reaches the next copy instead of the same one.
        if (child.Name() == name && !child.IsBeingDestroyed()) {
            root->GetWorld().Destroy(child);
            return;
        }
    }
}

}  // namespace Korvane::Inventory
