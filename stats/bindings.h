// The stats module's visual-scripting bindings: actions that change
// attributes, stat bases, modifiers and status effects or copy values into
// variables; conditions on stats, attributes, formulas and status effects;
// triggers that fire when a character's attribute, stat or status effect
// changes. Every binding finds its Stats on the selected object or below it.
//
// Errors (no target, no Stats) are logged and the binding does nothing:
// actions finish, conditions answer false, triggers stay inactive. A formula
// format error met by a binding is logged the same way.
#pragma once

#include <memory>
#include <string>

#include "platform/engine/object.h"
#include "platform/framework/action.h"
#include "platform/framework/condition.h"
#include "platform/framework/properties.h"
#include "platform/framework/selectors.h"
#include "platform/framework/trigger.h"
#include "platform/framework/variables.h"
#include "stats/records.h"
#include "stats/stats.h"

namespace Korvane::Stats {

class StatUI;

using Selector = platform::ObjectSelector;

// --- actions ------------------------------------------------------------------

enum class ChangeOperation { Set = 0, Add = 1, Subtract = 2, Multiply = 3, Divide = 4 };
enum class ValueType { Value = 0, Formula = 1 };

class ActionChangeAttribute : public platform::ActionBase<ActionChangeAttribute> {
public:
    Selector target{Selector::Type::Player};
    Selector opponent{Selector::Type::Invoker};
    std::shared_ptr<const AttrAsset> attribute;
    ChangeOperation operation = ChangeOperation::Add;
    ValueType valueType = ValueType::Value;
    platform::NumberProperty amount{1.0};
    std::shared_ptr<const FormulaAsset> formula;

    bool InstantExecute(platform::SceneObject* invoker) override;
};

// Changes the stat's base value.
class ActionChangeStat : public platform::ActionBase<ActionChangeStat> {
public:
    Selector target{Selector::Type::Player};
    Selector opponent{Selector::Type::Invoker};
    std::shared_ptr<const StatAsset> stat;
    ChangeOperation operation = ChangeOperation::Add;
    ValueType valueType = ValueType::Value;
    platform::NumberProperty amount{1.0};
    std::shared_ptr<const FormulaAsset> formula;

    bool InstantExecute(platform::SceneObject* invoker) override;
};

class ActionStatModifier : public platform::ActionBase<ActionStatModifier> {
public:
    enum class Op { Add = 0, Remove = 1 };
    Selector target{Selector::Type::Invoker};
    Op operation = Op::Add;
    StatModifier statModifier;

    bool InstantExecute(platform::SceneObject* invoker) override;
};

class ActionStatusEffect : public platform::ActionBase<ActionStatusEffect> {
public:
    enum class Op { Add = 0, Remove = 1, RemoveAll = 2, RemovePositives = 3, RemoveNegatives = 4, RemoveOthers = 5 };
    Selector target{Selector::Type::Invoker};
    Op operation = Op::Add;
    std::shared_ptr<const StatusEffectAsset> statusEffect;

    bool InstantExecute(platform::SceneObject* invoker) override;
};

// Writes the attribute's current value, as a number, into the variable.
class ActionSyncAttrVariable : public platform::ActionBase<ActionSyncAttrVariable> {
public:
    Selector target{Selector::Type::Player};
    std::shared_ptr<const AttrAsset> attribute;
    platform::VariableReference variable;  // a global by default

    bool InstantExecute(platform::SceneObject* invoker) override;
};

class ActionSyncStatVariable : public platform::ActionBase<ActionSyncStatVariable> {
public:
    Selector target{Selector::Type::Player};
    std::shared_ptr<const StatAsset> stat;
    platform::VariableReference variable;

    bool InstantExecute(platform::SceneObject* invoker) override;
};

// Points a stat display at another stat and character.
class ActionChangeStatUI : public platform::ActionBase<ActionChangeStatUI> {
public:
    platform::Ref<StatUI> statUI;
    Selector stats{Selector::Type::Player};
    std::shared_ptr<const StatAsset> stat;

    bool InstantExecute(platform::SceneObject* invoker) override;
};

class ActionDebugAttribute : public platform::ActionBase<ActionDebugAttribute> {
public:
    Selector target{Selector::Type::Invoker};
    std::shared_ptr<const AttrAsset> attribute;

    bool InstantExecute(platform::SceneObject* invoker) override;
};

class ActionDebugStat : public platform::ActionBase<ActionDebugStat> {
public:
    Selector target{Selector::Type::Invoker};
    std::shared_ptr<const StatAsset> stat;

