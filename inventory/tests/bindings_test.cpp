// The visual-scripting bindings, read from authored content by name.
#include "inventory_fixture.h"

#include "inventory/equipment.h"
#include "platform/character/animator.h"
#include "platform/framework/object_asset.h"
#include "platform/framework/registry.h"

using namespace inventory_test;

namespace {
// Builds an object from authored JSON (an object asset) and runs its list.
platform::SceneObject* RunAsset(platform::World& world, const std::string& text, platform::SceneObject* invoker) {
    platform::ContentErrors errors;
    auto json = platform::Content::ParseText(text, "asset.json", errors);
    auto asset = json ? platform::ObjectAsset::Read(*json, "asset.json", errors) : std::nullopt;
    // A failed parse is reported with its first error; the check for an empty list guards the
    // index. The function then returns null instead of going on.
    EXPECT_TRUE(asset) << (errors.Empty() ? "" : errors.All()[0].Text());
    if (!asset) return nullptr;
    platform::SceneObject& made = world.Instantiate(asset->ToTemplate());
    // Without an invoker the new object acts as its own. An asset without an action list is still
    // created and returned.
    if (auto* list = made.GetComponent<platform::ActionList>()) list->Execute(invoker ? invoker : &made);
    return &made;
}
}  // namespace

// Follows one script through the store, equipment and a container, then undoes part of it with a
// second script. The action defaults matter: a currency action without an operation adds, and a
// shop action without an action buys.
TEST_F(InventoryTest, AuthoredActionsDriveTheStoreEquipmentAndContainers) {
    Item& sword = Add(MakeItem(1, "Sword", 1 << 2, 99, 0.0f, 10));
    sword.equipable = true;
    Add(MakeItem(2, "Gem"));
    auto& store = Start();
    platform::SceneObject& chest = world->CreateObject("Chest");
    auto& container = chest.AddComponent<Container>();
    // Currency goes 25, stays 25 because three swords cost 30, then drops by 5 to 20. The two
    // swords come from the item action, not from the shop. The chest gets 4 gems, loses 1 and
    // gains 2 from a table with a single entry, which makes 5.
    RunAsset(*world, R"({"name": "Script", "actions": [
        {"type": "ActionInventoryCurrency", "amount": 25},
        {"type": "ActionInventoryShop", "item": 1, "amount": 3},
        {"type": "ActionInventoryItem", "itemHolder": 1, "amount": 2},
        {"type": "ActionInventoryCurrency", "operation": "Substract", "amount": 5},
        {"type": "ActionEquip", "item": 1, "itemType": 2},
        {"type": "ActionContainerAdd", "container": {"object": "Chest"}, "item": 2, "amount": 4},
        {"type": "ActionContainerRemove", "container": {"object": "Chest"}, "item": 2, "amount": 1},
        {"type": "ActionLootTable", "target": "Container", "container": {"object": "Chest"},
         "lootTable": {"loot": [{"item": 2, "amount": 2}]}}
    ]})",
             player);
    EXPECT_EQ(store.GetCurrency(), 20) << "buying 3 at 10 with 25 fails and charges nothing";
    EXPECT_EQ(store.GetInventoryAmountOfItem(1), 2);
    EXPECT_EQ(store.HasEquiped(player, 1), 1);
    EXPECT_EQ(container.GetAmount(2), 5);
    // Equipping named the type by index 2, while unequipping takes a mask, so 4 is the same type
    // as 1 << 2. Retrieving moves all 5 gems to the player, and selling one sword at 10 raises the
    // currency from 20 to 30.
    RunAsset(*world, R"({"name": "Script2", "actions": [
        {"type": "ActionUnequip", "types": 4},
        {"type": "ActionContainerRetrieve", "container": {"object": "Chest"}},
        {"type": "ActionInventoryShop", "action": "Sell", "item": 1, "amount": 1}
    ]})",
             player);
    EXPECT_EQ(store.HasEquiped(player, 1), 0);
    EXPECT_EQ(store.GetInventoryAmountOfItem(2), 5);
    EXPECT_EQ(container.GetAmount(2), 0);
    EXPECT_EQ(store.GetCurrency(), 30);
}

