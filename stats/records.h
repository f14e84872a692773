// The authored records of the stats module (read-only at run time, owned by
// the project's stats database) and the small values its operations exchange.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/framework/action.h"
#include "platform/framework/content.h"
#include "platform/framework/localization.h"
#include "platform/presentation/color.h"
#include "stats/formula.h"

namespace Korvane::Stats {

inline constexpr platform::Color kDefaultColor{0.5f, 0.5f, 0.5f, 1.0f};

struct Stat {
    std::string uniqueName;                    // used by game logic and formulas
    std::string shortName;
    platform::LocalizedText title;
    platform::LocalizedText description;
    std::string icon;                          // picture name
    platform::Color color = kDefaultColor;
    float baseValue = 0.0f;
    std::shared_ptr<const FormulaAsset> formula;  // none: the value is base and modifiers
};

struct StatAsset {
    std::string uniqueID;   // database key
    Stat stat;
    bool isHidden = false;  // listing flag only
};

struct Attribute {
    std::string uniqueName;
    std::string shortName;
    platform::LocalizedText title;
    platform::LocalizedText description;
    std::string icon;
    platform::Color color = kDefaultColor;
    float minValue = 0.0f;
    std::shared_ptr<const StatAsset> stat;     // its current value is the upper bound
    float percent = 1.0f;                      // share of the range filled at start, clamped to 0..1
};

struct AttrAsset {
    std::string uniqueID;
    Attribute attribute;
};

using ActionSteps = std::vector<std::unique_ptr<platform::Action>>;

struct StatusEffect {
    enum class Type { Positive = 0, Negative = 1, Other = 2 };

    std::string uniqueName;
    std::string shortName;
    platform::LocalizedText title;
    platform::LocalizedText description;
    std::string icon;
    platform::Color color = kDefaultColor;
    Type type = Type::Positive;
    bool hasDuration = false;
    float duration = 60.0f;  // seconds of game time, one stack's lifetime
    int maxStack = 1;        // 0 or less behaves as 1
    ActionSteps actionsOnStart;
    ActionSteps actionsWhileActive;
    ActionSteps actionsOnEnd;

    class Runtime;  // one stack (status_effects.h)
};

struct StatusEffectAsset {
    std::string uniqueID;
    StatusEffect statusEffect;
};

struct StatsAsset {
    std::vector<std::shared_ptr<const StatAsset>> stats;
};
struct AttrsAsset {
    std::vector<std::shared_ptr<const AttrAsset>> attributes;
};
struct StatusEffectsAsset {
    std::vector<std::shared_ptr<const StatusEffectAsset>> statusEffects;
};

// The project-wide stats database, read from content/database_stats.json:
//   {"formulas": [{"name": "damage", "formula": "stat[strength]*2", "table": {"maxTier": 99, "threshold": 50}}],
//    "stats": [{"uniqueID": "s-str", "isHidden": false,
//               "stat": {"uniqueName": "strength", "shortName": "STR", "title": {"turkish": "Güç", "english": "Strength"},
//                        "description": ..., "icon": "str", "color": [r, g, b, a], "baseValue": 5, "formula": "damage"}}],
//    "attributes": [{"uniqueID": "a-hp", "attribute": {..., "minValue": 0, "stat": "s-str", "percent": 1}}],
//    "statusEffects": [{"uniqueID": "e-poison", "statusEffect": {..., "type": "Negative", "hasDuration": true,
//                       "duration": 10, "maxStack": 3, "actionsOnStart": [actions], "actionsWhileActive": [...],
//                       "actionsOnEnd": [...]}}]}
// A stat's "formula" names an entry of "formulas" or is a formula object itself; an
// attribute's "stat" is a stat's uniqueID. Texts may be a plain string (both languages).
struct DatabaseStats {
    static constexpr const char* kFile = "database_stats.json";

    std::vector<std::shared_ptr<const FormulaAsset>> formulas;
    StatsAsset statsAsset;
    AttrsAsset attrsAsset;
    StatusEffectsAsset statusEffectsAsset;

    // The project's database (loaded through the framework's loader on first use).
    static const DatabaseStats& Load();

    const std::vector<std::shared_ptr<const StatAsset>>& GetStatAssets() const { return statsAsset.stats; }
    const std::vector<std::shared_ptr<const AttrAsset>>& GetAttrAssets() const { return attrsAsset.attributes; }
    const std::vector<std::shared_ptr<const StatusEffectAsset>>& GetStatusEffectAssets() const {
        return statusEffectsAsset.statusEffects;
    }
    // By exact id; null when nothing matches.
    std::shared_ptr<const StatusEffectAsset> GetStatusEffect(const std::string& uniqueID) const;
    std::shared_ptr<const StatAsset> FindStat(const std::string& uniqueID) const;
    std::shared_ptr<const AttrAsset> FindAttr(const std::string& uniqueID) const;
    std::shared_ptr<const FormulaAsset> FindFormula(const std::string& name) const;

    // Reads the JSON shape above; false when errors were collected.
    bool Read(platform::ContentReader& reader);
};

// Reads a formula asset: {"name": ..., "formula": "...", "table": {...}} or a plain formula text.
bool ReadFormulaAsset(platform::ContentReader& reader, FormulaAsset& out);

enum class EffectType { Contant = 100, Percent = 200 };

// A change of one stat, handed to Stats by actions. Matched by content.
struct StatModifier {
    std::shared_ptr<const StatAsset> stat;
    EffectType type = EffectType::Contant;
    float value = 0.0f;  // amount (constant) or percentage points (percent)
};

struct OverrideStatData {
    std::string statUniqueID;
    bool overrideValue = false;
    float baseValue = 0.0f;
    bool overrideFormula = false;
    std::shared_ptr<const FormulaAsset> formula;  // none removes the stat's formula
};

enum class Operation { Add = 0, Remove = 1, Change = 2 };

struct EventArgs {
    std::string name;
    Operation operation = Operation::Change;
};

// |b - a| < max(1e-6 * max(|a|, |b|), 8 * the smallest positive float).
bool Approximately(float a, float b);

// The save record of one Stats component, stored as JSON with these keys.
struct SerialStat {
    std::string statUniqueID;
    float baseValue = 0.0f;
};
struct SerialAttr {
    std::string statUniqueID;  // the attribute's id; the key keeps this name
    float value = 0.0f;
};
struct SerialStef {
    std::string stefUniqueID;
    std::vector<float> durationStack;  // per stack, oldest first: seconds since it started
};
struct SerialData {
    std::vector<SerialStat> stats;
    std::vector<SerialAttr> attrs;
    std::vector<SerialStef> stefs;

    static constexpr const char* kType = "Korvane.Stats.SerialData";
    nlohmann::json ToJson() const;
    // Nothing (logged) when the value is not of this shape; bounded by what JSON holds.
    static std::optional<SerialData> FromJson(const nlohmann::json& value);
};

}  // namespace Korvane::Stats
