// The item catalogue: items, item types, recipes and the module's settings,
// authored in one database record (DatabaseInventory, "database_inventory.json").
//
// Items are shared, read-only assets named by their integer uuid (-1: none).
// An item's types are bits of a 32-bit mask over exactly ItemType::MAX types.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/world.h"
#include "platform/framework/condition.h"
#include "platform/framework/content.h"
#include "platform/framework/localization.h"
#include "platform/framework/properties.h"
#include "platform/presentation/color.h"

namespace Korvane::Inventory {

class Item {
public:
    int uuid = -1;                                   // catalogue key
    platform::LocalizedText itemName;                // shown; searched by GetItemSuggestions
    platform::LocalizedText itemDescription;
    platform::Color itemColor{0.5f, 0.5f, 0.5f, 1.0f};
    std::string sprite;                              // icon; also shown while dragging
    platform::Template worldTemplate;                // placed in the world when dropped or spawned
    bool canBeSold = true;                           // carried; no rule reads it
    int price = 0;                                   // currency units per unit
    int maxStack = 99;                               // most units the player may hold
    float weight = 0.0f;                             // of one unit
    int32_t itemTypes = 0;                           // bit i: the item has type i (0..31)
    bool onClick = true;                             // the item can be used
    bool consumeItem = true;                         // using it removes one unit
    platform::Template actionsOnClick;               // run when used
    bool equipable = false;
    bool fillAllTypes = false;                       // equipped into every slot of its types
    platform::ConditionList conditionsEquip;         // must hold for the character equipping it
    platform::Template actionsOnEquip;
    platform::Template actionsOnUnequip;

    bool HasType(int typeIndex) const;               // false outside 0..31
};

// One of the catalogue's 32 item types.
struct ItemType {
    static constexpr int MAX = 32;
    std::string id;
    platform::LocalizedText name;
};

// A reference to one catalogue item (may be empty).
struct ItemHolder {
    std::shared_ptr<const Item> item;

    ItemHolder() = default;
    ItemHolder(std::shared_ptr<const Item> held) : item(std::move(held)) {}  // NOLINT
    explicit operator bool() const { return item != nullptr; }
    int Uuid() const { return item ? item->uuid : -1; }
    std::string ToString() const;                    // the item's name, or "(none)"
};

class Recipe {
public:
    ItemHolder itemToCombineA;
    int amountA = 1;
    ItemHolder itemToCombineB;
    int amountB = 1;
    bool removeItemsOnCraft = true;
    platform::Template actionsList;                  // run when the recipe is used

    // The unordered pair of item uuids a recipe is found by.
    struct Key {
        int item1 = -1;
        int item2 = -1;
        friend bool operator==(const Key& a, const Key& b) {
            return (a.item1 == b.item1 && a.item2 == b.item2) || (a.item1 == b.item2 && a.item2 == b.item1);
        }
    };
    struct KeyHash {
        size_t operator()(const Key& key) const { return static_cast<size_t>(static_cast<uint32_t>(key.item1 ^ key.item2)); }
    };
};

struct InventorySettings {
    platform::Template merchantUITemplate;           // empty: the built-in screens
    platform::Template containerUITemplate;
    platform::Template inventoryUITemplate;
    bool onDragGrabItem = true;                      // show the item's picture at the pointer while dragging
    bool saveInventory = true;
    std::string cursorDrag;                          // pointer picture while dragging; empty: none
    glm::vec2 cursorDragHotspot{0.0f};
    bool dragItemsToCombine = true;                  // carried; dropping an item on another always tries the recipe
    bool pauseTimeOnUI = false;
    bool canDropItems = true;
    float dropItemMaxDistance = 2.0f;                // m from the player
    bool limitInventoryWeight = false;
    platform::NumberProperty maxInventoryWeight{100.0};  // read for the player
};

struct InventoryCatalogue {
    std::vector<std::shared_ptr<const Item>> items;
    std::vector<std::shared_ptr<const Recipe>> recipes;
    std::array<ItemType, ItemType::MAX> itemTypes;
};

// JSON shape:
//   {"catalogue": {"items": [{"uuid": 1, "itemName": "Sword" | {"tr":..,"en":..}, ..., "actionsOnClick": [actions],
//                             "worldTemplate": {object asset}, "conditionsEquip": [conditions]}],
//                  "recipes": [{"itemToCombineA": 1, "amountA": 2, "itemToCombineB": 3, "actionsList": [actions]}],
//                  "itemTypes": [{"id": "weapon", "name": "Weapon"}]},      (at most 32; the rest stay empty)
//    "settings": {"limitInventoryWeight": true, "maxInventoryWeight": 20 | {"global": "MaxW"}, ...}}
// Items name each other by uuid; an ItemHolder elsewhere in authored content is a uuid or null.
struct DatabaseInventory {
    static constexpr const char* kFile = "database_inventory.json";

    InventoryCatalogue inventoryCatalogue;
    InventorySettings inventorySettings;

    // The project's database (loaded on first use through the framework's loader).
    static const DatabaseInventory& Load();

    std::vector<std::string> GetItemTypesNames() const;    // the 32 names, in the current language
    std::vector<std::string> GetItemTypesIDs() const;      // "id/name" per type
    std::vector<int> GetItemSuggestions(const std::string& hint) const;  // catalogue indexes
    std::shared_ptr<const Item> FindItem(int uuid) const;  // first with that uuid; null when none

    bool Read(platform::ContentReader& reader);             // false when errors were collected
};

// Reads an item reference (a uuid, or null for none) against the database
// being read, else the project's database. An unknown uuid is an error.
bool ReadItemHolder(platform::ContentReader& reader, ItemHolder& out);
// Reads an action list (an array of actions, or an object asset) as a template.
bool ReadActionsTemplate(platform::ContentReader& reader, platform::Template& out, const std::string& name);
// Reads an object asset (world or interface template).
bool ReadObjectTemplate(platform::ContentReader& reader, platform::Template& out);

// Runs a private copy of an action-list template: instantiated at the pose,
// run for `invoker`, discarded when it finishes. `onFinished` is called when
// the run finishes; at once when there is no template or it holds no list.
void RunActionsCopy(const platform::Template& actions, const glm::vec3& position, const glm::quat& rotation,
                    platform::SceneObject* invoker, std::function<void()> onFinished = {});

}  // namespace Korvane::Inventory
