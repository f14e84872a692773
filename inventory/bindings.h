// The inventory's visual-scripting bindings: actions, conditions and
// triggers over the store, equipment, containers, merchants, loot tables and
// screens. RegisterInventoryTypes() makes them known to the framework's
// registry by name, so authored content can use them.
#pragma once

#include <memory>

#include "inventory/container.h"
#include "inventory/loot_table.h"
#include "inventory/merchant.h"
#include "platform/framework/action.h"
#include "platform/framework/condition.h"
#include "platform/framework/properties.h"
#include "platform/framework/selectors.h"
#include "platform/framework/trigger.h"
#include "platform/framework/variables.h"
#include "platform/presentation/pointer.h"

namespace Korvane::Inventory {

// Below, InventoryManager is only the argument of platform::Ref members, so a declaration is
// enough here; code that calls its methods needs inventory_manager.h.
class InventoryManager;
class ItemsListUI;

// Registers every binding below; calling it again does nothing.
void RegisterInventoryTypes();

// ---- actions (each finishes at once) ----

class ActionInventoryItem : public platform::ActionBase<ActionInventoryItem> {
public:
    // The explicit values keep each operation's number unchanged when entries are inserted or
    // reordered, so a choice stored as a number still means the same. A new operation needs an
    // unused number.
    enum class Operation { Add = 0, Substract = 1, Consume = 2 };
    Operation operation = Operation::Add;
    ItemHolder itemHolder;
    int amount = 1;
    bool InstantExecute(platform::SceneObject* target) override;
};

class ActionInventoryCurrency : public platform::ActionBase<ActionInventoryCurrency> {
public:
    // A separate type from ActionInventoryItem::Operation, without Consume. Scoped enums do not
    // convert into each other, even though Add and Substract have the same numbers in both.
    enum class Operation { Add = 0, Substract = 1 };
    Operation operation = Operation::Add;
    int amount = 0;
    bool InstantExecute(platform::SceneObject* target) override;
};

class ActionInventoryShop : public platform::ActionBase<ActionInventoryShop> {
public:
    enum class Action { Buy = 0, Sell = 1 };
    Action action = Action::Buy;
    ItemHolder item;
    int amount = 1;
    bool InstantExecute(platform::SceneObject* target) override;  // without a merchant: factor 1
};

class ActionInventoryRecipe : public platform::ActionBase<ActionInventoryRecipe> {
public:
    ItemHolder item1, item2;
    bool InstantExecute(platform::SceneObject* target) override;
};

// Drops one held unit in front of the player (nothing when the player holds none).
class ActionInventoryDropItem : public platform::ActionBase<ActionInventoryDropItem> {
public:
    ItemHolder itemHolder;
    float distance = 1.0f;  // m along the player's forward
    bool InstantExecute(platform::SceneObject* target) override;
};

class ActionInventoryInstantiate : public platform::ActionBase<ActionInventoryInstantiate> {
public:
    ItemHolder item;
    platform::PositionSelector target;
    // The parameter is called invoker because the member above is already called target: a
    // parameter of that name would hide it inside the body, and the position selector would be
    // reachable only through this->target.
    bool InstantExecute(platform::SceneObject* invoker) override;
};

class ActionEquip : public platform::ActionBase<ActionEquip> {
public:
    platform::ObjectSelector character{platform::ObjectSelector::Type::Player};
    ItemHolder item;
    // One index, not a mask as in ActionUnequip::types. The two forms cannot be exchanged: index 3
    // read as a mask is binary 011, which sets bits 0 and 1 instead of bit 3, whose mask is 8.
    int type = 0;  // item-type index
    bool InstantExecute(platform::SceneObject* target) override;
};

class ActionUnequip : public platform::ActionBase<ActionUnequip> {
public:
    // Chooses which of the fields below counts: Type goes with types, Item goes with item, and the
    // other can stay unset.
    enum class Unequip { Type = 0, Item = 1 };
    platform::ObjectSelector character{platform::ObjectSelector::Type::Player};
    Unequip unequip = Unequip::Type;
    // Starts with no bit set, so it selects no type until content sets it;
    // ConditionHasEquipped::types starts at the other extreme, -1.
    int types = 0;  // mask
    ItemHolder item;
    bool InstantExecute(platform::SceneObject* target) override;
};

class ActionInstantiateSkin : public platform::ActionBase<ActionInstantiateSkin> {
public:
    enum class Action { Add = 0, Remove = 1 };
    platform::CharacterSelector character{platform::CharacterSelector::Type::Invoker};
    Action action = Action::Add;
    platform::Template skinTemplate;
    platform::VariableReference storeReference;  // receives the worn instance (or nothing)
    bool InstantExecute(platform::SceneObject* target) override;
};

class ActionLootTable : public platform::ActionBase<ActionLootTable> {
public:
    enum class Target { PlayerInventory = 0, Container = 1 };
    // Shared ownership keeps the table alive for as long as the action refers to it, and const
    // keeps the action from changing a table that others may share. It is null until content sets
    // one.
    std::shared_ptr<const LootTable> lootTable;
    Target target = Target::PlayerInventory;
    platform::ObjectSelector container{platform::ObjectSelector::Type::Invoker};
    bool InstantExecute(platform::SceneObject* invoker) override;
};

class ActionContainerAdd : public platform::ActionBase<ActionContainerAdd> {
public:
    platform::ObjectSelector container{platform::ObjectSelector::Type::Invoker};
    ItemHolder item;
    // Container counts in int, so only whole units can be stored, although the property starts
    // from a floating-point value. Container::AddItem ignores amounts of 0 and below and raises no
    // event for them.
    platform::NumberProperty amount{1.0};
    bool InstantExecute(platform::SceneObject* target) override;
};

class ActionContainerRemove : public platform::ActionBase<ActionContainerRemove> {
public:
    platform::ObjectSelector container{platform::ObjectSelector::Type::Invoker};
    ItemHolder item;
    // Container::RemoveItem treats its amount as an upper limit: asking for 5 of an entry that
    // holds 3 takes 3 and erases the entry, and an item without an entry raises no event.
    platform::NumberProperty amount{1.0};
    bool InstantExecute(platform::SceneObject* target) override;
};

class ActionContainerRetrieve : public platform::ActionBase<ActionContainerRetrieve> {
public:
    platform::ObjectSelector container{platform::ObjectSelector::Type::Invoker};
    bool InstantExecute(platform::SceneObject* target) override;
};

class ActionContainerDump : public platform::ActionBase<ActionContainerDump> {
public:
    platform::ObjectSelector container{platform::ObjectSelector::Type::Invoker};
    bool InstantExecute(platform::SceneObject* target) override;
};

enum class OpenClose { Open = 0, Close = 1 };

class ActionContainerUI : public platform::ActionBase<ActionContainerUI> {
public:
    platform::ObjectSelector container{platform::ObjectSelector::Type::Invoker};
    OpenClose action = OpenClose::Open;
    bool InstantExecute(platform::SceneObject* target) override;
};

class ActionInventoryMenu : public platform::ActionBase<ActionInventoryMenu> {
public:
    enum class MenuType { Inventory = 0 };
    MenuType menuType = MenuType::Inventory;
    OpenClose actionType = OpenClose::Open;
    bool InstantExecute(platform::SceneObject* target) override;
};

class ActionMerchantMenu : public platform::ActionBase<ActionMerchantMenu> {
public:
    OpenClose actionType = OpenClose::Open;
    std::shared_ptr<const Merchant> merchant;
    bool InstantExecute(platform::SceneObject* target) override;
};

class ActionItemsListType : public platform::ActionBase<ActionItemsListType> {
public:
    platform::ObjectSelector itemsListUI{platform::ObjectSelector::Type::Object};
    // In two's complement -1 has every bit set, so as a mask of item types it leaves none out.
    int itemTypes = -1;
    bool InstantExecute(platform::SceneObject* target) override;
};

class ActionSelectItem : public platform::ActionBase<ActionSelectItem> {
public:
    ItemHolder item;
    bool InstantExecute(platform::SceneObject* target) override;
};

class ActionDeselectItem : public platform::ActionBase<ActionDeselectItem> {
public:
    bool InstantExecute(platform::SceneObject* target) override;
};

class ActionHotbarBind : public platform::ActionBase<ActionHotbarBind> {
public:
    platform::ObjectSelector hotbar{platform::ObjectSelector::Type::Object};
    ItemHolder item;
    bool InstantExecute(platform::SceneObject* target) override;
};

class ActionHotbarUnbind : public platform::ActionBase<ActionHotbarUnbind> {
public:
    platform::ObjectSelector hotbar{platform::ObjectSelector::Type::Object};
    bool InstantExecute(platform::SceneObject* target) override;
};

// ---- conditions ----

class ConditionItem : public platform::ConditionBase<ConditionItem> {
public:
    ItemHolder item;
    int minAmount = 0;
    bool Check(platform::SceneObject* target) const override;
};

class ConditionAffordItem : public platform::ConditionBase<ConditionAffordItem> {
public:
    ItemHolder item;
    int amount = 1;
    bool Check(platform::SceneObject* target) const override;
};

class ConditionCurrency : public platform::ConditionBase<ConditionCurrency> {
public:
    platform::NumberProperty currencyAmount{100.0};
    bool Check(platform::SceneObject* target) const override;  // currency >= amount
};

// The complement of ConditionCurrency for the same amount: with 100 set, a player with 100 passes
// that one and fails here, and a player with 99 does the reverse.
class ConditionCurrencyMore : public platform::ConditionBase<ConditionCurrencyMore> {
public:
    platform::NumberProperty currencyAmount{100.0};
    bool Check(platform::SceneObject* target) const override;  // currency < amount
};

class ConditionTotalWeight : public platform::ConditionBase<ConditionTotalWeight> {
public:
    enum class Comparison { LessThan = 0, Equal = 1, GreaterThan = 2 };
    Comparison comparison = Comparison::LessThan;
    platform::NumberProperty value{10.0};
    bool Check(platform::SceneObject* target) const override;
};

class ConditionRecipe : public platform::ConditionBase<ConditionRecipe> {
public:
    ItemHolder item1, item2;
    bool Check(platform::SceneObject* target) const override;
};

class ConditionHasEquipped : public platform::ConditionBase<ConditionHasEquipped> {
public:
    enum class HasEquipped { Type = 0, Item = 1 };
    platform::ObjectSelector character{platform::ObjectSelector::Type::Player};
    HasEquipped hasEquipped = HasEquipped::Type;
    ItemHolder item;
    // Every bit is set, so an untouched condition in Type mode leaves no type out; 0 would leave
    // out all of them.
    int types = -1;
    bool Check(platform::SceneObject* target) const override;
};

class ConditionContainer : public platform::ConditionBase<ConditionContainer> {
public:
    platform::ObjectSelector container{platform::ObjectSelector::Type::Invoker};
    ItemHolder item;
    platform::NumberProperty amount{1.0};
    bool Check(platform::SceneObject* target) const override;
};

enum class ScreenState { IsOpen = 0, IsClosed = 1 };

class ConditionInventoryUI : public platform::ConditionBase<ConditionInventoryUI> {
public:
    ScreenState state = ScreenState::IsOpen;
    bool Check(platform::SceneObject* target) const override;
};

class ConditionContainerUI : public platform::ConditionBase<ConditionContainerUI> {
public:
    ScreenState state = ScreenState::IsOpen;
    bool Check(platform::SceneObject* target) const override;
};

class ConditionMerchantUI : public platform::ConditionBase<ConditionMerchantUI> {
public:
    ScreenState state = ScreenState::IsOpen;
    bool Check(platform::SceneObject* target) const override;
};

// ---- triggers ----

// Base of the equip and unequip triggers: listens while enabled; fires for the
// chosen character (resolved with the trigger's object as invoker).
class IgniterEquipBase : public platform::Trigger {
public:
    platform::ObjectSelector character{platform::ObjectSelector::Type::Player};

protected:
    // The derived class passes true for equip and false for unequip, once, at construction, so the
    // side is settled before OnEnable can run. In the initializer the outer onEquip is the member
    // and the inner one is the parameter.
    explicit IgniterEquipBase(bool onEquip) : onEquip(onEquip) {}
    // The filter each derived class supplies for the uuid of the item concerned; false means the
    // trigger stays quiet for it. It is pure virtual, so a new equip trigger has to decide this
    // explicitly.
    virtual bool Accepts(int uuid) const = 0;
    void OnEnable() override;
    void OnDisable() override;

private:
    bool onEquip;
    // The handle and the manager belong together: the handle identifies the subscription that
    // OnDisable has to end, and it means something only to the manager it came from, which
    // subscribed remembers.
    platform::EventHandle handle = 0;
    platform::Ref<InventoryManager> subscribed;
};

class IgniterEquip : public IgniterEquipBase {
public:
    IgniterEquip() : IgniterEquipBase(true) {}
protected:
    bool Accepts(int) const override { return true; }
};
class IgniterEquipItem : public IgniterEquipBase {
public:
    ItemHolder item;
    IgniterEquipItem() : IgniterEquipBase(true) {}
protected:
    // The first test keeps an unset holder from being asked for its uuid and makes such a trigger
    // match nothing. With item 7 configured, uuid 7 is accepted and 8 is not.
    bool Accepts(int uuid) const override { return item && item.Uuid() == uuid; }
};
class IgniterEquipType : public IgniterEquipBase {
public:
    int itemTypes = -1;
    IgniterEquipType() : IgniterEquipBase(true) {}
protected:
    // Only the uuid arrives, so the item's type has to be found from it before it can be compared
    // with itemTypes.
    bool Accepts(int uuid) const override;
};
class IgniterUnequip : public IgniterEquipBase {
public:
    IgniterUnequip() : IgniterEquipBase(false) {}
protected:
    bool Accepts(int) const override { return true; }
};
class IgniterUnequipItem : public IgniterEquipBase {
public:
    ItemHolder item;
    IgniterUnequipItem() : IgniterEquipBase(false) {}
protected:
    bool Accepts(int uuid) const override { return item && item.Uuid() == uuid; }
};
class IgniterUnequipType : public IgniterEquipBase {
public:
    int itemTypes = -1;
    IgniterUnequipType() : IgniterEquipBase(false) {}
protected:
    bool Accepts(int uuid) const override;
};

// Triggers that listen from their first enabling until they are destroyed.
class IgniterCurrency : public platform::Trigger {
protected:
    // There is no OnDisable override here, so the subscription outlasts disabling. Enabling can
    // happen again later, and a second subscription would make one change fire the trigger twice;
    // the class keeps a single handle.
    void OnEnable() override;
    void OnDestroy() override;
private:
    platform::EventHandle handle = 0;
    platform::Ref<InventoryManager> subscribed;
};

// Shared by the three screen triggers below. Each reacts to one of the two moments, so content
// that needs both opening and closing uses two triggers.
enum class Detect { OnOpen = 0, OnClose = 1 };

class IgniterInventoryUI : public platform::Trigger {
public:
    Detect detect = Detect::OnOpen;
protected:
    void OnEnable() override;
    void OnDestroy() override;
private:
    platform::EventHandle handle = 0;
    platform::Ref<InventoryManager> subscribed;
};

class IgniterContainerUI : public platform::Trigger {
public:
    Detect detect = Detect::OnOpen;
protected:
    void OnEnable() override;
    void OnDestroy() override;
private:
    platform::EventHandle handle = 0;
    platform::Ref<InventoryManager> subscribed;
};

class IgniterMerchantUI : public platform::Trigger {
public:
    Detect detect = Detect::OnOpen;
protected:
    void OnEnable() override;
    void OnDestroy() override;
private:
    platform::EventHandle handle = 0;
    platform::Ref<InventoryManager> subscribed;
};

class IgniterLootTable : public platform::Trigger {
public:
    platform::VariableReference storeItemName;
    platform::VariableReference storeItemAmount;
protected:
    void OnEnable() override;
    void OnDestroy() override;
private:
    // Unlike the other listening triggers, this one keeps no manager reference beside its handle,
    // so ending the subscription does not depend on a remembered InventoryManager.
    platform::EventHandle handle = 0;
};

// On an interface element: an item dropped here is used, then the trigger fires.
class IgniterDropToConsume : public platform::Trigger, public platform::IDropHandler {
public:
    // A drop handler keeps no event handle: the pointer system calls OnDrop on the element itself,
    // so there is nothing to subscribe or release.
    void OnDrop(platform::PointerEventData& data) override;
};

// On an interface element: fires when the configured item is dropped here.
class IgniterDropItem : public platform::Trigger, public platform::IDropHandler {
public:
    ItemHolder item;
    void OnDrop(platform::PointerEventData& data) override;
};

}  // namespace Korvane::Inventory
