// The inventory store: adding and removing with stack and weight limits,
// using, currency, buying and selling, recipes, saving and loading.
#include "inventory_fixture.h"

#include <limits>

#include "inventory/equipment.h"
#include "inventory/merchant.h"

using namespace inventory_test;

// Each row runs in a database and world of its own, so neither the items nor the event count carry
// over.
TEST_F(InventoryTest, AddingRespectsStackAndWeightLimits) {
    // With the weight limit on, 4 units of 5 make exactly 20 and are accepted, while a fifth would
    // make 25. A stack limit of 0 still lets the first unit in. With the limit off, 10 units weigh
    // 50 and all of them enter.
    struct Case {
        const char* what;
        int maxStack;
        float weight;
        bool limit;
        int add;
        int expected;
    } cases[] = {
        {"stack of 3", 3, 0.0f, false, 5, 3},
        {"weight 20 allowed, 25 not", 99, 5.0f, true, 10, 4},
        {"first unit whatever the stack", 0, 0.0f, false, 3, 1},
        {"nothing for 0", 99, 0.0f, false, 0, 0},
        {"nothing for a negative amount", 99, 0.0f, false, -2, 0},
        {"weight limit off", 99, 5.0f, false, 10, 10},
    };
    for (const auto& c : cases) {
        // Clears the catalogue, so that uuid 1 can be defined again with this row's stack and
        // weight.
        db = DatabaseInventory{};
        Add(MakeItem(1, "Stone", 1, c.maxStack, c.weight));
        db.inventorySettings.limitInventoryWeight = c.limit;
        // Set for every row, but it has an effect just where the limit is switched on.
        db.inventorySettings.maxInventoryWeight = 20.0;
        auto& store = Start();
        int events = 0;
        store.eventChangePlayerInventory.Add([&] { ++events; });
        EXPECT_EQ(store.AddItemToInventory(1, c.add), c.expected) << c.what;
        EXPECT_EQ(store.GetInventoryAmountOfItem(1), c.expected) << c.what;
        EXPECT_EQ(events, 1) << c.what << ": the event is raised even when nothing was added";
        // Ends the store while `events` still exists, because the handler above holds a reference
        // to that local.
        world.reset();
    }
}

TEST_F(InventoryTest, WeightLimitReadsAVariableForThePlayer) {
    Add(MakeItem(1, "Stone", 1, 99, 2.0f));
    db.inventorySettings.limitInventoryWeight = true;
    // The property keeps a reference to the variable, not a number: MaxW gets its value after the
    // property has been assigned.
    db.inventorySettings.maxInventoryWeight = platform::NumberProperty(platform::VariableReference::Global("MaxW"));
    platform::GlobalVariables::Set("MaxW", 7.0);
    auto& store = Start();
    // 3 units weigh 6 and a fourth would make 8, above 7. What fits is added and the rest is
    // dropped without failing the call.
    EXPECT_EQ(store.AddItemToInventory(1, 10), 3);
    EXPECT_FLOAT_EQ(store.GetCurrentWeight(), 6.0f);
}

// No change event is raised for an unknown item, unlike for a known one of which nothing could be
// added.
TEST_F(InventoryTest, UnknownItemsAreLoggedAndChangeNothing) {
    auto& store = Start();
    platform::LogCapture log;
    int events = 0;
    store.eventChangePlayerInventory.Add([&] { ++events; });
    EXPECT_EQ(store.AddItemToInventory(9, 1), 0);
    EXPECT_EQ(store.SubstractItemFromInventory(9, 1), 0);
    EXPECT_EQ(store.GetInventoryAmountOfItem(9), 0);
    EXPECT_FALSE(store.BuyItem(9, 1));
    EXPECT_FALSE(store.SellItem(9, 1));
    EXPECT_FALSE(store.ConsumeItem(9));
    // Six calls name item 9 but the total is exactly five, so a log line gained or lost in one of
    // them shows up here.
    EXPECT_EQ(log.Count("Could not find item UUID in item catalogue"), 5u);
    EXPECT_EQ(events, 0);
}

