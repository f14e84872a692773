/*
 * Holds the run-time stats, attributes and status effects of one object, from building them out of
 * the database to saving and restoring them. A stat's value is not stored: Evaluate works it out
 * at each read from the base value, the formula and the modifiers. An attribute does store its
 * value, and its upper bound is the current value of another stat. Changing a stat's base or
 * modifiers therefore raises that stat's own event first, which clamps the attributes bound to it,
 * and only then the component-wide events. Look-ups call RequireInit before they touch the three
 * maps, which Initialise creates.
 */
#include "stats/stats.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "platform/engine/log.h"
#include "platform/engine/world.h"
#include "platform/framework/global_id.h"

namespace Korvane::Stats {

namespace {

// Clamp as the attribute rules read it: below the minimum gives the minimum,
// otherwise above the maximum gives the maximum.
float Clamp(float value, float min, float max) {
    // std::clamp requires min <= max, which a maximum computed from a stat cannot promise. With
    // min 5 and max 3, a value of 4 gives 5 and a value of 6 gives 3.
    if (value < min) return min;
    if (value > max) return max;
    return value;
}

float Clamp01(float value) { return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value); }

// Contant (100) sorts before Percent (200), and the stable sort keeps the order of arrival within
// each type. Evaluate relies on this grouping to add all amounts before it applies the
// percentages.
void SortModifiers(std::vector<StatModifier>& modifiers) {
    std::stable_sort(modifiers.begin(), modifiers.end(), [](const StatModifier& a, const StatModifier& b) {
        return static_cast<int>(a.type) < static_cast<int>(b.type);
    });
}

// Clears the flag on any way out, including an exception from a formula. Otherwise the stat would
// stay marked as being evaluated and its later reads would yield 0.
struct FlagGuard {
    bool& flag;
    explicit FlagGuard(bool& f) : flag(f) { flag = true; }
    ~FlagGuard() { flag = false; }
};

}  // namespace

// --- initialisation -------------------------------------------------------

