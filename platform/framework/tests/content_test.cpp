// Authored content through the type registry: fields read into actions,
// conditions and triggers, and errors that name file, path and expectation.
#include <gtest/gtest.h>

#include "platform/engine/log.h"
#include "platform/engine/world.h"
#include "platform/framework/action_list.h"
#include "platform/framework/object_asset.h"
#include "platform/framework/registry.h"

using namespace platform;

namespace {

// Content may give a mode by name or by number: the first test authors both "Set" and 1, so the
// explicit values are part of the authored format.
enum class Mode { Add = 0, Set = 1 };
const EnumNames<Mode> kModes{{{"Add", Mode::Add}, {"Set", Mode::Set}}};

// Writes `amount` (read for the target) into the variable, by `mode`.
struct ContentWrite : ActionBase<ContentWrite> {
    // A field that the content leaves out keeps the default set here. The first test relies on it:
    // its second action names neither variable nor mode and so adds to the global "out".
    VariableReference variable = VariableReference::Global("out");
    NumberProperty amount = 1.0;
    Mode mode = Mode::Add;
    ObjectSelector who{ObjectSelector::Type::Invoker};
    bool InstantExecute(SceneObject* target) override {
        // The old value, the amount and the write all use this one object, so a local variable is
        // read from and stored on the same owner.
        SceneObject* at = who.Get(target);
        // A variable that is unset or has no number form counts as 0, so Add on a fresh variable
        // stores the amount itself.
        const double before = variable.Get(at) ? variable.Get(at)->AsNumber().value_or(0) : 0;
        variable.Set(mode == Mode::Add ? before + amount.GetDouble(at) : amount.GetDouble(at), at);
        return true;
    }
};

struct ContentIsNamed : ConditionBase<ContentIsNamed> {
    std::string name;
    // A null target fails the check instead of being dereferenced; the first test runs the trigger
    // with one.
    bool Check(SceneObject* target) const override { return target && target->Name() == name; }
};

struct ContentTrigger : Trigger {
    float radius = 1.0f;
};

// The registry outlives a single test and refuses a name it already has. The static local runs the
// registrations once per process, so tests can call this first in whatever order they are run or
// filtered.
void RegisterOnce() {
    static bool done = [] {
        Registry::Actions().Register<ContentWrite>("ContentWrite", [](ContentWrite& a, ContentReader& r) {
            r.Field("variable", a.variable);
            r.Field("amount", a.amount);
            r.Field("mode", a.mode, kModes);
            r.Field("who", a.who);
        });
        // Required, unlike Field, makes a missing member an error. That error carries the path of
        // the condition itself, since there is no member to point at.
        Registry::Conditions().Register<ContentIsNamed>(
            "ContentIsNamed", [](ContentIsNamed& c, ContentReader& r) { r.Required("name", c.name); });
        Registry::Triggers().Register<ContentTrigger>(
            "ContentTrigger", [](ContentTrigger& t, ContentReader& r) { r.Field("radius", t.radius); });
        return true;
    }();
    (void)done;
}

// Both stages add to the same error list, so a caller sees one list whether the text failed as
// JSON or as an asset. The file name is just a label for the messages; the content comes from the
// text.
std::optional<ObjectAsset> Parse(const char* text, ContentErrors& errors) {
    auto json = Content::ParseText(text, "reward.json", errors);
    return json ? ObjectAsset::Read(*json, "reward.json", errors) : std::nullopt;
}

}  // namespace

TEST(Content, AnAuthoredObjectBuildsItsListVariablesAndTriggers) {
    RegisterOnce();
    World world;
    // Global variables are not tied to the world declared above, so they are cleared here and
    // again at the end to keep "out" from reaching other tests.
    GlobalVariables::Clear();
    ContentErrors errors;
    auto asset = Parse(R"({
        "name": "Reward",
        "variables": {"bonus": 4},
        "actions": [
            {"type": "ContentWrite", "amount": 10, "mode": "Set"},
            {"type": "ContentWrite", "amount": {"local": "bonus"}},
            {"type": "ContentWrite", "variable": {"local": "seen"}, "amount": 1, "mode": 1}
        ],
        "triggers": [{"type": "ContentTrigger", "radius": 2.5,
                      "conditions": [{"type": "ContentIsNamed", "name": "Reward"}]}]
    })", errors);
    // The assertion stops the test here, because the next line dereferences the asset.
    ASSERT_TRUE(asset) << (errors.Empty() ? "" : errors.All()[0].Text());
    SceneObject& made = world.Instantiate(asset->ToTemplate());
    auto* trigger = made.GetComponent<ContentTrigger>();
    ASSERT_NE(trigger, nullptr);
    EXPECT_FLOAT_EQ(trigger->radius, 2.5f);
    EXPECT_FALSE(trigger->Execute(nullptr));  // the condition wants an object named Reward
    EXPECT_TRUE(trigger->Execute(&made));
    // Traced: the first action sets "out" to 10, the second adds the local "bonus" of 4, giving
    // 14. The bonus is found because the trigger was executed with the made object as target.
    EXPECT_EQ(GlobalVariables::GetNumber("out"), 14.0);
    EXPECT_EQ(LocalVariables::Get(&made, "seen")->AsNumber(), 1.0);
    // A second instance has its own copies.
    SceneObject& again = world.Instantiate(asset->ToTemplate());
    // Comparing addresses shows that the template builds fresh actions per instance; shared ones
    // would let one object's action state leak into another's.
    EXPECT_NE(again.GetComponent<ActionList>()->actions[0].get(), made.GetComponent<ActionList>()->actions[0].get());
    GlobalVariables::Clear();
}