TEST_F(InventoryTest, RemovingTakesWhatThereIsAndDeletesTheEntry) {
    Add(MakeItem(1, "Arrow", 1, 99, 1.5f));
    Add(MakeItem(2, "Bow"));
    auto& store = Start();
    store.AddItemToInventory(1, 4);
    EXPECT_FLOAT_EQ(store.GetCurrentWeight(), 6.0f);
    int events = 0;
    // Subscribed after the adding, so the count covers removals alone.
    store.eventChangePlayerInventory.Add([&] { ++events; });
    // Asking for more than is held is no failure: the call takes the 4 there are and returns that
    // number.
    EXPECT_EQ(store.SubstractItemFromInventory(1, 10), 4);
    // The entry itself has to go. One left at zero would still be listed as held by code that
    // walks the map.
    EXPECT_EQ(store.playerInventory.items.count(1), 0u);
    EXPECT_FLOAT_EQ(store.GetCurrentWeight(), 0.0f);
    // One event for the whole call, not one per unit.
    EXPECT_EQ(events, 1);
    // The bow is in the catalogue, so this is the quiet case of an item that is known but not
    // held.
    EXPECT_EQ(store.SubstractItemFromInventory(2, 1), 0) << "not held";
    EXPECT_EQ(events, 1) << "no event for an item not held";
}

TEST_F(InventoryTest, RemovingACopyUnequipsARingTheRemainderCannotCover) {
    // Bits 0 and 1 allow the ring in two places, and with two copies held it can be worn in both
    // at once.
    Item& ring = Add(MakeItem(5, "Ring", 0b11));
    ring.equipable = true;
    auto& store = Start();
    store.AddItemToInventory(5, 2);
    // Both have to succeed, or the removal below would have no shortage to react to.
    ASSERT_TRUE(store.Equip(player, 5, 0));
    ASSERT_TRUE(store.Equip(player, 5, 1));
    std::vector<int> unequipped;
    store.eventOnUnequip.Add([&](platform::SceneObject*, int uuid) { unequipped.push_back(uuid); });
    store.SubstractItemFromInventory(5, 1);
    // One copy is left for two filled slots. The store does not keep the remaining ring on: both
    // slots are emptied, with a single event.
    EXPECT_EQ(store.HasEquiped(player, 5), 0) << "one unequip frees both slots";
    EXPECT_EQ(unequipped, std::vector<int>{5});
}

// Covers three kinds of item: one used up by its use, one that runs its actions and stays, and one
// that cannot be used.
TEST_F(InventoryTest, ConsumingRunsTheItemsActionsForTheTarget) {
    Item& potion = Add(MakeItem(1, "Potion"));
    potion.actionsOnClick = Recorded("drink");
    Item& key = Add(MakeItem(2, "Key"));
    key.consumeItem = false;
    key.actionsOnClick = Recorded("unlock");
    Item& rock = Add(MakeItem(3, "Rock"));
    // Switches off use by clicking, so ConsumeItem returns false although a rock is held.
    rock.onClick = false;
    auto& store = Start();
    store.AddItemToInventory(1, 2);
    store.AddItemToInventory(2, 1);
    store.AddItemToInventory(3, 1);
    EXPECT_TRUE(store.ConsumeItem(1));
    EXPECT_EQ(store.GetInventoryAmountOfItem(1), 1);
    EXPECT_TRUE(store.ConsumeItem(2));
    EXPECT_EQ(store.GetInventoryAmountOfItem(2), 1) << "not consumed";
    EXPECT_FALSE(store.ConsumeItem(3)) << "cannot be used";
    // Removes the last potion, so the refusal that follows comes from having none and not from the
    // item's settings.
    store.SubstractItemFromInventory(1, 1);
    EXPECT_FALSE(store.ConsumeItem(1)) << "none held";
    // Just the two successful uses appear, so a refused use runs no actions.
    EXPECT_EQ(Journal(), (std::vector<std::string>{"drink", "unlock"}));
    // The copy that ran the actions is looked for after a frame has passed, which gives its
    // removal time to take place.
    Frames(1);
    EXPECT_EQ(world->Find("drink"), nullptr) << "the private copy is discarded";
}

