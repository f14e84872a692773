// Pointer events reach the nearest live handler on the target or its parents.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/engine/world.h"
#include "platform/presentation/pointer.h"

using namespace platform;

namespace {

std::vector<std::string> journal;

class ClickSink : public Component, public IPointerClickHandler {
public:
    std::string tag;
    void OnPointerClick(PointerEventData&) override { journal.push_back(tag + ":click"); }
};

class HoverSink : public Component, public IPointerEnterHandler, public IPointerExitHandler {
public:
    std::string tag;
    void OnPointerEnter(PointerEventData&) override { journal.push_back(tag + ":enter"); }
    void OnPointerExit(PointerEventData&) override { journal.push_back(tag + ":exit"); }
};

class DragSink : public Component, public IBeginDragHandler, public IDropHandler {
public:
    std::string tag;
    void OnBeginDrag(PointerEventData&) override { journal.push_back(tag + ":begin"); }
    void OnDrop(PointerEventData& data) override {
        journal.push_back(tag + ":drop " + (data.pointerDrag ? data.pointerDrag->Name() : "nothing"));
    }
};

using Lines = std::vector<std::string>;

}  // namespace

TEST(EventSystem, DeliversToTheNearestHandlerUpTheParents) {
    journal.clear();
    World world;
    SceneObject& root = world.CreateObject("root");
    SceneObject& middle = world.CreateObject("middle", &root);
    SceneObject& leaf = world.CreateObject("leaf", &middle);
    root.AddComponent<ClickSink>().tag = "root";
    ClickSink& a = middle.AddComponent<ClickSink>();
    a.tag = "middle-a";
    middle.AddComponent<ClickSink>().tag = "middle-b";
    PointerEventData data;

    // Every handler of the nearest object runs; the root's does not.
    EXPECT_EQ(EventSystem::Execute(leaf, PointerEvent::Click, data), &middle);
    EXPECT_EQ(journal, (Lines{"middle-a:click", "middle-b:click"}));

    // A disabled handler does not count; the other on that object still does.
    journal.clear();
    a.SetEnabled(false);
    EventSystem::Execute(leaf, PointerEvent::Click, data);
    EXPECT_EQ(journal, (Lines{"middle-b:click"}));

    // With none left on the middle object, the root handles it.
    journal.clear();
    world.Destroy(*middle.GetComponents<ClickSink>()[1]);
    EXPECT_EQ(EventSystem::Execute(leaf, PointerEvent::Click, data), &root);
    EXPECT_EQ(journal, (Lines{"root:click"}));

    // Nobody handles drops; an inactive target gets nothing.
    EXPECT_EQ(EventSystem::Execute(leaf, PointerEvent::Drop, data), nullptr);
    journal.clear();
    leaf.SetActive(false);
    EXPECT_EQ(EventSystem::Execute(leaf, PointerEvent::Click, data), nullptr);
    EXPECT_TRUE(journal.empty());
}

TEST(EventSystem, HoverAndDragCarryTheirObjects) {
    journal.clear();
    World world;
    EventSystem& events = world.CreateObject("events").AddComponent<EventSystem>();
    EXPECT_EQ(EventSystem::Current(), &events);
    SceneObject& slot = world.CreateObject("slot");
    slot.AddComponent<HoverSink>().tag = "slot";
    slot.AddComponent<DragSink>().tag = "slot";
    SceneObject& item = world.CreateObject("item");
    item.AddComponent<DragSink>().tag = "item";
    PointerEventData data;

    events.SetPointerOver(&slot, data);
    events.SetPointerOver(&slot, data);  // no change: no events
    EXPECT_TRUE(events.IsPointerOverGameObject());
    events.SetPointerOver(nullptr, data);
    EXPECT_FALSE(events.IsPointerOverGameObject());

    EventSystem::Execute(item, PointerEvent::BeginDrag, data);
    EventSystem::Execute(slot, PointerEvent::Drop, data);
    EXPECT_EQ(journal, (Lines{"slot:enter", "slot:exit", "item:begin", "slot:drop item"}));

    // The selection reads as none once its object is gone.
    SceneObject& field = world.CreateObject("field");
    events.SetSelectedGameObject(&field);
    EXPECT_EQ(events.CurrentSelectedGameObject(), &field);
    world.Destroy(field);
    EXPECT_EQ(events.CurrentSelectedGameObject(), nullptr);
}
