// The inventory, container and merchant screens. Each is an object made from
// a template (the owner's own, else the settings', else a built-in default);
// its manager component sits on the template's top object and the first
// child of that object is the screen's root. Opening and closing with an
// Animator on the root sets its bool "State" and raises the store's screen
// event; without one the root is shown or hidden and no event is raised.
// With the pauseTimeOnUI setting an open screen holds game time on its
// time-scale layer (inventory 200, merchant 201, container 202).
#pragma once

#include <memory>
#include <string>

#include "inventory/container.h"
#include "inventory/merchant.h"
#include "inventory/widgets.h"
#include "platform/engine/world.h"

namespace Korvane::Inventory {

// The built-in default screens and entries by resource name.
namespace Resources {
platform::Template Get(const std::string& name);  // empty for an unknown name
constexpr const char* ITEM_ENTRY = "Korvane/Inventory/ItemUI";
}  // namespace Resources

// Shared behaviour of the three screens.
class ScreenBase : public platform::Component {
public:
    platform::SceneObject* Root() const;     // the first child, or null
    bool IsOpen() const { return open; }

protected:
    // Shows the root; true when an animator played it (the caller then raises its event).
    bool ShowRoot(bool show, int timeLayer);
    void OnDestroy() override;
    bool open = false;
    int layer = 0;
};

class InventoryUIManager : public ScreenBase {
public:
    static constexpr const char* RESOURCE = "Korvane/Inventory/InventoryRPG";
    static constexpr int TIME_LAYER = 200;

    platform::Ref<platform::Image> dragPicture;  // shown at the pointer while an item is dragged

    static InventoryUIManager* Instance();        // the screen of the current world, or null
    static void OpenInventory();
    static void CloseInventory();
    static bool IsInventoryOpen();

    // The dragged item's picture at the pointer.
    void ShowDragPicture(const Item& item, const glm::vec2& pixel);
    void MoveDragPicture(const glm::vec2& pixel);
    void HideDragPicture();

protected:
    void Awake() override;
    void OnDestroy() override;
};

class ContainerUIManager : public ScreenBase {
public:
    static constexpr const char* RESOURCE = "Korvane/Inventory/ContainerUI";
    static constexpr int TIME_LAYER = 202;

    platform::Ref<ItemsListUI> containerItems;   // the container's entries
    platform::Ref<ItemsListUI> playerItems;      // the player's entries
    int playerItemTypes = -1;                    // filter of the player's list
    platform::Ref<platform::Button> takeAllButton;

    platform::Event<int> eventItemRemoved;       // taken from the container (uuid)
    platform::Event<int> eventItemAdded;         // put into the container
    platform::Event<> eventTakeAll;

    static ContainerUIManager* Instance();
    // Replaces any open container screen with one for `container`.
    static void OpenContainer(Container& container);
    static void CloseContainer();
    static bool IsContainerOpen();

    Container* CurrentContainer() const { return container.Get(); }
    void Refresh();
    void TakeAll();

protected:
    void OnDestroy() override;

private:
    void Attach(Container& shown);
    void Detach();
    platform::Ref<Container> container;
    platform::EventHandle inventoryHandle = 0, currencyHandle = 0, addHandle = 0, removeHandle = 0;
    platform::Ref<InventoryManager> subscribed;
};

class MerchantUIManager : public ScreenBase {
public:
    static constexpr const char* RESOURCE = "Korvane/Inventory/MerchantUI";
    static constexpr int TIME_LAYER = 201;

    platform::Ref<platform::Text> textTitle;
    platform::Ref<platform::Text> textDescription;
    platform::Ref<ItemsListUI> wareItems;        // one entry per ware
    platform::Ref<ItemsListUI> playerItems;

    platform::Event<int> eventBought, eventCannotBuy, eventSold, eventCannotSell;  // uuid

    static MerchantUIManager* Instance();
    static void OpenMerchant(std::shared_ptr<const Merchant> merchant);
    static void CloseMerchant();
    static bool IsMerchantOpen();

    const Merchant* CurrentMerchant() const { return merchant.get(); }
    void Refresh();

protected:
    void OnDestroy() override;

private:
    void Attach(std::shared_ptr<const Merchant> shown);
    void Detach();
    std::shared_ptr<const Merchant> merchant;
    platform::EventHandle inventoryHandle = 0, currencyHandle = 0;
    platform::Ref<InventoryManager> subscribed;
};

}  // namespace Korvane::Inventory
