// Merchants: authored assets listing their wares and price factors, and the
// manager that remembers how much of each ware every merchant has left
// (saved under "merchant"). Purchases and sales go through the inventory store.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "inventory/item.h"
#include "platform/framework/properties.h"
#include "platform/framework/save_system.h"
#include "platform/framework/singleton.h"

namespace Korvane::Inventory {

struct Ware {
    ItemHolder item;
    bool limitAmount = false;
    int maxAmount = 10;  // the stock, when limitAmount is on
};

struct Warehouse {
    std::vector<Ware> wares;
};

class Merchant {
public:
    std::string uuid;                              // part of stock keys
    std::string title;
    std::string description;
    platform::Template merchantUI;                 // empty: the setting, else the built-in screen
    Warehouse warehouse;
    platform::NumberProperty purchasePercent{1.0};  // price factor when the player buys, read for the player
    platform::NumberProperty sellPercent{0.8};      // when the player sells

    // {"uuid": "...", "title": ..., "description": ..., "wares": [{"item": uuid, "limitAmount": b, "maxAmount": n}],
    //  "purchasePercent": n, "sellPercent": n}
    bool Read(platform::ContentReader& reader);
};

struct MerchantData {
    static constexpr int UNLIMITED = 2147483647;
    static constexpr int NOT_SOLD = -1;
    std::string merchantID;
    std::string itemID;  // the item uuid as decimal text
    int remainingAmount = 0;
};

// Stored as {"warehouses": [{"merchantID": s, "itemID": s, "remainingAmount": n}, ...]}.
struct MerchantSaveData {
    static constexpr const char* kType = "MerchantSaveData";
    std::vector<MerchantData> warehouses;
};

class MerchantManager : public platform::Singleton<MerchantManager>, public platform::ISaveable {
public:
    std::map<std::string, MerchantData> wares;  // by stock key "merchant:item"

    static std::string StockKey(const std::string& merchantID, int itemID);

    // The stock left (UNLIMITED, or NOT_SOLD for an item the merchant does not sell).
    int GetMerchantAmount(const Merchant& merchant, const Item& item);
    // Refused beyond the stock; the stock falls by the requested amount.
    bool BuyFromMerchant(const Merchant& merchant, const Item& item, int buyAmount);
    bool SellToMerchant(const Merchant& merchant, const Item& item, int sellAmount);

    std::string GetUniqueName() override { return "merchant"; }
    std::string GetSaveDataType() override { return MerchantSaveData::kType; }
    std::optional<nlohmann::json> GetSaveData() override;
    void ResetData() override { wares.clear(); }
    void OnLoad(const platform::SaveData* data) override;

protected:
    void Awake() override;
    void OnDestroy() override;
};

}  // namespace Korvane::Inventory