// Covers the ways a target or an item can be absent, and checks that each is logged rather than
// stopping the caller.
TEST_F(InventoryTest, EquipActionsLogMissingTargetsAndItems) {
    Item& hat = Add(MakeItem(1, "Hat"));
    hat.equipable = true;
    auto& store = Start();
    store.AddItemToInventory(1, 1);
    platform::SceneObject& gone = world->CreateObject("Gone");
    ActionEquip equipGone;
    // The selector is set while the object exists and the object is destroyed afterwards, so the
    // action has a target configured that no longer resolves.
    equipGone.character = platform::ObjectSelector::Of(&gone);
    equipGone.item = Held(1);
    world->Destroy(gone);
    ActionEquip equip;
    equip.item = Held(1);
    ActionUnequip unequip;
    ActionUnequip unequipNoItem;
    // Item mode with no item chosen: here the target is valid, so the item is what the action has
    // to complain about.
    unequipNoItem.unequip = ActionUnequip::Unequip::Item;
    struct Case {
        platform::Action* action;
        platform::SceneObject* invoker;
        const char* logged;
    } cases[] = {
        {&equip, nullptr, "No target found in Action: Equip"},
        {&equipGone, player, "No target found in Action: Equip"},
        {&unequip, nullptr, "No target found in Action: Unequip"},
        {&unequipNoItem, player, "Item not defined in Action: Unequip"},
    };
    for (const auto& c : cases) {
        // A new capture for each case, so a message from an earlier case cannot satisfy this one.
        platform::LogCapture log;
        // InstantExecute returns true even when the action could not do its work; the log is the
        // sign of failure.
        EXPECT_TRUE(c.action->InstantExecute(c.invoker));
        EXPECT_TRUE(log.Contains(platform::LogLevel::Error, c.logged)) << c.logged;
    }
    EXPECT_EQ(store.HasEquiped(player, 1), 0);
    // The same action object that failed with a null invoker works with the player, which shows
    // that the target was all it lacked.
    EXPECT_TRUE(equip.InstantExecute(player));
    EXPECT_EQ(store.HasEquiped(player, 1), 1);
}

// Dropping takes the item from the inventory and needs one to be held; placing does neither.
TEST_F(InventoryTest, DroppingAndPlacingItemsInTheWorld) {
    Item& torch = Add(MakeItem(1, "Torch"));
    torch.worldTemplate = platform::Template{"TorchInWorld", [](platform::SceneObject&) {}};
    auto& store = Start();
    player->SetPosition({1.0f, 0.0f, 0.0f});
    ActionInventoryDropItem drop;
    drop.itemHolder = Held(1);
    drop.distance = 2.0f;
    drop.InstantExecute(player);
    EXPECT_EQ(world->Find("TorchInWorld"), nullptr) << "nothing held, nothing dropped";
    store.AddItemToInventory(1, 1);
    drop.InstantExecute(player);
    platform::SceneObject* dropped = world->Find("TorchInWorld");
    ASSERT_NE(dropped, nullptr);
    // The player stands at (1, 0, 0) without rotation, so a distance of 2 puts the torch at z = 2.
    EXPECT_EQ(dropped->Position(), glm::vec3(1.0f, 0.0f, 2.0f));
    EXPECT_EQ(store.GetInventoryAmountOfItem(1), 0);

    // The inventory is empty by now, so this also shows that placing does not need the item to be
    // held.
    ActionInventoryInstantiate place;
    place.item = Held(1);
    place.target = platform::PositionSelector::At({5.0f, 1.0f, 5.0f});
    place.InstantExecute(player);
    int placed = 0;
    // The dropped torch has the same name and is still in the world, so the position is compared
    // as well.
    for (size_t i = 0; i < world->RootCount(); ++i)
        if (world->RootAt(i).Name() == "TorchInWorld" && world->RootAt(i).Position() == glm::vec3(5.0f, 1.0f, 5.0f)) ++placed;
    EXPECT_EQ(placed, 1);
}

