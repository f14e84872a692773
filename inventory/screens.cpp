/*
 * Builds the default inventory, container and merchant screens in code and runs the live ones.
 * Opening a screen picks a template, instantiates it, remembers its manager in a reference kept
 * per screen type and shows the root. The container and merchant screens also attach to what they
 * show: their lists get sources and click handlers, and store events lead to Refresh, so a click
 * changes the data and the lists are rebuilt from it. Detach has to undo those subscriptions
 * before such a screen goes away. Container and merchant screens are made anew on each opening,
 * while a live inventory screen is reused.
 */
#include "inventory/screens.h"

#include <unordered_map>

#include "inventory/container.h"
#include "inventory/inventory_manager.h"
#include "inventory/merchant.h"
#include "platform/engine/log.h"
#include "platform/framework/hooks.h"
#include "platform/framework/time_layers.h"
#include <cmath>
#include "platform/presentation/animation.h"

namespace Korvane::Inventory {

// ---- built-in screens ----

namespace {

// Returns the new child rather than its rectangle, so callers can chain on the components that
// give it a look or a behaviour. The position is relative to the parent's anchor, so moving a
// parent carries its children along.
platform::SceneObject& Element(platform::SceneObject& parent, const char* name, glm::vec2 position, glm::vec2 size) {
    platform::SceneObject& made = parent.GetWorld().CreateObject(name, &parent);
    auto& rect = made.AddComponent<platform::RectTransform>();
    rect.anchoredPosition = position;
    rect.sizeDelta = size;
    return made;
}

// Labels let pointer hits pass through, so a click on an entry's name still reaches the entry
// beneath it. Text is left empty for labels that a component or a screen fills in later.
platform::Text& Label(platform::SceneObject& parent, const char* name, glm::vec2 position, const std::string& text = "") {
    auto& t = Element(parent, name, position, {180.0f, 24.0f}).AddComponent<platform::Text>();
    t.text = text;
    t.raycastTarget = false;
    return t;
}

// Takes a static close function instead of a screen, so the button holds no pointer to a manager:
// the live screen is looked up at the moment of the click.
platform::Button& CloseButton(platform::SceneObject& parent, glm::vec2 position, void (*close)()) {
    platform::SceneObject& made = Element(parent, "Close", position, {32.0f, 32.0f});
    made.AddComponent<platform::Image>();
    auto& button = made.AddComponent<platform::Button>();
    button.onClick.Add([close] { close(); });
    return button;
}

// The screen's top object: a canvas for 800 x 600 and the screen's root, hidden until opened.
platform::SceneObject& Canvas(platform::SceneObject& top) {
    top.AddComponent<platform::RectTransform>().sizeDelta = {800.0f, 600.0f};
    top.AddComponent<platform::CanvasScaler>();
    // Has to be the first child of top, because ScreenBase::Root takes Child(0). Whatever a
    // builder adds to top itself, such as the drag picture, must come after this call.
    platform::SceneObject& root = Element(top, "Root", {0.0f, 0.0f}, {600.0f, 480.0f});
    root.AddComponent<platform::Image>().color = {0.1f, 0.1f, 0.1f, 0.9f};
    // This Animator makes ShowRoot return true, which is what lets the built-in screens raise
    // their open and close events.
    root.AddComponent<platform::Animator>();
    root.AddComponent<DraggablePanel>();
    root.SetActive(false);
    return root;
}

// Fills one list row and hands its parts to the ItemUI, which reaches them through these
// references and not by child name. The same function serves the lists built below and the
// ITEM_ENTRY resource, so a change here shows in both.
void BuildEntry(platform::SceneObject& o) {
    o.AddComponent<platform::RectTransform>().sizeDelta = {240.0f, 56.0f};
    auto& picture = o.AddComponent<platform::Image>();
    auto& entry = o.AddComponent<ItemUI>();
    entry.image = &picture;
    entry.textName = &Label(o, "Name", {40.0f, 10.0f});
    entry.textDescription = &Label(o, "Description", {40.0f, -10.0f});
    // The count label is a child of the box, so hiding the box hides the number with it.
    platform::SceneObject& box = Element(o, "CountBox", {-100.0f, -16.0f}, {24.0f, 24.0f});
    entry.countBox = &box;
    entry.textCount = &Label(box, "Count", {0.0f, 0.0f});
    platform::SceneObject& marker = Element(o, "Equipped", {-100.0f, 16.0f}, {16.0f, 16.0f});
    marker.AddComponent<platform::Image>().raycastTarget = false;
    entry.equippedMarker = &marker;
    // The merchant screen's onEntryUpdated handler writes the price and stock of its wares into
    // these two labels.
    entry.textPrice = &Label(o, "Price", {100.0f, 10.0f});
    entry.textStock = &Label(o, "Stock", {100.0f, -10.0f});
}

// A list is 260 wide for rows of 240. The two-list screens place their lists 300 apart, at -150
// and 150, which leaves a gap of 40 between them.
ItemsListUI& List(platform::SceneObject& parent, const char* name, glm::vec2 position) {
    auto& list = Element(parent, name, position, {260.0f, 360.0f}).AddComponent<ItemsListUI>();
    list.itemUITemplate = platform::Template{Resources::ITEM_ENTRY, BuildEntry};
    return list;
}

// The item list gets no source or click handler here, unlike those of the other two screens, which
// are wired in Attach.
void BuildInventory(platform::SceneObject& top) {
    platform::SceneObject& root = Canvas(top);
    auto& screen = top.AddComponent<InventoryUIManager>();
    Label(root, "Title", {0.0f, 220.0f}, "Inventory");
    List(root, "Items", {-150.0f, 0.0f});
    Label(root, "Currency", {150.0f, 180.0f}).Owner().AddComponent<CurrencyUI>();
    Label(root, "Weight", {150.0f, 150.0f}).Owner().AddComponent<WeightUI>();
    CloseButton(root, {280.0f, 220.0f}, &InventoryUIManager::CloseInventory);
    // Made under top and after Canvas: as a sibling of the root it is not hidden or animated with
    // it, and the root keeps its place as first child. It ignores pointer hits so that it does not
    // cover the drop target under the pointer.
    platform::SceneObject& drag = Element(top, "DragPicture", {0.0f, 0.0f}, {48.0f, 48.0f});
    auto& picture = drag.AddComponent<platform::Image>();
    picture.raycastTarget = false;
    screen.dragPicture = &picture;
    drag.SetActive(false);
}

// Sets only the references; Attach later connects the lists and the take-all button to a
// particular container.
void BuildContainer(platform::SceneObject& top) {
    platform::SceneObject& root = Canvas(top);
    auto& screen = top.AddComponent<ContainerUIManager>();
    screen.containerItems = &List(root, "ContainerItems", {-150.0f, 0.0f});
    screen.playerItems = &List(root, "PlayerItems", {150.0f, 0.0f});
    platform::SceneObject& takeAll = Element(root, "TakeAll", {-150.0f, -220.0f}, {120.0f, 32.0f});
    takeAll.AddComponent<platform::Image>();
    screen.takeAllButton = &takeAll.AddComponent<platform::Button>();
    CloseButton(root, {280.0f, 220.0f}, &ContainerUIManager::CloseContainer);
}

// Title and description stay empty until Attach copies them from the merchant.
void BuildMerchant(platform::SceneObject& top) {
    platform::SceneObject& root = Canvas(top);
    auto& screen = top.AddComponent<MerchantUIManager>();
    screen.textTitle = &Label(root, "Title", {0.0f, 220.0f});
    screen.textDescription = &Label(root, "Description", {0.0f, 195.0f});
    screen.wareItems = &List(root, "Wares", {-150.0f, 0.0f});
    screen.playerItems = &List(root, "PlayerItems", {150.0f, 0.0f});
    CloseButton(root, {280.0f, 220.0f}, &MerchantUIManager::CloseMerchant);
}

template <class T>
platform::Ref<T>& Current() {
    // Each screen type gets its own static here, so one inventory, one container and one merchant
    // screen can be current side by side.
    static platform::Ref<T> current;
    return current;
}

template <class T>
T* Live() {
    // The remembered screen counts only while it exists, belongs to the current world and is not
    // already being destroyed. After a world change the old screen therefore reads as absent, and
    // opening makes a new one.
    T* screen = Current<T>().Get();
    platform::World* world = platform::World::CurrentOrNull();
    if (!screen || !world || &screen->GetWorld() != world || screen->Owner().IsBeingDestroyed()) return nullptr;
    return screen;
}

// Instantiates a screen template and finds its manager; null (logged) when it has none.
template <class T>
T* Create(const platform::Template& chosen, const char* resource) {
    // An empty template selects the built-in one. Resources::Get returns by value, and binding the
    // result to this const reference keeps it alive until the function ends.
    const platform::Template& from = chosen ? chosen : Resources::Get(resource);
    platform::World& world = platform::World::Current();
    platform::SceneObject& made = world.Instantiate(from);
    T* screen = made.GetComponentInChildren<T>(true);
    if (!screen) {
        // Without a manager nothing could close this object again, so it is destroyed at once and
        // Current keeps its former value.
        platform::Log::Error("The screen template \"" + from.name + "\" has no screen manager component");
        world.Destroy(made);
        return nullptr;
    }
    Current<T>() = screen;
    return screen;
}

}  // namespace

platform::Template Resources::Get(const std::string& name) {
    // Built on the first call and kept. Each template carries its resource key as its name too, so
    // the error in Create names the resource that failed.
    static const std::unordered_map<std::string, platform::Template> builtIn = {
        {InventoryUIManager::RESOURCE, {InventoryUIManager::RESOURCE, BuildInventory}},
        {ContainerUIManager::RESOURCE, {ContainerUIManager::RESOURCE, BuildContainer}},
        {MerchantUIManager::RESOURCE, {MerchantUIManager::RESOURCE, BuildMerchant}},
        {ITEM_ENTRY, {ITEM_ENTRY, BuildEntry}},
    };
    auto it = builtIn.find(name);
    return it == builtIn.end() ? platform::Template{} : it->second;
}

// ---- shared ----

platform::SceneObject* ScreenBase::Root() const { return Owner().ChildCount() ? &Owner().Child(0) : nullptr; }

// Opening activates the root before setting the animator, since the built-in root starts inactive
// and would otherwise stay hidden. Closing with an animator leaves the root active and lets the
// animation hide it; without one the root is switched off directly. Returns false both for a
// missing root and for a root without an animator, so callers test Root first when they need to
// tell these apart.
bool ScreenBase::ShowRoot(bool show, int timeLayer) {
    platform::SceneObject* root = Root();
    if (!root) return false;
    auto* animator = root->GetComponent<platform::Animator>();
    if (show) root->SetActive(true);
    if (animator) animator->SetBool("State", show);
    else root->SetActive(show);
    // Changes at once, not when the animation ends, so IsOpen is already false while a closing
    // animation plays.
    open = show;
    // Each screen type writes its own layer: 0 stops time there on opening and 1 gives it back on
    // closing. The layer is remembered for OnDestroy, where 0 means that this screen never touched
    // time.
    if (InventoryManager::Instance().Settings().pauseTimeOnUI) {
        layer = timeLayer;
        platform::TimeLayers::SetTimeScale(show ? 0.0f : 1.0f, timeLayer);
    }
    return animator != nullptr;
}

void ScreenBase::OnDestroy() {
    // A screen destroyed while open gives game time back.
    if (open && layer != 0) platform::TimeLayers::SetTimeScale(1.0f, layer);
    // Makes a second call do nothing. OpenContainer and OpenMerchant call this by hand before
    // destroying the old screen, and its own OnDestroy calls it again; if open were still true,
    // that later call could release the layer the new screen holds.
    open = false;
}

// ---- inventory ----

void InventoryUIManager::Awake() {
    // Lets an inventory screen that was not made by Create, such as one placed in a scene,
    // register itself. A live screen that is already registered keeps its place.
    if (!Live<InventoryUIManager>()) Current<InventoryUIManager>() = this;
}

void InventoryUIManager::OnDestroy() {
    ScreenBase::OnDestroy();
    // Cleared only if it still points here, so destroying a second screen does not unregister the
    // live one.
    if (Current<InventoryUIManager>().Get() == this) Current<InventoryUIManager>().Reset();
}

InventoryUIManager* InventoryUIManager::Instance() { return Live<InventoryUIManager>(); }

// Reuses the live screen if there is one, so closing and reopening keeps the same object. The
// settings' template is therefore read only when a screen has to be made.
void InventoryUIManager::OpenInventory() {
    auto& manager = InventoryManager::Instance();
    if (!InventoryManager::INVENTORY) {
        platform::Log::Error("No inventory database found");
        return;
    }
    InventoryUIManager* screen = Instance();
    if (!screen) screen = Create<InventoryUIManager>(manager.Settings().inventoryUITemplate, RESOURCE);
    if (!screen) return;
    if (!screen->Root()) {
        platform::Log::Error("Unable to find inventoryRoot");
        return;
    }
    if (screen->ShowRoot(true, TIME_LAYER)) manager.eventInventoryUI.Raise(true);
}

// Hides the screen but keeps it registered for the next opening. With no live screen it does
// nothing.
void InventoryUIManager::CloseInventory() {
    InventoryUIManager* screen = Instance();
    if (!screen) return;
    if (!screen->Root()) {
        platform::Log::Error("Unable to find inventoryRoot");
        return;
    }
    if (screen->ShowRoot(false, TIME_LAYER)) InventoryManager::Instance().eventInventoryUI.Raise(false);
}

bool InventoryUIManager::IsInventoryOpen() {
    InventoryUIManager* screen = Instance();
    return screen && screen->IsOpen();
}

// Sprite and tint are set before the picture is activated, so it does not appear with the previous
// item's look. A template without a drag picture simply shows none.
void InventoryUIManager::ShowDragPicture(const Item& item, const glm::vec2& pixel) {
    platform::Image* picture = dragPicture.Get();
    if (!picture) return;
    picture->sprite = item.sprite;
    picture->color = item.itemColor;
    picture->Owner().SetActive(true);
    MoveDragPicture(pixel);
}

void InventoryUIManager::MoveDragPicture(const glm::vec2& pixel) {
    platform::Image* picture = dragPicture.Get();
    if (!picture) return;
    // Placed through the canvas's own scale, so the picture sits exactly under the pointer.
    if (auto* rect = picture->Owner().GetComponent<platform::RectTransform>()) rect->SetScreenPosition(pixel);
}

void InventoryUIManager::HideDragPicture() {
    if (platform::Image* picture = dragPicture.Get()) picture->Owner().SetActive(false);
}

// ---- container ----

ContainerUIManager* ContainerUIManager::Instance() { return Live<ContainerUIManager>(); }

// Replaces a live screen even for the same container, because the template may differ from one
// container to the next. The order is: drop the old screen, make the new one, attach, show, then
// fill the lists.
void ContainerUIManager::OpenContainer(Container& container) {
    auto& manager = InventoryManager::Instance();
    if (ContainerUIManager* existing = Instance()) {
        // Detached by hand so that the old screen stops reacting to the store and its container
        // straight away, whenever its own OnDestroy runs.
        existing->Detach();
        existing->ScreenBase::OnDestroy();  // gives game time back now; the new screen takes it again
        existing->GetWorld().Destroy(existing->Owner());
        // With the reference cleared, the old screen's OnDestroy no longer matches Current and
        // cannot unregister the new screen.
        Current<ContainerUIManager>().Reset();
    }
    const platform::Template& chosen = container.containerUI ? container.containerUI : manager.Settings().containerUITemplate;
    ContainerUIManager* screen = Create<ContainerUIManager>(chosen, RESOURCE);
    if (!screen) return;
    screen->Attach(container);
    if (!screen->Root()) {
        platform::Log::Error("Unable to find containerRoot");
        return;
    }
    if (screen->ShowRoot(true, TIME_LAYER)) manager.eventContainerUI.Raise(true, &container.Owner());
    screen->Refresh();
}

// The closed screen keeps existing but is detached, so later store changes do not rebuild its
// lists. The event carries null if the container has been destroyed meanwhile.
void ContainerUIManager::CloseContainer() {
    ContainerUIManager* screen = Instance();
    if (!screen) return;
    if (!screen->Root()) {
        platform::Log::Error("Unable to find containerRoot");
        return;
    }
    Container* shown = screen->CurrentContainer();
    screen->Detach();
    if (screen->ShowRoot(false, TIME_LAYER))
        InventoryManager::Instance().eventContainerUI.Raise(false, shown ? &shown->Owner() : nullptr);
}

bool ContainerUIManager::IsContainerOpen() {
    ContainerUIManager* screen = Instance();
    return screen && screen->IsOpen();
}

// Handlers stored in the lists and the button capture a Ref and check it on each call, since they
// may outlive the manager. Subscriptions to the store and the container capture this directly and
// rely on Detach to remove them.
void ContainerUIManager::Attach(Container& shown) {
    container = &shown;
    platform::Ref<ContainerUIManager> self(this);
    if (ItemsListUI* list = containerItems.Get()) {
        // All bits set, so no item type is filtered out of the container's side.
        list->itemTypes = -1;
        list->source = [self]() {
            std::vector<std::pair<int, int>> out;
            if (ContainerUIManager* s = self.Get())
                if (Container* c = s->CurrentContainer())
                    for (const auto& entry : c->GetItems())
                        if (entry.amount > 0) out.emplace_back(entry.uuid, entry.amount);
            return out;
        };
        list->onEntryClick = [self](ItemUI& entry) {
            ContainerUIManager* s = self.Get();
            Container* c = s ? s->CurrentContainer() : nullptr;
            if (!c) return;
            // Read before the item is moved: the move can trigger Refresh, which rebuilds the list
            // this entry belongs to.
            const int uuid = entry.Uuid();
            const int moved = c->TakeOne(uuid);
            s->Refresh();
            // Raised after Refresh, so listeners find the lists up to date, and not at all when
            // nothing was moved.
            if (moved > 0) s->eventItemRemoved.Raise(uuid);
        };
    }
    if (ItemsListUI* list = playerItems.Get()) {
        list->itemTypes = playerItemTypes;
        list->onEntryClick = [self](ItemUI& entry) {
            ContainerUIManager* s = self.Get();
            Container* c = s ? s->CurrentContainer() : nullptr;
            if (!c) return;
            const int uuid = entry.Uuid();
            // Mirror of the handler above: one unit goes from the player to the container per
            // click.
            const int moved = c->PutOne(uuid);
            s->Refresh();
            if (moved > 0) s->eventItemAdded.Raise(uuid);
        };
    }
    if (platform::Button* button = takeAllButton.Get()) {
        // Drops listeners already on the button, so a click runs TakeAll through this handler
        // alone.
        button->onClick.Clear();
        button->onClick.Add([self] {
            if (ContainerUIManager* s = self.Get()) s->TakeAll();
        });
    }
    auto& manager = InventoryManager::Instance();
    // Remembers which store the two handles belong to, so that Detach removes them from that one
    // and not from whatever Instance returns later.
    subscribed = &manager;
    inventoryHandle = manager.eventChangePlayerInventory.Add([this] { Refresh(); });
    currencyHandle = manager.eventChangePlayerCurrency.Add([this] { Refresh(); });
    addHandle = shown.eventAdd.Add([this](int, int) { Refresh(); });
    removeHandle = shown.eventRmv.Add([this](int, int) { Refresh(); });
}

// Both sides are reached through references that may have gone null, so a store or container
// destroyed first is skipped. The container reference is kept, which lets CloseContainer still
// name it.
void ContainerUIManager::Detach() {
    if (InventoryManager* m = subscribed.Get()) {
        m->eventChangePlayerInventory.Remove(inventoryHandle);
        m->eventChangePlayerCurrency.Remove(currencyHandle);
    }
    subscribed.Reset();
    if (Container* c = container.Get()) {
        c->eventAdd.Remove(addHandle);
        c->eventRmv.Remove(removeHandle);
    }
}

void ContainerUIManager::Refresh() {
    if (ItemsListUI* list = containerItems.Get()) list->Rebuild();
    if (ItemsListUI* list = playerItems.Get()) list->Rebuild();
}

// Raises eventTakeAll whenever the container still exists, even if it was already empty.
void ContainerUIManager::TakeAll() {
    Container* c = container.Get();
    if (!c) return;
    c->TakeAll();
    Refresh();
    eventTakeAll.Raise();
}

void ContainerUIManager::OnDestroy() {
    Detach();
    ScreenBase::OnDestroy();
    if (Current<ContainerUIManager>().Get() == this) Current<ContainerUIManager>().Reset();
}

// ---- merchant ----

MerchantUIManager* MerchantUIManager::Instance() { return Live<MerchantUIManager>(); }

// A null merchant returns before the open screen is touched, so that one stays up. Otherwise the
// old screen is released in the same order as in OpenContainer.
void MerchantUIManager::OpenMerchant(std::shared_ptr<const Merchant> merchant) {
    if (!merchant) return;
    auto& manager = InventoryManager::Instance();
    if (MerchantUIManager* existing = Instance()) {
        existing->Detach();
        existing->ScreenBase::OnDestroy();
        existing->GetWorld().Destroy(existing->Owner());
        Current<MerchantUIManager>().Reset();
    }
    const platform::Template& chosen = merchant->merchantUI ? merchant->merchantUI : manager.Settings().merchantUITemplate;
    MerchantUIManager* screen = Create<MerchantUIManager>(chosen, RESOURCE);
    if (!screen) return;
    screen->Attach(merchant);
    if (!screen->Root()) {
        platform::Log::Error("Unable to find merchantRoot");
        return;
    }
    if (screen->ShowRoot(true, TIME_LAYER)) manager.eventMerchantUI.Raise(true);
    screen->Refresh();
}

void MerchantUIManager::CloseMerchant() {
    MerchantUIManager* screen = Instance();
    if (!screen || !screen->Root()) return;
    screen->Detach();
    if (screen->ShowRoot(false, TIME_LAYER)) InventoryManager::Instance().eventMerchantUI.Raise(false);
}

bool MerchantUIManager::IsMerchantOpen() {
    MerchantUIManager* screen = Instance();
    return screen && screen->IsOpen();
}

// Holding the shared pointer keeps the merchant alive for as long as the screen refers to it. The
// parameter is empty after the move, so the code below uses the member.
void MerchantUIManager::Attach(std::shared_ptr<const Merchant> shown) {
    merchant = std::move(shown);
    if (platform::Text* t = textTitle.Get()) t->text = merchant->title;
    if (platform::Text* t = textDescription.Get()) t->text = merchant->description;
    platform::Ref<MerchantUIManager> self(this);
    if (ItemsListUI* list = wareItems.Get()) {
        list->itemTypes = -1;
        list->source = [self]() {
            std::vector<std::pair<int, int>> out;
            MerchantUIManager* s = self.Get();
            if (!s || !s->merchant) return out;
            // One entry per ware with an item set, carrying the stock left. Unlike the container's
            // source this does not drop zero amounts, so a sold-out ware is still passed to the
            // list.
            for (const Ware& ware : s->merchant->warehouse.wares)
                if (ware.item) out.emplace_back(ware.item.Uuid(), MerchantManager::Instance().GetMerchantAmount(*s->merchant, *ware.item.item));
            return out;
        };
        list->onEntryUpdated = [self](ItemUI& entry) {
            MerchantUIManager* s = self.Get();
            const Item* item = InventoryManager::Instance().GetItem(entry.Uuid());
            if (!s || !s->merchant || !item) return;
            // Evaluated for the player on each update, so the price can follow a factor that
            // changes. The result is rounded down: a factor of 1.25 on a price of 10 gives 12.5
            // and shows 12.
            const double factor = s->merchant->purchasePercent.GetDouble(platform::PlayerHook::Object());
            if (platform::Text* t = entry.textPrice.Get())
                t->text = std::to_string(static_cast<int>(std::floor(factor * item->price)));
            const Ware* ware = nullptr;
            // The first ware with this uuid decides, so if an item is listed twice both entries
            // show the limit of the first.
            for (const Ware& w : s->merchant->warehouse.wares)
                if (w.item.Uuid() == item->uuid) {
                    ware = &w;
                    break;
                }
            if (platform::Text* t = entry.textStock.Get()) {
                // Shows the stock left over the authored limit, for example "7 / 10" after three
                // of ten were bought. An unlimited ware has UNLIMITED as its count, so a symbol is
                // shown instead of that number.
                if (ware && ware->limitAmount)
                    t->text = std::to_string(entry.Count()) + " / " + std::to_string(ware->maxAmount);
                else
                    t->text = "\xE2\x88\x9E";  // unlimited
            }
        };
        list->onEntryClick = [self](ItemUI& entry) {
            MerchantUIManager* s = self.Get();
            const Item* item = InventoryManager::Instance().GetItem(entry.Uuid());
            if (!s || !s->merchant || !item) return;
            const int uuid = item->uuid;
            // One unit per click. The result picks which of the two events is raised, after the
            // lists have been rebuilt.
            const bool bought = MerchantManager::Instance().BuyFromMerchant(*s->merchant, *item, 1);
            s->Refresh();
            (bought ? s->eventBought : s->eventCannotBuy).Raise(uuid);
        };
    }
    if (ItemsListUI* list = playerItems.Get()) {
        list->onEntryClick = [self](ItemUI& entry) {
            MerchantUIManager* s = self.Get();
            const Item* item = InventoryManager::Instance().GetItem(entry.Uuid());
            if (!s || !s->merchant || !item) return;
            const int uuid = item->uuid;
            // Sells one unit from the player's list, with the same order as buying: trade,
            // refresh, then the event.
            const bool sold = MerchantManager::Instance().SellToMerchant(*s->merchant, *item, 1);
            s->Refresh();
            (sold ? s->eventSold : s->eventCannotSell).Raise(uuid);
        };
    }
    auto& manager = InventoryManager::Instance();
    subscribed = &manager;
    // These capture this, so Detach must run before the manager is gone. A currency change
    // refreshes too, which also updates prices that depend on the player.
    inventoryHandle = manager.eventChangePlayerInventory.Add([this] { Refresh(); });
    currencyHandle = manager.eventChangePlayerCurrency.Add([this] { Refresh(); });
}

void MerchantUIManager::Detach() {
    if (InventoryManager* m = subscribed.Get()) {
        m->eventChangePlayerInventory.Remove(inventoryHandle);
        m->eventChangePlayerCurrency.Remove(currencyHandle);
    }
    // Once reset, a further Detach finds no store and does nothing, so closing and then destroying
    // the screen is harmless.
    subscribed.Reset();
}

void MerchantUIManager::Refresh() {
    if (ItemsListUI* list = wareItems.Get()) list->Rebuild();
    if (ItemsListUI* list = playerItems.Get()) list->Rebuild();
}

// Detach comes first, so no store event can reach the manager while the rest is torn down.
void MerchantUIManager::OnDestroy() {
    Detach();
    ScreenBase::OnDestroy();
    if (Current<MerchantUIManager>().Get() == this) Current<MerchantUIManager>().Reset();
}

}  // namespace Korvane::Inventory
