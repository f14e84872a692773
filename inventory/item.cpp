/*
 * Parses the inventory database from JSON, answers lookups on it and runs action-list templates on
 * throwaway copies. DatabaseInventory::Read takes two passes over the items: the first makes an
 * object per array element holding just its uuid, the second fills those objects in, so a
 * reference may point further down the list. During the read a static pointer to the unfinished
 * list steers ReadItemHolder there; at other times that function asks the loaded database. The
 * pointer is shared by all readers, so one database read must end before another starts. Success
 * is judged by whether the reader's error list grew.
 */
#include "inventory/item.h"

#include <algorithm>
#include <unicode/unistr.h>

#include "inventory/bindings.h"
#include "platform/engine/log.h"
#include "platform/framework/action_list.h"
#include "platform/framework/database.h"
#include "platform/framework/object_asset.h"

namespace Korvane::Inventory {

namespace {

// The items of the database being read, so that references inside it resolve
// before the database is installed (items may name each other in any order).
const std::vector<std::shared_ptr<const Item>>*& ReadingItems() {
    // Null except while DatabaseInventory::Read is resolving references. The function returns a
    // reference to the pointer itself so that Read can set and clear it.
    static const std::vector<std::shared_ptr<const Item>>* items = nullptr;
    return items;
}

// An absent key leaves the target at its default. The child reader is a named local because the
// callbacks take it by non-const reference, which a temporary could not bind to.
template <class F>
void Member(platform::ContentReader& reader, const char* key, F read) {
    if (!reader.Has(key)) return;
    platform::ContentReader child = reader.Child(key);
    read(child);
}

// Goes through ICU so that letters outside ASCII are lowered too. toLower() without an argument
// follows ICU's default locale, so both sides of a comparison must pass through here.
std::string Lower(const std::string& text) {
    std::string out;
    icu::UnicodeString::fromUTF8(text).toLower().toUTF8String(out);
    return out;
}

void ReadItem(platform::ContentReader& r, Item& item) {
    r.Required("uuid", item.uuid);
    Member(r, "itemName", [&](auto& c) { c.Read(item.itemName); });
    Member(r, "itemDescription", [&](auto& c) { c.Read(item.itemDescription); });
    Member(r, "itemColor", [&](auto& c) { c.Read(item.itemColor); });
    r.Field("sprite", item.sprite);
    Member(r, "worldTemplate", [&](auto& c) { ReadObjectTemplate(c, item.worldTemplate); });
    r.Field("canBeSold", item.canBeSold);
    r.Field("price", item.price);
    r.Field("maxStack", item.maxStack);
    r.Field("weight", item.weight);
    int64_t types = 0;
    if (r.Has("itemTypes")) {
        platform::ContentReader c = r.Child("itemTypes");
        if (c.Read(types)) {
            // Accepts the mask written as signed or unsigned: 4294967295 and -1 both end up with
            // all 32 bits set, and 2147483648 sets bit 31 alone. A value outside both ranges is
            // reported and the mask stays 0.
            if (types < INT32_MIN || types > UINT32_MAX) c.Expected("a 32-bit type mask");
            else item.itemTypes = static_cast<int32_t>(static_cast<uint32_t>(types));
        }
    }
    r.Field("onClick", item.onClick);
    r.Field("consumeItem", item.consumeItem);
    // Labels the action lists below, so uuid and itemName have to be read first. An item with uuid
    // 7 and no English name gives "item 7 (use)".
    const std::string name = item.itemName.english.empty() ? "item " + std::to_string(item.uuid) : item.itemName.english;
    Member(r, "actionsOnClick", [&](auto& c) { ReadActionsTemplate(c, item.actionsOnClick, name + " (use)"); });
    r.Field("equipable", item.equipable);
    r.Field("fillAllTypes", item.fillAllTypes);
    r.Field("conditionsEquip", item.conditionsEquip);
    Member(r, "actionsOnEquip", [&](auto& c) { ReadActionsTemplate(c, item.actionsOnEquip, name + " (equip)"); });
    Member(r, "actionsOnUnequip", [&](auto& c) { ReadActionsTemplate(c, item.actionsOnUnequip, name + " (unequip)"); });
}

}  // namespace

// The range check comes first because shifting a 32-bit value by a negative count or by 32 or more
// is undefined. The unsigned cast keeps bit 31 from being copied downwards by the shift. With mask
// 5 (types 0 and 2), index 2 gives 5 >> 2 = 1, true; index 1 gives 2, whose lowest bit is 0,
// false.
bool Item::HasType(int typeIndex) const {
    if (typeIndex < 0 || typeIndex >= ItemType::MAX) return false;
    return (static_cast<uint32_t>(itemTypes) >> typeIndex) & 1u;
}

std::string ItemHolder::ToString() const { return item ? item->itemName.Get() : "(none)"; }

// Registration comes before the load and is repeated on each call, including those ReadItemHolder
// makes per reference outside a read, so RegisterInventoryTypes has to tolerate being called
// again.
const DatabaseInventory& DatabaseInventory::Load() {
    // The catalogue's action lists may use the module's own bindings.
    RegisterInventoryTypes();
    return platform::DatabaseLoader::Load<DatabaseInventory>();
}

// The position in the result is the type's bit number in Item::itemTypes, so unnamed types must
// keep their place.
std::vector<std::string> DatabaseInventory::GetItemTypesNames() const {
    std::vector<std::string> out;
    for (const auto& type : inventoryCatalogue.itemTypes) out.push_back(type.name.Get());
    return out;
}

std::vector<std::string> DatabaseInventory::GetItemTypesIDs() const {
    std::vector<std::string> out;
    for (const auto& type : inventoryCatalogue.itemTypes) out.push_back(type.id + "/" + type.name.Get());
    return out;
}

// Matches the hint as a case-insensitive substring of the name or description in both languages,
// whatever the current one is. An empty hint matches every non-null item. The results are
// positions in the items list, not uuids.
std::vector<int> DatabaseInventory::GetItemSuggestions(const std::string& hint) const {
    std::vector<int> out;
    const std::string wanted = Lower(hint);
    const auto& items = inventoryCatalogue.items;
    for (size_t i = 0; i < items.size(); ++i) {
        if (!items[i]) continue;
        const Item& item = *items[i];
        for (const auto* text : {&item.itemName, &item.itemDescription}) {
            if (Lower(text->turkish).find(wanted) != std::string::npos ||
                Lower(text->english).find(wanted) != std::string::npos) {
                out.push_back(static_cast<int>(i));
                // One match is enough; without the break an item matching in both name and
                // description would be listed twice.
                break;
            }
        }
    }
    return out;
}

std::shared_ptr<const Item> DatabaseInventory::FindItem(int uuid) const {
    for (const auto& item : inventoryCatalogue.items)
        if (item && item->uuid == uuid) return item;
    return nullptr;
}

bool DatabaseInventory::Read(platform::ContentReader& reader) {
    // The error list may already hold entries from earlier reading, so the result compares counts
    // instead of testing for an empty list.
    const size_t before = reader.Errors().All().size();
    if (!reader.IsObject()) return reader.Expected("an object with \"catalogue\" and \"settings\"");
    std::vector<std::shared_ptr<const Item>> items;
    if (reader.Has("catalogue")) {
        platform::ContentReader catalogue = reader.Child("catalogue");
        // First the items' uuids, so that every reference inside the database resolves.
        std::vector<std::shared_ptr<Item>> shells;
        if (catalogue.Has("items")) {
            platform::ContentReader list = catalogue.Child("items");
            if (!list.Value().is_array()) list.Expected("an array of items");
            for (size_t i = 0; i < list.Size(); ++i) {
                auto shell = std::make_shared<Item>();
                const auto& v = list.Value()[i];
                // Looks at the raw JSON without reporting anything; ReadItem requires the uuid in
                // the second pass. Until then a missing or non-integer uuid stays -1.
                if (v.is_object() && v.contains("uuid") && v["uuid"].is_number_integer()) shell->uuid = v["uuid"].get<int>();
                // Items still at -1 are exempt, so two entries without a uuid are not also
                // reported as duplicates of each other.
                for (const auto& earlier : shells)
                    if (earlier->uuid == shell->uuid && shell->uuid != -1) {
                        list.Element(i).Error("item uuid " + std::to_string(shell->uuid) + " is used twice");
                        break;
                    }
                // Both lists share the same object: shells gives the second pass write access,
                // items the read-only view that references are resolved against. A shell is added
                // even for a bad element, which keeps shells[i] matched to element i.
                shells.push_back(shell);
                items.push_back(shell);
            }
            // Has to be set before any ReadItem call, since an item's action lists may themselves
            // hold item references. A reference resolved now may point to an item whose other
            // fields are not filled in yet.
            ReadingItems() = &items;
            for (size_t i = 0; i < list.Size(); ++i) {
                platform::ContentReader element = list.Element(i);
                if (!element.IsObject()) {
                    element.Expected("an item object");
                    continue;
                }
                ReadItem(element, *shells[i]);
            }
        }
        // Repeated for a catalogue without "items": recipe references then fail against an empty
        // list instead of making ReadItemHolder call Load in the middle of this read.
        ReadingItems() = &items;
        if (catalogue.Has("recipes")) {
            platform::ContentReader list = catalogue.Child("recipes");
            if (!list.Value().is_array()) list.Expected("an array of recipes");
            for (size_t i = 0; i < list.Size(); ++i) {
                platform::ContentReader r = list.Element(i);
                auto recipe = std::make_shared<Recipe>();
                Member(r, "itemToCombineA", [&](auto& c) { ReadItemHolder(c, recipe->itemToCombineA); });
                r.Field("amountA", recipe->amountA);
                Member(r, "itemToCombineB", [&](auto& c) { ReadItemHolder(c, recipe->itemToCombineB); });
                r.Field("amountB", recipe->amountB);
                r.Field("removeItemsOnCraft", recipe->removeItemsOnCraft);
                Member(r, "actionsList", [&](auto& c) { ReadActionsTemplate(c, recipe->actionsList, "recipe"); });
                // Key equality ignores order, so a recipe for 1 and 3 clashes with an earlier one
                // for 3 and 1. The later recipe is still appended, but the error makes Read return
                // false.
                const Recipe::Key key{recipe->itemToCombineA.Uuid(), recipe->itemToCombineB.Uuid()};
                for (const auto& earlier : inventoryCatalogue.recipes)
                    if (Recipe::Key{earlier->itemToCombineA.Uuid(), earlier->itemToCombineB.Uuid()} == key)
                        r.Error("a recipe for this pair of items is already defined");
                inventoryCatalogue.recipes.push_back(recipe);
            }
        }
        // The list is a local about to be moved from, so the pointer must not outlive this point.
        ReadingItems() = nullptr;
        if (catalogue.Has("itemTypes")) {
            platform::ContentReader list = catalogue.Child("itemTypes");
            if (!list.Value().is_array()) list.Expected("an array of item types");
            if (list.Size() > static_cast<size_t>(ItemType::MAX)) list.Error("at most 32 item types");
            // Bounded by the fixed array as well as the list: entries past the 32nd are reported
            // above and not read.
            for (size_t i = 0; i < list.Size() && i < static_cast<size_t>(ItemType::MAX); ++i) {
                platform::ContentReader t = list.Element(i);
                t.Field("id", inventoryCatalogue.itemTypes[i].id);
                Member(t, "name", [&](auto& c) { c.Read(inventoryCatalogue.itemTypes[i].name); });
            }
        }
    }
    // Moving the vector leaves the item objects where they are, so the holders filled in during
    // the read stay valid. Without a "catalogue" key this installs an empty list.
    inventoryCatalogue.items = std::move(items);
    if (reader.Has("settings")) {
        platform::ContentReader s = reader.Child("settings");
        InventorySettings& set = inventorySettings;
        Member(s, "merchantUITemplate", [&](auto& c) { ReadObjectTemplate(c, set.merchantUITemplate); });
        Member(s, "containerUITemplate", [&](auto& c) { ReadObjectTemplate(c, set.containerUITemplate); });
        Member(s, "inventoryUITemplate", [&](auto& c) { ReadObjectTemplate(c, set.inventoryUITemplate); });
        s.Field("onDragGrabItem", set.onDragGrabItem);
        s.Field("saveInventory", set.saveInventory);
        s.Field("cursorDrag", set.cursorDrag);
        s.Field("cursorDragHotspot", set.cursorDragHotspot);
        s.Field("dragItemsToCombine", set.dragItemsToCombine);
        s.Field("pauseTimeOnUI", set.pauseTimeOnUI);
        s.Field("canDropItems", set.canDropItems);
        s.Field("dropItemMaxDistance", set.dropItemMaxDistance);
        s.Field("limitInventoryWeight", set.limitInventoryWeight);
        s.Field("maxInventoryWeight", set.maxInventoryWeight);
    }
    return reader.Errors().All().size() == before;
}

// Null clears the holder and counts as success. On a failed read or an unknown uuid the holder
// keeps what it had.
bool ReadItemHolder(platform::ContentReader& reader, ItemHolder& out) {
    if (reader.Value().is_null()) {
        out.item = nullptr;
        return true;
    }
    int uuid = -1;
    if (!reader.Read(uuid)) return false;
    std::shared_ptr<const Item> found;
    // A non-null pointer means a database read is under way, and even an empty list is then final:
    // there is no fallback to the project's database.
    if (const auto* reading = ReadingItems()) {
        for (const auto& item : *reading)
            if (item && item->uuid == uuid) {
                found = item;
                break;
            }
    } else {
        found = DatabaseInventory::Load().FindItem(uuid);
    }
    if (!found) {
        reader.Error("no item with uuid " + std::to_string(uuid) + " in the inventory catalogue");
        return false;
    }
    out.item = found;
    return true;
}

// Picks the form by JSON type: an array is wrapped in a new asset called `name`, anything else but
// null is read as an object asset. Null succeeds and leaves `out` as it was.
bool ReadActionsTemplate(platform::ContentReader& reader, platform::Template& out, const std::string& name) {
    if (reader.Value().is_null()) return true;
    if (reader.Value().is_array()) {
        std::vector<std::unique_ptr<platform::Action>> actions;
        if (!reader.Read(actions)) return false;
        platform::ObjectAsset asset;
        asset.name = name;
        asset.file = reader.File();
        for (auto& a : actions) asset.actions.push_back(std::shared_ptr<const platform::Action>(std::move(a)));
        out = asset.ToTemplate();
        return true;
    }
    return ReadObjectTemplate(reader, out);
}

bool ReadObjectTemplate(platform::ContentReader& reader, platform::Template& out) {
    if (reader.Value().is_null()) return true;
    reader.ConsumeAll();
    // The asset is parsed from the raw value, so the file and path are passed along as a label,
    // and its errors join this reader's list.
    auto asset = platform::ObjectAsset::Read(reader.Value(), reader.File() + " " + reader.Path(), reader.Errors());
    if (!asset) return false;
    out = asset->ToTemplate();
    return true;
}

void RunActionsCopy(const platform::Template& actions, const glm::vec3& position, const glm::quat& rotation,
                    platform::SceneObject* invoker, std::function<void()> onFinished) {
    platform::World* world = platform::World::CurrentOrNull();
    if (!actions || !world) {
        if (onFinished) onFinished();
        return;
    }
    platform::SceneObject& copy = world->Instantiate(actions, position, rotation);
    platform::Ref<platform::SceneObject> ref(copy);
    platform::ActionList* list = copy.GetComponent<platform::ActionList>();
    // Shared between this call and the finish callback, which may run inside Execute or long after
    // this function has returned.
    struct RunState {
        bool returned = false;
        bool finished = false;
    };
    auto state = std::make_shared<RunState>();
    // Captures by value because the run can outlast this call. A finish during Execute leaves the
    // destroy to the code below, so the list's object is not destroyed while its own Execute is
    // still on the stack.
    auto finish = [state, ref, onFinished]() {
        state->finished = true;
        if (onFinished) onFinished();
        // A run that ends later ends inside a frame, where the destroy is deferred.
        if (state->returned && ref) ref->GetWorld().Destroy(*ref);
    };
    if (!list || !list->Execute(invoker, finish)) {
        // Covers a copy without a list and an Execute that returns false. The check keeps
        // onFinished from being called twice if Execute had already finished the run.
        if (!state->finished) finish();
    }
    // From here on a finishing run destroys the copy itself; one that has already finished is
    // destroyed on the next line.
    state->returned = true;
    if (state->finished && ref) world->Destroy(*ref);
}

}  // namespace Korvane::Inventory
