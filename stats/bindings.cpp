/*
 * Lets authored action lists, conditions and triggers read and change a character's Stats. A
 * binding resolves its selector to an object, takes the Stats it finds there, and does its work
 * inside Guarded where a formula format error has to be contained. Actions answer true even when
 * they could do nothing, so a missing asset or target does not hold up the list, while conditions
 * answer false. The attribute and stat triggers subscribe on their first enable, compare a
 * remembered value with a fresh one at each notification, and unsubscribe when destroyed.
 */
#include "stats/bindings.h"

#include <cmath>
#include <fmt/format.h>

#include "platform/engine/log.h"
#include "platform/framework/registry.h"
#include "stats/ui.h"

namespace Korvane::Stats {

namespace {

// Runs `body`; a formula format error inside it is logged and the binding
// answers `fallback`. The error must not escape into the action list.
template <class F, class R>
R Guarded(const char* binding, R fallback, F&& body) {
    // Only FormulaFormatError is caught here; any other exception still reaches the caller.
    // Nothing is rolled back, so changes the body made before the throw remain.
    try {
        return body();
    } catch (const FormulaFormatError& error) {
        platform::Log::Error(std::string(binding) + ": " + error.what());
        return fallback;
    }
}

// The Stats on the selected object or below it; logs the binding's two errors.
Stats* Find(const Selector& selector, platform::SceneObject* invoker, const char* prefix) {
    platform::SceneObject* object = selector.Get(invoker);
    if (!object) {
        platform::Log::Error(std::string(prefix) + ": No target defined");
        return nullptr;
    }
    Stats* stats = object->GetComponentInChildren<Stats>(true);
    if (!stats) platform::Log::Error(std::string(prefix) + ": Could not get Stats component in target");
    return stats;
}

// The same look-up as Find without the log lines, for callers that accept a null Stats, such as a
// formula's opponent, or that report it in their own words.
Stats* FindQuietly(const Selector& selector, platform::SceneObject* invoker) {
    platform::SceneObject* object = selector.Get(invoker);
    return object ? object->GetComponentInChildren<Stats>(true) : nullptr;
}

float Amount(ValueType valueType, const platform::NumberProperty& amount,
             const std::shared_ptr<const FormulaAsset>& formula, Stats& target, const Selector& opponent,
             platform::SceneObject* invoker) {
    // The formula is ignored in Value mode, and `amount` in Formula mode. With no formula the
    // amount is 0, which makes Set store 0 and Divide be refused by UsableAmount.
    if (valueType == ValueType::Value) return amount.GetValue(invoker);
    if (!formula) return 0.0f;
    // The base value handed in is 0, so this[value] inside the formula reads 0 and not the
    // attribute or stat being changed. A missing opponent is passed on as null.
    return formula->formula.Calculate(0.0f, &target, FindQuietly(opponent, invoker));
}

// Division by 0, or an amount that is no finite number (a formula such as
// 0/0), would store NaN or an infinity; the value is left as it is.
bool UsableAmount(const char* action, ChangeOperation operation, float value, const std::string& name) {
    if (!std::isfinite(value)) {
        platform::Log::Warning(fmt::format("{}: {} unchanged, the amount is not a finite number", action, name));
        return false;
    }
    // The reciprocal is tested as well because Divide is carried out as a multiplication by 1 /
    // value. An amount of 1e-39 is not 0, yet its reciprocal, 1e39, is beyond the largest float
    // (about 3.4e38) and becomes infinite.
    if (operation == ChangeOperation::Divide && (value == 0.0f || !std::isfinite(1.0f / value))) {
        platform::Log::Warning(fmt::format("{}: {} unchanged, division by 0", action, name));
        return false;
    }
    return true;
}

}  // namespace

// --- actions ------------------------------------------------------------------

bool ActionChangeAttribute::InstantExecute(platform::SceneObject* invoker) {
    if (!attribute) return true;
    Stats* stats = FindQuietly(target, invoker);
    if (!stats) return true;
    return Guarded("Action Change Attribute", true, [&] {
        const float value = Amount(valueType, amount, formula, *stats, opponent, invoker);
        const std::string& name = attribute->attribute.uniqueName;
        if (!UsableAmount("Action Change Attribute", operation, value, name)) return true;
        // Subtract and Divide are turned into Add and Multiply: subtracting 5 adds -5, and
        // dividing by 4 multiplies by 0.25. A divisor such as 3 has no exact reciprocal, so the
        // result carries that rounding. UsableAmount must have run first, since it keeps 1 / value
        // finite.
        switch (operation) {
            case ChangeOperation::Set: stats->SetAttrValue(name, value, true); break;
            case ChangeOperation::Add: stats->AddAttrValue(name, value, true); break;
            case ChangeOperation::Subtract: stats->AddAttrValue(name, -value, true); break;
            case ChangeOperation::Multiply: stats->MultiplyAttrValue(name, value, true); break;
            case ChangeOperation::Divide: stats->MultiplyAttrValue(name, 1.0f / value, true); break;
        }
        return true;
    });
}

// Follows the same steps as ActionChangeAttribute, with the result going to the stat's base. A new
// ChangeOperation needs a case in both switches, or it would finish without doing anything.
bool ActionChangeStat::InstantExecute(platform::SceneObject* invoker) {
    if (!stat) return true;
    Stats* stats = FindQuietly(target, invoker);
    if (!stats) return true;
    return Guarded("Action Change Stat", true, [&] {
        const float value = Amount(valueType, amount, formula, *stats, opponent, invoker);
        const std::string& name = stat->stat.uniqueName;
        if (!UsableAmount("Action Change Stat", operation, value, name)) return true;
        switch (operation) {
            case ChangeOperation::Set: stats->SetStatBase(name, value, true); break;
            case ChangeOperation::Add: stats->AddStatBase(name, value, true); break;
            case ChangeOperation::Subtract: stats->AddStatBase(name, -value, true); break;
            case ChangeOperation::Multiply: stats->MultiplyStatBase(name, value, true); break;
            case ChangeOperation::Divide: stats->MultiplyStatBase(name, 1.0f / value, true); break;
        }
        return true;
    });
}

bool ActionStatModifier::InstantExecute(platform::SceneObject* invoker) {
    Stats* stats = Find(target, invoker, "Action Stats Modifier");
    if (!stats) return true;
    return Guarded("Action Stats Modifier", true, [&] {
        if (operation == Op::Add) stats->AddStatModifier(statModifier, true);
        else stats->RemoveStatModifier(statModifier, true);
        return true;
    });
}

bool ActionStatusEffect::InstantExecute(platform::SceneObject* invoker) {
    Stats* stats = Find(target, invoker, "Action Status Effect");
    if (!stats) return true;
    return Guarded("Action Status Effect", true, [&] {
        switch (operation) {
            case Op::Add: stats->AddStatusEffect(statusEffect, true); break;
            case Op::Remove: stats->RemoveStatusEffect(statusEffect, true); break;
            // One call per effect type, so a type added to StatusEffect::Type needs its own line
            // here. A format error thrown by one call skips the calls after it.
            case Op::RemoveAll:
                stats->RemoveStatusEffect(StatusEffect::Type::Positive, true);
                stats->RemoveStatusEffect(StatusEffect::Type::Negative, true);
                stats->RemoveStatusEffect(StatusEffect::Type::Other, true);
                break;
            case Op::RemovePositives: stats->RemoveStatusEffect(StatusEffect::Type::Positive, true); break;
            case Op::RemoveNegatives: stats->RemoveStatusEffect(StatusEffect::Type::Negative, true); break;
            case Op::RemoveOthers: stats->RemoveStatusEffect(StatusEffect::Type::Other, true); break;
        }
        return true;
    });
}

bool ActionSyncAttrVariable::InstantExecute(platform::SceneObject* invoker) {
    Stats* stats = Find(target, invoker, "Action Attr Sync");
    if (!stats || !attribute) return true;
    // Widening float to double is exact, but it exposes the float's own rounding: 0.1f arrives in
    // the variable as about 0.100000001.
    variable.Set(static_cast<double>(stats->GetAttrValue(attribute->attribute.uniqueName)), invoker);
    return true;
}

bool ActionSyncStatVariable::InstantExecute(platform::SceneObject* invoker) {
    Stats* stats = Find(target, invoker, "Action Stat Sync");
    if (!stats || !stat) return true;
    return Guarded("Action Stat Sync", true, [&] {
        // GetStat runs before Set, so a format error leaves the variable with its previous
        // content.
        variable.Set(static_cast<double>(stats->GetStat(stat->stat.uniqueName)), invoker);
        return true;
    });
}

bool ActionChangeStatUI::InstantExecute(platform::SceneObject* invoker) {
    StatUI* display = statUI.Get();
    if (!display || !stat) return true;
    platform::SceneObject* object = stats.Get(invoker);
    if (!object || !object->GetComponentInChildren<Stats>(true)) return true;
    display->stat = stat;
    // The display gets the object found now, not this action's selector. A selector of type
    // Invoker therefore means whoever invoked this action, and the display does not depend on that
    // invoker later.
    display->target = Selector::Of(object);
    return true;
}

bool ActionDebugAttribute::InstantExecute(platform::SceneObject* invoker) {
    if (!attribute) {
        platform::Log::Error("Attribute is null");
        return true;
    }
    Stats* stats = FindQuietly(target, invoker);
    if (!stats) {
        platform::Log::Error("Debug Attribute: No Stats found in target");
        return true;
    }
    return Guarded("Debug Attribute", true, [&] {
        const std::string& name = attribute->attribute.uniqueName;
        platform::Log::Info(fmt::format("Attribute {0}: {1}/{2}", name, FormatInvariant(stats->GetAttrValue(name)),
                                        FormatInvariant(stats->GetAttrMaxValue(name))));
        return true;
    });
}

bool ActionDebugStat::InstantExecute(platform::SceneObject* invoker) {
    if (!stat) {
        platform::Log::Error("Stat is null");
        return true;
    }
    Stats* stats = FindQuietly(target, invoker);
    if (!stats) {
        platform::Log::Error("Debug Stat: No Stats found in target");
        return true;
    }
    return Guarded("Debug Stat", true, [&] {
        const std::string& name = stat->stat.uniqueName;
        platform::Log::Info(fmt::format("Stat {0}: {1}", name, FormatInvariant(stats->GetStat(name))));
        return true;
    });
}

bool ActionDebugFormula::InstantExecute(platform::SceneObject* invoker) {
    if (!formula) return true;
    return Guarded("Debug Formula", true, [&] {
        // Origin and target may both be null here; the formula is calculated all the same.
        // `initialValue` is what this[value] reads.
        const float value =
            formula->formula.Calculate(initialValue, FindQuietly(origin, invoker), FindQuietly(target, invoker));
        platform::Log::Info(fmt::format("Formula {0}: {1}", formula->name, FormatInvariant(value)));
        return true;
    });
}

// --- conditions -------------------------------------------------------------------

bool CompareValues(float value, Compare compare, float with) {
    // Only Equal and Different allow a tolerance; the other four are exact. A value a hair under
    // `with` can therefore pass Equal and still fail GreaterOrEqual.
    switch (compare) {
        case Compare::Greater: return value > with;
        case Compare::Less: return value < with;
        case Compare::Equal: return Approximately(value, with);
        case Compare::Different: return !Approximately(value, with);
        case Compare::GreaterOrEqual: return value >= with;
        case Compare::LessOrEqual: return value <= with;
    }
    return false;
}

bool ConditionAttr::Check(platform::SceneObject* invoker) const {
    Stats* stats = Find(target, invoker, "Condition Attribute");
    if (!stats || !attribute) return false;
    return Guarded("Condition Attribute", false, [&] {
        const std::string& name = attribute->attribute.uniqueName;
        // `value` counts only in the first two modes and `percent` only in the last two. The
        // percentage is a fraction: 30 out of a maximum of 120 is 0.25, which passes
        // PercentIsLessOrEqual at 0.5. Both bounds are inclusive.
        switch (compare) {
            case AttrCompare::ValueIsGreaterOrEqual: return stats->GetAttrValue(name) >= value.GetValue(invoker);
            case AttrCompare::ValueIsLessOrEqual: return stats->GetAttrValue(name) <= value.GetValue(invoker);
            case AttrCompare::PercentIsGreaterOrEqual: return stats->GetAttrValuePercent(name) >= percent;
            case AttrCompare::PercentIsLessOrEqual: return stats->GetAttrValuePercent(name) <= percent;
        }
        return false;
    });
}

bool ConditionStat::Check(platform::SceneObject* invoker) const {
    Stats* stats = Find(target, invoker, "Condition Stat");
    if (!stats || !stat) return false;
    // A format error answers false for every comparison, Different included.
    return Guarded("Condition Stat", false, [&] {
        return CompareValues(stats->GetStat(stat->stat.uniqueName), compare, value.GetValue(invoker));
    });
}

bool ConditionFormula::Check(platform::SceneObject* invoker) const {
    if (!formula) return false;
    return Guarded("Condition Formula", false, [&] {
        // Unlike the other conditions, this one does not need a Stats: a side without one is
        // passed as null and the comparison still takes place.
        const float result =
            formula->formula.Calculate(0.0f, FindQuietly(target, invoker), FindQuietly(other, invoker));
        return CompareValues(result, compare, value.GetValue(invoker));
    });
}

bool ConditionStatusEffect::Check(platform::SceneObject* invoker) const {
    Stats* stats = Find(target, invoker, "Condition Status Effect");
    // Without a Stats the answer is false for DoesNotHave too, so such a target meets neither form
    // of the condition.
    if (!stats) return false;
    const bool has = stats->HasStatusEffect(statusEffect, minAmount);
    // DoesNotHave negates the whole query, `minAmount` included: with 3 it asks for fewer than
    // three, not for none.
    return condition == Has::HasStatusEffect ? has : !has;
}

// --- triggers ------------------------------------------------------------------------

namespace {

// OnChange ignores differences within the tolerance of Approximately, whereas OnIncrease and
// OnDecrease react to the smallest step. A tiny rise can therefore fire OnIncrease but not
// OnChange.
bool Detected(Detect detect, float before, float now) {
    switch (detect) {
        case Detect::OnChange: return !Approximately(before, now);
        case Detect::OnIncrease: return now > before;
        case Detect::OnDecrease: return now < before;
    }
    return false;
}

}  // namespace

void IgniterAttrChange::OnEnable() {
    if (enabledOnce) return;
    // Set before the look-up, so enabling again never subscribes twice, but a first enable that
    // found no Stats is not retried either.
    enabledOnce = true;
    Stats* found = Find(target, &Owner(), "Trigger Attr Change");
    if (!found || !attribute) return;
    stats = found;
    // The starting value is read before subscribing. With 80 remembered, a first notification at
    // 70 counts as a decrease; against the initial 0 it would look like an increase.
    value = found->GetAttrValue(attribute->attribute.uniqueName);
    // The callback holds a bare `this`, so OnDestroy has to remove it before the trigger is gone.
    handle = found->AddOnChangeAttr([this](const EventArgs&) { OnNotified(); });
}

void IgniterAttrChange::OnNotified() {
    Stats* s = stats.Get();
    if (!s) return;
    // The notification may concern another attribute; reading this one again then gives the same
    // value and nothing fires.
    const float now = s->GetAttrValue(attribute->attribute.uniqueName);
    const bool fire = Detected(detect, value, now);
    // Stored before Execute because the actions may change the attribute and cause a nested
    // notification. With OnDecrease and a fall from 100 to 90, an action that heals to 95 is
    // compared with 90 and does not fire; against 100 it would fire again. Storing it even when
    // nothing fires also means that a slow drift of steps within the tolerance never adds up to an
    // OnChange.
    value = now;
    if (fire) Execute(&s->Owner());
}

void IgniterAttrChange::OnDestroy() {
    // The reference is empty when OnEnable never subscribed, so the initial handle of 0 is not
    // passed on.
    if (Stats* s = stats.Get()) s->RemoveOnChangeAttr(handle);
}

void IgniterStatChange::OnEnable() {
    if (enabledOnce) return;
    enabledOnce = true;
    Stats* found = Find(target, &Owner(), "Trigger Stat Change");
    if (!found || !stat) return;
    stats = found;
    // If the first read meets a format error, the remembered value is 0 and the next successful
    // read is compared with that.
    value = Guarded("Trigger Stat Change", 0.0f, [&] { return found->GetStat(stat->stat.uniqueName); });
    handle = found->AddOnChangeStat([this](const EventArgs&) { OnNotified(); });
}

void IgniterStatChange::OnNotified() {
    Stats* s = stats.Get();
    if (!s) return;
    // Falling back to the remembered value makes a failed read look like no change: with 12
    // remembered, `now` is 12 too and the trigger stays quiet until the stat can be read again.
    const float now = Guarded("Trigger Stat Change", value, [&] { return s->GetStat(stat->stat.uniqueName); });
    const bool fire = Detected(detect, value, now);
    value = now;
    if (fire) Execute(&s->Owner());
}

void IgniterStatChange::OnDestroy() {
    if (Stats* s = stats.Get()) s->RemoveOnChangeStat(handle);
}

void IgniterStefChange::OnEnable() {
    if (enabledOnce) return;
    enabledOnce = true;
    Stats* found = Find(target, &Owner(), "Trigger Status Effect Change");
    if (!found) return;
    stats = found;
    handle = found->AddOnChangeStef([this](const EventArgs& e) {
        Stats* s = stats.Get();
        if (!s) return;
        // Decided from the event's operation alone, with no remembered value. OnChange does not
        // cover Add or Remove here, while in the other two triggers it covers both directions.
        const bool fire = (detect == Detect::OnIncrease && e.operation == Operation::Add) ||
                          (detect == Detect::OnDecrease && e.operation == Operation::Remove) ||
                          (detect == Detect::OnChange && e.operation == Operation::Change);
        if (fire) Execute(&s->Owner());
    });
}

void IgniterStefChange::OnDestroy() {
    if (Stats* s = stats.Get()) s->RemoveOnChangeStef(handle);
}

}  // namespace Korvane::Stats
