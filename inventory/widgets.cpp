/*
 * Shows the inventory on screen and turns clicks, drags, drops and key presses into calls on the
 * inventory manager. Widgets that follow the store register with manager events in OnEnable and
 * remove their handles in OnDisable, so a change travels from input to manager to event to redraw.
 * A drag begins in an item entry, which drop targets find through ItemUI::Dragged while its
 * dragging flag is set; ending it clears the flag and may drop the item into the world. The drag
 * cursor and the selected uuid are static state, shared by the widgets rather than held by one.
 */
#include "inventory/widgets.h"

#include <algorithm>
#include <fmt/format.h>

#include "inventory/equipment.h"
#include "inventory/inventory_manager.h"
#include "inventory/screens.h"
#include "platform/engine/log.h"
#include "platform/engine/number_format.h"
#include "platform/framework/hooks.h"
#include "platform/physics/physics.h"
#include "platform/presentation/camera.h"
#include "platform/presentation/screen.h"

namespace Korvane::Inventory {

namespace {

// One cursor serves all entries. As a function-local static it is built on first use, so it does
// not depend on static initialisation order.
ItemUI::Cursor& CursorState() {
    static ItemUI::Cursor cursor;
    return cursor;
}

// An all-bits filter shows every item, untyped ones included; any other
// filter shows the items sharing at least one type with it.
bool PassesFilter(const Item& item, int mask) { return mask == -1 || (item.itemTypes & mask) != 0; }

// Resolves an optional reference: the assigned component wins, otherwise the one on the widget's
// own object. The result is null when neither exists, so callers must check it.
template <class T>
T* OrOwn(const platform::Ref<T>& given, platform::Component& self) {
    if (T* t = given.Get()) return t;
    return self.Owner().GetComponent<T>();
}

}  // namespace

// ---- item entry ----

std::function<std::optional<glm::vec3>(const glm::vec2&)> ItemUI::worldPointer =
    [](const glm::vec2& pixel) -> std::optional<glm::vec3> {
    platform::Camera* camera = platform::Camera::Main();
    // No main camera means no world point, and DropInWorld then leaves the item in the inventory.
    if (!camera) return std::nullopt;
    const platform::Ray ray = camera->ScreenPointToRay(pixel);
    platform::RaycastHit hit;
    // The ray ends at the far clip plane, so geometry beyond the camera's view depth cannot be
    // hit.
    if (!platform::Physics::Raycast(ray.origin, ray.direction, hit, camera->farClipPlane)) return std::nullopt;
    return hit.point;
};

// Returns a reference to the live state: its contents change when a drag begins or ends, so copy
// it to keep a value.
const ItemUI::Cursor& ItemUI::CurrentCursor() { return CursorState(); }

void ItemUI::Set(int itemUuid, int itemCount) {
    uuid = itemUuid;
    count = itemCount;
    Refresh();
}

// Redraws from the stored uuid and count, looking the item up afresh. An unknown uuid such as -1
// blanks the texts, makes the picture clear and hides the count box and marker. Each widget
// reference is optional and skipped when unset.
void ItemUI::Refresh() {
    auto& manager = InventoryManager::Instance();
    const Item* item = manager.GetItem(uuid);
    if (platform::Image* picture = image.Get()) {
        picture->sprite = item ? item->sprite : "";
        picture->color = item ? item->itemColor : platform::Colors::Clear;
    }
    if (platform::Text* t = textName.Get()) t->text = item ? item->itemName.Get() : "";
    if (platform::Text* t = textDescription.Get()) t->text = item ? item->itemDescription.Get() : "";
    if (platform::Text* t = textCount.Get()) t->text = item ? std::to_string(count) : "";
    // Only a count of exactly 1 hides the box of a known item; a count of 0 still shows it.
    if (platform::SceneObject* box = countBox.Get()) box->SetActive(item && count != 1);
    // The marker is worked out only here, so it follows equipment changes only when something
    // calls Refresh.
    if (platform::SceneObject* marker = equippedMarker.Get()) {
        bool equipped = false;
        if (platform::SceneObject* player = platform::PlayerHook::Object())
            if (auto* equipment = player->GetComponent<CharacterEquipment>()) equipped = item && equipment->HasEquip(uuid) > 0;
        marker->SetActive(equipped);
    }
}

void ItemUI::OnPointerClick(platform::PointerEventData& data) {
    (void)data;
    // The override replaces the default use entirely, even for an entry whose uuid is unknown.
    if (onClickOverride) {
        onClickOverride(*this);
        return;
    }
    if (InventoryManager::Instance().GetItem(uuid)) InventoryManager::Instance().ConsumeItem(uuid);
}

// Drop targets use this to learn what is being dropped. It needs the dragging flag as well as the
// ItemUI, so an entry whose drag was refused in OnBeginDrag yields null, as does one whose drag
// has already ended.
ItemUI* ItemUI::Dragged(const platform::PointerEventData& data) {
    platform::SceneObject* from = data.pointerDrag.Get();
    if (!from) return nullptr;
    ItemUI* item = from->GetComponent<ItemUI>();
    return item && item->dragging ? item : nullptr;
}

void ItemUI::OnBeginDrag(platform::PointerEventData& data) {
    auto& manager = InventoryManager::Instance();
    const Item* item = manager.GetItem(uuid);
    // Leaving the flag unset here makes OnDrag, OnEndDrag and Dragged ignore the rest of this
    // pointer gesture.
    if (!item || !manager.Settings().onDragGrabItem) return;
    dragging = true;
    CursorState() = Cursor{manager.Settings().cursorDrag, manager.Settings().cursorDragHotspot};
    if (InventoryUIManager* screen = InventoryUIManager::Instance()) screen->ShowDragPicture(*item, data.position);
}

void ItemUI::OnDrag(platform::PointerEventData& data) {
    if (!dragging) return;
    if (InventoryUIManager* screen = InventoryUIManager::Instance()) screen->MoveDragPicture(data.position);
}

// Undoes what OnBeginDrag set up: flag, cursor and drag picture. Shared by the normal end of a
// drag and by the entry's destruction.
void ItemUI::EndDragging() {
    dragging = false;
    CursorState() = Cursor{};
    if (InventoryUIManager* screen = InventoryUIManager::Instance()) screen->HideDragPicture();
}

void ItemUI::OnDestroy() {
    // Without this, the shared cursor and the drag picture would outlive the entry that started
    // them.
    if (dragging) EndDragging();
}

void ItemUI::OnEndDrag(platform::PointerEventData& data) {
    if (!dragging) return;
    // Ends the drag before any drop, because dropping changes the inventory and may lead to this
    // entry being removed.
    EndDragging();
    // Drops on interface elements are handled by their drop handlers.
    platform::EventSystem* events = platform::EventSystem::Current();
    if (events && events->IsPointerOverGameObject()) return;
    DropInWorld(data.position);
}

// Places one unit of the item where the pointer meets the world and takes it from the inventory.
// It returns with nothing changed if the item is unknown, dropping is disabled, there is no world
// template, none is held or the pointer hits nothing.
void ItemUI::DropInWorld(const glm::vec2& pixel) {
    auto& manager = InventoryManager::Instance();
    const Item* item = manager.GetItem(uuid);
    if (!item || !manager.Settings().canDropItems || !item->worldTemplate) return;
    // An entry can show items the player does not hold, since a list may be filled from its own
    // source.
    if (manager.GetInventoryAmountOfItem(uuid) <= 0) return;
    std::optional<glm::vec3> point = worldPointer ? worldPointer(pixel) : std::nullopt;
    if (!point) return;
    if (platform::SceneObject* player = platform::PlayerHook::Object()) {
        const glm::vec3 from = player->Position();
        const glm::vec3 offset = *point - from;
        const float distance = glm::length(offset);
        // A negative setting counts as 0, which puts the drop at the player's position.
        const float limit = std::max(0.0f, manager.Settings().dropItemMaxDistance);
        // Pulls a point that is too far back along the line from the player. With a limit of 3 and
        // a distance of 12 the offset is scaled by 0.25. The division is sound because distance
        // exceeds a limit of at least 0.
        if (distance > limit) *point = from + offset * (limit / distance);
    }
    GetWorld().Instantiate(item->worldTemplate, *point, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    // Kept last: the inventory change can rebuild the list and destroy this entry, so no member
    // should be used after it.
    manager.SubstractItemFromInventory(uuid, 1);
}

void ItemUI::OnDrop(platform::PointerEventData& data) {
    ItemUI* source = Dragged(data);
    // Letting go of an entry over itself must not try to combine the item with itself.
    if (!source || source == this) return;
    InventoryManager::Instance().UseRecipe(source->Uuid(), uuid);
}

// ---- list ----

void ItemsListUI::SetItemTypes(int mask) {
    itemTypes = mask;
    Rebuild();
}

// Linear search in display order; if a source lists a uuid twice, the first entry is returned.
ItemUI* ItemsListUI::EntryFor(int itemUuid) const {
    for (const auto& [id, entry] : entries)
        if (id == itemUuid) return entry.Get();
    return nullptr;
}

// Matches the wanted pairs against the present entries: a uuid still shown keeps its entry, a new
// one gets an instance of the template, and entries left unclaimed are destroyed. Reuse also lets
// a drag survive a rebuild, because Set does not touch the dragging flag.
void ItemsListUI::Rebuild() {
    if (!itemUITemplate) {
        // Rebuild runs on every inventory change, so the flag limits this error to one per list.
        if (!warned) platform::Log::Error("ItemsListUI on \"" + Owner().Name() + "\" has no itemUITemplate; set its itemUITemplate");
        warned = true;
        return;
    }
    auto& manager = InventoryManager::Instance();
    std::vector<std::pair<int, int>> shown;
    if (source) {
        shown = source();
    } else {
        // Works on a copy, so the loop below does not walk the manager's own container while
        // callbacks run.
        for (const auto& [id, count] : manager.playerInventory.items) shown.emplace_back(id, count);
    }
    platform::SceneObject& parent = content ? *content.Get() : Owner();
    std::vector<std::pair<int, platform::Ref<ItemUI>>> next;
    for (const auto& [id, count] : shown) {
        const Item* item = manager.GetItem(id);
        // With a filter of 6, an item of type 4 passes (4 & 6 is 4) and one of type 1 does not.
        if (!item || !PassesFilter(*item, itemTypes)) continue;
        ItemUI* entry = nullptr;
        for (auto& [oldId, old] : entries)
            if (oldId == id && old) {
                entry = old.Get();
                // Clearing the old reference marks the entry as claimed: a second pair with the
                // same uuid cannot take it, and the cleanup loop will not destroy it.
                old.Reset();
                break;
            }
        if (!entry) {
            platform::SceneObject& made = GetWorld().Instantiate(itemUITemplate, &parent);
            entry = made.GetComponentInChildren<ItemUI>(true);
            if (!entry) {
                platform::Log::Error("The itemUITemplate of ItemsListUI on \"" + Owner().Name() + "\" has no ItemUI");
                GetWorld().Destroy(made);
                return;
            }
        }
        if (onEntryClick) {
            // The entry keeps its own copy of the callback, so a later change to onEntryClick
            // reaches it only at the next Rebuild.
            auto click = onEntryClick;
            entry->onClickOverride = [click](ItemUI& e) { click(e); };
        } else {
            entry->onClickOverride = nullptr;
        }
        entry->Set(id, count);
        // next.size() is the number of entries already placed, so at a spacing of 64 the third
        // entry sits at y = -128. Filtered items leave no gap.
        if (auto* rect = entry->Owner().GetComponent<platform::RectTransform>())
            rect->anchoredPosition = {0.0f, -entrySpacing * static_cast<float>(next.size())};
        // Runs after Set, so extra fields written by the screen are not overwritten by the entry's
        // Refresh.
        if (onEntryUpdated) onEntryUpdated(*entry);
        next.emplace_back(id, platform::Ref<ItemUI>(entry));
    }
    // References still set here belong to items no longer shown.
    for (auto& [oldId, old] : entries)
        if (ItemUI* gone = old.Get()) GetWorld().Destroy(gone->Owner());
    entries = std::move(next);
}

void ItemsListUI::OnEnable() {
    auto& manager = InventoryManager::Instance();
    subscribed = &manager;
    handle = manager.eventChangePlayerInventory.Add([this] { Rebuild(); });
    Rebuild();
}

void ItemsListUI::OnDisable() {
    // The handle is only valid for the manager that issued it, hence the stored reference instead
    // of Instance().
    if (InventoryManager* m = subscribed.Get()) m->eventChangePlayerInventory.Remove(handle);
    subscribed.Reset();
}

void ItemsListUI::OnDestroy() { entries.clear(); }

// ---- selection ----

namespace {
std::vector<platform::Ref<SelectedItemUI>>& Selections() {
    static std::vector<platform::Ref<SelectedItemUI>> all;
    return all;
}
int& SelectedUuid() {
    static int selected = -1;
    return selected;
}
}  // namespace

void SelectedItemUI::OnEnable() {
    Selections().emplace_back(this);
    // A display enabled after a selection was made catches up here, without raising eventSelect.
    if (SelectedUuid() >= 0 && InventoryManager::Instance().GetItem(SelectedUuid()))
        Set(SelectedUuid(), InventoryManager::Instance().GetInventoryAmountOfItem(SelectedUuid()));
}

void SelectedItemUI::OnDisable() {
    std::erase_if(Selections(), [this](const platform::Ref<SelectedItemUI>& r) { return !r || r.Get() == this; });
}

// Makes an item the shared selection and shows it in every registered display. An unknown uuid is
// ignored and the earlier selection stays.
void SelectedItemUI::Select(int itemUuid) {
    auto& manager = InventoryManager::Instance();
    if (!manager.GetItem(itemUuid)) return;
    SelectedUuid() = itemUuid;
    // Iterates over a copy because event handlers may enable or disable displays, which changes
    // the shared list.
    const auto all = Selections();
    for (const auto& r : all)
        if (SelectedItemUI* s = r.Get()) {
            s->Set(itemUuid, manager.GetInventoryAmountOfItem(itemUuid));
            s->eventSelect.Raise(itemUuid);
        }
}

void SelectedItemUI::Deselect() {
    // Cleared before the events are raised, so handlers that call Selected() already get -1.
    SelectedUuid() = -1;
    const auto all = Selections();
    for (const auto& r : all)
        if (SelectedItemUI* s = r.Get()) {
            s->Set(-1, 0);
            s->eventDeselect.Raise();
        }
}

int SelectedItemUI::Selected() { return SelectedUuid(); }

// ---- equipment slot ----

void EquipSlotUI::Refresh() {
    platform::SceneObject* player = platform::PlayerHook::Object();
    const Item* item = player ? InventoryManager::Instance().GetEquip(player, itemType) : nullptr;
    shown = item ? item->uuid : -1;
    if (platform::Image* picture = image.Get()) {
        picture->sprite = item ? item->sprite : "";
        picture->color = item ? item->itemColor : platform::Colors::Clear;
    }
    if (platform::Text* t = textName.Get()) t->text = item ? item->itemName.Get() : "";
    if (platform::Image* f = frame.Get()) f->sprite = item ? frameEquipped : frameEmpty;
}

void EquipSlotUI::OnPointerClick(platform::PointerEventData& data) {
    (void)data;
    platform::SceneObject* player = platform::PlayerHook::Object();
    if (player && shown >= 0) InventoryManager::Instance().Unequip(player, shown);
}

// Does not redraw the slot itself; that happens when the manager raises eventOnEquip.
void EquipSlotUI::OnDrop(platform::PointerEventData& data) {
    ItemUI* source = ItemUI::Dragged(data);
    platform::SceneObject* player = platform::PlayerHook::Object();
    if (source && player) InventoryManager::Instance().Equip(player, source->Uuid(), itemType);
}

void EquipSlotUI::OnEnable() {
    auto& manager = InventoryManager::Instance();
    subscribed = &manager;
    // The event's arguments are ignored: a change on any object causes a fresh look at the
    // player's slot.
    onEquip = manager.eventOnEquip.Add([this](platform::SceneObject*, int) { Refresh(); });
    onUnequip = manager.eventOnUnequip.Add([this](platform::SceneObject*, int) { Refresh(); });
    Refresh();
}

void EquipSlotUI::OnDisable() {
    if (InventoryManager* m = subscribed.Get()) {
        m->eventOnEquip.Remove(onEquip);
        m->eventOnUnequip.Remove(onUnequip);
    }
    subscribed.Reset();
}

// ---- hotbar ----

bool HotbarUI::Bind(int itemUuid) {
    auto& manager = InventoryManager::Instance();
    const Item* item = manager.GetItem(itemUuid);
    if (!item || !PassesFilter(*item, acceptItemTypes)) return false;
    if (manager.GetInventoryAmountOfItem(itemUuid) <= 0) return false;
    bound = itemUuid;
    Show();
    return true;
}

void HotbarUI::Unbind() {
    bound = -1;
    Show();
}

void HotbarUI::Show() {
    const Item* item = InventoryManager::Instance().GetItem(bound);
    if (platform::Image* picture = image.Get()) {
        picture->sprite = item ? item->sprite : "";
        picture->color = item ? item->itemColor : platform::Colors::Clear;
    }
}

void HotbarUI::OnDrop(platform::PointerEventData& data) {
    if (ItemUI* source = ItemUI::Dragged(data)) Bind(source->Uuid());
}

void HotbarUI::OnEnable() {
    auto& manager = InventoryManager::Instance();
    subscribed = &manager;
    handle = manager.eventChangePlayerInventory.Add([this] {
        auto& m = InventoryManager::Instance();
        // Frees the slot once the last unit is gone, whichever way it was used up.
        if (bound >= 0 && m.GetItem(bound) && m.GetInventoryAmountOfItem(bound) <= 0) Unbind();
    });
}

void HotbarUI::OnDisable() {
    if (InventoryManager* m = subscribed.Get()) m->eventChangePlayerInventory.Remove(handle);
    subscribed.Reset();
}

void HotbarUI::Update() {
    // GetKeyDown fires on the press, so holding the key does not use up the whole stack.
    if (bound < 0 || !platform::Input::GetKeyDown(keyCode)) return;
    InventoryManager::Instance().ConsumeItem(bound, platform::PlayerHook::Object());
}

// ---- texts ----

void CurrencyUI::Refresh() {
    if (platform::Text* t = OrOwn(text, *this)) t->text = std::to_string(InventoryManager::Instance().GetCurrency());
}

void CurrencyUI::OnEnable() {
    auto& manager = InventoryManager::Instance();
    subscribed = &manager;
    handle = manager.eventChangePlayerCurrency.Add([this] { Refresh(); });
    Refresh();
}

void CurrencyUI::OnDisable() {
    if (InventoryManager* m = subscribed.Get()) m->eventChangePlayerCurrency.Remove(handle);
    subscribed.Reset();
}

// Writes current weight as {0} and maximum as {1} into the format string.
void WeightUI::Refresh() {
    platform::Text* t = OrOwn(text, *this);
    if (!t) return;
    auto& manager = InventoryManager::Instance();
    try {
        // The format is set at run time, so fmt::runtime skips the compile-time check and a bad
        // pattern throws instead. The handler then logs it and shows the raw pattern.
        t->text = fmt::format(fmt::runtime(format), platform::DeviceDecimal{manager.GetCurrentWeight()},
                              platform::DeviceDecimal{manager.GetMaxWeight()});
    } catch (const fmt::format_error& e) {
        platform::Log::Error("WeightUI format \"" + format + "\" is not valid: " + e.what());
        t->text = format;
    }
}

void WeightUI::OnEnable() {
    auto& manager = InventoryManager::Instance();
    subscribed = &manager;
    handle = manager.eventChangePlayerInventory.Add([this] { Refresh(); });
    Refresh();
}

void WeightUI::OnDisable() {
    if (InventoryManager* m = subscribed.Get()) m->eventChangePlayerInventory.Remove(handle);
    subscribed.Reset();
}

// ---- panel ----

void DraggablePanel::OnDrag(platform::PointerEventData& data) {
    platform::RectTransform* rect = OrOwn(panel, *this);
    if (!rect) return;
    const float scale = rect->CanvasScale();
    // The delta is in pixels and the position in canvas units: at a scale of 2, 10 pixels move the
    // panel by 5 units. A scale of 0 or less is treated as 1 to avoid dividing by it.
    rect->anchoredPosition += data.delta / (scale > 0.0f ? scale : 1.0f);
    if (!keepWithinScreen) return;
    // Must be read after the move, since the correction is based on where the panel now lies.
    const auto r = rect->ScreenRect();
    const glm::vec2 screen(static_cast<float>(platform::Screen::Width()), static_cast<float>(platform::Screen::Height()));
    glm::vec2 shift(0.0f);
    for (int axis = 0; axis < 2; ++axis) {
        if (r.max[axis] - r.min[axis] > screen[axis]) shift[axis] = -r.min[axis];  // larger than the screen: align its start
        else if (r.min[axis] < 0.0f) shift[axis] = -r.min[axis];
        else if (r.max[axis] > screen[axis]) shift[axis] = screen[axis] - r.max[axis];
    }
    rect->anchoredPosition += shift / (scale > 0.0f ? scale : 1.0f);
}

}  // namespace Korvane::Inventory
