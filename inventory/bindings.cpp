/*
 * Connects authored content to the inventory: actions change the store, containers, equipment and
 * screens, conditions read them, and triggers run when the store or a loot table reports a change
 * or an item is dropped on them. RegisterInventoryTypes must run before content naming these types
 * is read, since it ties each type name to its class and to the reader that fills its fields.
 * Actions and conditions keep no state of their own and go to the shared InventoryManager or a
 * screen manager on each run, while most triggers hold a subscription handle between enabling and
 * teardown. Every action returns true, even when a missing item or target made it do nothing.
 */
#include "inventory/bindings.h"

#include "inventory/equipment.h"
#include "inventory/inventory_manager.h"
#include "inventory/screens.h"
#include "inventory/widgets.h"
#include "platform/engine/log.h"
#include "platform/framework/hooks.h"
#include "platform/framework/registry.h"

namespace Korvane::Inventory {

namespace {
InventoryManager& Store() { return InventoryManager::Instance(); }
// glm's four-value quaternion constructor takes w first, so this is the identity rotation.
const glm::quat kNoRotation(1.0f, 0.0f, 0.0f, 0.0f);

// Resolves the selector relative to the invoker. The result is null when no Container is found, so
// callers test it before use.
Container* ContainerOn(const platform::ObjectSelector& selector, platform::SceneObject* invoker) {
    return selector.GetComponent<Container>(invoker);
}

// One common bit is enough: item types 6 (binary 110) against mask 2 (010) give 2, a match, while
// mask 1 gives 0. An unknown uuid or an empty mask matches nothing.
bool SharesType(int uuid, int mask) {
    const Item* item = Store().GetItem(uuid);
    return item && (item->itemTypes & mask) != 0;
}
}  // namespace

// ---- actions ----

bool ActionInventoryItem::InstantExecute(platform::SceneObject*) {
    if (!itemHolder) return true;
    // The amount matters for Add and Substract only. Consume takes none and passes no character to
    // the store.
    switch (operation) {
        case Operation::Add: Store().AddItemToInventory(itemHolder.Uuid(), amount); break;
        case Operation::Substract: Store().SubstractItemFromInventory(itemHolder.Uuid(), amount); break;
        case Operation::Consume: Store().ConsumeItem(itemHolder.Uuid(), nullptr); break;
    }
    return true;
}

// Whatever is not Add subtracts, so a further Operation value would need its own branch here.
bool ActionInventoryCurrency::InstantExecute(platform::SceneObject*) {
    if (operation == Operation::Add) Store().AddCurrency(amount);
    else Store().SubstractCurrency(amount);
    return true;
}

bool ActionInventoryShop::InstantExecute(platform::SceneObject*) {
    if (!item) return true;
    if (action == Action::Buy) Store().BuyItem(item.Uuid(), amount, nullptr);
    else Store().SellItem(item.Uuid(), amount, nullptr);
    return true;
}

bool ActionInventoryRecipe::InstantExecute(platform::SceneObject*) {
    // Both ingredients must be set. The store receives them in authored order, the same order
    // ConditionRecipe uses when it asks whether the recipe exists.
    if (item1 && item2) Store().UseRecipe(item1.Uuid(), item2.Uuid());
    return true;
}

bool ActionInventoryDropItem::InstantExecute(platform::SceneObject*) {
    platform::SceneObject* player = platform::PlayerHook::Object();
    // The holder is tested first because the template is reached through its item pointer. An item
    // without a world template cannot be dropped, and it stays in the inventory.
    if (!itemHolder || !itemHolder.item->worldTemplate || !player) return true;
    // Only a unit the player holds can be dropped: no item is made from nothing.
    if (Store().GetInventoryAmountOfItem(itemHolder.Uuid()) <= 0) return true;
    // The drop point lies straight ahead of the player: from (1, 0, 2), facing (0, 0, 1) with
    // distance 2, it is (1, 0, 4). It is not tested against the ground or obstacles here.
    const glm::vec3 at = player->Position() + player->Forward() * distance;
    player->GetWorld().Instantiate(itemHolder.item->worldTemplate, at, kNoRotation);
    // Exactly one unit leaves the inventory for the one object placed, which keeps the total count
    // unchanged. All the early returns come before both steps, so neither happens without the
    // other being attempted.
    Store().SubstractItemFromInventory(itemHolder.Uuid(), 1);
    return true;
}

// Places the item's world object without touching the inventory, unlike ActionInventoryDropItem:
// nothing has to be held and nothing is subtracted.
bool ActionInventoryInstantiate::InstantExecute(platform::SceneObject* invoker) {
    if (!item || !item.item->worldTemplate) return true;
    // The target may yield no position, and then nothing is placed rather than something at the
    // origin.
    std::optional<glm::vec3> at = target.Get(invoker);
    if (!at) return true;
    platform::World::Current().Instantiate(item.item->worldTemplate, *at, kNoRotation);
    return true;
}

// The wearer is resolved from the object the action runs on, so without that object there is no
// wearer either. That case is logged, whereas an unset item is skipped silently.
bool ActionEquip::InstantExecute(platform::SceneObject* target) {
    platform::SceneObject* who = target ? character.Get(target) : nullptr;
    if (!who) {
        platform::Log::Error("No target found in Action: Equip");
        return true;
    }
    if (item) Store().Equip(who, item.Uuid(), type);
    return true;
}

bool ActionUnequip::InstantExecute(platform::SceneObject* target) {
    platform::SceneObject* who = target ? character.Get(target) : nullptr;
    if (!who) {
        platform::Log::Error("No target found in Action: Unequip");
        return true;
    }
    // The mode decides which field counts: Type works on the types mask and ignores item, while
    // Item needs the item and logs an error when it is not set.
    if (unequip == Unequip::Type) {
        Store().UnequipTypes(who, types);
    } else if (!item) {
        platform::Log::Error("Item not defined in Action: Unequip");
    } else {
        Store().Unequip(who, item.Uuid());
    }
    return true;
}

bool ActionInstantiateSkin::InstantExecute(platform::SceneObject* target) {
    platform::SceneObject* who = character.Get(target);
    // Stays null when a skin is taken off, so a set storeReference is then overwritten with null
    // instead of keeping a pointer to the piece that was worn.
    platform::SceneObject* worn = nullptr;
    if (action == Action::Add) worn = SkinmeshManager::Wear(skinTemplate, who);
    else SkinmeshManager::TakeOff(skinTemplate, who);
    if (storeReference.IsSet()) storeReference.Set(platform::VariableValue(worn), target);
    return true;
}

bool ActionLootTable::InstantExecute(platform::SceneObject* invoker) {
    if (!lootTable) return true;
    // The container is resolved before the table is asked for a result, so a missing container
    // ends the action without a draw. Loot meant for a container does not fall back to the
    // player's inventory.
    Container* into = target == Target::Container ? ContainerOn(container, invoker) : nullptr;
    if (target == Target::Container && !into) return true;
    const LootResult result = lootTable->Get();
    // A draw may come out empty; without this test the uuid would be read through a null item.
    if (!result.item || result.amount <= 0) return true;
    if (into) into->AddItem(result.item->uuid, result.amount);
    else Store().AddItemToInventory(result.item->uuid, result.amount);
    return true;
}

bool ActionContainerAdd::InstantExecute(platform::SceneObject* target) {
    // The amount is resolved only once both container and item are known, and relative to the same
    // object as the container.
    if (Container* c = ContainerOn(container, target); c && item) c->AddItem(item.Uuid(), amount.GetInt(target));
    return true;
}

bool ActionContainerRemove::InstantExecute(platform::SceneObject* target) {
    if (Container* c = ContainerOn(container, target); c && item) c->RemoveItem(item.Uuid(), amount.GetInt(target));
    return true;
}

bool ActionContainerRetrieve::InstantExecute(platform::SceneObject* target) {
    if (Container* c = ContainerOn(container, target)) c->TakeAll();
    return true;
}

bool ActionContainerDump::InstantExecute(platform::SceneObject* target) {
    if (Container* c = ContainerOn(container, target)) c->DumpAll();
    return true;
}

bool ActionContainerUI::InstantExecute(platform::SceneObject* target) {
    // Closing names no container, so the selector is resolved only for opening, and a failed
    // lookup leaves the screens as they are.
    if (action == OpenClose::Close) {
        ContainerUIManager::CloseContainer();
    } else if (Container* c = ContainerOn(container, target)) {
        ContainerUIManager::OpenContainer(*c);
    }
    return true;
}

bool ActionInventoryMenu::InstantExecute(platform::SceneObject*) {
    if (actionType == OpenClose::Open) InventoryUIManager::OpenInventory();
    else InventoryUIManager::CloseInventory();
    return true;
}

bool ActionMerchantMenu::InstantExecute(platform::SceneObject*) {
    // Closing works without a merchant; opening needs one whose definition was read successfully,
    // because Shared leaves the pointer empty otherwise.
    if (actionType == OpenClose::Close) MerchantUIManager::CloseMerchant();
    else if (merchant) MerchantUIManager::OpenMerchant(merchant);
    return true;
}

bool ActionItemsListType::InstantExecute(platform::SceneObject* target) {
    // The selected object may lack an ItemsListUI, in which case no list changes its filter. The
    // hotbar actions below treat a missing HotbarUI the same way.
    if (ItemsListUI* list = itemsListUI.GetComponent<ItemsListUI>(target)) list->SetItemTypes(itemTypes);
    return true;
}

bool ActionSelectItem::InstantExecute(platform::SceneObject*) {
    if (item) SelectedItemUI::Select(item.Uuid());
    return true;
}

bool ActionDeselectItem::InstantExecute(platform::SceneObject*) {
    SelectedItemUI::Deselect();
    return true;
}

bool ActionHotbarBind::InstantExecute(platform::SceneObject* target) {
    if (HotbarUI* bar = hotbar.GetComponent<HotbarUI>(target); bar && item) bar->Bind(item.Uuid());
    return true;
}

bool ActionHotbarUnbind::InstantExecute(platform::SceneObject* target) {
    if (HotbarUI* bar = hotbar.GetComponent<HotbarUI>(target)) bar->Unbind();
    return true;
}

// ---- conditions ----

bool ConditionItem::Check(platform::SceneObject*) const {
    // An unset item fails the condition even when minAmount is 0.
    return item && Store().GetInventoryAmountOfItem(item.Uuid()) >= minAmount;
}

// True only if the whole purchase fits both the purse and the stack. With price 30, amount 2,
// maxStack 10 and 8 held, it needs 60 currency and passes the stack test at exactly 10; with 9
// held it fails whatever the currency.
bool ConditionAffordItem::Check(platform::SceneObject*) const {
    if (!item) return false;
    // The cast comes before the multiplication so that the product is formed in 64 bits: 50000
    // times 50000 is 2,500,000,000, more than a 32-bit int can hold.
    const int64_t cost = static_cast<int64_t>(item.item->price) * amount;
    const int64_t held = Store().GetInventoryAmountOfItem(item.Uuid());
    return Store().GetCurrency() >= cost && item.item->maxStack >= held + amount;
}

bool ConditionCurrency::Check(platform::SceneObject* target) const {
    // Holding exactly the asked amount is enough. The amount is resolved against the target at
    // each check, so it may come from something that changes between checks.
    return Store().GetCurrency() >= currencyAmount.GetDouble(target);
}

bool ConditionCurrencyMore::Check(platform::SceneObject* target) const {
    return Store().GetCurrency() < currencyAmount.GetDouble(target);
}

bool ConditionTotalWeight::Check(platform::SceneObject* target) const {
    const double weight = Store().GetCurrentWeight();
    const double limit = value.GetDouble(target);
    switch (comparison) {
        case Comparison::LessThan: return weight < limit;
        // Weights are sums of fractions, so equality allows a gap below 0.01: 10.005 equals a
        // limit of 10, 10.02 does not. The other two comparisons have no such margin, so 9.995
        // counts both as equal to 10 and as less than it.
        case Comparison::Equal: return std::abs(weight - limit) < 0.01;
        case Comparison::GreaterThan: return weight > limit;
    }
    // Reached only if comparison holds a value outside the three enumerators; the condition then
    // fails.
    return false;
}

bool ConditionRecipe::Check(platform::SceneObject*) const {
    return item1 && item2 && Store().ExistsRecipe(item1.Uuid(), item2.Uuid());
}

// The character must resolve in both modes. In Item mode an unset item gives false and the types
// mask is not consulted; otherwise the mask alone is passed on.
bool ConditionHasEquipped::Check(platform::SceneObject* target) const {
    platform::SceneObject* who = character.Get(target);
    if (!who) return false;
    if (hasEquipped == HasEquipped::Item) return item && Store().HasEquiped(who, item.Uuid()) > 0;
    return Store().HasEquipedTypes(who, types);
}

bool ConditionContainer::Check(platform::SceneObject* target) const {
    Container* c = ContainerOn(container, target);
    // The count is compared with the amount as a double, without rounding: for an amount of 2.5,
    // two units fail and three pass.
    return c && item && c->GetAmount(item.Uuid()) >= amount.GetDouble(target);
}

bool ConditionInventoryUI::Check(platform::SceneObject*) const {
    // Comparing the two truth values covers both states in one line: a closed screen gives false,
    // IsClosed makes the right side false too, and false == false holds. The container and
    // merchant conditions work the same way.
    return InventoryUIManager::IsInventoryOpen() == (state == ScreenState::IsOpen);
}

bool ConditionContainerUI::Check(platform::SceneObject*) const {
    return ContainerUIManager::IsContainerOpen() == (state == ScreenState::IsOpen);
}

bool ConditionMerchantUI::Check(platform::SceneObject*) const {
    return MerchantUIManager::IsMerchantOpen() == (state == ScreenState::IsOpen);
}

// ---- triggers ----

void IgniterEquipBase::OnEnable() {
    auto& store = Store();
    subscribed = &store;
    auto fire = [this](platform::SceneObject* who, int uuid) {
        // The character is resolved at each event rather than once at enabling, so a selector
        // whose answer changes is followed. Events for other characters, or for items the subclass
        // does not accept, are dropped.
        if (!who || who != character.Get(&Owner()) || !Accepts(uuid)) return;
        Execute(who);
    };
    handle = onEquip ? store.eventOnEquip.Add(fire) : store.eventOnUnequip.Add(fire);
}

// Must undo OnEnable, since the handler holds a bare this pointer. Removal goes through the
// remembered store, so the handle goes back to the object that issued it, and it is skipped if
// that store is gone. After the reset, enabling subscribes afresh.
void IgniterEquipBase::OnDisable() {
    if (InventoryManager* store = subscribed.Get()) {
        if (onEquip) store->eventOnEquip.Remove(handle);
        else store->eventOnUnequip.Remove(handle);
    }
    subscribed.Reset();
}

bool IgniterEquipType::Accepts(int uuid) const { return SharesType(uuid, itemTypes); }
bool IgniterUnequipType::Accepts(int uuid) const { return SharesType(uuid, itemTypes); }

namespace {
// Picks the object that the triggered actions run on: the player if there is one, otherwise the
// trigger's own object, so the result is not null.
platform::SceneObject* PlayerOr(platform::SceneObject& own) {
    platform::SceneObject* player = platform::PlayerHook::Object();
    return player ? player : &own;
}
}  // namespace

void IgniterCurrency::OnEnable() {
    // The subscription lasts from the first enabling until OnDestroy. Without this test a second
    // enabling would add another handler and overwrite the handle of the first, which could then
    // no longer be removed.
    if (subscribed) return;
    auto& store = Store();
    subscribed = &store;
    handle = store.eventChangePlayerCurrency.Add([this] { Execute(PlayerOr(Owner())); });
}

void IgniterCurrency::OnDestroy() {
    // The handler captures this, so it has to come off the event before the trigger goes away. The
    // inventory, container and merchant screen triggers follow the same pattern.
    if (InventoryManager* store = subscribed.Get()) store->eventChangePlayerCurrency.Remove(handle);
}

void IgniterInventoryUI::OnEnable() {
    if (subscribed) return;
    auto& store = Store();
    subscribed = &store;
    handle = store.eventInventoryUI.Add([this](bool open) {
        // Fires when the reported state matches the wanted one: with OnClose the right side is
        // false, so only an event with open == false gets through.
        if (open == (detect == Detect::OnOpen)) Execute(PlayerOr(Owner()));
    });
}

void IgniterInventoryUI::OnDestroy() {
    if (InventoryManager* store = subscribed.Get()) store->eventInventoryUI.Remove(handle);
}

void IgniterContainerUI::OnEnable() {
    if (subscribed) return;
    auto& store = Store();
    subscribed = &store;
    handle = store.eventContainerUI.Add([this](bool open, platform::SceneObject* container) {
        // The actions run on the container named by the event, not on the player or the trigger's
        // owner as in the other screen triggers.
        if (open == (detect == Detect::OnOpen)) Execute(container);
    });
}

void IgniterContainerUI::OnDestroy() {
    if (InventoryManager* store = subscribed.Get()) store->eventContainerUI.Remove(handle);
}

void IgniterMerchantUI::OnEnable() {
    if (subscribed) return;
    auto& store = Store();
    subscribed = &store;
    handle = store.eventMerchantUI.Add([this](bool open) {
        if (open == (detect == Detect::OnOpen)) Execute(&Owner());
    });
}

void IgniterMerchantUI::OnDestroy() {
    if (InventoryManager* store = subscribed.Get()) store->eventMerchantUI.Remove(handle);
}

void IgniterLootTable::OnEnable() {
    // A handle of 0 means not listening, so enabling again does not add a second listener.
    if (handle) return;
    // The listener is added for LootTable as a class, so this trigger does not single out one
    // table. Results without an item are ignored.
    handle = LootTable::AddListener([this](const LootResult& result) {
        if (!result.item) return;
        // Both variables are written before Execute so that the actions it starts can read this
        // result rather than the previous one. Either variable may be left unset.
        if (storeItemName.IsSet()) storeItemName.Set(platform::VariableValue(result.item->itemName.Get()), &Owner());
        if (storeItemAmount.IsSet()) storeItemAmount.Set(platform::VariableValue(result.amount), &Owner());
        Execute(&Owner());
    });
}

void IgniterLootTable::OnDestroy() {
    if (handle) LootTable::RemoveListener(handle);
    handle = 0;
}

void IgniterDropToConsume::OnDrop(platform::PointerEventData& data) {
    ItemUI* source = ItemUI::Dragged(data);
    // The drop may carry something that is not an ItemUI, and a disabled trigger must not consume
    // anything.
    if (!source || !IsActiveAndEnabled()) return;
    // The item is consumed on this object, the one it was dropped on, and the actions run
    // afterwards. They run whatever came of the consumption, as its outcome is not looked at.
    Store().ConsumeItem(source->Uuid(), &Owner());
    Execute(&Owner());
}

// Fires only for the configured item, compared by uuid. It takes nothing from the inventory
// itself; any removal is left to the actions it triggers.
void IgniterDropItem::OnDrop(platform::PointerEventData& data) {
    ItemUI* source = ItemUI::Dragged(data);
    if (!source || !item || source->Uuid() != item.Uuid() || !IsActiveAndEnabled()) return;
    Execute(&Owner());
}

// ---- registration ----

namespace {

using platform::ContentReader;
using platform::EnumNames;

// An absent key leaves the holder as its class initialised it, and the actions and conditions then
// treat an empty holder as not set.
void Holder(ContentReader& r, const char* key, ItemHolder& out) {
    if (!r.Has(key)) return;
    ContentReader c = r.Child(key);
    ReadItemHolder(c, out);
}

// Reads a nested definition into an object of its own and hands it over as const. If the key is
// absent or Read fails, out keeps its former value, so a half-read definition is not passed on.
template <class T>
void Shared(ContentReader& r, const char* key, std::shared_ptr<const T>& out) {
    if (!r.Has(key)) return;
    ContentReader c = r.Child(key);
    auto made = std::make_shared<T>();
    if (made->Read(c)) out = made;
}

// These strings are the spellings authored content must use, so renaming one breaks content that
// contains it, whereas renaming the enumerator does not.
const EnumNames<OpenClose> kOpenClose{{{"Open", OpenClose::Open}, {"Close", OpenClose::Close}}};
const EnumNames<Detect> kDetect{{{"OnOpen", Detect::OnOpen}, {"OnClose", Detect::OnClose}}};
const EnumNames<ScreenState> kState{{{"IsOpen", ScreenState::IsOpen}, {"IsClosed", ScreenState::IsClosed}}};

// One reader serves all six equip triggers. The requires tests ask at compile time whether the
// class has an item or itemTypes member, and the read for a missing member is not compiled, so a
// class with neither reads the character alone.
template <class T>
void RegisterEquipTrigger(const char* name) {
    platform::Registry::Triggers().Register<T>(name, [](T& t, ContentReader& r) {
        r.Field("character", t.character);
        if constexpr (requires { t.item; }) Holder(r, "item", t.item);
        if constexpr (requires { t.itemTypes; }) r.Field("itemTypes", t.itemTypes);
    });
}

// Works for classes with a state member of type ScreenState; RegisterScreenTrigger asks the same
// of a detect member of type Detect.
template <class T>
void RegisterScreenCondition(const char* name) {
    platform::Registry::Conditions().Register<T>(name, [](T& c, ContentReader& r) { r.Field("state", c.state, kState); });
}

template <class T>
void RegisterScreenTrigger(const char* name) {
    platform::Registry::Triggers().Register<T>(name, [](T& t, ContentReader& r) { r.Field("detect", t.detect, kDetect); });
}

}  // namespace

void RegisterInventoryTypes() {
    auto& actions = platform::Registry::Actions();
    // Makes repeated calls harmless: this name is the first one registered below, so its presence
    // stands for the whole set. Keep it first, or adjust the test with it.
    if (actions.Has("ActionInventoryItem")) return;

    actions.Register<ActionInventoryItem>("ActionInventoryItem", [](ActionInventoryItem& a, ContentReader& r) {
        // Built once, on the first read, and shared by later ones. "Substract" is the spelling
        // content has to use.
        static const EnumNames<ActionInventoryItem::Operation> ops{{{"Add", ActionInventoryItem::Operation::Add},
                                                                    {"Substract", ActionInventoryItem::Operation::Substract},
                                                                    {"Consume", ActionInventoryItem::Operation::Consume}}};
        r.Field("operation", a.operation, ops);
        Holder(r, "itemHolder", a.itemHolder);
        r.Field("amount", a.amount);
    });
    actions.Register<ActionInventoryCurrency>("ActionInventoryCurrency", [](ActionInventoryCurrency& a, ContentReader& r) {
        static const EnumNames<ActionInventoryCurrency::Operation> ops{
            {{"Add", ActionInventoryCurrency::Operation::Add}, {"Substract", ActionInventoryCurrency::Operation::Substract}}};
        r.Field("operation", a.operation, ops);
        r.Field("amount", a.amount);
    });
    actions.Register<ActionInventoryShop>("ActionInventoryShop", [](ActionInventoryShop& a, ContentReader& r) {
        static const EnumNames<ActionInventoryShop::Action> ops{
            {{"Buy", ActionInventoryShop::Action::Buy}, {"Sell", ActionInventoryShop::Action::Sell}}};
        r.Field("action", a.action, ops);
        Holder(r, "item", a.item);
        r.Field("amount", a.amount);
    });
    actions.Register<ActionInventoryRecipe>("ActionInventoryRecipe", [](ActionInventoryRecipe& a, ContentReader& r) {
        Holder(r, "item1", a.item1);
        Holder(r, "item2", a.item2);
    });
    actions.Register<ActionInventoryDropItem>("ActionInventoryDropItem", [](ActionInventoryDropItem& a, ContentReader& r) {
        Holder(r, "itemHolder", a.itemHolder);
        r.Field("distance", a.distance);
    });
    actions.Register<ActionInventoryInstantiate>("ActionInventoryInstantiate",
                                                 [](ActionInventoryInstantiate& a, ContentReader& r) {
                                                     Holder(r, "item", a.item);
                                                     r.Field("target", a.target);
                                                 });
    actions.Register<ActionEquip>("ActionEquip", [](ActionEquip& a, ContentReader& r) {
        r.Field("character", a.character);
        Holder(r, "item", a.item);
        r.Field("itemType", a.type);  // "type" names the action itself in authored content
    });
    actions.Register<ActionUnequip>("ActionUnequip", [](ActionUnequip& a, ContentReader& r) {
        static const EnumNames<ActionUnequip::Unequip> ops{
            {{"Type", ActionUnequip::Unequip::Type}, {"Item", ActionUnequip::Unequip::Item}}};
        r.Field("character", a.character);
        r.Field("unequip", a.unequip, ops);
        r.Field("types", a.types);
        Holder(r, "item", a.item);
    });
    actions.Register<ActionInstantiateSkin>("ActionInstantiateSkin", [](ActionInstantiateSkin& a, ContentReader& r) {
        static const EnumNames<ActionInstantiateSkin::Action> ops{
            {{"Add", ActionInstantiateSkin::Action::Add}, {"Remove", ActionInstantiateSkin::Action::Remove}}};
        r.Field("character", a.character);
        r.Field("action", a.action, ops);
        // The template is read by a free function on a child reader, so its presence is checked by
        // hand here, as Holder and Shared do for their keys.
        if (r.Has("skinTemplate")) {
            ContentReader c = r.Child("skinTemplate");
            ReadObjectTemplate(c, a.skinTemplate);
        }
        r.Field("storeReference", a.storeReference);
    });
    actions.Register<ActionLootTable>("ActionLootTable", [](ActionLootTable& a, ContentReader& r) {
        static const EnumNames<ActionLootTable::Target> ops{
            {{"PlayerInventory", ActionLootTable::Target::PlayerInventory}, {"Container", ActionLootTable::Target::Container}}};
        // Each action reads its own copy of the table, even if two of them are authored with the
        // same contents.
        Shared(r, "lootTable", a.lootTable);
        r.Field("target", a.target, ops);
        r.Field("container", a.container);
    });
    actions.Register<ActionContainerAdd>("ActionContainerAdd", [](ActionContainerAdd& a, ContentReader& r) {
        r.Field("container", a.container);
        Holder(r, "item", a.item);
        r.Field("amount", a.amount);
    });
    actions.Register<ActionContainerRemove>("ActionContainerRemove", [](ActionContainerRemove& a, ContentReader& r) {
        r.Field("container", a.container);
        Holder(r, "item", a.item);
        r.Field("amount", a.amount);
    });
    actions.Register<ActionContainerRetrieve>("ActionContainerRetrieve", [](ActionContainerRetrieve& a, ContentReader& r) {
        r.Field("container", a.container);
    });
    actions.Register<ActionContainerDump>("ActionContainerDump", [](ActionContainerDump& a, ContentReader& r) {
        r.Field("container", a.container);
    });
    actions.Register<ActionContainerUI>("ActionContainerUI", [](ActionContainerUI& a, ContentReader& r) {
        r.Field("container", a.container);
        r.Field("action", a.action, kOpenClose);
    });
    actions.Register<ActionInventoryMenu>("ActionInventoryMenu", [](ActionInventoryMenu& a, ContentReader& r) {
        static const EnumNames<ActionInventoryMenu::MenuType> types{{{"Inventory", ActionInventoryMenu::MenuType::Inventory}}};
        r.Field("menuType", a.menuType, types);
        r.Field("actionType", a.actionType, kOpenClose);
    });
    actions.Register<ActionMerchantMenu>("ActionMerchantMenu", [](ActionMerchantMenu& a, ContentReader& r) {
        r.Field("actionType", a.actionType, kOpenClose);
        Shared(r, "merchant", a.merchant);
    });
    actions.Register<ActionItemsListType>("ActionItemsListType", [](ActionItemsListType& a, ContentReader& r) {
        r.Field("itemsListUI", a.itemsListUI);
        r.Field("itemTypes", a.itemTypes);
    });
    actions.Register<ActionSelectItem>("ActionSelectItem", [](ActionSelectItem& a, ContentReader& r) { Holder(r, "item", a.item); });
    // Registered without a reader because the action has no authored fields.
    actions.Register<ActionDeselectItem>("ActionDeselectItem");
    actions.Register<ActionHotbarBind>("ActionHotbarBind", [](ActionHotbarBind& a, ContentReader& r) {
        r.Field("hotbar", a.hotbar);
        Holder(r, "item", a.item);
    });
    actions.Register<ActionHotbarUnbind>("ActionHotbarUnbind", [](ActionHotbarUnbind& a, ContentReader& r) {
        r.Field("hotbar", a.hotbar);
    });

    auto& conditions = platform::Registry::Conditions();
    conditions.Register<ConditionItem>("ConditionItem", [](ConditionItem& c, ContentReader& r) {
        Holder(r, "item", c.item);
        r.Field("minAmount", c.minAmount);
    });
    conditions.Register<ConditionAffordItem>("ConditionAffordItem", [](ConditionAffordItem& c, ContentReader& r) {
        Holder(r, "item", c.item);
        r.Field("amount", c.amount);
    });
    conditions.Register<ConditionCurrency>("ConditionCurrency", [](ConditionCurrency& c, ContentReader& r) {
        r.Field("currencyAmount", c.currencyAmount);
    });
    conditions.Register<ConditionCurrencyMore>("ConditionCurrencyMore", [](ConditionCurrencyMore& c, ContentReader& r) {
        r.Field("currencyAmount", c.currencyAmount);
    });
    conditions.Register<ConditionTotalWeight>("ConditionTotalWeight", [](ConditionTotalWeight& c, ContentReader& r) {
        static const EnumNames<ConditionTotalWeight::Comparison> ops{{{"LessThan", ConditionTotalWeight::Comparison::LessThan},
                                                                      {"Equal", ConditionTotalWeight::Comparison::Equal},
                                                                      {"GreaterThan", ConditionTotalWeight::Comparison::GreaterThan}}};
        r.Field("comparison", c.comparison, ops);
        r.Field("value", c.value);
    });
    conditions.Register<ConditionRecipe>("ConditionRecipe", [](ConditionRecipe& c, ContentReader& r) {
        Holder(r, "item1", c.item1);
        Holder(r, "item2", c.item2);
    });
    conditions.Register<ConditionHasEquipped>("ConditionHasEquipped", [](ConditionHasEquipped& c, ContentReader& r) {
        // The words match those of ActionUnequip, but the enums are separate types, so each needs
        // its own table.
        static const EnumNames<ConditionHasEquipped::HasEquipped> ops{
            {{"Type", ConditionHasEquipped::HasEquipped::Type}, {"Item", ConditionHasEquipped::HasEquipped::Item}}};
        r.Field("character", c.character);
        r.Field("hasEquipped", c.hasEquipped, ops);
        Holder(r, "item", c.item);
        r.Field("types", c.types);
    });
    conditions.Register<ConditionContainer>("ConditionContainer", [](ConditionContainer& c, ContentReader& r) {
        r.Field("container", c.container);
        Holder(r, "item", c.item);
        r.Field("amount", c.amount);
    });
    RegisterScreenCondition<ConditionInventoryUI>("ConditionInventoryUI");
    RegisterScreenCondition<ConditionContainerUI>("ConditionContainerUI");
    RegisterScreenCondition<ConditionMerchantUI>("ConditionMerchantUI");

    // The equip and unequip variants are read alike; which event they listen to is settled by the
    // class through onEquip, not by content.
    RegisterEquipTrigger<IgniterEquip>("IgniterEquip");
    RegisterEquipTrigger<IgniterEquipItem>("IgniterEquipItem");
    RegisterEquipTrigger<IgniterEquipType>("IgniterEquipType");
    RegisterEquipTrigger<IgniterUnequip>("IgniterUnequip");
    RegisterEquipTrigger<IgniterUnequipItem>("IgniterUnequipItem");
    RegisterEquipTrigger<IgniterUnequipType>("IgniterUnequipType");
    auto& triggers = platform::Registry::Triggers();
    triggers.Register<IgniterCurrency>("IgniterCurrency");
    RegisterScreenTrigger<IgniterInventoryUI>("IgniterInventoryUI");
    RegisterScreenTrigger<IgniterContainerUI>("IgniterContainerUI");
    RegisterScreenTrigger<IgniterMerchantUI>("IgniterMerchantUI");
    triggers.Register<IgniterLootTable>("IgniterLootTable", [](IgniterLootTable& t, ContentReader& r) {
        r.Field("storeItemName", t.storeItemName);
        r.Field("storeItemAmount", t.storeItemAmount);
    });
    triggers.Register<IgniterDropToConsume>("IgniterDropToConsume");
    triggers.Register<IgniterDropItem>("IgniterDropItem", [](IgniterDropItem& t, ContentReader& r) { Holder(r, "item", t.item); });
}

}  // namespace Korvane::Inventory