// Sets up one state and asks many questions of it: two rings held with one equipped as type 0,
// currency 99, and three Dust in a chest.
TEST_F(InventoryTest, ConditionsAnswerForTheStore) {
    Item& ring = Add(MakeItem(1, "Ring", 0b11, 3, 2.5f, 10));
    ring.equipable = true;
    Add(MakeItem(2, "Dust"));
    auto recipe = std::make_shared<Recipe>();
    recipe->itemToCombineA = Held(1);
    recipe->itemToCombineB = Held(2);
    db.inventoryCatalogue.recipes.push_back(recipe);
    auto& store = Start();
    platform::SceneObject& chest = world->CreateObject("Chest");
    chest.AddComponent<Container>().AddItem(2, 3);
    store.AddItemToInventory(1, 2);
    store.SetCurrency(99);
    store.Equip(player, 1, 0);

    // Reads a condition the way authored content is read, with "type" choosing the class, so a
    // misspelt field or name shows up as a content error in the test.
    auto make = [](const std::string& json) {
        platform::ContentErrors errors;
        auto parsed = platform::Content::ParseText(json, "c.json", errors);
        std::unique_ptr<platform::Condition> made;
        platform::ContentReader reader(*parsed, "c.json", errors);
        reader.Read(made);
        EXPECT_TRUE(errors.Empty()) << json << " " << (errors.Empty() ? "" : errors.All()[0].Text());
        return made;
    };
    // Two rings at 2.5 weigh 5; Equal accepts 5.005, so it has a tolerance, while LessThan 5
    // fails. Currency 99 is not more than 99. Two more rings would cost only 20, yet they are
    // refused, so affording looks beyond money. The recipe matches in either order. The type mask
    // 3 fails with only type 0 worn, so a mask asks for all its types. A container condition
    // without a container is false.
    struct Case {
        const char* condition;
        bool expected;
    } cases[] = {
        {R"({"type": "ConditionCurrencyMore"})", true},
        {R"({"type": "ConditionCurrencyMore", "currencyAmount": 99})", false},
        {R"({"type": "ConditionCurrency", "currencyAmount": 99})", true},
        {R"({"type": "ConditionCurrency"})", false},
        {R"({"type": "ConditionItem", "item": 1, "minAmount": 2})", true},
        {R"({"type": "ConditionItem", "item": 1, "minAmount": 3})", false},
        {R"({"type": "ConditionAffordItem", "item": 1, "amount": 1})", true},
        {R"({"type": "ConditionAffordItem", "item": 1, "amount": 2})", false},
        {R"({"type": "ConditionTotalWeight", "comparison": "Equal", "value": 5.005})", true},
        {R"({"type": "ConditionTotalWeight", "comparison": "LessThan", "value": 5})", false},
        {R"({"type": "ConditionTotalWeight", "comparison": "GreaterThan", "value": 4.9})", true},
        {R"({"type": "ConditionRecipe", "item1": 2, "item2": 1})", true},
        {R"({"type": "ConditionRecipe", "item1": 2, "item2": 2})", false},
        {R"({"type": "ConditionHasEquipped", "hasEquipped": "Item", "item": 1})", true},
        {R"({"type": "ConditionHasEquipped", "types": 3})", false},
        {R"({"type": "ConditionHasEquipped", "types": 1})", true},
        {R"({"type": "ConditionContainer", "container": {"object": "Chest"}, "item": 2, "amount": 3})", true},
        {R"({"type": "ConditionContainer", "container": {"object": "Chest"}, "item": 2, "amount": 4})", false},
        {R"({"type": "ConditionContainer", "item": 2})", false},
        {R"({"type": "ConditionInventoryUI", "state": "IsClosed"})", true},
        {R"({"type": "ConditionMerchantUI"})", false},
    };
    for (const auto& c : cases) {
        auto condition = make(c.condition);
        ASSERT_NE(condition, nullptr) << c.condition;
        EXPECT_EQ(condition->Check(player), c.expected) << c.condition;
    }
}