// Subtracting 50 from 30 gives 0, not -20, and setting -3 gives 0. Adding -10 to 5 does reach -5,
// so a balance can be negative.
TEST_F(InventoryTest, CurrencyFloorsAtZeroOnlyWhenSubtractingOrSetting) {
    auto& store = Start();
    int events = 0;
    store.eventChangePlayerCurrency.Add([&] { ++events; });
    store.SetCurrency(30);
    store.SubstractCurrency(50);
    EXPECT_EQ(store.GetCurrency(), 0);
    store.SetCurrency(5);
    store.AddCurrency(-10);
    EXPECT_EQ(store.GetCurrency(), -5);
    store.SetCurrency(-3);
    EXPECT_EQ(store.GetCurrency(), 0);
    // One event for each of the five changing calls, including those whose result was raised to 0.
    EXPECT_EQ(events, 5);
}

TEST_F(InventoryTest, BuyingChargesForWhatFitsAndSellingPaysTheFactor) {
    Add(MakeItem(1, "Apple", 1, 2, 0.0f, 10));
    Merchant merchant;
    merchant.purchasePercent = 1.5;
    merchant.sellPercent = 0.8;
    auto& store = Start();
    store.SetCurrency(44);
    // The purse is checked against the whole amount asked for, although no more than 2 could fit
    // in the stack.
    EXPECT_FALSE(store.BuyItem(1, 3, &merchant)) << "3 at 10 with factor 1.5 needs 45";
    EXPECT_EQ(store.GetInventoryAmountOfItem(1), 0);
    store.SetCurrency(45);
    EXPECT_TRUE(store.BuyItem(1, 3, &merchant));
    // Buying may succeed in part: 2 of 3 fit, and 2 x 15 = 30 is charged out of 45.
    EXPECT_EQ(store.GetInventoryAmountOfItem(1), 2);
    EXPECT_EQ(store.GetCurrency(), 15) << "only the 2 that fit are charged";
    // The 15 left would pay for one more, so the refusal comes from the full stack. A purchase
    // that adds nothing returns false and costs nothing.
    EXPECT_FALSE(store.BuyItem(1, 1, &merchant)) << "nothing fits";
    EXPECT_EQ(store.GetCurrency(), 15);

    store.SetCurrency(0);
    // Selling is all or nothing, unlike buying: 3 asked with 2 held sells none.
    EXPECT_FALSE(store.SellItem(1, 3, &merchant)) << "holds only 2";
    EXPECT_TRUE(store.SellItem(1, 2, &merchant));
    // 2 x 10 x 0.8 = 16.
    EXPECT_EQ(store.GetCurrency(), 16);
    store.AddItemToInventory(1, 2);
    // Without a merchant the full price is paid: 16 + 20 = 36.
    EXPECT_TRUE(store.SellItem(1, 2));
    EXPECT_EQ(store.GetCurrency(), 36);
}