    bool InstantExecute(platform::SceneObject* invoker) override;
};

class ActionDebugFormula : public platform::ActionBase<ActionDebugFormula> {
public:
    std::shared_ptr<const FormulaAsset> formula;
    float initialValue = 1.0f;
    Selector origin{Selector::Type::Invoker};
    Selector target{Selector::Type::Player};

    bool InstantExecute(platform::SceneObject* invoker) override;
};

// --- conditions -------------------------------------------------------------------

enum class Compare { Greater = 0, Less = 1, Equal = 2, Different = 3, GreaterOrEqual = 4, LessOrEqual = 5 };
// Equal and Different compare approximately (records.h).
bool CompareValues(float value, Compare compare, float with);

enum class AttrCompare {
    ValueIsGreaterOrEqual = 0,
    ValueIsLessOrEqual = 1,
    PercentIsGreaterOrEqual = 2,
    PercentIsLessOrEqual = 3
};

class ConditionAttr : public platform::ConditionBase<ConditionAttr> {
public:
    Selector target{Selector::Type::Player};
    std::shared_ptr<const AttrAsset> attribute;
    AttrCompare compare = AttrCompare::ValueIsGreaterOrEqual;
    platform::NumberProperty value{1.0};
    float percent = 0.5f;  // of the maximum; a maximum of 0 reads as 0 %

    bool Check(platform::SceneObject* invoker) const override;
};

class ConditionStat : public platform::ConditionBase<ConditionStat> {
public:
    Selector target{Selector::Type::Player};
    std::shared_ptr<const StatAsset> stat;
    Compare compare = Compare::Less;
    platform::NumberProperty value{1.0};

    bool Check(platform::SceneObject* invoker) const override;
};

// Calculate(0, target's Stats, other's Stats) compared with `value`.
class ConditionFormula : public platform::ConditionBase<ConditionFormula> {
public:
    std::shared_ptr<const FormulaAsset> formula;
    Selector target{Selector::Type::Player};
    Selector other{Selector::Type::Invoker};
    Compare compare = Compare::Less;
    platform::NumberProperty value{1.0};

    bool Check(platform::SceneObject* invoker) const override;
};

class ConditionStatusEffect : public platform::ConditionBase<ConditionStatusEffect> {
public:
    enum class Has { HasStatusEffect = 0, DoesNotHave = 1 };
    Selector target{Selector::Type::Player};
    Has condition = Has::HasStatusEffect;
    std::shared_ptr<const StatusEffectAsset> statusEffect;
    int minAmount = 1;

    bool Check(platform::SceneObject* invoker) const override;
};

// --- triggers ------------------------------------------------------------------------

enum class Detect { OnChange = 0, OnIncrease = 1, OnDecrease = 2 };

// Fires (with the Stats' object as invoker) when the attribute's value has
// changed as `detect` says, checked on every attribute notification.
class IgniterAttrChange : public platform::Trigger {
public:
    Selector target{Selector::Type::Player};
    std::shared_ptr<const AttrAsset> attribute;
    Detect detect = Detect::OnChange;

protected:
    void OnEnable() override;
    void OnDestroy() override;

private:
    void OnNotified();
    platform::Ref<Stats> stats;
    platform::EventHandle handle = 0;
    float value = 0.0f;
    bool enabledOnce = false;
};

class IgniterStatChange : public platform::Trigger {
public:
    Selector target{Selector::Type::Player};
    std::shared_ptr<const StatAsset> stat;
    Detect detect = Detect::OnChange;

protected:
    void OnEnable() override;
    void OnDestroy() override;

private:
    void OnNotified();
    platform::Ref<Stats> stats;
    platform::EventHandle handle = 0;
    float value = 0.0f;
    bool enabledOnce = false;
};

// Fires on status-effect notifications of any effect: OnIncrease on Add,
// OnDecrease on Remove, OnChange on Change (raised by loading).
class IgniterStefChange : public platform::Trigger {
public:
    Selector target{Selector::Type::Player};
    std::shared_ptr<const StatusEffectAsset> statusEffect;  // not consulted
    Detect detect = Detect::OnChange;

protected:
    void OnEnable() override;
    void OnDestroy() override;

private:
    platform::Ref<Stats> stats;
    platform::EventHandle handle = 0;
    bool enabledOnce = false;
};

// Registers every action, condition and trigger above with the framework's
// type registry, once. Authored content names assets by uniqueID (formulas
// by name, or inline).
void RegisterStatsTypes();

}  // namespace Korvane::Stats
