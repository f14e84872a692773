// Equipment: slots, displacement and the order of equip and unequip actions,
// items filling several slots, the player's copy count, saving, garments.
#include "inventory_fixture.h"

#include "inventory/equipment.h"
#include "platform/character/animator.h"
#include "platform/presentation/render.h"

using namespace inventory_test;

namespace {
// Reads a slot by its number, which is also the bit position in an item's type mask: an item with
// mask 1 << 2 belongs in slot 2. Gives -1 when the character has no equipment component, so that
// case can't be mistaken for 0, an empty slot.
std::string SlotOf(platform::SceneObject* who, int type) {
    auto* e = who->GetComponent<CharacterEquipment>();
    return std::to_string(e ? e->GetEquip(type) : -1);
}
}  // namespace

TEST_F(InventoryTest, TheSwordsEquipActionsFollowTheAxesUnequipActions) {
    // Slow (2 frames) and instant unequip actions: the sword's equip actions
    // start after them in both cases, with the slot already holding the sword.
    for (int frames : {2, 0}) {
        // Add appends to the catalogue, so without a fresh one the second pass would hold two
        // items with uuid 1 and two with uuid 2.
        db = DatabaseInventory{};
        platform::SceneObject* knight = nullptr;
        // Captures the pointer by reference because the knight doesn't exist yet. The probe reads
        // it only when an action writes, long after it has been assigned.
        auto probe = [&knight] { return "slot2=" + SlotOf(knight, 2); };
        Item& axe = Add(MakeItem(1, "Axe", 1 << 2));
        axe.equipable = true;
        axe.actionsOnUnequip = Recorded("axe off", frames, probe);
        Item& sword = Add(MakeItem(2, "Sword", 1 << 2));
        sword.equipable = true;
        sword.actionsOnEquip = Recorded("sword on", 0, probe);
        auto& store = Start();
        knight = &world->CreateObject("Knight");
        knight->AddComponent<CharacterEquipment>();
        ASSERT_TRUE(store.Equip(knight, 1, 2));
        // Also drops what the first pass wrote, since the journal outlives the world.
        Journal().clear();
        std::vector<int> equipped;
        store.eventOnEquip.Add([&](platform::SceneObject* who, int uuid) {
            EXPECT_EQ(who, knight);
            equipped.push_back(uuid);
        });
        ASSERT_TRUE(store.Equip(knight, 2, 2));
        // Checked before any frame is stepped: the event comes from inside Equip, even while the
        // axe's slow actions are still waiting.
        EXPECT_EQ(equipped, std::vector<int>{2}) << "raised when the slots change";
        // Four frames leave room for the axe's two and for the sword's actions after them.
        Frames(4);
        // Instant unequip actions run before the sword's slot is assigned; the
        // sword's equip actions wait for both.
        const std::string axeOff = frames ? "axe off slot2=2" : "axe off slot2=0";
        // With 2 frames the axe writes when slot 2 already holds uuid 2. With 0 it writes inside
        // Equip, when the axe has left the slot and the sword isn't in it yet, hence 0.
        EXPECT_EQ(Journal(), (std::vector<std::string>{axeOff, "sword on slot2=2"})) << frames << " frames";
        // Start builds the new world before its assignment would destroy the old one, so the old
        // one is removed here to keep two from living at once.
        world.reset();
    }
}

TEST_F(InventoryTest, AnItemFillingAllItsTypesOccupiesEachSlot) {
    // The mask is 2 + 8 = 10, so the armour belongs in slots 1 and 3.
    Item& armour = Add(MakeItem(1, "Armour", (1 << 1) | (1 << 3)));
    armour.equipable = true;
    armour.fillAllTypes = true;
    armour.actionsOnUnequip = Recorded("off");
    auto& store = Start();
    platform::SceneObject& npc = world->CreateObject("Guard");
    auto& equipment = npc.AddComponent<CharacterEquipment>();
    ASSERT_TRUE(store.Equip(&npc, 1, 1));
    // HasEquip counts slots, not copies: one armour gives 2.
    EXPECT_EQ(equipment.HasEquip(1), 2);
    EXPECT_EQ(equipment.GetEquip(3), 1);
    // Every bit of the mask must have a filled slot. An empty mask asks for nothing and passes;
    // 0b11 fails below because slot 0 is empty, although slot 1 is filled.
    EXPECT_TRUE(equipment.HasEquipTypes(0));
    EXPECT_TRUE(equipment.HasEquipTypes((1 << 1) | (1 << 3)));
    EXPECT_FALSE(equipment.HasEquipTypes(0b11));
    EXPECT_TRUE(store.Unequip(&npc, 1));
    EXPECT_EQ(equipment.HasEquip(1), 0);
    EXPECT_EQ(Journal(), std::vector<std::string>{"off"}) << "once for both slots";
    EXPECT_FALSE(store.Unequip(&npc, 1)) << "nothing left to free";

    // Asking for slot 3 instead of slot 1 fills the same pair. UnequipTypes then works by slot
    // mask, where Unequip frees each slot holding the uuid.
    ASSERT_TRUE(store.Equip(&npc, 1, 3));
    std::vector<int> freed;
    store.eventOnUnequip.Add([&](platform::SceneObject*, int uuid) { freed.push_back(uuid); });
    EXPECT_TRUE(store.UnequipTypes(&npc, 1 << 1));
    EXPECT_EQ(freed, std::vector<int>{1});
    EXPECT_EQ(equipment.GetEquip(1), 0);
    EXPECT_EQ(equipment.GetEquip(3), 1) << "slots outside the mask keep it";
    // Equipping again restores both slots, though it still sits in slot 3.
    ASSERT_TRUE(store.Equip(&npc, 1, 1));
    EXPECT_EQ(equipment.HasEquip(1), 2);
}