void Stats::Initialise() {

    // When initialised again, the old stacks are discarded before their map is replaced.
    if (stefs) {
        for (auto& [id, entry] : *stefs)
            for (auto& stack : entry.listStatus) stack->Discard();
    }
    // The old maps are moved aside and not destroyed, so references into them that are still in
    // use, for instance further up the call stack, do not dangle while `retired` holds them.
    if (stats || attrs || stefs) retired.push_back({std::move(stats), std::move(attrs), std::move(stefs)});
    stats = std::make_unique<RuntimeMap<RuntimeStatData>>();
    attrs = std::make_unique<RuntimeMap<RuntimeAttrData>>();
    stefs = std::make_unique<RuntimeMap<RuntimeStefData>>();
    // Set before the attributes are built, because GetStat below goes through RequireInit and must
    // find the component initialised.
    initialised = true;
    ++generation;

    const DatabaseStats& database = DatabaseStats::Load();
    // The name table is built once and kept when initialising again. emplace does not replace an
    // entry, so the first of two stats sharing a uniqueName keeps the name.
    if (!statsTableBuilt) {
        for (const auto& asset : database.GetStatAssets())
            if (asset) STATS_TLB.emplace(asset->stat.uniqueName, asset->uniqueID);
        statsTableBuilt = true;
    }
    int index = 0;
    for (const auto& asset : database.GetStatAssets()) {
        // A null entry still uses up a number, so `index` equals the position in the database
        // list: with a null in the middle of three entries, the others get 0 and 2.
        if (!asset) {
            ++index;
            continue;
        }
        RuntimeStatData data;
        data.index = index++;
        data.baseValue = asset->stat.baseValue;
        data.formula = asset->stat.formula;
        data.statAsset = asset;
        stats->Insert(asset->uniqueID, std::move(data));
    }
    // Overrides must be in place before the attributes are built below, since their starting
    // values depend on these stats. An override for an unknown id is skipped without a message.
    for (const OverrideStatData& entry : statsOverrides) {
        RuntimeStatData* data = stats->Find(entry.statUniqueID);
        if (!data) continue;
        if (entry.overrideValue) data->baseValue = entry.baseValue;
        if (entry.overrideFormula) data->formula = entry.formula;
    }

    // Collected only after the stats have been inserted, because the index keeps pointers to the
    // entries in the map.
    std::vector<std::pair<std::string, RuntimeStatData*>> statNames;
    for (const auto& [name, id] : STATS_TLB)
        if (RuntimeStatData* data = stats->Find(id)) statNames.emplace_back(name, data);
    statByName.Build(statNames);
    // This counter is shared by all components, so two initialisations never get the same
    // indexGeneration, even on different objects. The member `generation` counts for this
    // component alone.
    static uint64_t generations = 0;
    indexGeneration = ++generations;

    if (!attrsTableBuilt) {
        for (const auto& asset : database.GetAttrAssets())
            if (asset) ATTRS_TLB.emplace(asset->attribute.uniqueName, asset->uniqueID);
        attrsTableBuilt = true;
    }
    index = 0;
    for (const auto& asset : database.GetAttrAssets()) {
        const int i = index++;
        if (!asset) continue;
        const Attribute& attribute = asset->attribute;
        if (!attribute.stat) {
            platform::Log::Error(fmt::format("Attribute {0} has no Stat assigned", attribute.uniqueName));
            continue;
        }
        // Starting from the minimum gives a fallback: if the formula throws, the range is empty
        // and the attribute starts at minValue.
        float max = attribute.minValue;
        try {
            max = GetStat(attribute.stat->stat.uniqueName);
        } catch (const FormulaFormatError& error) {
            // Initialisation runs inside the frame loop: the error stops here.
            platform::Log::Error("Attribute " + attribute.uniqueName + " starts at its minimum: " + error.what());
        }
        RuntimeAttrData data;
        data.index = i;
        // Fills the given share of the range between minimum and maximum: min 10, max 110 and
        // percent 0.25 give 10 + 100 * 0.25 = 35.
        data.value = attribute.minValue + (max - attribute.minValue) * Clamp01(attribute.percent);
        data.statAsset = attribute.stat;
        data.attrAsset = asset;
        attrs->Insert(asset->uniqueID, std::move(data));
        if (RuntimeStatData* bound = stats->Find(attribute.stat->uniqueID)) {
            const std::string id = asset->uniqueID;
            // Captures the id instead of a pointer to the entry, so Reclamp finds the current
            // entry each time the stat changes.
            bound->onChange.Add([this, id] { Reclamp(id); });
        }
    }
    std::vector<std::pair<std::string, RuntimeAttrData*>> attrNames;
    for (const auto& [name, id] : ATTRS_TLB)
        if (RuntimeAttrData* data = attrs->Find(id)) attrNames.emplace_back(name, data);
    attrByName.Build(attrNames);
}

// The reference belongs to the present map. After another Initialise it shows the retired one, so
// fetch it again instead of keeping it.
const RuntimeMap<RuntimeStatData>& Stats::runtimeStatsData() {
    RequireInit(false);
    return *stats;
}
const RuntimeMap<RuntimeAttrData>& Stats::runtimeAttrsData() {
    RequireInit(false);
    return *attrs;
}
const RuntimeMap<RuntimeStefData>& Stats::runtimeStefsData() {
    RequireInit(false);
    return *stefs;
}

// --- look-ups and values ---------------------------------------------------

RuntimeStatData* Stats::LookupStat(std::string_view name) {
    RequireInit(false);
    // Null is returned only after an error has been logged, so callers just need to test for it.
    if (RuntimeStatData* hit = statByName.Find(name)) return hit;
    return LookupStatInTables(name);
}

// A name the index does not hold: the two tables, each with its own error.
RuntimeStatData* Stats::LookupStatInTables(std::string_view name) {
    // A miss here means that no database stat had this name when the table was built. A miss
    // further down means that the name is known but its id has no run-time entry.
    auto it = STATS_TLB.find(name);
    if (it == STATS_TLB.end()) {
        platform::Log::Error("Stat " + std::string(name) + " not present in TLB. Did you remove it?");
        return nullptr;
    }
    RuntimeStatData* data = stats->Find(it->second);
    if (!data) platform::Log::Error("Stat " + std::string(name) + " not present in RTD. Did you remove it?");
    return data;
}

