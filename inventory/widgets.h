// Interface widgets of the inventory: item lists and entries (with drag and
// drop), equipment slots, hotbars, selection displays, currency and weight
// texts and a draggable panel. They read and change the inventory store for
// the player (the framework's player hook) and are driven by pointer events.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "inventory/item.h"
#include "platform/engine/event.h"
#include "platform/engine/input.h"
#include "platform/presentation/pointer.h"
#include "platform/presentation/ui.h"

namespace Korvane::Inventory {

class InventoryManager;

// One item: picture, colour, name, description, count and an equipped marker.
// Clicking uses the item (or what a screen sets instead); when the settings
// allow it the entry can be dragged onto drop targets or into the world.
class ItemUI : public platform::Component,
               public platform::IPointerClickHandler,
               public platform::IBeginDragHandler,
               public platform::IDragHandler,
               public platform::IEndDragHandler,
               public platform::IDropHandler {
public:
    platform::Ref<platform::Image> image;           // the picture, tinted with the item's colour
    platform::Ref<platform::Text> textName;
    platform::Ref<platform::Text> textDescription;
    platform::Ref<platform::Text> textCount;
    platform::Ref<platform::SceneObject> countBox;   // hidden when the count is 1
    platform::Ref<platform::SceneObject> equippedMarker;  // shown while the player has it in a slot
    platform::Ref<platform::Text> textPrice;         // merchant wares
    platform::Ref<platform::Text> textStock;         // merchant wares: "remaining / maximum"

    std::function<void(ItemUI&)> onClickOverride;   // set by screens; empty: use the item

    // Shows `uuid` with `count`; an unknown uuid shows an empty entry.
    void Set(int uuid, int count);
    int Uuid() const { return uuid; }
    int Count() const { return count; }
    virtual void Refresh();
    bool IsDragging() const { return dragging; }

    // The pointer picture while an item is dragged (empty sprite: none).
    struct Cursor {
        std::string sprite;
        glm::vec2 hotspot{0.0f};
    };
    static const Cursor& CurrentCursor();
    // Where the pointer points in the world: the camera's ray against the
    // physics scene. Replaceable (front ends, tests); nothing when it hits nothing.
    static std::function<std::optional<glm::vec3>(const glm::vec2& pixel)> worldPointer;

    void OnPointerClick(platform::PointerEventData& data) override;
    void OnBeginDrag(platform::PointerEventData& data) override;
    void OnDrag(platform::PointerEventData& data) override;
    void OnEndDrag(platform::PointerEventData& data) override;
    void OnDrop(platform::PointerEventData& data) override;  // another item dropped here: its recipe

    // The item entry being dragged in `data`, or null.
    static ItemUI* Dragged(const platform::PointerEventData& data);

protected:
    void OnDestroy() override;  // an entry removed mid-drag ends the drag
    int uuid = -1;
    int count = 0;

private:
    void EndDragging();
    void DropInWorld(const glm::vec2& pixel);
    bool dragging = false;
};

// The entries of every held item (or of what `source` lists) whose types share a bit with the filter.
class ItemsListUI : public platform::Component {
public:
    platform::Template itemUITemplate;               // one entry (an object with an ItemUI); required
    int itemTypes = -1;                              // filter mask; all bits by default
    platform::Ref<platform::SceneObject> content;    // parent of the entries; this object when unset
    float entrySpacing = 64.0f;                      // canvas units between entries, top to bottom

    // Set by screens: what the list shows as (uuid, count) pairs (empty: the
    // player's items), what a click does, and extra fields of each entry.
    std::function<std::vector<std::pair<int, int>>()> source;
    std::function<void(ItemUI&)> onEntryClick;
    std::function<void(ItemUI&)> onEntryUpdated;

    void SetItemTypes(int mask);
    void Rebuild();
    ItemUI* EntryFor(int uuid) const;
    size_t EntryCount() const { return entries.size(); }

protected:
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    std::vector<std::pair<int, platform::Ref<ItemUI>>> entries;  // in display order
    platform::EventHandle handle = 0;
    platform::Ref<InventoryManager> subscribed;
    bool warned = false;
};

// Shows an item everywhere when selected. Every live instance takes part.
class SelectedItemUI : public ItemUI {
public:
    platform::Event<int> eventSelect;   // uuid
    platform::Event<> eventDeselect;

    static void Select(int uuid);
    static void Deselect();
    static int Selected();              // -1 when nothing is selected

protected:
    void OnEnable() override;
    void OnDisable() override;
};

// One equipment slot of the player.
class EquipSlotUI : public platform::Component,
                    public platform::IPointerClickHandler,
                    public platform::IDropHandler {
public:
    int itemType = 1;
    platform::Ref<platform::Image> image;
    platform::Ref<platform::Text> textName;
    platform::Ref<platform::Image> frame;
    std::string frameEquipped;        // frame picture while occupied
    std::string frameEmpty;

    void Refresh();
    int ShownItem() const { return shown; }  // -1 when empty

    void OnPointerClick(platform::PointerEventData& data) override;  // unequips
    void OnDrop(platform::PointerEventData& data) override;          // equips into itemType

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    int shown = -1;
    platform::EventHandle onEquip = 0, onUnequip = 0;
    platform::Ref<InventoryManager> subscribed;
};

// A quick-use slot: bound to one held item, used with a key.
class HotbarUI : public platform::Component,
                 public platform::IDropHandler,
                 public platform::IPointerEnterHandler,
                 public platform::IPointerExitHandler {
public:
    platform::KeyCode keyCode = platform::KeyCode::Space;
    int acceptItemTypes = -1;
    platform::Ref<platform::Image> image;

    platform::Event<> eventHoverEnter;
    platform::Event<> eventHoverExit;

    // Accepts a held item sharing a type with acceptItemTypes.
    bool Bind(int uuid);
    void Unbind();
    int Bound() const { return bound; }  // -1 when unbound

    void OnDrop(platform::PointerEventData& data) override;
    void OnPointerEnter(platform::PointerEventData& data) override { (void)data; eventHoverEnter.Raise(); }
    void OnPointerExit(platform::PointerEventData& data) override { (void)data; eventHoverExit.Raise(); }

protected:
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;

private:
    void Show();
    int bound = -1;
    platform::EventHandle handle = 0;
    platform::Ref<InventoryManager> subscribed;
};

// The player's currency as text (the Text on this object when unset).
class CurrencyUI : public platform::Component {
public:
    platform::Ref<platform::Text> text;
    void Refresh();

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    platform::EventHandle handle = 0;
    platform::Ref<InventoryManager> subscribed;
};

// The carried weight and the limit as text.
class WeightUI : public platform::Component {
public:
    std::string format = "{0} / {1}";
    platform::Ref<platform::Text> text;
    void Refresh();

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    platform::EventHandle handle = 0;
    platform::Ref<InventoryManager> subscribed;
};

// Moves its interface element with the pointer while dragged.
class DraggablePanel : public platform::Component, public platform::IBeginDragHandler, public platform::IDragHandler {
public:
    platform::Ref<platform::RectTransform> panel;  // this object's when unset
    bool keepWithinScreen = true;

    void OnBeginDrag(platform::PointerEventData& data) override { (void)data; }
    void OnDrag(platform::PointerEventData& data) override;
};

}  // namespace Korvane::Inventory
