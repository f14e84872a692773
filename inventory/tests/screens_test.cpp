// The screens and widgets, driven through pointer events: drag and drop onto
// slots, hotbars, items, drop triggers and the world; container and merchant
// screens; pausing game time while a screen is open.
#include "inventory_fixture.h"

#include "inventory/equipment.h"
#include "inventory/screens.h"
#include "inventory/widgets.h"
#include "platform/engine/application.h"
#include "platform/engine/input.h"
#include "platform/physics/collider.h"
#include "platform/presentation/animation.h"
#include "platform/presentation/camera.h"
#include "platform/presentation/screen.h"
#include "platform/presentation/pointer.h"

using namespace inventory_test;
using platform::EventSystem;
using platform::PointerEvent;
using platform::PointerEventData;

namespace {

// Adds pointer input to the store fixture. A test has to call StartWithEvents before DragAndDrop,
// which uses `events` without a null check.
struct InventoryScreens : InventoryTest {
    // Not owned here: it points into the current world, and StartWithEvents sets it again for each
    // new world.
    EventSystem* events = nullptr;

    // Start has to run first, because the event system object is created in the world that Start
    // leaves in `world`.
    InventoryManager& StartWithEvents() {
        auto& store = Start();
        events = &world->CreateObject("EventSystem").AddComponent<EventSystem>();
        return store;
    }
    // Null while no inventory screen exists. Otherwise the list is searched for below the screen's
    // own object, so the lookup also works for a screen built from another template.
    ItemsListUI* InventoryList() {
        InventoryUIManager* screen = InventoryUIManager::Instance();
        return screen ? screen->Owner().GetComponentInChildren<ItemsListUI>(true) : nullptr;
    }
    // Drags `entry` onto `target` (null: into the world at `pixel`) the way the event system does.
    // The entry may be gone by the end (its last unit used); the drag then ends with it.
    void DragAndDrop(ItemUI& entry, platform::SceneObject* target, glm::vec2 pixel = {400.0f, 300.0f}) {
        // A drop can use up the last unit and remove the entry, so `entry` must not be touched
        // after the Drop event. The Ref tests false once its object is gone.
        platform::Ref<platform::SceneObject> dragged(&entry.Owner());
        PointerEventData data;
        data.position = {10.0f, 10.0f};
        EventSystem::Execute(entry.Owner(), PointerEvent::BeginDrag, data);
        data.position = pixel;
        // The whole way is covered in one move: for the default pixel the delta is (390, 290) from
        // the start at (10, 10).
        data.delta = pixel - glm::vec2(10.0f, 10.0f);
        EventSystem::Execute(entry.Owner(), PointerEvent::Drag, data);
        // Set before Drop and EndDrag, so that a handler asking what lies under the pointer gets
        // the target. With null there is no UI there and the drag ends over the world.
        events->SetPointerOver(target, data);
        if (target) EventSystem::Execute(*target, PointerEvent::Drop, data);
        if (dragged) EventSystem::Execute(*dragged, PointerEvent::EndDrag, data);
        // Clears the target, so the next drag or click does not start with this one still under
        // the pointer.
        events->SetPointerOver(nullptr, data);
    }
    // Sends the bare Click event with default data; no press, release or pointer position goes
    // with it.
    void Click(platform::SceneObject& target) {
        PointerEventData data;
        EventSystem::Execute(target, PointerEvent::Click, data);
    }
};

}  // namespace