TEST_F(InventoryTest, RecipesWorkInEitherOrderAndNeedBothAmounts) {
    Add(MakeItem(1, "Stick"));
    Add(MakeItem(2, "Stone"));
    auto recipe = std::make_shared<Recipe>();
    recipe->itemToCombineA = Held(1);
    // The second amount keeps its default, which the drop from 5 stones to 4 shows to be 1.
    recipe->amountA = 2;
    recipe->itemToCombineB = Held(2);
    recipe->actionsList = Recorded("crafted");
    db.inventoryCatalogue.recipes.push_back(recipe);
    auto& store = Start();
    EXPECT_TRUE(store.ExistsRecipe(2, 1));
    // Both items have to match. A pair of sticks finds nothing, although the stick is part of a
    // recipe.
    EXPECT_FALSE(store.ExistsRecipe(1, 1));
    store.AddItemToInventory(1, 1);
    store.AddItemToInventory(2, 5);
    // The stones would be enough, but one short side stops everything: nothing is taken and no
    // action runs.
    EXPECT_FALSE(store.UseRecipe(2, 1)) << "1 stick, 2 needed";
    EXPECT_EQ(store.GetInventoryAmountOfItem(1), 1);
    EXPECT_EQ(store.GetInventoryAmountOfItem(2), 5);
    store.AddItemToInventory(1, 1);
    // The amounts belong to the items, not to the argument positions. Taken by position, this call
    // would use 2 stones and 1 stick; it has to use 2 sticks and 1 stone.
    EXPECT_TRUE(store.UseRecipe(2, 1)) << "found and oriented from (B, A)";
    EXPECT_EQ(store.GetInventoryAmountOfItem(1), 0);
    EXPECT_EQ(store.GetInventoryAmountOfItem(2), 4);
    EXPECT_EQ(Journal(), std::vector<std::string>{"crafted"});
}

TEST_F(InventoryTest, SellingRefusesAmountsOfZeroOrLess) {
    Add(MakeItem(1, "Apple", 1, 99, 0.0f, 10));
    Add(MakeItem(2, "Pear", 1, 99, 0.0f, 10));
    auto& store = Start();
    store.AddItemToInventory(1, 3);
    store.SetCurrency(10);
    // Without the refusal, selling -4 apples at 10 would pay -40 and add 4 apples. The pear
    // repeats the check for an item not held.
    for (const int amount : {0, -4}) {
        EXPECT_FALSE(store.SellItem(1, amount)) << amount;
        EXPECT_FALSE(store.SellItem(2, amount)) << amount << ", not held";
    }
    EXPECT_EQ(store.GetCurrency(), 10);
    EXPECT_EQ(store.GetInventoryAmountOfItem(1), 3);
    EXPECT_EQ(store.GetInventoryAmountOfItem(2), 0);
    // Buying keeps to the same rule, so a negative amount cannot pay out money or take items away.
    EXPECT_FALSE(store.BuyItem(1, 0));
    EXPECT_FALSE(store.BuyItem(1, -4));
    EXPECT_EQ(store.GetCurrency(), 10);
    EXPECT_EQ(store.GetInventoryAmountOfItem(1), 3);
}

