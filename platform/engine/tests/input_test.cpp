// Injected input becomes current at the next frame; edges last one frame.
#include <gtest/gtest.h>

#include "platform/engine/event.h"
#include "platform/engine/input.h"
#include "platform/engine/world.h"

using namespace platform;

TEST(Input, KeyEdgesHoldForExactlyOneFrame) {
    World w;
    Input::Reset();
    Input::Press(KeyCode::Q);
    Input::Press(KeyCode::Mouse0);
    EXPECT_FALSE(Input::GetKey(KeyCode::Q));  // not before the next frame
    w.Step(0.015625);
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::Q));
    EXPECT_TRUE(Input::GetKey(KeyCode::Q));
    EXPECT_TRUE(Input::GetMouseButtonDown(0));
    w.Step(0.015625);
    EXPECT_FALSE(Input::GetKeyDown(KeyCode::Q));
    EXPECT_TRUE(Input::GetKey(KeyCode::Q));
    Input::Release(KeyCode::Q);
    w.Step(0.015625);
    EXPECT_TRUE(Input::GetKeyUp(KeyCode::Q));
    EXPECT_FALSE(Input::GetKey(KeyCode::Q));
    w.Step(0.015625);
    EXPECT_FALSE(Input::GetKeyUp(KeyCode::Q));
    // A tap inside one frame shows both edges in the next one.
    Input::Tap(KeyCode::Space);
    w.Step(0.015625);
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::Space));
    EXPECT_TRUE(Input::GetKeyUp(KeyCode::Space));
    EXPECT_FALSE(Input::GetKey(KeyCode::Space));
    EXPECT_FALSE(Input::GetMouseButton(7));  // out of range reads as up
    EXPECT_EQ(static_cast<int>(KeyCode::Mouse1), 324);
    Input::Reset();
}

TEST(Input, AxesTouchesPointerAndPlatform) {
    World w;
    Input::Reset();
    Input::SetAxis("Horizontal", -1.0f);
    Input::SetMousePosition({100, 200});
    Input::SetTouches({{3, {10, 20}, {1, 0}, TouchPhase::Moved}});
    w.Step(0.015625);
    EXPECT_EQ(Input::GetAxis("Horizontal"), -1.0f);
    EXPECT_EQ(Input::GetAxis("Mouse ScrollWheel"), 0.0f);
    EXPECT_EQ(Input::MousePosition(), glm::vec2(100, 200));
    ASSERT_EQ(Input::TouchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).fingerId, 3);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Moved);
    EXPECT_EQ(Input::GetTouch(5).fingerId, 0);
    Input::SetMobilePlatform(true);
    EXPECT_TRUE(Input::IsMobilePlatform());
    Input::SetMobilePlatform(false);
    Input::Reset();
}

TEST(Event, AddRemoveAndRaiseWhileChanging) {
    Event<int> e;
    std::vector<int> seen;
    EventHandle second = 0;
    const EventHandle first = e.Add([&](int v) {
        seen.push_back(v);
        e.Remove(second);             // removed ones are not called again
        e.Add([&](int x) { seen.push_back(100 + x); });  // added ones wait for the next raise
    });
    second = e.Add([&](int v) { seen.push_back(-v); });
    e.Raise(1);
    EXPECT_EQ(seen, (std::vector<int>{1}));
    e.Remove(first);
    e.Remove(12345);  // not there: nothing happens
    seen.clear();
    e.Raise(2);
    EXPECT_EQ(seen, (std::vector<int>{102}));
    EXPECT_EQ(e.Count(), 1u);
}
