/*
 * Reads merchants from JSON and keeps the remaining stock of each merchant and item pair.
 * GetMerchantAmount creates a stock record from the authored wares the first time a pair is asked
 * about, and later answers come from that record. BuyFromMerchant checks the record, lets
 * InventoryManager carry out the purchase and then writes the new amount. The records are what
 * gets saved and restored.
 */
#include "inventory/merchant.h"

#include <fmt/format.h>

#include "inventory/inventory_manager.h"
#include "platform/engine/log.h"

namespace Korvane::Inventory {

bool Merchant::Read(platform::ContentReader& reader) {
    const size_t before = reader.Errors().All().size();
    reader.Field("uuid", uuid);
    reader.Field("title", title);
    reader.Field("description", description);
    if (reader.Has("merchantUI")) {
        platform::ContentReader c = reader.Child("merchantUI");
        ReadObjectTemplate(c, merchantUI);
    }
    if (reader.Has("wares")) {
        platform::ContentReader list = reader.Child("wares");
        if (!list.Value().is_array()) list.Expected("an array of wares");
        for (size_t i = 0; i < list.Size(); ++i) {
            platform::ContentReader w = list.Element(i);
            Ware ware;
            if (w.Has("item")) {
                platform::ContentReader c = w.Child("item");
                ReadItemHolder(c, ware.item);
            }
            w.Field("limitAmount", ware.limitAmount);
            w.Field("maxAmount", ware.maxAmount);
            warehouse.wares.push_back(std::move(ware));
        }
    }
    reader.Field("purchasePercent", purchasePercent);
    reader.Field("sellPercent", sellPercent);
    return reader.Errors().All().size() == before;
}

// Merchant "smith" and item 12 give "smith:12". OnLoad assembles the same form by hand, so the two
// must change together.
std::string MerchantManager::StockKey(const std::string& merchantID, int itemID) {
    return fmt::format("{0}:{1}", merchantID, itemID);
}

void MerchantManager::Awake() { platform::SaveSystem::Instance().Register(*this, 50, false); }

void MerchantManager::OnDestroy() { platform::SaveSystem::Instance().Unregister(*this); }

// Despite reading like a plain query, this stores its answer, so later edits to the merchant's
// wares do not affect a pair already asked about.
int MerchantManager::GetMerchantAmount(const Merchant& merchant, const Item& item) {
    const std::string key = StockKey(merchant.uuid, item.uuid);
    auto it = wares.find(key);
    if (it != wares.end()) return it->second.remainingAmount;
    int amount = MerchantData::NOT_SOLD;
    for (const Ware& ware : merchant.warehouse.wares) {
        if (!ware.item || ware.item.Uuid() != item.uuid) continue;
        // The first unlimited or properly limited ware for the item decides. A limited ware with
        // maxAmount -1 is passed over and the search goes on.
        if (!ware.limitAmount) {
            amount = MerchantData::UNLIMITED;
            break;
        }
        if (ware.maxAmount == -1) continue;
        amount = ware.maxAmount;
        break;
    }
    // An item the merchant does not carry is recorded as well, as NOT_SOLD.
    wares[key] = MerchantData{merchant.uuid, std::to_string(item.uuid), amount};
    return amount;
}

bool MerchantManager::BuyFromMerchant(const Merchant& merchant, const Item& item, int buyAmount) {
    // A non-positive amount buys nothing (and would raise the stock).
    if (buyAmount <= 0) return false;
    // Computed in 64 bits so that a large buyAmount cannot overflow. With 5 in stock, buying 3
    // leaves 2, while buying 6 gives -1 and is refused.
    const int64_t remaining = static_cast<int64_t>(GetMerchantAmount(merchant, item)) - buyAmount;
    if (remaining < 0) return false;
    if (!InventoryManager::Instance().BuyItem(item.uuid, buyAmount, &merchant)) return false;
    // Written only after the purchase went through, so a refused one leaves the stock alone.
    // GetMerchantAmount has already created the record with its ids.
    wares[StockKey(merchant.uuid, item.uuid)].remainingAmount = static_cast<int>(remaining);
    return true;
}

bool MerchantManager::SellToMerchant(const Merchant& merchant, const Item& item, int sellAmount) {
    return InventoryManager::Instance().SellItem(item.uuid, sellAmount, &merchant);
}

// Covers just the pairs that were asked about or loaded; the others are derived from the wares
// again.
std::optional<nlohmann::json> MerchantManager::GetSaveData() {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [key, entry] : wares)
        list.push_back({{"merchantID", entry.merchantID}, {"itemID", entry.itemID}, {"remainingAmount", entry.remainingAmount}});
    return nlohmann::json{{"warehouses", list}};
}

void MerchantManager::OnLoad(const platform::SaveData* data) {
    // Cleared before any check, so absent or unusable data leaves no stock from the previous game.
    wares.clear();
    if (!data || data->type != MerchantSaveData::kType) return;
    const nlohmann::json& json = data->data;
    if (!json.is_object() || !json.contains("warehouses") || !json["warehouses"].is_array()) {
        platform::Log::Error("The saved merchant stock is not a stock record; every stock starts afresh");
        return;
    }
    const auto& list = json["warehouses"];
    for (size_t i = 0; i < list.size(); ++i) {
        const auto& e = list[i];
        // The object test must come first, because value() throws on other JSON types. The null
        // default makes a missing key fail the type check like a wrong one.
        if (!e.is_object() || !e.value("merchantID", nlohmann::json()).is_string() ||
            !e.value("itemID", nlohmann::json()).is_string() ||
            !e.value("remainingAmount", nlohmann::json()).is_number_integer()) {
            platform::Log::Error("The saved merchant stock entry " + std::to_string(i) + " is malformed; it is skipped");
            continue;
        }
        MerchantData entry{e["merchantID"].get<std::string>(), e["itemID"].get<std::string>(),
                           e["remainingAmount"].get<int>()};
        wares.try_emplace(entry.merchantID + ":" + entry.itemID, entry);  // the first record of a key wins
    }
}

}  // namespace Korvane::Inventory