// One store runs through all the steps, so their order matters. Each item starts with 3 units. The
// potion goes 3, 2 (hotbar key), 1 (recipe), 0 (mouth); the herb and the torch each end at 2.
TEST_F(InventoryScreens, DraggedItemsEquipBindCombineConsumeAndDrop) {
    // The type is a bit mask. The sword has bit 1 and the other items bit 3, which is what lets
    // the hotbar below tell them apart.
    Item& sword = Add(MakeItem(1, "Sword", 1 << 1));
    sword.equipable = true;
    sword.sprite = "sword.png";
    Item& potion = Add(MakeItem(2, "Potion", 1 << 3));
    potion.actionsOnClick = Recorded("drink");
    Add(MakeItem(3, "Herb", 1 << 3));
    Item& torch = Add(MakeItem(4, "Torch", 1 << 3));
    // The template builds nothing inside its object; its name is enough for the lookup in the
    // world at the end.
    torch.worldTemplate = platform::Template{"TorchInWorld", [](platform::SceneObject&) {}};
    auto recipe = std::make_shared<Recipe>();
    // The amounts stay at their defaults. The counts checked after the combining show one unit of
    // each item being taken.
    recipe->itemToCombineA = Held(2);
    recipe->itemToCombineB = Held(3);
    recipe->actionsList = Recorded("brewed");
    db.inventoryCatalogue.recipes.push_back(recipe);
    db.inventorySettings.cursorDrag = "hand.png";
    auto& store = StartWithEvents();
    for (int uuid : {1, 2, 3, 4}) store.AddItemToInventory(uuid, 3);

    InventoryUIManager::OpenInventory();
    ItemsListUI* list = InventoryList();
    ASSERT_NE(list, nullptr);
    // The list has one entry per kind of item, not per unit: 4 entries for 12 units.
    ASSERT_EQ(list->EntryCount(), 4u);

    platform::SceneObject& slotObject = world->CreateObject("WeaponSlot");
    auto& slot = slotObject.AddComponent<EquipSlotUI>();
    // -1 stands for an empty slot; the hotbar's Bound uses the same value for nothing bound.
    EXPECT_EQ(slot.ShownItem(), -1);
    DragAndDrop(*list->EntryFor(1), &slotObject);
    EXPECT_EQ(store.HasEquiped(player, 1), 1);
    EXPECT_EQ(slot.ShownItem(), 1) << "refreshed by the equip event";
    // Clicking a filled slot takes the item off again, and the slot then shows -1 without being
    // refreshed by the test.
    Click(slotObject);
    EXPECT_EQ(store.HasEquiped(player, 1), 0);
    EXPECT_EQ(slot.ShownItem(), -1);

    platform::SceneObject& barObject = world->CreateObject("Hotbar");
    auto& bar = barObject.AddComponent<HotbarUI>();
    // The masks need a common bit: the sword's 2 & 8 is 0, so it is refused, while the potion's 8
    // & 8 is not 0, so it is bound.
    bar.acceptItemTypes = 1 << 3;
    DragAndDrop(*list->EntryFor(1), &barObject);
    EXPECT_EQ(bar.Bound(), -1) << "the sword shares no type with the bar";
    DragAndDrop(*list->EntryFor(2), &barObject);
    EXPECT_EQ(bar.Bound(), 2);
    // The tap takes effect when the bar sees the key during a frame, so a frame has to run before
    // the counts are read. Using the potion takes one unit and runs its actions.
    platform::Input::Tap(bar.keyCode);
    Frames(1);
    EXPECT_EQ(store.GetInventoryAmountOfItem(2), 2);
    EXPECT_EQ(Journal(), std::vector<std::string>{"drink"});

    // The herb is dropped onto the potion although the recipe names the potion first, so the order
    // of dragging does not matter.
    DragAndDrop(*list->EntryFor(3), &list->EntryFor(2)->Owner());
    EXPECT_EQ(store.GetInventoryAmountOfItem(2), 1);
    EXPECT_EQ(store.GetInventoryAmountOfItem(3), 2);
    // Just the last record is compared, because "drink" from the hotbar step is still in the
    // journal.
    EXPECT_EQ(Journal().back(), "brewed");

    platform::SceneObject& mouth = world->CreateObject("Mouth");
    auto& consume = mouth.AddComponent<IgniterDropToConsume>();
    int consumed = 0;
    consume.EventFired.Add([&](platform::SceneObject*) { ++consumed; });
    // This uses the last potion. Its entry is gone after the drop, so DragAndDrop sends no EndDrag
    // and the cursor has to be cleared without one.
    DragAndDrop(*list->EntryFor(2), &mouth);
    EXPECT_EQ(store.GetInventoryAmountOfItem(2), 0);
    EXPECT_EQ(consumed, 1);
    EXPECT_EQ(bar.Bound(), -1) << "the bar lets go of an item no longer held";
    EXPECT_EQ(ItemUI::CurrentCursor().sprite, "") << "the used-up entry ended its drag";

    // Into the world: the pointed point is brought within 2 m of the player.
    struct Restore {
        // worldPointer is static and shared by all tests, so the function in place is kept before
        // it is replaced.
        decltype(ItemUI::worldPointer) saved = ItemUI::worldPointer;
        ~Restore() { ItemUI::worldPointer = saved; }
    } restore;
    player->SetPosition({1.0f, 0.0f, 1.0f});
    // Every pixel maps to a point 10 m from the player along z. Limited to 2 m in that direction,
    // the torch lands at (1, 0, 1 + 2) = (1, 0, 3).
    ItemUI::worldPointer = [](const glm::vec2&) { return std::optional<glm::vec3>(glm::vec3(1.0f, 0.0f, 11.0f)); };
    DragAndDrop(*list->EntryFor(4), nullptr);
    platform::SceneObject* dropped = world->Find("TorchInWorld");
    ASSERT_NE(dropped, nullptr);
    EXPECT_NEAR(glm::length(dropped->Position() - glm::vec3(1.0f, 0.0f, 3.0f)), 0.0f, 1e-5f);
    // A drop into the world takes one unit out of the three held, not the whole stack.
    EXPECT_EQ(store.GetInventoryAmountOfItem(4), 2);
    EXPECT_EQ(ItemUI::CurrentCursor().sprite, "") << "the drag cursor is gone after the drag";
}