TEST(Content, ErrorsNameTheFileThePathAndWhatWasExpected) {
    RegisterOnce();
    // The world is left empty, so the selector for "Ghost" has no object to find.
    World world;
    struct Case {
        const char* text;
        // The start of the expected message, not the whole of it: whatever follows, such as parser
        // detail after "not valid JSON", is left open.
        const char* error;
    } cases[] = {
        {R"({"name": "R", "actions": [{"type": "ContentWrite"}, {"type": "ContentWrite", "amount": "ten"}]})",
         "reward.json: /actions/1/amount: expected a number or a variable reference, got a string"},
        {R"({"name": "R", "actions": [{"type": "Nope"}]})",
         "reward.json: /actions/0/type: unknown action type \"Nope\""},
        {R"({"name": "R", "actions": [{"amount": 1}]})", "reward.json: /actions/0: expected a member \"type\""},
        {R"({"name": "R", "actions": [{"type": "ContentWrite", "mode": "Double"}]})",
         "reward.json: /actions/0/mode: expected one of \"Add\" \"Set\", got a string"},
        {R"({"name": "R", "actions": [{"type": "ContentWrite", "amont": 1}]})",
         "reward.json: /actions/0/amont: unknown field \"amont\""},
        {R"({"name": "R", "actions": [{"type": "ContentWrite", "who": {"object": "Ghost"}}]})",
         "reward.json: /actions/0/who/object: no scene object named \"Ghost\" is loaded"},
        {R"({"name": "R", "triggers": [{"type": "ContentTrigger", "conditions": [{"type": "ContentIsNamed"}]}]})",
         "reward.json: /triggers/0/conditions/0: expected a member \"name\""},
        {R"({"actions": []})", "reward.json: /: expected a member \"name\""},
        {R"([1])", "reward.json: /: expected an object asset (an object with \"name\"), got an array"},
        {R"({"name": 1)", "reward.json: /: not valid JSON"},
    };
    for (const auto& c : cases) {
        ContentErrors errors;
        // A single error must leave no asset at all; in the first case one good action does not
        // save the object from the bad one beside it.
        EXPECT_FALSE(Parse(c.text, errors).has_value()) << c.text;
        bool found = false;
        // With a start position of 0, rfind can match just at the beginning, which makes it a
        // prefix test. One matching error is enough, so a text may report others as well.
        for (const auto& e : errors.All()) found = found || e.Text().rfind(c.error, 0) == 0;
        EXPECT_TRUE(found) << c.text << "\n first error: " << (errors.Empty() ? "none" : errors.All()[0].Text());
    }
}

TEST(Registry, CreatesByNameAndRefusesDuplicates) {
    RegisterOnce();
    EXPECT_TRUE(Registry::Actions().Has("ContentWrite"));
    // The created action is a temporary that dies with this statement, so the cast pointer is
    // compared with null and not kept.
    EXPECT_NE(dynamic_cast<ContentWrite*>(Registry::Actions().Create("ContentWrite").get()), nullptr);
    EXPECT_EQ(Registry::Actions().Create("Missing"), nullptr);
    // The capture has to exist before the refused registration, or the message would be logged
    // unseen.
    LogCapture log;
    EXPECT_FALSE(Registry::Actions().Register<ContentWrite>("ContentWrite"));
    EXPECT_TRUE(log.ContainsSubstring("registered twice"));
    World world;
    SceneObject& o = world.CreateObject("o");
    // Triggers are added straight to a scene object instead of being handed back as an owned
    // pointer, hence the world and object made first.
    EXPECT_NE(dynamic_cast<ContentTrigger*>(Registry::Triggers().Add("ContentTrigger", o)), nullptr);
}
