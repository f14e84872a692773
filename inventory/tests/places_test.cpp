// Containers, merchant stock and loot tables.
#include "inventory_fixture.h"

#include "inventory/container.h"
#include "inventory/loot_table.h"
#include "inventory/merchant.h"

using namespace inventory_test;

TEST_F(InventoryTest, AContainerStartsFromItsInitItemsAndCutsRemovals) {
    Add(MakeItem(1, "Gold"));
    Add(MakeItem(0, "Nothing"));
    Add(MakeItem(2, "Bone"));
    Start();
    platform::SceneObject& chest = world->CreateObject("Chest");
    // Kept inactive until initItems is set, since the container takes its starting contents when
    // it becomes active.
    chest.SetActive(false);
    auto& container = chest.AddComponent<Container>();
    // The two entries for uuid 1 add up to 3 + 2 = 5.
    container.initItems = {{Held(1), 3}, {Held(1), 2}, {Held(2), 0}, {Held(0), 4}, {ItemHolder{}, 1}};
    chest.SetActive(true);
    EXPECT_EQ(container.GetAmount(1), 5);
    EXPECT_EQ(container.GetItems().size(), 1u) << "amount 0, uuid 0 and empty entries are ignored";

    std::vector<std::pair<int, int>> removed;
    container.AddOnRemoveListener([&](int uuid, int amount) { removed.emplace_back(uuid, amount); });
    container.AddItem(2, 4);
    container.AddItem(2, 0);
    // Ten are asked for and four are held, so four are removed and reported. The next removal
    // finds nothing and raises no event.
    container.RemoveItem(2, 10);
    container.RemoveItem(2, 1);
    EXPECT_EQ(container.GetAmount(2), 0);
    EXPECT_EQ(removed, (std::vector<std::pair<int, int>>{{2, 4}}));
}

TEST_F(InventoryTest, ContainerTransfersGoThroughTheStore) {
    Add(MakeItem(1, "Arrow", 1, 3));
    Add(MakeItem(2, "Apple"));
    auto& store = Start();
    platform::SceneObject& chest = world->CreateObject("Chest");
    auto& container = chest.AddComponent<Container>();
    // The stack limit of 3 binds the player's inventory but not the chest, which holds all 5.
    container.AddItem(1, 5);
    container.AddItem(2, 1);
    // Three arrows and one apple make 4; the two arrows that don't fit stay in the chest.
    EXPECT_EQ(container.TakeAll(), 4);
    EXPECT_EQ(store.GetInventoryAmountOfItem(1), 3) << "the stack limit holds";
    EXPECT_EQ(container.GetAmount(1), 2);
    EXPECT_EQ(container.GetAmount(2), 0);
    EXPECT_EQ(container.TakeOne(1), 0) << "the stack is full";
    // Leaves the player with 2 arrows and the chest with 3. DumpAll then moves 2 arrows and the
    // apple, 3 in all, which brings the chest back to 5.
    EXPECT_EQ(container.PutOne(1), 1);
    EXPECT_EQ(container.GetAmount(1), 3);
    EXPECT_EQ(container.DumpAll(), 3);
    EXPECT_TRUE(store.playerInventory.items.empty());
    EXPECT_EQ(container.GetAmount(1), 5);
    EXPECT_EQ(container.GetAmount(2), 1);
}