// Uses the same two steps as the stat look-up. An attribute without a stat ends in the second
// error: Initialise put its name in the table but made no entry for it.
RuntimeAttrData* Stats::LookupAttr(std::string_view name) {
    RequireInit(false);
    if (RuntimeAttrData* hit = attrByName.Find(name)) return hit;
    auto it = ATTRS_TLB.find(name);
    if (it == ATTRS_TLB.end()) {
        platform::Log::Error("Attribute " + std::string(name) + " not present in TLB. Did you remove it?");
        return nullptr;
    }
    RuntimeAttrData* data = attrs->Find(it->second);
    if (!data) platform::Log::Error("Attribute " + std::string(name) + " not present in RTD. Did you remove it?");
    return data;
}

// Base 10 without a formula and with modifiers +5, 20% and 30% gives 10 + 5 = 15, then 15 * (1 +
// 0.2 + 0.3) = 22.5. A formula replaces the base as the starting point and receives the base as
// its input. `target` is passed on to the formula only.
float Stats::Evaluate(RuntimeStatData& data, Stats* target) {
    float value = data.baseValue;
    if (data.formula) {
        // Without this test a formula that leads back to its own stat would recurse until the
        // stack ran out. The flag belongs to one stat, so a formula may read other stats freely.
        if (data.evaluating) return ReadsItself(data);
        FlagGuard guard(data.evaluating);
        value = data.formula->formula.Calculate(data.baseValue, this, target);
    }
    float percent = 0.0f;
    const auto& modifiers = data.statsModifiers;
    for (size_t i = 0; i < modifiers.size(); ++i) {
        if (modifiers[i].type == EffectType::Contant) {
            value += modifiers[i].value;
            continue;
        }
        percent += modifiers[i].value / 100.0f;
        // Percentages are summed and applied once, at the end of their run: two of 50% double the
        // value, where applying them one by one would give 2.25 times.
        if (i + 1 == modifiers.size() || modifiers[i + 1].type != EffectType::Percent) {
            value *= 1.0f + percent;
            percent = 0.0f;
        }
    }
    return value;
}

// A formula that reads its own stat, directly or through others.
float Stats::ReadsItself(const RuntimeStatData& data) {
    platform::Log::Error("Stat " + data.statAsset->stat.uniqueName +
                         " reads itself through its formula; the inner read yields 0");
    return 0.0f;
}

// An unknown name yields 0 after an error is logged, so 0 alone does not prove that the stat
// exists. A FormulaFormatError raised by the formula passes through to the caller.
float Stats::GetStat(std::string_view stat, Stats* target) {
    // LookupStat, spelled out: the most frequent read of all takes no extra call.
    RequireInit(false);
    RuntimeStatData* data = statByName.Find(stat);
    if (!data) data = LookupStatInTables(stat);
    return data ? Evaluate(*data, target) : 0.0f;
}

float Stats::GetAttrValue(std::string_view attribute, Stats* target) {
    (void)target;
    // The current value is stored, so no formula runs and `target` has no influence on the result.
    RuntimeAttrData* data = LookupAttr(attribute);
    return data ? data->value : 0.0f;
}

// The maximum is computed afresh from the bound stat at each call, so it already reflects
// modifiers added a moment ago.
float Stats::GetAttrMaxValue(std::string_view attribute, Stats* target) {
    RuntimeAttrData* data = LookupAttr(attribute);
    return data ? GetStat(data->statAsset->stat.uniqueName, target) : 0.0f;
}

float Stats::GetAttrValuePercent(std::string_view attribute, Stats* target) {
    RuntimeAttrData* data = LookupAttr(attribute);
    if (!data) return 0.0f;
    const float value = data->value;
    const float max = GetStat(data->statAsset->stat.uniqueName, target);
    // A fraction counted from zero, not from the attribute's minimum: value 30 with maximum 120
    // gives 0.25. A maximum of 0 gives 0, which avoids dividing by it.
    return max == 0.0f ? 0.0f : value / max;
}