// Sends the drag events one by one instead of through DragAndDrop, so that the cursor and the
// picture can be checked while the drag is still going on.
TEST_F(InventoryScreens, DraggingShowsThePictureAndCursorUnderThePointer) {
    Item& gem = Add(MakeItem(1, "Gem"));
    gem.sprite = "gem.png";
    db.inventorySettings.cursorDrag = "hand.png";
    db.inventorySettings.cursorDragHotspot = {4.0f, 2.0f};
    auto& store = StartWithEvents();
    store.AddItemToInventory(1, 1);
    InventoryUIManager::OpenInventory();
    InventoryUIManager* screen = InventoryUIManager::Instance();
    ItemUI& entry = *InventoryList()->EntryFor(1);
    PointerEventData data;
    data.position = {300.0f, 200.0f};
    EventSystem::Execute(entry.Owner(), PointerEvent::BeginDrag, data);
    EXPECT_EQ(ItemUI::CurrentCursor().sprite, "hand.png");
    EXPECT_EQ(ItemUI::CurrentCursor().hotspot, glm::vec2(4.0f, 2.0f));
    platform::Image* picture = screen->dragPicture.Get();
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(picture->Owner().ActiveSelf());
    EXPECT_EQ(picture->sprite, "gem.png");
    data.position = {500.0f, 100.0f};
    EventSystem::Execute(entry.Owner(), PointerEvent::Drag, data);
    // The picture is compared in screen pixels, the unit of the pointer position, not by its
    // anchored position. The tolerance leaves room for rounding in the layout arithmetic.
    const glm::vec2 at = picture->Owner().GetComponent<platform::RectTransform>()->ScreenPosition();
    EXPECT_NEAR(at.x, 500.0f, 1e-3f);
    EXPECT_NEAR(at.y, 100.0f, 1e-3f);
    // The pointer is put over the entry itself, so the drag ends over UI and not over the world.
    events->SetPointerOver(&entry.Owner(), data);
    EventSystem::Execute(entry.Owner(), PointerEvent::EndDrag, data);
    EXPECT_FALSE(picture->Owner().ActiveSelf());
}