// Type 31 uses the top bit of the mask, which is the sign bit of an int, so this also covers a
// negative mask value.
TEST_F(InventoryTest, EquipTriggersFireForTheirCharacterItemAndType) {
    Item& cape = Add(MakeItem(1, "Cape", static_cast<int>(1u << 31)));
    cape.equipable = true;
    Item& hat = Add(MakeItem(2, "Hat", 1));
    hat.equipable = true;
    auto& store = Start();
    store.AddItemToInventory(1, 1);
    store.AddItemToInventory(2, 1);
    platform::SceneObject& watcher = world->CreateObject("Watcher");
    auto& byType = watcher.AddComponent<IgniterEquipType>();
    // Narrowed to the hat, while the type trigger is left at its defaults and is expected to fire
    // for both items.
    auto& byItem = watcher.AddComponent<IgniterEquipItem>();
    byItem.item = Held(2);
    auto& off = watcher.AddComponent<IgniterUnequip>();
    std::vector<std::string> fired;
    byType.EventFired.Add([&](platform::SceneObject* who) { fired.push_back("type " + who->Name()); });
    byItem.EventFired.Add([&](platform::SceneObject* who) { fired.push_back("item " + who->Name()); });
    off.EventFired.Add([&](platform::SceneObject* who) { fired.push_back("off " + who->Name()); });
    platform::SceneObject& other = world->CreateObject("Other");
    other.AddComponent<CharacterEquipment>();
    store.Equip(&other, 1, 31);  // not the player: nothing fires
    store.Equip(player, 1, 31);
    store.Equip(player, 2, 0);
    store.Unequip(player, 2);
    // These triggers stay silent while their object is inactive, so the next equip adds nothing to
    // the list.
    watcher.SetActive(false);
    store.Equip(player, 2, 0);
    // The cape gives the first entry, the hat gives one by type and one by item, and taking the
    // hat off gives the last.
    EXPECT_EQ(fired, (std::vector<std::string>{"type Player", "type Player", "item Player", "off Player"}));
}

// Checks that a draw without a result leaves the trigger alone, and that a drop fills both
// variables.
TEST_F(InventoryTest, TheLootTriggerStoresNameAndAmountOnlyForDrops) {
    Add(MakeItem(1, "Gem"));
    Start();
    platform::SceneObject& watcher = world->CreateObject("Watcher");
    auto& trigger = watcher.AddComponent<IgniterLootTable>();
    trigger.storeItemName = platform::VariableReference::Global("LootName");
    trigger.storeItemAmount = platform::VariableReference::Global("LootAmount");
    int fired = 0;
    trigger.EventFired.Add([&](platform::SceneObject*) { ++fired; });
    // The chances are fixed by the weights, so no draw is random: here drawing nothing weighs 1
    // and the gem 0. The table below has them the other way round and drops 4 gems each time.
    LootTable nothing{1, {{Held(1), 1, 0}}};
    nothing.Get();
    EXPECT_EQ(fired, 0);
    LootTable gems{0, {{Held(1), 4, 1}}};
    gems.Get();
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(platform::GlobalVariables::GetString("LootName"), "Gem");
    EXPECT_EQ(platform::GlobalVariables::GetNumber("LootAmount"), 4.0);
    // After the trigger's object is destroyed another drop no longer counts, so the trigger must
    // have stopped listening.
    world->Destroy(watcher);
    gems.Get();
    EXPECT_EQ(fired, 1);
}