// This and the text getters below return an empty string for an unknown name, and the colour
// getters return kDefaultColor, so display code needs no check of its own.
std::string Stats::GetStatTitle(std::string_view stat) {
    const RuntimeStatData* d = LookupStat(stat);
    return d ? d->statAsset->stat.title.Get() : std::string();
}
std::string Stats::GetStatShortName(std::string_view stat) {
    const RuntimeStatData* d = LookupStat(stat);
    return d ? d->statAsset->stat.shortName : std::string();
}
std::string Stats::GetStatDescription(std::string_view stat) {
    const RuntimeStatData* d = LookupStat(stat);
    return d ? d->statAsset->stat.description.Get() : std::string();
}
std::string Stats::GetStatIcon(std::string_view stat) {
    const RuntimeStatData* d = LookupStat(stat);
    return d ? d->statAsset->stat.icon : std::string();
}
platform::Color Stats::GetStatColor(std::string_view stat) {
    const RuntimeStatData* d = LookupStat(stat);
    return d ? d->statAsset->stat.color : kDefaultColor;
}
std::string Stats::GetAttrTitle(std::string_view attribute) {
    const RuntimeAttrData* d = LookupAttr(attribute);
    return d ? d->attrAsset->attribute.title.Get() : std::string();
}
std::string Stats::GetAttrShortName(std::string_view attribute) {
    const RuntimeAttrData* d = LookupAttr(attribute);
    return d ? d->attrAsset->attribute.shortName : std::string();
}
std::string Stats::GetAttrDescription(std::string_view attribute) {
    const RuntimeAttrData* d = LookupAttr(attribute);
    return d ? d->attrAsset->attribute.description.Get() : std::string();
}
std::string Stats::GetAttrIcon(std::string_view attribute) {
    const RuntimeAttrData* d = LookupAttr(attribute);
    return d ? d->attrAsset->attribute.icon : std::string();
}
platform::Color Stats::GetAttrColor(std::string_view attribute) {
    const RuntimeAttrData* d = LookupAttr(attribute);
    return d ? d->attrAsset->attribute.color : kDefaultColor;
}

// --- writes -----------------------------------------------------------------

void Stats::WriteStatBase(std::string_view stat, bool informCallbacks, const std::function<float(float)>& change) {
    // Common path of the three base writes: `change` receives the old base and returns the new
    // one. The formula and the modifiers are not touched and apply on top at the next read.
    RuntimeStatData* data = LookupStat(stat);
    if (!data) return;
    const float value = change(data->baseValue);
    // An overflow, such as 3e38 multiplied by 2, ends here: the old base stays and no event is
    // raised.
    if (!std::isfinite(value)) {
        platform::Log::Warning(fmt::format("Stats: {} keeps {}, the change gives no finite number", stat,
                                           data->baseValue));
        return;
    }
    data->baseValue = value;
    // Raised even when informCallbacks is false, because the attributes bound to this stat are
    // clamped through it: if the maximum drops from 100 to 60, an attribute at 80 becomes 60.
    // Coming first, it lets the listeners below see the corrected values.
    data->onChange.Raise();
    if (!informCallbacks) return;
    onChangeStat.Raise(EventArgs{std::string(stat), Operation::Change});
    // Attributes may have moved along with the stat; the empty name singles out none of them.
    onChangeAttr.Raise(EventArgs{"", Operation::Change});
}

void Stats::SetStatBase(std::string_view stat, float value, bool informCallbacks) {
    WriteStatBase(stat, informCallbacks, [value](float) { return value; });
}
void Stats::AddStatBase(std::string_view stat, float value, bool informCallbacks) {
    WriteStatBase(stat, informCallbacks, [value](float old) { return old + value; });
}
void Stats::MultiplyStatBase(std::string_view stat, float value, bool informCallbacks) {
    WriteStatBase(stat, informCallbacks, [value](float old) { return old * value; });
}

void Stats::WriteAttr(std::string_view attribute, bool informCallbacks, const std::function<float(float)>& change) {
    RuntimeAttrData* data = LookupAttr(attribute);
    if (!data) return;
    // Evaluated before anything is written, so an exception from the formula leaves the attribute
    // unchanged.
    const float max = GetStat(data->statAsset->stat.uniqueName);
    const float value = change(data->value);
    if (!std::isfinite(value)) {
        // An attribute stays a finite number within its bounds: NaN would pass
        // every comparison and an infinity would jump to a bound.
        platform::Log::Warning(fmt::format("Stats: {} keeps {}, the change gives no finite number", attribute,
                                           data->value));
        return;
    }
    // With bounds 0 and 100, adding 50 to 80 stores 100, and adding -200 stores 0. The excess is
    // lost, not remembered.
    data->value = Clamp(value, data->attrAsset->attribute.minValue, max);
    data->onChange.Raise();
    if (!informCallbacks) return;
    // Two events go out for one write, first with an empty name and then with the attribute's
    // name, so a listener that does not look at the name is called twice.
    onChangeAttr.Raise(EventArgs{"", Operation::Change});
    onChangeAttr.Raise(EventArgs{std::string(attribute), Operation::Change});
}