// The stack limit of 3 binds the player but not the chest, which takes 5 units. Together the two
// hold 5 units throughout, which makes every later count easy to check.
TEST_F(InventoryScreens, AContainerScreenWithPauseTimeOnUIHoldsGameTimeUntilClosed) {
    Add(MakeItem(1, "Gold", 1, 3));
    db.inventorySettings.pauseTimeOnUI = true;
    auto& store = StartWithEvents();
    platform::SceneObject& chest = world->CreateObject("Chest");
    auto& container = chest.AddComponent<Container>();
    container.AddItem(1, 5);
    platform::SceneObject& watcher = world->CreateObject("Watcher");
    // Listens from an object of its own, yet receives the chest, so the igniter reports whose
    // container was opened and not where it sits itself.
    auto& opened = watcher.AddComponent<IgniterContainerUI>();
    std::vector<platform::SceneObject*> invokers;
    opened.EventFired.Add([&](platform::SceneObject* who) { invokers.push_back(who); });

    ActionContainerUI open;
    open.InstantExecute(&chest);
    ASSERT_TRUE(ContainerUIManager::IsContainerOpen());
    EXPECT_EQ(invokers, std::vector<platform::SceneObject*>{&chest});
    // Taken after opening, when time is already held. The comparison can be exact because a
    // stopped clock adds nothing over the 8 frames.
    const double before = world->GameTime();
    Frames(8);
    EXPECT_EQ(world->GameTime(), before) << "paused on layer 202";

    ContainerUIManager* screen = ContainerUIManager::Instance();
    ItemsListUI* chestList = screen->containerItems.Get();
    ASSERT_EQ(chestList->EntryCount(), 1u);
    std::vector<int> removed, added;
    // Each list ends up with a single uuid, so the two clicks below raise one event of each kind.
    screen->eventItemRemoved.Add([&](int uuid) { removed.push_back(uuid); });
    screen->eventItemAdded.Add([&](int uuid) { added.push_back(uuid); });
    // A click moves one unit: from the chest to the player here (5 to 4, 0 to 1), and back again
    // with the click on the player's list.
    Click(chestList->EntryFor(1)->Owner());
    EXPECT_EQ(store.GetInventoryAmountOfItem(1), 1);
    EXPECT_EQ(container.GetAmount(1), 4);
    EXPECT_EQ(chestList->EntryFor(1)->Count(), 4) << "refreshed";
    Click(screen->playerItems->EntryFor(1)->Owner());
    EXPECT_EQ(store.GetInventoryAmountOfItem(1), 0);
    EXPECT_EQ(container.GetAmount(1), 5);
    EXPECT_EQ(removed, std::vector<int>{1});
    EXPECT_EQ(added, std::vector<int>{1});
    int tookAll = 0;
    screen->eventTakeAll.Add([&] { ++tookAll; });
    ASSERT_TRUE(screen->takeAllButton->Click());
    EXPECT_EQ(tookAll, 1);
    // Taking all stops at the player's stack limit: 3 of the 5 fit and the other 2 stay in the
    // chest.
    EXPECT_EQ(store.GetInventoryAmountOfItem(1), 3);
    EXPECT_EQ(container.GetAmount(1), 2);

    // Opening again replaces the screen and keeps time held.
    open.InstantExecute(&chest);
    Frames(2);
    // Compared with the same `before`, so replacing the open screen must not let even one frame of
    // game time through.
    EXPECT_EQ(world->GameTime(), before);
    ActionContainerUI close;
    close.action = OpenClose::Close;
    close.InstantExecute(&chest);
    EXPECT_FALSE(ContainerUIManager::IsContainerOpen());
    Frames(4);
    // Time goes on from where it was held, with no catching up. Four frames of 1/64 s add 0.0625
    // s.
    EXPECT_DOUBLE_EQ(world->GameTime(), before + 4.0 / 64.0);
}