TEST_F(InventoryTest, ContainerContentsSaveAndLoadWithoutTheStartingItems) {
    Add(MakeItem(1, "Gold"));
    Start();
    platform::SceneObject& chest = world->CreateObject("Chest");
    chest.SetActive(false);
    auto& container = chest.AddComponent<Container>();
    container.gid = "chest-1";
    container.initItems = {{Held(1), 3}};
    chest.SetActive(true);
    EXPECT_EQ(container.GetUniqueName(), "container:chest-1");
    // Makes the saved amount, 2, differ from the starting 3, so the checks below can tell a load
    // from a reset.
    container.RemoveItem(1, 1);
    ASSERT_TRUE(platform::SaveSystem::Instance().Save());
    auto stored = platform::SaveSystem::Instance().Stored("container:chest-1");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->data, nlohmann::json::parse(R"({"keys": [1], "values": [{"uuid": 1, "amount": 2}]})"));
    container.ResetData();
    EXPECT_EQ(container.GetAmount(1), 3);
    // The record replaces the contents: the result is 2, not 3 + 2.
    container.OnLoad(&*stored);
    EXPECT_EQ(container.GetAmount(1), 2);
    container.OnLoad(nullptr);
    EXPECT_EQ(container.GetAmount(1), 2) << "no record: the contents stay";

    platform::LogCapture log;
    // Keys and values are paired by position. Key 5 at index 1 has no partner, so that entry alone
    // is dropped.
    platform::SaveData uneven{"Data", nlohmann::json::parse(R"({"keys": [1, 5], "values": [{"uuid": 1, "amount": 6}]})")};
    container.OnLoad(&uneven);
    EXPECT_EQ(container.GetAmount(1), 6);
    EXPECT_EQ(container.GetItems().size(), 1u);
    EXPECT_TRUE(log.Contains("The saved container entry 1 has no valid value; it is skipped"));
    // A record without keys counts as an empty container and clears it, unlike a null record,
    // which changes nothing.
    platform::SaveData empty{"Data", nlohmann::json::object()};
    container.OnLoad(&empty);
    EXPECT_TRUE(container.GetItems().empty());
}

TEST_F(InventoryTest, MerchantStockFallsByWhatIsAskedAndPersists) {
    Add(MakeItem(1, "Bread", 1, 2, 0.0f, 1));
    Add(MakeItem(2, "Ale", 1, 99, 0.0f, 1));
    Add(MakeItem(3, "Fish", 1, 99, 0.0f, 1));
    Merchant merchant;
    merchant.uuid = "baker";
    // The flag says whether the stock is limited. Bread starts at 10; ale ignores its 10 and
    // starts at the largest int.
    merchant.warehouse.wares = {{Held(1), true, 10}, {Held(2), false, 10}};
    auto& store = Start();
    store.SetCurrency(1000);
    auto& stock = MerchantManager::Instance();
    const Item& bread = *Held(1);
    const Item& ale = *Held(2);
    EXPECT_EQ(stock.GetMerchantAmount(merchant, ale), 2147483647);
    EXPECT_TRUE(stock.BuyFromMerchant(merchant, ale, 3));
    // Unlimited stock is counted down too: 2147483647 - 3.
    EXPECT_EQ(stock.GetMerchantAmount(merchant, ale), 2147483644);
    // -1 marks an item the merchant doesn't sell, which keeps it apart from 0, sold out.
    EXPECT_EQ(stock.GetMerchantAmount(merchant, *Held(3)), -1);
    EXPECT_FALSE(stock.BuyFromMerchant(merchant, *Held(3), 1)) << "not sold here";
    EXPECT_FALSE(stock.BuyFromMerchant(merchant, ale, 0));
    EXPECT_FALSE(stock.BuyFromMerchant(merchant, ale, -5)) << "a negative amount cannot raise the stock";

    const int before = store.GetCurrency();
    // The stack limit of 2 cuts what the player receives and pays for, while the stock goes from
    // 10 to 5.
    EXPECT_TRUE(stock.BuyFromMerchant(merchant, bread, 5));
    EXPECT_EQ(store.GetInventoryAmountOfItem(1), 2);
    EXPECT_EQ(before - store.GetCurrency(), 2) << "charged for the 2 that fit";
    EXPECT_EQ(stock.GetMerchantAmount(merchant, bread), 5) << "the stock falls by the 5 asked";
    // Makes room in the full stack for the next purchase.
    store.SubstractItemFromInventory(1, 2);
    EXPECT_TRUE(stock.BuyFromMerchant(merchant, bread, 1));
    EXPECT_EQ(stock.GetMerchantAmount(merchant, bread), 4);
    // Asking for more than the 4 in stock is refused as a whole; no part of it is sold.
    EXPECT_FALSE(stock.BuyFromMerchant(merchant, bread, 7));
    EXPECT_EQ(stock.GetMerchantAmount(merchant, bread), 4);

    auto saved = stock.GetSaveData();
    ASSERT_TRUE(saved);
    // Forgets the purchases, so the amount comes from the ware's own 10 again until the record is
    // loaded.
    stock.ResetData();
    EXPECT_EQ(stock.GetMerchantAmount(merchant, bread), 10);
    platform::SaveData record{"MerchantSaveData", *saved};
    stock.OnLoad(&record);
    EXPECT_EQ(stock.GetMerchantAmount(merchant, bread), 4);
    EXPECT_TRUE(stock.SellToMerchant(merchant, bread, 1));
    EXPECT_EQ(stock.GetMerchantAmount(merchant, bread), 4) << "selling leaves the stock";
}

