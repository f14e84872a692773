// Variables by type and context, references, number properties and selectors.
#include <gtest/gtest.h>

#include "platform/engine/world.h"
#include "platform/framework/hooks.h"
#include "platform/framework/properties.h"
#include "platform/framework/selectors.h"
#include "platform/framework/variables.h"

using namespace platform;

namespace {
// The global table is a process-wide static that outlives a World, so it is emptied on both sides
// of a test. The destructor body runs before the member world is destroyed, so variables that
// refer to objects are dropped while those objects' world still exists.
struct Variables : ::testing::Test {
    World world;
    Variables() { GlobalVariables::Clear(); }
    ~Variables() override { GlobalVariables::Clear(); }
};
// Carries no data or behaviour; the selector test needs a component type that sits on one known
// object.
struct Marker : Component {};
}  // namespace

TEST_F(Variables, GlobalVariablesKeepTypeAndValue) {
    SceneObject& hero = world.CreateObject("hero");
    // The int constructor of VariableValue stores this as the double 5.0, so the type below is
    // Number and a cast gives back exactly 5.
    GlobalVariables::Set("Level", 5);
    GlobalVariables::Set("CDind", 0.5);
    // A string literal picks the const char* constructor. Without that overload the pointer would
    // convert to bool and the variable would hold true.
    GlobalVariables::Set("Name", "Diz4444");
    GlobalVariables::Set("Armed", true);
    GlobalVariables::Set("Target", &hero);
    // 2^40 does not fit in 32 bits but lies below 2^53, so the double holds it exactly and the
    // comparison below can be strict.
    GlobalVariables::Set("Big", int64_t{1} << 40);

    EXPECT_EQ(GlobalVariables::TypeOf("Level"), VariableType::Number);
    EXPECT_EQ(GlobalVariables::GetNumber("Level"), 5.0);
    EXPECT_EQ(static_cast<int>(*GlobalVariables::GetNumber("Level")), 5);
    EXPECT_EQ(GlobalVariables::GetNumber("Big"), static_cast<double>(int64_t{1} << 40));
    EXPECT_EQ(GlobalVariables::GetNumber("CDind"), 0.5);
    EXPECT_EQ(GlobalVariables::TypeOf("Name"), VariableType::String);
    EXPECT_EQ(GlobalVariables::GetString("Name"), "Diz4444");
    EXPECT_EQ(GlobalVariables::GetBool("Armed"), true);
    EXPECT_EQ(GlobalVariables::GetObject("Target"), &hero);

    // Missing, or read as another type: nothing.
    EXPECT_FALSE(GlobalVariables::Get("Nope").has_value());
    // TypeOf gives Null for a missing name and would give the same for a stored null value; Get
    // can tell the two apart.
    EXPECT_EQ(GlobalVariables::TypeOf("Nope"), VariableType::Null);
    EXPECT_FALSE(GlobalVariables::GetNumber("Name").has_value());
    // Setting another type replaces it; a destroyed object reads as none.
    GlobalVariables::Set("Level", "five");
    EXPECT_EQ(GlobalVariables::TypeOf("Level"), VariableType::String);
    // The entry stays in the table after this. Its Ref stops resolving, so GetObject answers null
    // instead of a dangling pointer.
    world.Destroy(hero);
    EXPECT_EQ(GlobalVariables::GetObject("Target"), nullptr);
}