// Opens the screen in three worlds: with the built-in template, with one that has a root but no
// animator, and with one that has no root.
TEST_F(InventoryScreens, TheInventoryScreenOpensFromTheSettingOrTheBuiltInOne) {
    Add(MakeItem(1, "Gold"));
    db.inventorySettings.pauseTimeOnUI = true;
    auto& store = StartWithEvents();
    std::vector<bool> shown;
    store.eventInventoryUI.Add([&](bool open) { shown.push_back(open); });
    ActionInventoryMenu menu;
    // The default action opens, and it needs no target object.
    menu.InstantExecute(nullptr);
    ASSERT_TRUE(InventoryUIManager::IsInventoryOpen());
    auto* root = InventoryUIManager::Instance()->Root();
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->GetComponent<platform::Animator>()->GetBool("State"));
    // The inventory screen holds time on layer 200, while the container screen uses 202, so the
    // two do not release each other's hold.
    EXPECT_DOUBLE_EQ(platform::TimeLayers::GetTimeScale(200), 0.0);
    menu.actionType = OpenClose::Close;
    menu.InstantExecute(nullptr);
    EXPECT_FALSE(InventoryUIManager::IsInventoryOpen());
    EXPECT_EQ(shown, (std::vector<bool>{true, false}));
    EXPECT_DOUBLE_EQ(platform::TimeLayers::GetTimeScale(200), 1.0);
    // Ends this world, so that the next StartWithEvents builds a store under the changed template
    // setting. `store` and `root` must not be used after this.
    world.reset();

    // A screen without an animator shows its root and raises nothing; one without a root is logged.
    db.inventorySettings.inventoryUITemplate = platform::Template{"Plain", [](platform::SceneObject& top) {
        top.AddComponent<InventoryUIManager>();
        platform::SceneObject& root = top.GetWorld().CreateObject("Root", &top);
        // Starts hidden, so finding it active later shows that opening did it.
        root.SetActive(false);
    }};
    auto& plain = StartWithEvents();
    int raised = 0;
    plain.eventInventoryUI.Add([&](bool) { ++raised; });
    // The plain screen does open, but the event stays silent; listeners hear of screens whose root
    // has an animator.
    InventoryUIManager::OpenInventory();
    EXPECT_TRUE(InventoryUIManager::Instance()->Root()->ActiveSelf());
    EXPECT_EQ(raised, 0);
    world.reset();
    db.inventorySettings.inventoryUITemplate = platform::Template{"NoRoot", [](platform::SceneObject& top) {
        top.AddComponent<InventoryUIManager>();
    }};
    StartWithEvents();
    // Captured from just before the opening, so the message comes from OpenInventory and not from
    // the start of the store.
    platform::LogCapture log;
    InventoryUIManager::OpenInventory();
    EXPECT_TRUE(log.Contains(platform::LogLevel::Error, "Unable to find inventoryRoot"));
    // A failed opening must not count as open, even though the template did attach a manager.
    EXPECT_FALSE(InventoryUIManager::IsInventoryOpen());
}

TEST_F(InventoryScreens, TheMerchantScreenBuysAndSellsOneUnitPerClick) {
    Add(MakeItem(1, "Bread", 1, 99, 0.0f, 10));
    Add(MakeItem(2, "Fur", 1, 99, 0.0f, 10));
    // The price factors stay at their defaults. In the figures below that means buying at the full
    // price of 10 and selling at 0.8 of it.
    auto merchant = std::make_shared<Merchant>();
    merchant->uuid = "baker";
    merchant->title = "Baker";
    // One ware with its stock limited to 2, which the entry shows as "2 / 2", what is left before
    // the full stock.
    merchant->warehouse.wares = {{Held(1), true, 2}};
    auto& store = StartWithEvents();
    // Enough for one bread at 10 but not for two, so the second click has to be refused while
    // stock is still left.
    store.SetCurrency(15);
    store.AddItemToInventory(2, 1);
    int opened = 0;
    // Counts openings and ignores closings, so closing the screen at the end leaves the number
    // alone.
    store.eventMerchantUI.Add([&](bool open) { opened += open ? 1 : 0; });
    ActionMerchantMenu menu;
    menu.merchant = merchant;
    menu.InstantExecute(nullptr);
    MerchantUIManager* screen = MerchantUIManager::Instance();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(screen->textTitle->text, "Baker");
    ItemUI* ware = screen->wareItems->EntryFor(1);
    ASSERT_NE(ware, nullptr);
    EXPECT_EQ(ware->textStock->text, "2 / 2");
    EXPECT_EQ(ware->textPrice->text, "10");
    std::vector<std::string> happened;
    screen->eventBought.Add([&](int uuid) { happened.push_back("bought " + std::to_string(uuid)); });
    screen->eventCannotBuy.Add([&](int uuid) { happened.push_back("cannot buy " + std::to_string(uuid)); });
    screen->eventSold.Add([&](int uuid) { happened.push_back("sold " + std::to_string(uuid)); });
    Click(ware->Owner());
    // The entry is looked up again after the click, so the test does not rely on the list keeping
    // the same entry through a refresh.
    EXPECT_EQ(screen->wareItems->EntryFor(1)->textStock->text, "1 / 2");
    Click(screen->wareItems->EntryFor(1)->Owner());  // 5 left: too little
    Click(screen->playerItems->EntryFor(2)->Owner());
    EXPECT_EQ(happened, (std::vector<std::string>{"bought 1", "cannot buy 1", "sold 2"}));
    EXPECT_EQ(store.GetCurrency(), 13) << "15 - 10 + floor(0.8 * 10)";
    // Trading leaves the screen open; it closes on request.
    EXPECT_TRUE(MerchantUIManager::IsMerchantOpen());
    MerchantUIManager::CloseMerchant();
    EXPECT_FALSE(MerchantUIManager::IsMerchantOpen());
}