void Stats::SetAttrValue(std::string_view attribute, float value, bool informCallbacks) {
    WriteAttr(attribute, informCallbacks, [value](float) { return value; });
}
void Stats::AddAttrValue(std::string_view attribute, float value, bool informCallbacks) {
    WriteAttr(attribute, informCallbacks, [value](float old) { return old + value; });
}
void Stats::MultiplyAttrValue(std::string_view attribute, float value, bool informCallbacks) {
    WriteAttr(attribute, informCallbacks, [value](float old) { return old * value; });
}

void Stats::Reclamp(const std::string& attrId) {
    RuntimeAttrData* data = attrs ? attrs->Find(attrId) : nullptr;
    if (!data) return;
    // Runs from the bound stat's onChange. A lower maximum pulls the value down, but a higher one
    // does not refill it: 80 of 100 becomes 80 of 150. No event is raised here.
    const float max = GetStat(data->statAsset->stat.uniqueName);
    data->value = Clamp(data->value, data->attrAsset->attribute.minValue, max);
}

void Stats::AddStatModifier(const StatModifier& statModifier, bool informCallbacks) {
    if (!statModifier.stat) {
        platform::Log::Error("AddStatModifier: Undefined Stat object");
        return;
    }
    RequireInit(false);
    const std::string& name = statModifier.stat->stat.uniqueName;
    RuntimeStatData* data = stats->Find(statModifier.stat->uniqueID);
    if (!data) {
        platform::Log::Error("Stat " + name + " not present in RTD. Did you remove it?");
        return;
    }
    // Equal modifiers are not merged: adding the same one twice counts twice, and each removal
    // takes away one.
    data->statsModifiers.push_back(statModifier);
    SortModifiers(data->statsModifiers);
    data->onChange.Raise();
    if (!informCallbacks) return;
    onChangeStat.Raise(EventArgs{name, Operation::Add});
    onChangeAttr.Raise(EventArgs{"", Operation::Add});
}

void Stats::RemoveStatModifier(const StatModifier& statModifier, bool informCallbacks) {
    if (!statModifier.stat) {
        platform::Log::Error("RemoveStatModifier: Undefined Stat object");
        return;
    }
    RequireInit(false);
    const std::string& name = statModifier.stat->stat.uniqueName;
    RuntimeStatData* data = stats->Find(statModifier.stat->uniqueID);
    if (!data) {
        platform::Log::Error("Stat " + name + " not present in RTD. Did you remove it?");
        return;
    }
    auto& modifiers = data->statsModifiers;
    // Matches by content, since a modifier has no identity of its own. The value is compared with
    // a tolerance so that small rounding differences do not prevent a match, and only the first
    // match is erased.
    auto it = std::find_if(modifiers.begin(), modifiers.end(), [&](const StatModifier& m) {
        return m.stat && m.stat->uniqueID == statModifier.stat->uniqueID && m.type == statModifier.type &&
               Approximately(m.value, statModifier.value);
    });
    // Nothing matched, so nothing changed, and no event is raised.
    if (it == modifiers.end()) return;
    modifiers.erase(it);
    SortModifiers(modifiers);
    data->onChange.Raise();
    if (!informCallbacks) return;
    onChangeStat.Raise(EventArgs{name, Operation::Remove});
    onChangeAttr.Raise(EventArgs{"", Operation::Remove});
}

// --- saving -------------------------------------------------------------------

std::string Stats::GetUniqueName() { return fmt::format("stats:{0}", platform::GlobalID::Of(Owner())); }