// The invoker passed on is the player, not the object that carries the trigger. Unlike the equip
// triggers, this one still fires while its object is inactive.
TEST_F(InventoryTest, TheCurrencyTriggerFiresForThePlayer) {
    auto& store = Start();
    platform::SceneObject& watcher = world->CreateObject("Watcher");
    auto& trigger = watcher.AddComponent<IgniterCurrency>();
    std::vector<platform::SceneObject*> invokers;
    trigger.EventFired.Add([&](platform::SceneObject* who) { invokers.push_back(who); });
    store.AddCurrency(3);
    watcher.SetActive(false);
    store.AddCurrency(3);  // still listening: until destroyed
    EXPECT_EQ(invokers, (std::vector<platform::SceneObject*>{player, player}));
}

TEST_F(InventoryTest, TheSkinActionWearsAndStoresTheInstance) {
    Start();
    // The model is a child of the player with its own animator; the worn instance is expected
    // beneath it, which the child count at the end relies on.
    platform::SceneObject& model = world->CreateObject("Model", player);
    model.AddComponent<platform::CharacterAnimator>();
    ActionInstantiateSkin wear;
    wear.character = platform::CharacterSelector(platform::CharacterSelector::Type::Player);
    wear.skinTemplate = platform::Template{"Boots", [](platform::SceneObject&) {}};
    wear.storeReference = platform::VariableReference::Global("Worn");
    wear.InstantExecute(player);
    platform::SceneObject* worn = platform::GlobalVariables::GetObject("Worn");
    ASSERT_NE(worn, nullptr);
    // The instance is named after its template with a prefix, so code that looks it up by name
    // depends on this form.
    EXPECT_EQ(worn->Name(), "Skinwear-Boots");
    wear.action = ActionInstantiateSkin::Action::Remove;
    wear.InstantExecute(player);
    EXPECT_EQ(model.ChildCount(), 0u);
    // Removing the skin does not clear the variable: it keeps its Object type and resolves to
    // null, so readers must expect a null object.
    EXPECT_EQ(platform::GlobalVariables::TypeOf("Worn"), platform::VariableType::Object);
    EXPECT_EQ(platform::GlobalVariables::GetObject("Worn"), nullptr);
}

// Authored assets refer to bindings by these strings, so renaming one breaks the content that uses
// it. A new binding should be added to its list here.
TEST_F(InventoryTest, EveryBindingIsRegisteredByName) {
    const char* actions[] = {"ActionInventoryItem", "ActionInventoryCurrency", "ActionInventoryShop", "ActionInventoryRecipe",
                             "ActionInventoryDropItem", "ActionInventoryInstantiate", "ActionEquip", "ActionUnequip",
                             "ActionInstantiateSkin", "ActionLootTable", "ActionContainerAdd", "ActionContainerRemove",
                             "ActionContainerRetrieve", "ActionContainerDump", "ActionContainerUI", "ActionInventoryMenu",
                             "ActionMerchantMenu", "ActionItemsListType", "ActionSelectItem", "ActionDeselectItem",
                             "ActionHotbarBind", "ActionHotbarUnbind"};
    const char* conditions[] = {"ConditionItem", "ConditionAffordItem", "ConditionCurrency", "ConditionCurrencyMore",
                                "ConditionTotalWeight", "ConditionRecipe", "ConditionHasEquipped", "ConditionContainer",
                                "ConditionInventoryUI", "ConditionContainerUI", "ConditionMerchantUI"};
    const char* triggers[] = {"IgniterEquip", "IgniterEquipItem", "IgniterEquipType", "IgniterUnequip",
                              "IgniterUnequipItem", "IgniterUnequipType", "IgniterCurrency", "IgniterInventoryUI",
                              "IgniterContainerUI", "IgniterMerchantUI", "IgniterLootTable", "IgniterDropToConsume",
                              "IgniterDropItem"};
    // The name is printed on failure, so one run shows which of the bindings are absent.
    for (const char* a : actions) EXPECT_TRUE(platform::Registry::Actions().Has(a)) << a;
    for (const char* c : conditions) EXPECT_TRUE(platform::Registry::Conditions().Has(c)) << c;
    for (const char* t : triggers) EXPECT_TRUE(platform::Registry::Triggers().Has(t)) << t;
}