TEST_F(InventoryScreens, WidgetsFollowTheStore) {
    Add(MakeItem(1, "Sword", 1 << 1, 99, 2.5f));
    Add(MakeItem(2, "Apple", 1 << 2, 99, 0.5f));
    auto& store = StartWithEvents();
    platform::SceneObject& hud = world->CreateObject("Hud");
    auto& currencyText = world->CreateObject("Currency", &hud).AddComponent<platform::Text>();
    // No field links the widget to its text: it writes to the Text on its own object. The weight
    // widget is set up in the same way.
    currencyText.Owner().AddComponent<CurrencyUI>();
    auto& weightText = world->CreateObject("Weight", &hud).AddComponent<platform::Text>();
    weightText.Owner().AddComponent<WeightUI>();
    store.AddCurrency(42);
    store.AddItemToInventory(1, 2);
    store.AddItemToInventory(2, 1);
    EXPECT_EQ(currencyText.text, "42");
    // 2 swords of 2.5 and 1 apple of 0.5 weigh 5.5; the limit of 100 is the default setting.
    EXPECT_EQ(weightText.text, "5.5 / 100");
    // The weights in the device's number format, with the designer's format specifier kept.
    platform::Application::SetSystemLanguage(platform::SystemLanguage::Turkish);
    // The new language shows at the next change of the store. The total is a whole 6 here, with no
    // decimals, so another apple is needed to bring out the comma.
    store.AddItemToInventory(2, 1);
    EXPECT_EQ(weightText.text, "6 / 100");
    store.AddItemToInventory(2, 1);
    EXPECT_EQ(weightText.text, "6,5 / 100");
    // Setting the format redraws nothing by itself, hence the explicit Refresh. Argument 0 is the
    // current weight, and a format may leave out the limit.
    weightText.Owner().GetComponent<WeightUI>()->format = "{0:.2f} kg";
    weightText.Owner().GetComponent<WeightUI>()->Refresh();
    EXPECT_EQ(weightText.text, "6,50 kg");
    // The language is set for the whole application, so it is put back before the later steps and
    // tests.
    platform::Application::ResetSystemLanguage();
    // Back to 2 swords and 1 apple, the counts that the list checks below rely on.
    store.SubstractItemFromInventory(2, 2);

    platform::SceneObject& listObject = world->CreateObject("List", &hud);
    platform::LogCapture log;
    auto& list = listObject.AddComponent<ItemsListUI>();
    list.Rebuild();
    // The list has met the missing template by now, and the count of exactly one keeps a repeated
    // rebuild from filling the log.
    EXPECT_EQ(log.Count("ItemsListUI on \"List\" has no itemUITemplate; set its itemUITemplate"), 1u) << "logged once";
    list.itemUITemplate = Resources::Get(Resources::ITEM_ENTRY);
    list.Rebuild();
    EXPECT_EQ(list.EntryCount(), 2u);
    // Kept to compare addresses after filtering: the list has to hand back the same entry, not a
    // new one.
    ItemUI* apple = list.EntryFor(2);
    EXPECT_FALSE(apple->countBox->ActiveSelf()) << "a count of 1 hides the box";
    EXPECT_TRUE(list.EntryFor(1)->countBox->ActiveSelf());
    ActionItemsListType filter;
    filter.itemsListUI = platform::ObjectSelector::Of(&listObject);
    // The apple's mask 4 matches and the sword's mask 2 does not, so one entry is left.
    filter.itemTypes = 1 << 2;
    filter.InstantExecute(nullptr);
    EXPECT_EQ(list.EntryCount(), 1u);
    EXPECT_EQ(list.EntryFor(2), apple) << "entries are reused";
    store.AddItemToInventory(2, 1);
    EXPECT_EQ(apple->Count(), 2);
    store.SubstractItemFromInventory(2, 2);
    // Using up the last apple removes its entry, so `apple` must not be used from here on.
    EXPECT_EQ(list.EntryCount(), 0u);

    auto& selected = world->CreateObject("Selected", &hud).AddComponent<SelectedItemUI>();
    auto& name = world->CreateObject("Name", &selected.Owner()).AddComponent<platform::Text>();
    selected.textName = &name;
    std::vector<int> selections;
    selected.eventSelect.Add([&](int uuid) { selections.push_back(uuid); });
    // Deselecting is recorded as -1 in the same vector, which makes the order of the two events
    // visible.
    selected.eventDeselect.Add([&] { selections.push_back(-1); });
    ActionSelectItem select;
    select.item = Held(1);
    // The action is given no widget; the selection reaches every part that shows it without a
    // reference.
    select.InstantExecute(nullptr);
    EXPECT_EQ(name.text, "Sword");
    ActionDeselectItem().InstantExecute(nullptr);
    EXPECT_EQ(name.text, "");
    EXPECT_EQ(selections, (std::vector<int>{1, -1}));
}