// Money that would pass the largest amount a purse holds is refused and
// changes nothing: neither the items nor the currency.
TEST_F(InventoryTest, MoneyArithmeticThatWouldOverflowIsRefused) {
    constexpr int kMax = std::numeric_limits<int>::max();
    // Chosen to just miss: kMax is odd, so twice this price is kMax + 1, one more than an int
    // holds, while a single crown still fits.
    Add(MakeItem(1, "Crown", 1, 99, 0.0f, kMax / 2 + 1));
    Add(MakeItem(2, "Debt", 1, 99, 0.0f, -(kMax / 2)));
    auto& store = Start();
    platform::LogCapture log;

    store.AddItemToInventory(1, 2);
    EXPECT_FALSE(store.SellItem(1, 2)) << "2 x price passes the largest int";
    EXPECT_EQ(store.GetInventoryAmountOfItem(1), 2);
    EXPECT_EQ(store.GetCurrency(), 0);
    // Now the price of one crown fits an int, but the new balance would not. The sum has to be
    // checked apart from the product.
    store.SetCurrency(kMax - 5);
    EXPECT_FALSE(store.SellItem(1, 1)) << "the sum passes the largest int";
    EXPECT_EQ(store.GetInventoryAmountOfItem(1), 2);
    EXPECT_EQ(store.GetCurrency(), kMax - 5);

    // 10 more would pass the largest int by 5. The balance stays as it was; it is not filled up to
    // the maximum.
    store.AddCurrency(10);
    EXPECT_EQ(store.GetCurrency(), kMax - 5);
    store.SetCurrency(5);
    // Makes the balance negative first, so that adding the smallest int would go below the range.
    store.AddCurrency(-10);
    store.AddCurrency(std::numeric_limits<int>::min());
    EXPECT_EQ(store.GetCurrency(), -5) << "nor below the smallest";
    store.SetCurrency(5);
    // Subtracting the smallest int means adding its opposite, which does not itself fit in an int,
    // so it cannot be handled by turning the sign around.
    store.SubstractCurrency(std::numeric_limits<int>::min());
    EXPECT_EQ(store.GetCurrency(), 5);

    // A negative price pays the buyer; that may not overflow either.
    store.SetCurrency(kMax - 5);
    // The cost is -(kMax / 2), so the purse would grow by that much from kMax - 5 and pass the
    // limit. The item must not be added either.
    EXPECT_FALSE(store.BuyItem(2, 1));
    EXPECT_EQ(store.GetInventoryAmountOfItem(2), 0);
    EXPECT_EQ(store.GetCurrency(), kMax - 5);
    // Just a part of the text is checked, so the wording of the message may change.
    EXPECT_TRUE(log.ContainsSubstring("currency"));

    store.SetCurrency(100);  // what fits still works
    EXPECT_TRUE(store.SellItem(1, 1));
    EXPECT_EQ(store.GetCurrency(), 100 + kMax / 2 + 1);
}

TEST_F(InventoryTest, ARecipeOfOneItemTwiceNeedsBothAmounts) {
    Add(MakeItem(1, "Thread"));
    auto recipe = std::make_shared<Recipe>();
    recipe->itemToCombineA = Held(1);
    recipe->amountA = 2;
    recipe->itemToCombineB = Held(1);
    recipe->amountB = 3;
    recipe->actionsList = Recorded("woven");
    db.inventoryCatalogue.recipes.push_back(recipe);
    auto& store = Start();
    store.AddItemToInventory(1, 4);
    // 4 is enough for either side taken alone (2 or 3), so checking the sides separately would
    // wrongly pass. The need is their sum, 5.
    EXPECT_FALSE(store.UseRecipe(1, 1)) << "4 held, 2 + 3 needed";
    EXPECT_EQ(store.GetInventoryAmountOfItem(1), 4);
    EXPECT_TRUE(Journal().empty());
    store.AddItemToInventory(1, 2);
    EXPECT_TRUE(store.UseRecipe(1, 1));
    // 4 + 2 = 6 held, less 5 used, leaves 1.
    EXPECT_EQ(store.GetInventoryAmountOfItem(1), 1);
    EXPECT_EQ(Journal(), std::vector<std::string>{"woven"});
}

TEST_F(InventoryTest, SavingAndLoadingRestoresCountsAsStored) {
    Add(MakeItem(1, "Coin", 1, 3));
    Add(MakeItem(2, "Gem"));
    auto& store = Start();
    store.AddItemToInventory(1, 3);
    store.AddItemToInventory(2, 1);
    store.SetCurrency(70);
    auto saved = store.GetSaveData();
    ASSERT_TRUE(saved);
    // The two arrays belong together by position: uuid 1 has count 3 and uuid 2 has count 1.
    EXPECT_EQ((*saved)["playerItemsUUIDS"], nlohmann::json({1, 2}));
    EXPECT_EQ((*saved)["playerItemsStack"], nlohmann::json({3, 1}));
    EXPECT_EQ((*saved)["playerCurrencyAmount"], 70);

    // Differs from the current state in both counts and in the currency, so values left over from
    // before the load would show.
    platform::SaveData record{"InventorySaveData",
                              {{"playerItemsUUIDS", {1, 2}}, {"playerItemsStack", {7, 2}}, {"playerCurrencyAmount", 9}}};
    int inventoryEvents = 0;
    store.eventChangePlayerInventory.Add([&] { ++inventoryEvents; });
    store.OnLoad(&record);
    // Loading goes round the stack limit of 3, so lowering maxStack in the catalogue does not cost
    // a player stored units.
    EXPECT_EQ(store.GetInventoryAmountOfItem(1), 7) << "above maxStack, as stored";
    EXPECT_EQ(store.GetCurrency(), 9);
    // Loading does not raise the inventory event, so a listener cannot count on it to learn of
    // restored items.
    EXPECT_EQ(inventoryEvents, 0);

    store.ResetData();
    EXPECT_TRUE(store.playerInventory.items.empty());
}