TEST_F(InventoryTest, EquipChecksTypesRulesAndTheLastSlot) {
    // Bit 31 is the last slot and the sign bit of an int, so the mask is negative. Shifting an
    // unsigned 1 and then casting avoids shifting into the sign of an int.
    Item& cape = Add(MakeItem(1, "Cape", static_cast<int>(1u << 31)));
    cape.equipable = true;
    Item& bread = Add(MakeItem(2, "Bread", 1));
    (void)bread;
    Item& crown = Add(MakeItem(3, "Crown", 1));
    crown.equipable = true;
    // Holding exactly 100 is enough, as the successful try after SetCurrency(100) shows.
    crown.conditionsEquip.Add<ConditionCurrency>().currencyAmount = 100.0;
    auto& store = Start();
    platform::SceneObject& npc = world->CreateObject("Squire");
    // Must exist before the first Equip, which adds the component and logs the warning.
    platform::LogCapture log;
    // The squire wears a cape that was never added to an inventory: the limit on copies held
    // applies to the player, not to other characters.
    EXPECT_TRUE(store.Equip(&npc, 1, 31));
    EXPECT_TRUE(log.Contains(platform::LogLevel::Warning,
                             "Adding <b>CharacterEquipment</b> component because none was found. Consider adding one in the Editor"));
    EXPECT_EQ(store.GetEquip(&npc, 31)->uuid, 1);
    EXPECT_EQ(store.GetEquip(&npc, 0), nullptr);
    EXPECT_FALSE(store.Equip(&npc, 1, 30)) << "not of that type";
    EXPECT_FALSE(store.Equip(&npc, 2, 0)) << "not equipable";
    EXPECT_FALSE(store.Equip(&npc, 3, 0)) << "conditions fail";
    store.SetCurrency(100);
    EXPECT_TRUE(store.Equip(&npc, 3, 0));
    // A null character gives false in both calls, even for mask 0, which a character with
    // equipment would pass.
    EXPECT_FALSE(store.Equip(nullptr, 1, 31));
    EXPECT_FALSE(store.HasEquipedTypes(nullptr, 0));
}

TEST_F(InventoryTest, ThePlayerEquipsOnlyAsManyCopiesAsHeld) {
    // Without fillAllTypes, a ring that fits slots 0 and 1 takes just the slot asked for, so
    // wearing it in both needs two copies.
    Item& ring = Add(MakeItem(1, "Ring", 0b11));
    ring.equipable = true;
    auto& store = Start();
    platform::LogCapture log;
    // The component is added even though the equip is refused, so the warning appears on this
    // first call.
    EXPECT_FALSE(store.Equip(player, 1, 0)) << "none held";
    EXPECT_TRUE(log.Contains("Adding <b>PlayerEquipment</b> component because none was found. Consider adding one in the Editor"));
    // The lookup is by base type; the cast proves that the player was given the derived component.
    ASSERT_NE(dynamic_cast<PlayerEquipment*>(player->GetComponent<CharacterEquipment>()), nullptr);
    store.AddItemToInventory(1, 1);
    EXPECT_TRUE(store.Equip(player, 1, 0));
    // One copy is held and one is already worn, so the second slot is refused until another ring
    // is added.
    EXPECT_FALSE(store.Equip(player, 1, 1)) << "one ring, one slot";
    store.AddItemToInventory(1, 1);
    EXPECT_TRUE(store.Equip(player, 1, 1));
    EXPECT_EQ(store.HasEquiped(player, 1), 2);
    // The player's save name is fixed and needs no gid, unlike the guard's in the next test.
    EXPECT_EQ(player->GetComponent<CharacterEquipment>()->GetUniqueName(), "equip:player");
}