SerialData Stats::GetSerialData() {
    SerialData data;
    // Before initialisation the maps do not exist, so the record stays empty.
    if (!initialised) return data;
    // The base value is recorded, not the computed one; saving the latter would make the formula
    // and modifiers count again after loading. Modifiers themselves are not part of the record.
    for (const auto& [id, stat] : *stats) data.stats.push_back({id, stat.baseValue});
    for (const auto& [id, attr] : *attrs) data.attrs.push_back({id, attr.value});
    const double now = Now();
    for (const auto& [id, entry] : *stefs) {
        SerialStef record{id, {}};
        // Stores the time elapsed instead of the start time, because game time may differ after
        // loading. A stack started at 120 and saved at 125.5 is written as 5.5.
        for (const auto& stack : entry.listStatus) record.durationStack.push_back(static_cast<float>(now - stack->time));
        data.stefs.push_back(std::move(record));
    }
    return data;
}

void Stats::OnLoad(const platform::SaveData* data) {
    if (!data) return;
    if (data->type != SerialData::kType) {
        platform::Log::Warning("Stats " + GetUniqueName() + ": save record of type \"" + data->type + "\" ignored");
        return;
    }
    // An unreadable record has been logged by FromJson, and the present state is kept.
    if (auto serial = SerialData::FromJson(data->data)) OnLoad(*serial);
}

void Stats::OnLoad(const SerialData& data) {
    RequireInit(false);
    for (const SerialStat& record : data.stats) {
        RuntimeStatData* stat = stats->Find(record.statUniqueID);
        // An id without a run-time entry, such as one no longer in the database, is skipped, and
        // the rest still loads.
        if (!stat) continue;
        stat->baseValue = record.baseValue;
        onChangeStat.Raise(EventArgs{record.statUniqueID, Operation::Change});
    }
    for (const SerialAttr& record : data.attrs) {
        RuntimeAttrData* attr = attrs->Find(record.statUniqueID);
        if (!attr) continue;
        attr->value = record.value;
        onChangeAttr.Raise(EventArgs{record.statUniqueID, Operation::Change});
    }
    const DatabaseStats& database = DatabaseStats::Load();
    for (const SerialStef& record : data.stefs) {
        const double now = Now();
        auto asset = database.GetStatusEffect(record.stefUniqueID);
        if (!asset) continue;
        std::vector<std::shared_ptr<StatusEffect::Runtime>> restored;
        // Turns elapsed time back into a start time: 5.5 seconds loaded at game time 10 gives a
        // start of 4.5, so the stack continues where it was.
        for (const float elapsed : record.durationStack)
            restored.push_back(std::make_shared<StatusEffect::Runtime>(asset->statusEffect, Owner(), now - elapsed));
        // An effect applied before the load gives way to the saved stacks,
        // without running the end actions of the stacks it had.
        if (RuntimeStefData* existing = stefs->Find(record.stefUniqueID)) {
            for (auto& stack : existing->listStatus) stack->Discard();
            // Copied and not moved, because the loop below still needs the stacks.
            existing->listStatus = restored;
            existing->statusEffect = asset;
        } else {
            stefs->Insert(record.stefUniqueID, RuntimeStefData{restored, asset});
        }
        onChangeStef.Raise(EventArgs{record.stefUniqueID, Operation::Change});
        // Runs last, when the effect is in the map and listeners have been told, so whatever
        // OnStart triggers finds it in place. `restored` holds its own references, which keeps the
        // stacks alive even if the effect is removed meanwhile.
        for (auto& stack : restored) stack->OnStart(&Owner());
    }
}

// --- lifecycle ------------------------------------------------------------------

double Stats::Now() const { return GetWorld().GameTime(); }

void Stats::Awake() {
    // The result is dropped: this touches the owner's id early, the same id that GetUniqueName
    // puts into the save key.
    platform::GlobalID::Of(Owner());
    RequireInit(false);
}

void Stats::OnEnable() {
    // Enabling can happen repeatedly, but the component must be registered with the save system
    // only once.
    if (enabledOnce) return;
    enabledOnce = true;
    if (saveStats) {
        platform::SaveSystem::Instance().Register(*this, 50, false);
        // Remembered separately so that OnDestroy undoes exactly what was done here, even if
        // saveStats has been changed since.
        registeredForSaving = true;
    }
}

void Stats::OnDestroy() {
    // The save system was given this very object, so it has to let go of it before the component
    // disappears.
    if (registeredForSaving) platform::SaveSystem::Instance().Unregister(*this);
    registeredForSaving = false;
}

}  // namespace Korvane::Stats
