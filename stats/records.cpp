/*
 * Turns the stats database JSON into shared asset records, finds those records by id or name, and
 * converts a component's save record to and from JSON. The database is read in dependency order:
 * formulas, then stats, which may name a formula, then attributes, which name a stat, then status
 * effects. References become pointers during that pass, so the section that is referred to has to
 * be filled before the one that refers to it. Database problems are collected in the reader while
 * reading goes on, whereas a save record is refused as a whole at its first bad entry.
 */
#include "stats/records.h"

#include <cmath>
#include <limits>

#include "platform/engine/log.h"
#include "platform/framework/database.h"

namespace Korvane::Stats {

namespace {

// An absent key counts as success and leaves the target untouched, so the default given in the
// record's declaration stays. With the key present, the result is whatever the callback returns.
template <class T, class F>
bool Optional(platform::ContentReader& reader, const char* key, F read) {
    if (!reader.Has(key)) return true;
    platform::ContentReader child = reader.Child(key);
    return read(child);
}

// The fields every definition shares.
template <class T>
bool ReadCommon(platform::ContentReader& r, T& out) {
    bool ok = r.Field("uniqueName", out.uniqueName);
    // The read stands to the left of `&& ok` so that short-circuiting cannot skip it. Written the
    // other way round, one bad field would keep all later fields from being read.
    ok = r.Field("shortName", out.shortName) && ok;
    ok = Optional<T>(r, "title", [&](platform::ContentReader& c) { return c.Read(out.title); }) && ok;
    ok = Optional<T>(r, "description", [&](platform::ContentReader& c) { return c.Read(out.description); }) && ok;
    ok = r.Field("icon", out.icon) && ok;
    ok = Optional<T>(r, "color", [&](platform::ContentReader& c) { return c.Read(out.color); }) && ok;
    return ok;
}

// These strings are the spellings content uses for an effect's type, so renaming one breaks
// content already written with it.
const platform::EnumNames<StatusEffect::Type> kTypeNames{{{"Positive", StatusEffect::Type::Positive},
                                                          {"Negative", StatusEffect::Type::Negative},
                                                          {"Other", StatusEffect::Type::Other}}};

}  // namespace

// A bare text fills only the formula and leaves the name and table of `out` as they were; an
// object can set all three. On false, `out` may be partly filled, so a caller that wants complete
// assets only must test the result.
bool ReadFormulaAsset(platform::ContentReader& reader, FormulaAsset& out) {
    if (reader.Value().is_string()) return reader.Read(out.formula.formula);
    if (!reader.IsObject()) return reader.Expected("a formula text or {\"formula\": ...}");
    bool ok = reader.Field("name", out.name);
    ok = reader.Field("formula", out.formula.formula) && ok;
    if (reader.Has("table")) {
        platform::ContentReader table = reader.Child("table");
        if (!table.IsObject()) {
            ok = table.Expected("{\"maxTier\": ..., \"threshold\": ...}") && ok;
        } else {
            ok = table.Field("maxTier", out.formula.table.maxTier) && ok;
            ok = table.Field("threshold", out.formula.table.threshold) && ok;
        }
    }
    return ok;
}

const DatabaseStats& DatabaseStats::Load() { return platform::DatabaseLoader::Load<DatabaseStats>(); }

// Scans in list order and skips null entries, so if two effects carry the same id the earlier one
// is returned.
std::shared_ptr<const StatusEffectAsset> DatabaseStats::GetStatusEffect(const std::string& uniqueID) const {
    for (const auto& asset : statusEffectsAsset.statusEffects)
        if (asset && asset->uniqueID == uniqueID) return asset;
    return nullptr;
}

// Compares the database key, not the uniqueName that formulas use: "s-str" can match where
// "strength" does not.
std::shared_ptr<const StatAsset> DatabaseStats::FindStat(const std::string& uniqueID) const {
    for (const auto& asset : statsAsset.stats)
        if (asset && asset->uniqueID == uniqueID) return asset;
    return nullptr;
}

// Works like FindStat. Read relies on the null result to tell a new id from a repeated one.
std::shared_ptr<const AttrAsset> DatabaseStats::FindAttr(const std::string& uniqueID) const {
    for (const auto& asset : attrsAsset.attributes)
        if (asset && asset->uniqueID == uniqueID) return asset;
    return nullptr;
}

// Formulas are keyed by name instead of an id. Repeated names are not reported, and the first
// entry wins. A list entry written as bare text gets no name from ReadFormulaAsset, so give it the
// object form if a stat has to refer to it.
std::shared_ptr<const FormulaAsset> DatabaseStats::FindFormula(const std::string& name) const {
    for (const auto& asset : formulas)
        if (asset && asset->name == name) return asset;
    return nullptr;
}

// Appends to the lists without clearing them, so it expects a fresh object: reading the same
// content twice into one object would report its ids as used twice.
bool DatabaseStats::Read(platform::ContentReader& reader) {
    if (!reader.IsObject()) return reader.Expected("an object");
    // Success is judged by whether the error list grew. Errors collected earlier by the same
    // reader do not count against this read, and the results of the single field reads below can
    // be ignored.
    const size_t errorsBefore = reader.Errors().All().size();

    if (reader.Has("formulas")) {
        platform::ContentReader list = reader.Child("formulas");
        if (!list.Value().is_array()) list.Expected("an array");
        for (size_t i = 0; i < list.Size(); ++i) {
            platform::ContentReader element = list.Element(i);
            auto asset = std::make_shared<FormulaAsset>();
            // The entry is kept even if parts of it could not be read. A stat that names it then
            // still finds it and does not add a misleading error about a missing formula.
            ReadFormulaAsset(element, *asset);
            formulas.push_back(asset);
        }
    }
    // Absent or null leaves the stat without a formula. Unlike in ReadFormulaAsset, a string here
    // is a name to look up and not formula text: "damage" refers to the list, while {"formula":
    // "stat[strength]*2"} is written inline.
    auto readFormula = [this](platform::ContentReader& r, std::shared_ptr<const FormulaAsset>& out) {
        if (!r.Has("formula")) return;
        platform::ContentReader f = r.Child("formula");
        if (f.Value().is_null()) return;
        if (f.Value().is_string()) {
            std::string name;
            f.Read(name);
            out = FindFormula(name);
            if (!out) f.Error("no formula named \"" + name + "\" in \"formulas\"");
            return;
        }
        auto inline_ = std::make_shared<FormulaAsset>();
        // An inline formula is attached only when it was read completely, so no stat ends up with
        // a half-filled one.
        if (ReadFormulaAsset(f, *inline_)) out = inline_;
    };

    if (reader.Has("stats")) {
        platform::ContentReader list = reader.Child("stats");
        if (!list.Value().is_array()) list.Expected("an array");
        for (size_t i = 0; i < list.Size(); ++i) {
            platform::ContentReader element = list.Element(i);
            auto asset = std::make_shared<StatAsset>();
            element.Required("uniqueID", asset->uniqueID);
            element.Field("isHidden", asset->isHidden);
            if (element.Has("stat")) {
                platform::ContentReader s = element.Child("stat");
                ReadCommon(s, asset->stat);
                s.Field("baseValue", asset->stat.baseValue);
                readFormula(s, asset->stat.formula);
            }
            // This check must come before the push_back, or the asset would find itself and each
            // id would look repeated. A true duplicate is still appended, but FindStat keeps
            // returning the first.
            if (FindStat(asset->uniqueID)) element.Error("stat id \"" + asset->uniqueID + "\" is used twice");
            statsAsset.stats.push_back(asset);
        }
    }

    if (reader.Has("attributes")) {
        platform::ContentReader list = reader.Child("attributes");
        if (!list.Value().is_array()) list.Expected("an array");
        for (size_t i = 0; i < list.Size(); ++i) {
            platform::ContentReader element = list.Element(i);
            auto asset = std::make_shared<AttrAsset>();
            element.Required("uniqueID", asset->uniqueID);
            if (element.Has("attribute")) {
                platform::ContentReader a = element.Child("attribute");
                ReadCommon(a, asset->attribute);
                a.Field("minValue", asset->attribute.minValue);
                a.Field("percent", asset->attribute.percent);
                std::string statId;
                if (a.Has("stat")) {
                    platform::ContentReader s = a.Child("stat");
                    // An explicit null means no stat, just like leaving the key out.
                    // Stats::Initialise later logs such an attribute and leaves it out.
                    if (!s.Value().is_null() && s.Read(statId)) {
                        // The stats section was read above, so this finds any stat, whichever
                        // section comes first in the JSON text.
                        asset->attribute.stat = FindStat(statId);
                        if (!asset->attribute.stat) s.Error("no stat with uniqueID \"" + statId + "\"");
                    }
                }
            }
            if (FindAttr(asset->uniqueID)) element.Error("attribute id \"" + asset->uniqueID + "\" is used twice");
            attrsAsset.attributes.push_back(asset);
        }
    }

    if (reader.Has("statusEffects")) {
        platform::ContentReader list = reader.Child("statusEffects");
        if (!list.Value().is_array()) list.Expected("an array");
        for (size_t i = 0; i < list.Size(); ++i) {
            platform::ContentReader element = list.Element(i);
            auto asset = std::make_shared<StatusEffectAsset>();
            element.Required("uniqueID", asset->uniqueID);
            if (element.Has("statusEffect")) {
                platform::ContentReader e = element.Child("statusEffect");
                // The effect is filled in place through a reference. Its action lists hold
                // unique_ptr elements, so it could not be copied into the asset afterwards.
                StatusEffect& effect = asset->statusEffect;
                ReadCommon(e, effect);
                e.Field("type", effect.type, kTypeNames);
                e.Field("hasDuration", effect.hasDuration);
                e.Field("duration", effect.duration);
                e.Field("maxStack", effect.maxStack);
                e.Field("actionsOnStart", effect.actionsOnStart);
                e.Field("actionsWhileActive", effect.actionsWhileActive);
                e.Field("actionsOnEnd", effect.actionsOnEnd);
            }
            if (GetStatusEffect(asset->uniqueID))
                element.Error("status effect id \"" + asset->uniqueID + "\" is used twice");
            statusEffectsAsset.statusEffects.push_back(asset);
        }
    }
    return reader.Errors().All().size() == errorsBefore;
}

// The tolerance grows with the operands: around 10 it is 1e-5, so 10 and 10.001 differ. The tiny
// second term is needed for two zeros, where the relative part is 0 and the strict `<` would
// otherwise fail. NaN is not equal to anything here.
bool Approximately(float a, float b) {
    const float larger = std::max(std::fabs(a), std::fabs(b));
    return std::fabs(b - a) < std::max(1e-6f * larger, std::numeric_limits<float>::denorm_min() * 8.0f);
}

// All three arrays are created up front, so each key is present even when its list is empty.
nlohmann::json SerialData::ToJson() const {
    nlohmann::json out = {{"stats", nlohmann::json::array()},
                          {"attrs", nlohmann::json::array()},
                          {"stefs", nlohmann::json::array()}};
    for (const SerialStat& s : stats) out["stats"].push_back({{"statUniqueID", s.statUniqueID}, {"baseValue", s.baseValue}});
    for (const SerialAttr& a : attrs) out["attrs"].push_back({{"statUniqueID", a.statUniqueID}, {"value", a.value}});
    for (const SerialStef& e : stefs)
        out["stefs"].push_back({{"stefUniqueID", e.stefUniqueID}, {"durationStack", e.durationStack}});
    return out;
}

// All or nothing: one malformed record discards the whole result. Ids are not compared with the
// database here; Stats::OnLoad skips the ones it does not know.
std::optional<SerialData> SerialData::FromJson(const nlohmann::json& value) {
    auto fail = [](const std::string& why) -> std::optional<SerialData> {
        platform::Log::Error("Stats save data is not readable: " + why);
        return std::nullopt;
    };
    if (!value.is_object()) return fail("expected an object");
    auto array = [&](const char* key) -> const nlohmann::json* {
        auto it = value.find(key);
        if (it == value.end()) return nullptr;
        return it->is_array() ? &*it : nullptr;
    };
    auto text = [](const nlohmann::json& o, const char* key, std::string& out) {
        auto it = o.find(key);
        if (it == o.end() || !it->is_string()) return false;
        out = it->get<std::string>();
        return true;
    };
    // Integers and decimals are both accepted, so 5 and 5.0 read alike, but a number written as a
    // string is refused.
    auto number = [](const nlohmann::json& o, const char* key, float& out) {
        auto it = o.find(key);
        if (it == o.end() || !it->is_number()) return false;
        out = it->get<float>();
        return true;
    };
    SerialData data;
    // `array` returns null both for a missing key and for a value of another type. This loop
    // refuses the second case first, so below a null only means that the list is absent, which
    // counts as empty.
    for (const char* key : {"stats", "attrs", "stefs"})
        if (value.contains(key) && !array(key)) return fail(std::string("\"") + key + "\" is not an array");
    if (const auto* list = array("stats")) {
        for (const auto& item : *list) {
            SerialStat s;
            if (!item.is_object() || !text(item, "statUniqueID", s.statUniqueID) || !number(item, "baseValue", s.baseValue))
                return fail("a stat record needs \"statUniqueID\" and \"baseValue\"");
            data.stats.push_back(s);
        }
    }
    if (const auto* list = array("attrs")) {
        for (const auto& item : *list) {
            SerialAttr a;
            if (!item.is_object() || !text(item, "statUniqueID", a.statUniqueID) || !number(item, "value", a.value))
                return fail("an attribute record needs \"statUniqueID\" and \"value\"");
            data.attrs.push_back(a);
        }
    }
    if (const auto* list = array("stefs")) {
        for (const auto& item : *list) {
            SerialStef e;
            // For an item that is no object the iterator does not matter: the `||` chain below
            // stops at its first test.
            auto it = item.is_object() ? item.find("durationStack") : item.end();
            if (!item.is_object() || !text(item, "stefUniqueID", e.stefUniqueID) || it == item.end() || !it->is_array())
                return fail("a status-effect record needs \"stefUniqueID\" and \"durationStack\"");
            // An empty array is accepted and gives a record without stacks.
            for (const auto& elapsed : *it) {
                if (!elapsed.is_number()) return fail("\"durationStack\" holds numbers");
                e.durationStack.push_back(elapsed.get<float>());
            }
            data.stefs.push_back(std::move(e));
        }
    }
    return data;
}

}  // namespace Korvane::Stats