// All the records are loaded into the same store, so each load also has to clear what the one
// before left: the last expects 0 coins after 6.
TEST_F(InventoryTest, AFaultySaveRecordLoadsWhatItCanAndLogsTheRest) {
    Add(MakeItem(1, "Coin"));
    auto& store = Start();
    // Counts stay paired by position even when an entry is skipped: after the unknown 42 is left
    // out, item 1 gets 6 and not the 1 that belonged to 42.
    struct Case {
        const char* what;
        nlohmann::json data;
        int coins;
        const char* logged;
    } cases[] = {
        {"arrays of different lengths", {{"playerItemsUUIDS", {1, 2}}, {"playerItemsStack", {4}}}, 4,
         "The saved inventory lists 2 items but 1 counts; the unmatched entries are skipped"},
        {"unknown uuid", {{"playerItemsUUIDS", {42, 1}}, {"playerItemsStack", {1, 6}}}, 6,
         "The saved inventory names item 42, which is not in the catalogue; it is skipped"},
        {"not an object", nlohmann::json::array({1, 2}), 0, "The saved inventory is not an inventory record; starting empty"},
    };
    for (const auto& c : cases) {
        // A new capture for each record, so a message from an earlier one cannot satisfy the
        // check.
        platform::LogCapture log;
        platform::SaveData record{"InventorySaveData", c.data};
        store.OnLoad(&record);
        EXPECT_EQ(store.GetInventoryAmountOfItem(1), c.coins) << c.what;
        EXPECT_TRUE(log.Contains(c.logged)) << c.what;
    }
}

TEST_F(InventoryTest, SavesThroughTheSaveSystemAndAProfileChangeStartsAFreshStore) {
    Add(MakeItem(1, "Coin"));
    auto& store = Start();
    store.AddItemToInventory(1, 2);
    // Saved before the switch, since changing the profile ends the store that holds the coins.
    ASSERT_TRUE(platform::SaveSystem::Instance().Save());
    // `store` refers to the old profile's store and must not be used after this; the checks below
    // go through Store() instead.
    platform::SaveSystem::Instance().SetProfile(1);
    EXPECT_FALSE(InventoryManager::Exists()) << "the old profile's store is gone";
    // Profile 1 has no saved items, so its store starts empty instead of taking over the 2 coins.
    EXPECT_EQ(Store().GetInventoryAmountOfItem(1), 0);
    platform::SaveSystem::Instance().SetProfile(0);
    // Read back from the save made under profile 0.
    EXPECT_EQ(Store().GetInventoryAmountOfItem(1), 2);
}