TEST_F(InventoryScreens, ADraggablePanelFollowsThePointerWithinTheScreen) {
    StartWithEvents();
    platform::SceneObject& panelObject = world->CreateObject("Panel");
    auto& rect = panelObject.AddComponent<platform::RectTransform>();
    rect.sizeDelta = {200.0f, 100.0f};
    rect.anchoredPosition = {500.0f, 500.0f};
    auto& panel = panelObject.AddComponent<DraggablePanel>();
    PointerEventData data;
    // The panel moves by the delta alone; the pointer position is left at its default.
    data.delta = {30.0f, -20.0f};
    EventSystem::Execute(panelObject, PointerEvent::Drag, data);
    EXPECT_EQ(rect.anchoredPosition, glm::vec2(530.0f, 480.0f));
    // Unlimited, the panel would go to x = 530 - 5000 = -4470. It stops with its left edge at 0
    // instead.
    data.delta = {-5000.0f, 0.0f};
    EventSystem::Execute(panelObject, PointerEvent::Drag, data);
    EXPECT_NEAR(rect.ScreenRect().min.x, 0.0f, 1e-3f) << "kept within the screen";
    panel.keepWithinScreen = false;
    // The same delta again, now without the limit, so the setting takes effect on the next drag.
    EventSystem::Execute(panelObject, PointerEvent::Drag, data);
    EXPECT_LT(rect.ScreenRect().min.x, 0.0f);
}

TEST_F(InventoryScreens, TheWorldPointerFollowsTheMainCameraIntoThePhysicsScene) {
    StartWithEvents();
    platform::SceneObject& eye = world->CreateObject("Eye");
    // The tag is how the world pointer picks its camera; nothing else connects the two.
    eye.SetTag("MainCamera");
    eye.AddComponent<platform::Camera>();
    eye.SetPosition({0.0f, 10.0f, 0.0f});
    eye.SetEulerAngles({90.0f, 0.0f, 0.0f});  // looking straight down
    platform::SceneObject& floor = world->CreateObject("Floor");
    // The box is 1 high around y = -0.5, so its top lies at y = 0 and a ray straight down from the
    // eye hits the origin.
    floor.SetPosition({0.0f, -0.5f, 0.0f});
    floor.AddComponent<platform::BoxCollider>().size = {20.0f, 1.0f, 20.0f};
    // Lets the new camera and collider go through one frame before a ray is cast at them.
    Frames(1);
    const glm::vec2 centre(platform::Screen::Width() / 2.0f, platform::Screen::Height() / 2.0f);
    // Uses the real function, which is why the dragging test has to put it back. The ray through
    // the middle of the screen runs along the camera's view direction.
    std::optional<glm::vec3> point = ItemUI::worldPointer(centre);
    ASSERT_TRUE(point);
    EXPECT_NEAR(glm::length(*point - glm::vec3(0.0f)), 0.0f, 1e-3f);
    eye.SetEulerAngles({-90.0f, 0.0f, 0.0f});  // at the sky: nothing pointed
    // No frame runs after the turn, so the camera's direction is read at the moment of the call.
    EXPECT_FALSE(ItemUI::worldPointer(centre));
}