TEST_F(InventoryTest, ALimitedWareOfTenKeepsSixAfterBuyingFourAcrossASave) {
    Add(MakeItem(1, "Rope", 1, 99, 0.0f, 1));
    Merchant merchant;
    merchant.uuid = "m";
    merchant.warehouse.wares = {{Held(1), true, 10}};
    auto& store = Start();
    store.SetCurrency(100);
    auto& stock = MerchantManager::Instance();
    EXPECT_TRUE(stock.BuyFromMerchant(merchant, *Held(1), 4));
    // Only 6 are left, so 7 is refused and the stock stays at 6 for the save.
    EXPECT_FALSE(stock.BuyFromMerchant(merchant, *Held(1), 7));
    ASSERT_TRUE(platform::SaveSystem::Instance().Save());
    world.reset();
    Start();
    platform::SaveSystem::Instance().Load();
    // The manager is fetched again instead of using the reference taken before the world was
    // replaced.
    EXPECT_EQ(MerchantManager::Instance().GetMerchantAmount(merchant, *Held(1)), 6);
    // Stock is stored under the merchant's uuid and the item's uuid, joined by a colon.
    EXPECT_EQ(MerchantManager::Instance().wares.count("m:1"), 1u);
}

TEST_F(InventoryTest, LootDrawsByWeightAndAnnouncesOnlyDrops) {
    Add(MakeItem(1, "Gem"));
    Add(MakeItem(2, "Coin"));
    Start();
    LootTable table;
    // The weights total 50 + 25 + 25 = 100, so no drop is expected in half of the draws and each
    // item in a quarter.
    table.noDropWeight = 50;
    table.loot = {{Held(1), 1, 25}, {Held(2), 3, 25}};
    int announced = 0;
    // Listeners belong to the class, not to one table, so this one would hear the later tables
    // too. It also refers to a local counter, so it has to be removed before the test ends.
    const auto handle = LootTable::AddListener([&](const LootResult& r) {
        ++announced;
        EXPECT_NE(r.item, nullptr);
    });
    std::map<int, int> drawn;
    // At this count the standard deviation of a share is at most about 0.0035, so the tolerance of
    // 0.02 is more than five times that.
    const int draws = 20000;
    for (int i = 0; i < draws; ++i) {
        LootResult r = table.Get();
        ++drawn[r.item ? r.item->uuid : 0];
        if (r.item && r.item->uuid == 2) {
            EXPECT_EQ(r.amount, 3);
        }
    }
    EXPECT_NEAR(drawn[0] / double(draws), 0.5, 0.02);
    EXPECT_NEAR(drawn[1] / double(draws), 0.25, 0.02);
    EXPECT_NEAR(drawn[2] / double(draws), 0.25, 0.02);
    EXPECT_EQ(announced, drawn[1] + drawn[2]);
    LootTable::RemoveListener(handle);

    struct Case {
        const char* what;
        LootTable table;
    } empties[] = {
        {"only zero weights", LootTable{0, {{Held(1), 1, 0}}}},
        {"amount 0 drops nothing", LootTable{0, {{Held(1), 0, 5}}}},
        {"negative weights count as 0", LootTable{0, {{Held(1), 1, -4}}}},
        {"no item", LootTable{0, {{ItemHolder{}, 1, 5}}}},
        {"nothing at all", LootTable{}},
    };
    for (const auto& c : empties) {
        int events = 0;
        // Added and removed within each pass, because it refers to a counter that ends with the
        // pass.
        const auto h = LootTable::AddListener([&](const LootResult&) { ++events; });
        for (int i = 0; i < 50; ++i) EXPECT_EQ(c.table.Get().item, nullptr) << c.what;
        EXPECT_EQ(events, 0) << c.what;
        LootTable::RemoveListener(h);
    }
    // The -10 counts as 0 and is not subtracted from the total, which stays 1, so each draw gives
    // the coin and the item is never null.
    LootTable mixed{0, {{Held(1), 1, -10}, {Held(2), 1, 1}}};
    for (int i = 0; i < 50; ++i) EXPECT_EQ(mixed.Get().item->uuid, 2) << "a negative weight is never drawn";
}