// First reads a full, correct database, then a set of faulty ones, each of which has to be
// reported with the place of the fault.
TEST_F(InventoryTest, TheDatabaseReadsFromJsonAndReportsFaults) {
    platform::ContentErrors errors;
    auto json = platform::Content::ParseText(R"({
        "catalogue": {
            "items": [
                {"uuid": 1, "itemName": "Sword", "itemTypes": 4, "equipable": true,
                 "actionsOnEquip": [{"type": "ActionInventoryCurrency", "amount": 5}]},
                {"uuid": 2, "itemName": {"turkish": "Kalkan", "english": "Shield"}, "itemDescription": "Round",
                 "price": 7, "itemColor": [1, 0, 0], "actionsOnClick": [{"type": "ActionInventoryItem", "itemHolder": 1}]}
            ],
            "recipes": [{"itemToCombineA": 1, "itemToCombineB": 2, "amountB": 2}],
            "itemTypes": [{"id": "head", "name": "Head"}, {"id": "body", "name": "Body"}]
        },
        "settings": {"limitInventoryWeight": true, "maxInventoryWeight": 20, "pauseTimeOnUI": true}
    })", "db.json", errors);
    ASSERT_TRUE(json);
    DatabaseInventory read;
    {
        // The reader lives in a block of its own, so it is finished before the errors are looked
        // at.
        platform::ContentReader reader(*json, "db.json", errors);
        EXPECT_TRUE(read.Read(reader));
    }
    // The streamed text is evaluated just on failure, so taking the first error is fine although
    // the list is normally empty.
    ASSERT_TRUE(errors.Empty()) << errors.All()[0].Text();
    ASSERT_EQ(read.inventoryCatalogue.items.size(), 2u);
    EXPECT_EQ(read.inventoryCatalogue.items[1]->price, 7);
    EXPECT_EQ(read.inventoryCatalogue.recipes[0]->itemToCombineB.Uuid(), 2);
    // Each entry joins id and name with a slash.
    EXPECT_EQ(read.GetItemTypesIDs()[1], "body/Body");
    // All 32 are returned although two types are defined, so callers must expect names for unused
    // positions too.
    EXPECT_EQ(read.GetItemTypesNames().size(), 32u);
    // The result holds positions in the item list, not uuids: the shield has uuid 2 but position
    // 1. Case is ignored, and the English name matches although Turkish is listed first.
    EXPECT_EQ(read.GetItemSuggestions("SHI"), std::vector<int>{1});
    // The description is searched as well as the name.
    EXPECT_EQ(read.GetItemSuggestions("round"), std::vector<int>{1});
    EXPECT_TRUE(read.inventorySettings.pauseTimeOnUI);

    // The expected path leads to the later of two clashing entries, so the first definition counts
    // as the valid one. The recipe pair (2, 1) clashes with (1, 2) because order does not matter.
    struct Case {
        const char* text;
        const char* error;
    } faults[] = {
        {R"({"catalogue": {"items": [{"uuid": 1}, {"uuid": 1}]}})", "db.json: /catalogue/items/1: item uuid 1 is used twice"},
        {R"({"catalogue": {"items": [{"uuid": 1}], "recipes": [{"itemToCombineA": 1, "itemToCombineB": 3}]}})",
         "db.json: /catalogue/recipes/0/itemToCombineB: no item with uuid 3 in the inventory catalogue"},
        {R"({"catalogue": {"items": [{"uuid": 1}, {"uuid": 2}], "recipes": [{"itemToCombineA": 1, "itemToCombineB": 2},
             {"itemToCombineA": 2, "itemToCombineB": 1}]}})",
         "db.json: /catalogue/recipes/1: a recipe for this pair of items is already defined"},
        {R"({"catalogue": {"items": [{"uuid": 1, "wieght": 2}]}})", "db.json: /catalogue/items/0/wieght: unknown field"},
    };
    for (const auto& f : faults) {
        platform::ContentErrors e;
        // Each text has to be valid JSON, because the result is dereferenced below; the faults are
        // in the content, not in the syntax.
        auto bad = platform::Content::ParseText(f.text, "db.json", e);
        DatabaseInventory target;
        {
            platform::ContentReader reader(*bad, "db.json", e);
            target.Read(reader);
        }
        bool found = false;
        // Compares the beginning of each error, so a message may go on after the expected text,
        // and other errors may stand beside it.
        for (const auto& err : e.All()) found = found || err.Text().rfind(f.error, 0) == 0;
        EXPECT_TRUE(found) << f.text << "\nfirst: " << (e.Empty() ? "none" : e.All()[0].Text());
    }
}