TEST_F(Variables, LocalVariablesAreFoundOnTheObjectAndItsChildren) {
    SceneObject& root = world.CreateObject("root");
    SceneObject& child = world.CreateObject("child", &root);
    SceneObject& grandchild = world.CreateObject("grandchild", &child);
    // The holder sits two levels below root, and child has no LocalVariables, so the lookup must
    // pass through an object that cannot answer. Writing into the map directly also skips
    // EventChanged, as designer values would.
    grandchild.AddComponent<LocalVariables>().variables["hp"] = 30;
    child.SetActive(false);  // inactive holders still answer

    EXPECT_EQ(LocalVariables::TypeOf(&root, "hp"), VariableType::Number);
    EXPECT_EQ(LocalVariables::Get(&root, "hp")->AsNumber(), 30.0);
    EXPECT_FALSE(LocalVariables::Get(&root, "mp").has_value());
    EXPECT_FALSE(LocalVariables::Get(nullptr, "hp").has_value());
    // A sibling's parent does not see below unrelated objects.
    SceneObject& other = world.CreateObject("other");
    EXPECT_FALSE(LocalVariables::Get(&other, "hp").has_value());

    // Setting writes where the variable lives; a new one lands on the object itself.
    EXPECT_TRUE(LocalVariables::Set(&root, "hp", 12));
    // The write through root replaced 30 by 12 on the grandchild; had it created a second hp on
    // root, this would still read 30.
    EXPECT_EQ(grandchild.GetComponent<LocalVariables>()->GetOwn("hp")->AsNumber(), 12.0);
    EXPECT_TRUE(LocalVariables::Set(&other, "mp", 7));
    ASSERT_NE(other.GetComponent<LocalVariables>(), nullptr);
    EXPECT_EQ(LocalVariables::Get(&other, "mp")->AsNumber(), 7.0);
}

TEST_F(Variables, ReferencesGetAndSetInTheirContext) {
    SceneObject& player = world.CreateObject("player");
    // LocalContext::Player resolves through this hook. No object in this test gets a CameraHook,
    // which makes the camera reference further down fail.
    player.AddComponent<PlayerHook>();
    SceneObject& invoker = world.CreateObject("invoker");
    SceneObject& given = world.CreateObject("given");

    struct Case {
        VariableReference ref;
        SceneObject* holder;  // where the value must end up (null: global)
    } cases[] = {
        {VariableReference::Global("x"), nullptr},
        {VariableReference::Local("x"), &invoker},
        {VariableReference::Local("x", LocalContext::Player), &player},
        {VariableReference::Local("x", LocalContext::Object, &given), &given},
    };
    // The value grows with each case, 1 to 4, so a read that reached the holder of an earlier case
    // would not match.
    double n = 1;
    for (auto& c : cases) {
        // The same name x is used throughout, so this also proves that the values written by
        // earlier cases do not leak into the next context.
        EXPECT_FALSE(c.ref.Get(&invoker).has_value());
        ASSERT_TRUE(c.ref.Set(n, &invoker));
        EXPECT_EQ(c.ref.Get(&invoker)->AsNumber(), n);
        if (c.holder) EXPECT_EQ(LocalVariables::Get(c.holder, "x")->AsNumber(), n);
        else EXPECT_EQ(GlobalVariables::GetNumber("x"), n);
        n += 1;
    }
    // A local reference without a context object cannot be used.
    auto camera = VariableReference::Local("x", LocalContext::Camera);
    EXPECT_FALSE(camera.Set(1.0, &invoker));
    EXPECT_FALSE(camera.Get(&invoker).has_value());
    // A default reference is global and needs no object, but its name is empty, which alone makes
    // Set refuse.
    EXPECT_FALSE(VariableReference{}.Set(1.0, &invoker));
}

TEST_F(Variables, NumberPropertyReadsTheVariableEachTime) {
    SceneObject& owner = world.CreateObject("owner");
    NumberProperty constant = 2.5;
    NumberProperty bound(VariableReference::Local("speed"));
    EXPECT_FLOAT_EQ(constant.GetValue(&owner), 2.5f);
    EXPECT_FLOAT_EQ(bound.GetValue(&owner), 0.0f);  // missing reads as 0
    // The property was built before this variable existed. It keeps the reference and not a value,
    // so no rebinding is needed after a change.
    LocalVariables::Set(&owner, "speed", 3);
    EXPECT_FLOAT_EQ(bound.GetValue(&owner), 3.0f);
    LocalVariables::Set(&owner, "speed", 4.25);
    EXPECT_FLOAT_EQ(bound.GetValue(&owner), 4.25f);
    // Text is not parsed or converted: a variable of the wrong type reads as 0, just like a
    // missing one.
    LocalVariables::Set(&owner, "speed", "fast");
    EXPECT_FLOAT_EQ(bound.GetValue(&owner), 0.0f);

    GlobalVariables::Set("w", 2);
    Vector2Property size;
    size.x = 1.5;
    // The two components are independent properties, so a constant x of 1.5 can be paired with a y
    // that follows a variable.
    size.y = NumberProperty(VariableReference::Global("w"));
    EXPECT_EQ(size.GetValue(&owner), glm::vec2(1.5f, 2.0f));

    ObjectProperty held(VariableReference::Global("held"));
    EXPECT_EQ(held.GetValue(&owner), nullptr);
    GlobalVariables::Set("held", &owner);
    // A global reference does not consult the object passed in, so null is enough here.
    EXPECT_EQ(held.GetValue(nullptr), &owner);
}

