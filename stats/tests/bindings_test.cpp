// The visual-scripting bindings: actions, conditions and triggers on a hero
// (the player) and a foe.
#include <gtest/gtest.h>

#include <limits>

#include "fixture.h"
#include "platform/engine/log.h"
#include "platform/framework/content.h"
#include "platform/framework/hooks.h"
#include "platform/framework/registry.h"
#include "stats/bindings.h"

using namespace StatsTest;
using Type = platform::ObjectSelector::Type;

namespace {

// Shared cast of the binding tests. The hero has maxhp 100 and strength 2, the foe strength 3, so
// a result shows whose stat was read. Health runs from 0 to maxhp, while drain hangs on a stat of
// 0 and so has a maximum of 0.
class Bindings : public StatsTest::World {
protected:
    void SetUp() override {
        World::SetUp();
        // Stats come before attributes, because AddAttr looks its stat up at the moment of the
        // call.
        maxhp = data.AddStat("maxhp", 100);
        strength = data.AddStat("strength", 2);
        zero = data.AddStat("zero", 0);
        health = data.AddAttr("health", "maxhp", 0);
        drain = data.AddAttr("drain", "zero", 0);
        curse = data.AddEffect("curse", StatusEffect::Type::Negative);
        mark = data.AddEffect("mark", StatusEffect::Type::Other);
        bless = data.AddEffect("bless", StatusEffect::Type::Positive);
        data.Install();
        hero = &Character("hero");
        // Makes the hero the player, the target of those actions and conditions below that are
        // left at a player default, whoever invokes them.
        hero->Owner().AddComponent<platform::PlayerHook>();
        foe = &Character("foe");
        foe->SetStatBase("strength", 3, false);
    }
    Stats* hero = nullptr;
    Stats* foe = nullptr;
    std::shared_ptr<const StatAsset> maxhp, strength, zero;
    std::shared_ptr<const AttrAsset> health, drain;
    std::shared_ptr<StatusEffectAsset> curse, mark, bless;
};

// Runs each operation on the hero's health with the foe as invoker, so a change to the hero also
// proves that the default target is the player. Two cases leave the range and are clamped: 20 - 30
// = -10 ends at 0, and 50 + 70 = 120 ends at maxhp, 100.
TEST_F(Bindings, ChangeAttributeAppliesEachOperation) {
    struct Case {
        ChangeOperation operation;
        float start, amount, expected;
    };
    const Case cases[] = {{ChangeOperation::Subtract, 20, 30, 0},  {ChangeOperation::Divide, 100, 4, 25},
                          {ChangeOperation::Set, 100, 40, 40},     {ChangeOperation::Add, 50, 70, 100},
                          {ChangeOperation::Multiply, 30, 2, 60}};
    for (const Case& c : cases) {
        // Each case sets its own start value, so no result depends on the case before it.
        hero->SetAttrValue("health", c.start, false);
        ActionChangeAttribute action;
        action.attribute = health;
        action.operation = c.operation;
        action.amount = c.amount;
        EXPECT_TRUE(action.InstantExecute(&foe->Owner()));
        EXPECT_FLOAT_EQ(hero->GetAttrValue("health"), c.expected) << static_cast<int>(c.operation);
    }
}

// Checks which character each part of a formula reads, then that a formula which cannot be
// evaluated leaves the stat alone and still reports the action as done.
TEST_F(Bindings, ChangeStatWithAFormulaReadsTargetAndOpponent) {
    ActionChangeStat action;
    action.stat = maxhp;
    action.valueType = ValueType::Formula;
    // The value term gives 0 here, the hero's strength 2 * 10 = 20 and the foe's strength 3. The
    // sum, 23, is added to the base of 100.
    action.formula = MakeFormula("this[value]+stat[strength]*10+stat:other[strength]");
    action.InstantExecute(&foe->Owner());  // target: the player; opponent: the invoker
    EXPECT_FLOAT_EQ(hero->GetStat("maxhp"), 100 + 0 + 20 + 3);

    platform::LogCapture log;
    // 2.5 is not a whole number, so evaluation fails. The stat must still be 123 from the first
    // run, and InstantExecute must return true so that the steps after it are not held up.
    action.formula = MakeFormula("min[2.5,1]");
    EXPECT_TRUE(action.InstantExecute(&foe->Owner()));  // the list goes on
    EXPECT_TRUE(log.ContainsSubstring("Action Change Stat: Formula: min[2.5,1] needs whole numbers"));
    EXPECT_FLOAT_EQ(hero->GetStat("maxhp"), 123);
}

// A division by 0 or a formula without a number (0/0) never reaches the
// value: it stays as it was, finite and within its bounds, and the log names
// the action.
TEST_F(Bindings, ChangeActionsKeepValuesFiniteOnDivisionByZero) {
    struct Case {
        ChangeOperation operation;
        ValueType valueType;
        float amount;
        const char* formula;
    };
    // The cases reach a bad number by different routes: a literal divisor of 0, a formula that
    // evaluates to 0 and is then divided by, and formulas that are themselves not a number (0/0)
    // or infinite (1/0).
    const Case cases[] = {{ChangeOperation::Divide, ValueType::Value, 0, ""},
                          {ChangeOperation::Divide, ValueType::Formula, 0, "stat[zero]"},
                          {ChangeOperation::Set, ValueType::Formula, 0, "0/0"},
                          {ChangeOperation::Add, ValueType::Formula, 0, "1/stat[zero]"},
                          {ChangeOperation::Multiply, ValueType::Formula, 0, "0/0"}};
    // Both starts are needed for division: 40/0 is infinite while 0/0 is not a number, and the two
    // behave differently in comparisons and clamping.
    for (const float start : {40.0f, 0.0f}) {
        for (const Case& c : cases) {
            hero->SetAttrValue("health", start, false);
            hero->SetStatBase("strength", 2, false);
            platform::LogCapture log;
            ActionChangeAttribute attribute;
            attribute.attribute = health;
            attribute.operation = c.operation;
            attribute.valueType = c.valueType;
            attribute.amount = c.amount;
            // The plain-value case has no text, so its formula stays null; the stat action below
            // takes over the same pointer.
            if (*c.formula) attribute.formula = MakeFormula(c.formula);
            EXPECT_TRUE(attribute.InstantExecute(&foe->Owner()));
            // Compared exactly and not within a tolerance, because the old value must be left
            // untouched and not merely come out close.
            EXPECT_EQ(hero->GetAttrValue("health"), start) << c.formula << " from " << start;
            EXPECT_TRUE(log.ContainsSubstring("Action Change Attribute: health")) << c.formula;

            ActionChangeStat stat;
            stat.stat = strength;
            stat.operation = c.operation;
            stat.valueType = c.valueType;
            stat.amount = c.amount;
            stat.formula = attribute.formula;
            EXPECT_TRUE(stat.InstantExecute(&foe->Owner()));
            EXPECT_EQ(hero->GetStat("strength"), 2) << c.formula;
            EXPECT_TRUE(log.ContainsSubstring("Action Change Stat: strength")) << c.formula;
        }
    }
}

// The setters themselves refuse a value that is not a finite number.
TEST_F(Bindings, WritersKeepTheOldValueForANonFiniteOne) {
    hero->SetAttrValue("health", 40, false);
    hero->SetStatBase("strength", 2, false);
    platform::LogCapture log;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The three bad values reach the setter differently: not a number directly, 40 * inf as
    // infinity, and 40 - inf as minus infinity. Clamping alone would turn the infinities into 100
    // and 0, so a health of 40 shows that they were refused and not clamped.
    hero->SetAttrValue("health", nan, true);
    hero->MultiplyAttrValue("health", inf, true);
    hero->AddAttrValue("health", -inf, true);
    EXPECT_EQ(hero->GetAttrValue("health"), 40);
    hero->SetStatBase("strength", nan, true);
    hero->MultiplyStatBase("strength", inf, true);
    EXPECT_EQ(hero->GetStat("strength"), 2);
    EXPECT_TRUE(log.ContainsSubstring("health"));
    EXPECT_TRUE(log.ContainsSubstring("strength"));
    hero->AddAttrValue("health", 1e30f, true);  // finite: clamped as ever
    EXPECT_EQ(hero->GetAttrValue("health"), 100);
}

// Covers adding and removing a modifier, clearing all effects, and the two ways a target can be
// unusable.
TEST_F(Bindings, ModifierAndStatusEffectActions) {
    ActionStatModifier add;
    // 50 percent of the base 100 adds 50, giving 150. The removal below is a copy of this action
    // with only the operation changed, so it carries an equal modifier and brings maxhp back to
    // 100.
    add.statModifier = StatModifier{maxhp, EffectType::Percent, 50};
    add.InstantExecute(&hero->Owner());
    EXPECT_FLOAT_EQ(hero->GetStat("maxhp"), 150);
    ActionStatModifier remove = add;
    remove.operation = ActionStatModifier::Op::Remove;
    remove.InstantExecute(&hero->Owner());
    EXPECT_FLOAT_EQ(hero->GetStat("maxhp"), 100);

    hero->AddStatusEffect(curse, false);
    hero->AddStatusEffect(mark, false);
    hero->AddStatusEffect(bless, false);
    // Attached after the effects are added, so it records only removals.
    Recorder events;
    hero->AddOnChangeStef(events.Callback());
    ActionStatusEffect removeAll;
    removeAll.operation = ActionStatusEffect::Op::RemoveAll;
    removeAll.InstantExecute(&hero->Owner());
    EXPECT_TRUE(hero->GetStatusEffects().empty());
    // One effect of each type is present, so a type left out of RemoveAll would show as a missing
    // line. The order is part of the check and differs from the order of adding: curse, mark,
    // bless.
    EXPECT_EQ(events.lines, (std::vector<std::string>{"bless:Remove", "curse:Remove", "mark:Remove"}));

    platform::LogCapture log;
    add.InstantExecute(nullptr);  // the invoker is the target: none
    // An object without a Stats component is a different failure from having no target at all, and
    // each has its own message.
    platform::SceneObject& bare = world.CreateObject("bare");
    removeAll.InstantExecute(&bare);
    EXPECT_TRUE(log.Contains("Action Stats Modifier: No target defined"));
    EXPECT_TRUE(log.Contains("Action Status Effect: Could not get Stats component in target"));
}

// The sync actions run without an invoker and still find the hero, as their default target is the
// player. The debug actions read the invoker instead, which is why the strength logged for the foe
// is 3 and not the hero's 2.
TEST_F(Bindings, SyncAndDebugActionsWriteAndLog) {
    hero->SetAttrValue("health", 64, false);
    ActionSyncAttrVariable syncAttr;
    syncAttr.attribute = health;
    syncAttr.variable = platform::VariableReference::Global("Can");
    syncAttr.InstantExecute(nullptr);
    EXPECT_EQ(platform::GlobalVariables::GetNumber("Can"), 64.0);
    ActionSyncStatVariable syncStat;
    syncStat.stat = strength;
    syncStat.variable = platform::VariableReference::Global("MinD");
    syncStat.InstantExecute(nullptr);
    EXPECT_EQ(platform::GlobalVariables::GetNumber("MinD"), 2.0);

    platform::LogCapture log;
    ActionDebugStat debugStat;
    debugStat.stat = strength;
    debugStat.InstantExecute(&foe->Owner());
    ActionDebugAttribute debugAttr;
    debugAttr.attribute = health;
    debugAttr.InstantExecute(&hero->Owner());
    ActionDebugFormula debugFormula;
    // With the initial value 1.5 and the foe's strength 3 this gives 4.5. The log line shows the
    // asset's name, double, and not the formula text.
    debugFormula.formula = MakeFormula("this[value]*stat[strength]", "double");
    debugFormula.initialValue = 1.5f;
    debugFormula.InstantExecute(&foe->Owner());
    // An action whose stat was never set must log an error and carry on without reading through
    // the null pointer.
    ActionDebugStat missing;
    missing.InstantExecute(&foe->Owner());
    EXPECT_TRUE(log.Contains("Stat strength: 3"));
    EXPECT_TRUE(log.Contains("Attribute health: 64/100"));
    EXPECT_TRUE(log.Contains("Formula double: 4.5"));
    EXPECT_TRUE(log.Contains(platform::LogLevel::Error, "Stat is null"));
}

// Goes through the four kinds of condition. Most checks pass no invoker, as the player is the
// default target; the formula needs the foe as its opponent.
TEST_F(Bindings, ConditionsCompare) {
    hero->SetAttrValue("health", 50, false);
    ConditionAttr percent;
    percent.attribute = health;
    // Health is 50 of 100, a share of 0.5. It passes against the default limit, and fails below
    // when at least 0.6 is asked for.
    percent.compare = AttrCompare::PercentIsLessOrEqual;
    EXPECT_TRUE(percent.Check(nullptr));
    percent.compare = AttrCompare::PercentIsGreaterOrEqual;
    percent.percent = 0.6f;
    EXPECT_FALSE(percent.Check(nullptr));
    // The drain attribute would give 0/0, which compares false with everything. Reading it as 0
    // makes 0 <= 0 hold.
    ConditionAttr empty = percent;  // a maximum of 0 reads as 0 %
    empty.attribute = drain;
    empty.compare = AttrCompare::PercentIsLessOrEqual;
    empty.percent = 0.0f;
    EXPECT_TRUE(empty.Check(nullptr));

    struct Case {
        Compare compare;
        float value;
        bool expected;
    };
    // The hero's strength is 2. The literal 2.0000001f lies closer to 2 than to the next float
    // above it, so it is stored as 2 and has to count as equal.
    const Case cases[] = {{Compare::Equal, 2.0000001f, true}, {Compare::Different, 2.0000001f, false},
                          {Compare::Less, 2, false},         {Compare::LessOrEqual, 2, true},
                          {Compare::Greater, 1, true},       {Compare::GreaterOrEqual, 3, false}};
    for (const Case& c : cases) {
        ConditionStat stat;
        stat.stat = strength;
        stat.compare = c.compare;
        stat.value = c.value;
        EXPECT_EQ(stat.Check(nullptr), c.expected) << static_cast<int>(c.compare);
    }

    ConditionFormula formula;
    // Hero 2 minus foe 3 gives -1, so swapping target and opponent would give 1 and fail the
    // check.
    formula.formula = MakeFormula("stat[strength]-stat:other[strength]");
    formula.compare = Compare::Equal;
    formula.value = -1;
    EXPECT_TRUE(formula.Check(&foe->Owner()));
    // Without a formula there is nothing to compare, so the condition is false and does not fall
    // back to comparing 0.
    formula.formula = nullptr;
    EXPECT_FALSE(formula.Check(&foe->Owner()));

    ConditionStatusEffect effect;
    effect.statusEffect = curse;
    EXPECT_FALSE(effect.Check(nullptr));
    hero->AddStatusEffect(curse, false);
    EXPECT_TRUE(effect.Check(nullptr));
    effect.condition = ConditionStatusEffect::Has::DoesNotHave;
    EXPECT_FALSE(effect.Check(nullptr));

    platform::LogCapture log;
    ConditionStat orphan;
    orphan.stat = strength;
    // Asking for the invoker while passing none leaves the condition without a target: it answers
    // false and logs the reason.
    orphan.target = platform::ObjectSelector(Type::Invoker);
    EXPECT_FALSE(orphan.Check(nullptr));
    EXPECT_TRUE(log.Contains("Condition Stat: No target defined"));
}

// Follows a decrease trigger on the hero's health, which starts at its maximum of 100. It goes to
// 90 and fires, then up to 95 without firing, then down to 50 when maxhp is cut to 50, and fires
// again although nobody wrote to health directly.
TEST_F(Bindings, TriggersFireOncePerChange) {
    platform::SceneObject& watcher = world.CreateObject("watcher");
    watcher.SetActive(false);  // first enabled once its fields are set
    auto& decrease = watcher.AddComponent<IgniterAttrChange>();
    decrease.attribute = health;
    decrease.detect = Detect::OnDecrease;
    watcher.SetActive(true);
    int fired = 0;
    decrease.EventFired.Add([&](platform::SceneObject* invoker) {
        // The trigger passes on the character whose value changed, not the object that carries the
        // trigger.
        EXPECT_EQ(invoker, &hero->Owner());
        ++fired;
    });
    hero->AddAttrValue("health", -10, true);  // two notifications, one firing
    EXPECT_EQ(fired, 1);
    hero->AddAttrValue("health", 5, true);
    EXPECT_EQ(fired, 1);
    hero->SetStatBase("maxhp", 50, true);  // re-clamped down: noticed at the stat's notification
    EXPECT_EQ(fired, 2);
}

// Two effects are added and one is removed. Both additions fire, though only curse is named in the
// trigger, and the removal does not, as it is no increase; hence 2.
TEST_F(Bindings, StatusEffectTriggerReactsToEveryEffect) {
    platform::SceneObject& watcher = world.CreateObject("watcher");
    watcher.SetActive(false);
    auto& added = watcher.AddComponent<IgniterStefChange>();
    added.statusEffect = curse;  // not consulted
    added.detect = Detect::OnIncrease;
    watcher.SetActive(true);
    int fired = 0;
    added.EventFired.Add([&](platform::SceneObject*) { ++fired; });
    // The last argument must be true here: without it no Add notification is raised for the
    // trigger to hear.
    hero->AddStatusEffect(curse, true);
    hero->AddStatusEffect(bless, true);
    hero->RemoveStatusEffect(bless, true);
    EXPECT_EQ(fired, 2);
}

// Builds an action from authored JSON and runs it, then reads a faulty condition and counts the
// errors.
TEST_F(Bindings, AuthoredActionsNameAssetsById) {
    // Needed before any reading, so that the type names in the JSON can be found in the registry.
    RegisterStatsTypes();
    platform::ContentErrors errors;
    const auto json = nlohmann::json::parse(R"({"type": "ActionChangeAttribute", "target": "invoker",
        "attribute": "id-health", "operation": "Subtract", "amount": 15})");
    platform::ContentReader reader(json, "test.json", errors);
    auto action = platform::Registry::Actions().Read(reader, "action");
    ASSERT_TRUE(action);
    EXPECT_TRUE(errors.Empty());
    action->InstantExecute(&foe->Owner());
    // The JSON names the invoker as target, so the foe is changed and not the player: 100 - 15 =
    // 85.
    EXPECT_FLOAT_EQ(foe->GetAttrValue("health"), 85);

    const auto wrong = nlohmann::json::parse(R"({"type": "ConditionStat", "stat": "id-nope", "compare": "Most"})");
    platform::ContentReader bad(wrong, "test.json", errors);
    platform::Registry::Conditions().Read(bad, "condition");
    // The same error list was empty before this read, so both entries come from it: the unknown
    // stat id and the unknown comparison name. The first fault does not stop the reader from
    // finding the second.
    EXPECT_EQ(errors.All().size(), 2u);
}

}  // namespace