TEST_F(InventoryTest, SavedEquipmentIsEquippedAgainAFrameAfterLoading) {
    Item& helm = Add(MakeItem(1, "Helm", 1 << 4));
    helm.equipable = true;
    helm.actionsOnEquip = Recorded("helm on");
    auto& store = Start();
    platform::SceneObject& npc = world->CreateObject("Guard");
    auto& equipment = npc.AddComponent<CharacterEquipment>();
    equipment.gid = "guard";
    ASSERT_TRUE(store.Equip(&npc, 1, 4));
    // Taken before ResetData, which empties the slots the record is made from.
    auto saved = equipment.GetSaveData();
    ASSERT_TRUE(saved);
    EXPECT_EQ(equipment.GetUniqueName(), "equip:guard");

    equipment.ResetData();
    EXPECT_EQ(equipment.HasEquip(1), 0);
    // Cleared after the reset, so the single "helm on" expected later can only come from loading.
    Journal().clear();
    platform::LogCapture log;
    platform::SaveData record{"Equipment", *saved};
    equipment.OnLoad(&record);
    EXPECT_TRUE(log.Contains("On Load"));
    EXPECT_EQ(equipment.HasEquip(1), 0) << "waits a frame";
    Frames(1);
    EXPECT_EQ(equipment.GetEquip(4), 1);
    EXPECT_EQ(Journal(), std::vector<std::string>{"helm on"});

    // A record with too few slots or an unknown item loads what it can.
    nlohmann::json shortRecord = {{"items", {{{"isEquipped", true}, {"itemID", 77}}, {{"isEquipped", true}, {"itemID", 1}}}}};
    equipment.ResetData();
    record = {"Equipment", shortRecord};
    equipment.OnLoad(&record);
    Frames(1);
    EXPECT_TRUE(log.Contains("The saved equipment has 2 slots instead of 32; the slots that fit are loaded"));
    EXPECT_TRUE(log.Contains("Could not find item UUID in item catalogue"));
    EXPECT_EQ(equipment.GetEquip(1), 1);
    equipment.saveEquipment = false;
    EXPECT_FALSE(equipment.GetSaveData());
}

TEST_F(InventoryTest, WearingTwiceMakesTwoGarmentsAndTakingOffRemovesOne) {
    auto& store = Start();
    (void)store;
    platform::SceneObject& hero = world->CreateObject("Hero");
    platform::SceneObject& model = world->CreateObject("Model", &hero);
    model.AddComponent<platform::CharacterAnimator>();
    // Created before anything is worn, so Hips stays child 0 of the model and Spine child 0 of
    // Hips when garments are attached after them.
    world->CreateObject("Hips", &model);
    world->CreateObject("Spine", &model.Child(0));
    auto mesh = std::make_shared<platform::Mesh>();
    platform::Template cloak{"Cloak", [mesh](platform::SceneObject& o) {
                                 platform::SceneObject& part = o.GetWorld().CreateObject("CloakMesh", &o);
                                 auto& skin = part.AddComponent<platform::SkinnedMeshRenderer>();
                                 skin.sharedMesh = mesh;
                                 skin.boneNames = {"Hips", "Tail", "Spine"};
                             }};
    // Without a CharacterAnimator under the character there is nothing to attach to, and Wear
    // returns null.
    EXPECT_EQ(SkinmeshManager::Wear(cloak, &world->CreateObject("NoModel")), nullptr);
    platform::SceneObject* first = SkinmeshManager::Wear(cloak, &hero);
    platform::SceneObject* second = SkinmeshManager::Wear(cloak, &hero);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->Name(), "Skinwear-Cloak");
    EXPECT_EQ(first->Parent(), &model);
    ASSERT_EQ(first->ChildCount(), 1u);
    auto* skin = first->Child(0).GetComponent<platform::SkinnedMeshRenderer>();
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(skin->sharedMesh, mesh);
    // The list keeps the length and order of boneNames. Tail has no match, but its empty entry
    // stays, so index 2 still means Spine.
    ASSERT_EQ(skin->Bones().size(), 3u);
    EXPECT_EQ(skin->Bones()[0].Get(), &model.Child(0));
    EXPECT_FALSE(skin->Bones()[1]) << "a bone the character lacks stays unbound";
    EXPECT_EQ(skin->Bones()[2].Get(), &model.Child(0).Child(0));
    SkinmeshManager::TakeOff(cloak, &hero);
    int worn = 0;
    // Both garments have the same name, so they are counted; the test leaves open which of the two
    // TakeOff removes.
    for (size_t i = 0; i < model.ChildCount(); ++i) worn += model.Child(i).Name() == "Skinwear-Cloak" ? 1 : 0;
    EXPECT_EQ(worn, 1);
}

TEST_F(InventoryTest, ACharacterCreatedAfterALoadIsDressedFromTheSave) {
    Item& helm = Add(MakeItem(1, "Helm", 1 << 4));
    helm.equipable = true;
    auto& store = Start();
    // The object is inactive while the component is added, so the gid that forms its save name is
    // set before it wakes.
    auto dress = [&](const char* gid) -> CharacterEquipment& {
        platform::SceneObject& npc = world->CreateObject("Guard");
        npc.SetActive(false);
        auto& equipment = npc.AddComponent<CharacterEquipment>();
        equipment.gid = gid;
        npc.SetActive(true);
        return equipment;
    };
    store.Equip(&dress("guard").Owner(), 1, 4);
    ASSERT_TRUE(platform::SaveSystem::Instance().Save());
    world.reset();
    Start();
    // Loads while no guard exists. The record has to wait until a component with the same save
    // name appears, and the slot is filled a frame after that.
    platform::SaveSystem::Instance().Load();
    CharacterEquipment& again = dress("guard");
    Frames(1);
    EXPECT_EQ(again.GetEquip(4), 1);
}