TEST_F(Variables, SelectorsResolveAgainstTheInvoker) {
    SceneObject& player = world.CreateObject("player");
    SceneObject& camera = world.CreateObject("camera");
    SceneObject& invoker = world.CreateObject("invoker");
    SceneObject& given = world.CreateObject("given");
    given.SetPosition({1, 2, 3});
    // The sword hangs below the invoker and has no Marker of its own, which the upward component
    // search further down depends on.
    SceneObject& part = world.CreateObject("sword", &invoker);
    invoker.AddComponent<Marker>();

    // Before the hooks exist the player and the camera resolve to nothing.
    EXPECT_EQ(ObjectSelector().Get(&invoker), nullptr);
    EXPECT_EQ(CharacterSelector().Get(&invoker), nullptr);
    player.AddComponent<PlayerHook>();
    camera.AddComponent<CameraHook>();
    // The variable holds the object itself, so the selector follows whatever foe refers to at the
    // time of the call.
    GlobalVariables::Set("foe", &given);

    struct Case {
        ObjectSelector selector;
        SceneObject* expected;
    } cases[] = {
        {ObjectSelector(ObjectSelector::Type::Player), &player},
        {ObjectSelector(ObjectSelector::Type::Camera), &camera},
        {ObjectSelector(ObjectSelector::Type::Invoker), &invoker},
        {ObjectSelector::Of(&given), &given},
        {ObjectSelector::FromVariable(VariableReference::Global("foe")), &given},
        {ObjectSelector::FromVariable(VariableReference::Global("none")), nullptr},
    };
    for (const auto& c : cases) EXPECT_EQ(c.selector.Get(&invoker), c.expected);

    // A default CharacterSelector means the player, not the invoker that is passed in.
    EXPECT_EQ(CharacterSelector().Get(&invoker), &player);
    EXPECT_EQ(CharacterSelector(CharacterSelector::Type::Invoker).Get(&invoker), &invoker);
    EXPECT_EQ(CharacterSelector::Of(&given).Get(&invoker), &given);
    // The invoker may be a part of its character: the component is found above it.
    EXPECT_EQ(CharacterSelector(CharacterSelector::Type::Invoker).GetComponent<Marker>(&part),
              invoker.GetComponent<Marker>());
    // The default selector looks on the player, which has no Marker; the Marker above the part
    // belongs to the invoker and must not be picked up.
    EXPECT_EQ(CharacterSelector().GetComponent<Marker>(&part), nullptr);

    PositionSelector at = PositionSelector::At({4, 5, 6});
    EXPECT_EQ(at.Get(nullptr), glm::vec3(4, 5, 6));
    PositionSelector of(PositionSelector::Type::Object);
    of.object = &given;
    // The offset is added to the position of given: (1, 2, 3) plus (0, 1, 0) is (1, 3, 3).
    of.offset = {0, 1, 0};
    EXPECT_EQ(of.Get(nullptr), glm::vec3(1, 3, 3));
    // Without an invoker the result is empty and not the origin, so a caller can tell a missing
    // position from a real one.
    EXPECT_FALSE(PositionSelector(PositionSelector::Type::Invoker).Get(nullptr).has_value());

    // A hook that goes away stops answering; an earlier live one answers again.
    SceneObject& second = world.CreateObject("second player");
    // Both players are live from here on, and the hook added last takes precedence.
    second.AddComponent<PlayerHook>();
    EXPECT_EQ(PlayerHook::Object(), &second);
    world.Destroy(second);
    EXPECT_EQ(PlayerHook::Object(), &player);
    player.SetActive(false);
    EXPECT_EQ(PlayerHook::Object(), nullptr);
}
