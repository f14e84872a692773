/*
 * Runs one formula for a command line: the result goes to `out`, warnings and errors go to `err`.
 * The NAME=VALUE options are parsed into maps first, so later steps can rely on their numbers
 * being valid. From the maps it builds a database that declares the names, then a world with two
 * characters, origin and target, that hold the values. The text is then checked for warnings,
 * which leave result and exit code alone, and calculated. The code is 0 on success, 1 for a format
 * error in the formula and 2 for malformed options.
 */
#include "stats/formula_tool.h"
#include "stats/formula_check.h"

#include <cfloat>
#include <charconv>
#include <map>
#include <memory>

#include "platform/engine/random.h"
#include "platform/engine/world.h"
#include "platform/framework/database.h"
#include "platform/framework/variables.h"
#include "stats/stats.h"

namespace Korvane::Stats {

namespace {

// The whole text has to be a number: "1.5x", an empty text, a leading space or '+' and a value out
// of float range all give nothing.
std::optional<float> Number(const std::string& text) {
    float value = 0.0f;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end || text.empty()) return std::nullopt;
    return value;
}

// NAME=V pairs into `into`; false (reported) for a malformed one.
bool Pairs(const std::vector<std::string>& items, const char* option, bool numbers,
           std::map<std::string, std::string>& into, std::ostream& err) {
    for (const std::string& item : items) {
        // Splits at the first '=', so a value may contain more of them: "a=b=c" sets a to "b=c". A
        // repeated name keeps its last value.
        const size_t eq = item.find('=');
        if (eq == std::string::npos || eq == 0) {
            err << option << " expects NAME=VALUE, got \"" << item << "\"\n";
            return false;
        }
        const std::string value = item.substr(eq + 1);
        if (numbers && !Number(value)) {
            err << option << " " << item.substr(0, eq) << ": \"" << value << "\" is not a number\n";
            return false;
        }
        into[item.substr(0, eq)] = value;
    }
    return true;
}

// The object is inactive while the component is added, so saveStats is already false when it
// becomes active.
Stats& Character(platform::World& world, const char* name) {
    platform::SceneObject& object = world.CreateObject(name);
    object.SetActive(false);
    Stats& stats = object.AddComponent<Stats>();
    stats.saveStats = false;
    object.SetActive(true);
    return stats;
}

}  // namespace

int RunFormulaTool(const FormulaToolOptions& options, std::ostream& out, std::ostream& err) {
    std::map<std::string, std::string> stats, attrs, otherStats, globals;
    if (!Pairs(options.stats, "--stat", true, stats, err) || !Pairs(options.attrs, "--attr", true, attrs, err) ||
        !Pairs(options.otherStats, "--other-stat", true, otherStats, err) ||
        !Pairs(options.globals, "--global", false, globals, err))
        return 2;

    Formula formula;
    formula.formula = options.text;
    if (!options.table.empty()) {
        const size_t comma = options.table.find(',');
        const auto maxTier = comma == std::string::npos ? std::nullopt : Number(options.table.substr(0, comma));
        const auto threshold = comma == std::string::npos ? std::nullopt : Number(options.table.substr(comma + 1));
        if (!maxTier || !threshold) {
            err << "--table expects MAXTIER,THRESHOLD, got \"" << options.table << "\"\n";
            return 2;
        }
        formula.table = Table{*maxTier, *threshold};
    }

    DatabaseStats database;
    // Both characters share one database, so a name given for both must be declared once; the
    // map's keys merge them.
    std::map<std::string, bool> names;
    for (const auto& [name, v] : stats) names[name] = true;
    for (const auto& [name, v] : otherStats) names[name] = true;
    for (const auto& [name, v] : names) {
        auto asset = std::make_shared<StatAsset>();
        asset->uniqueID = "stat:" + name;
        asset->stat.uniqueName = name;
        database.statsAsset.stats.push_back(asset);
    }
    for (const auto& [name, v] : attrs) {
        // Unbounded: the bound is a stat of its own that formulas cannot name.
        auto bound = std::make_shared<StatAsset>();
        bound->uniqueID = "bound:" + name;
        bound->stat.uniqueName = "bound:" + name;
        bound->stat.baseValue = FLT_MAX;
        database.statsAsset.stats.push_back(bound);
        auto asset = std::make_shared<AttrAsset>();
        asset->uniqueID = "attr:" + name;
        asset->attribute.uniqueName = name;
        asset->attribute.minValue = -FLT_MAX;
        asset->attribute.stat = bound;
        database.attrsAsset.attributes.push_back(asset);
    }
    // Provided before the characters exist, so the declared names are in place when they are
    // activated and given values.
    platform::DatabaseLoader::Provide<DatabaseStats>(std::move(database));

    platform::World world;
    Stats& origin = Character(world, "character");
    Stats& target = Character(world, "target");
    for (const auto& [name, v] : stats) origin.SetStatBase(name, *Number(v), false);
    for (const auto& [name, v] : otherStats) target.SetStatBase(name, *Number(v), false);
    for (const auto& [name, v] : attrs) origin.SetAttrValue(name, *Number(v), false);
    for (const auto& [name, v] : globals) {
        // A value that reads as a number is stored as one, anything else as a string, which lets a
        // global supply a name, as in stat[global[key]].
        const auto n = Number(v);
        platform::GlobalVariables::Set(name, n ? platform::VariableValue(static_cast<double>(*n)) : platform::VariableValue(v));
    }
    // Seeded after all setup, right before the calculation, so the same seed and options repeat
    // the same draws; the check evaluates nothing.
    if (options.seed) platform::Random::InitState(static_cast<int>(*options.seed));

    // What the text does that its author may not mean; the result stays the calculation's.
    FormulaCheckContext known;
    // An empty set differs from an unset one: it means no name is known, so names are still
    // checked. otherAttributes stays empty because no option gives the target attributes.
    known.stats.emplace();
    known.attributes.emplace();
    known.otherAttributes.emplace();
    for (const auto& [name, v] : names) known.stats->insert(name);
    for (const auto& [name, v] : attrs) known.attributes->insert(name);
    // Every stat is declared for both characters, so one given only for the character is not
    // unknown on the target.
    known.otherStats = known.stats;
    for (const std::string& warning : CheckFormula(options.text, known)) err << "warning: " << warning << "\n";

    try {
        out << FormatInvariant(formula.Calculate(options.value, &origin, &target)) << "\n";
        return 0;
    } catch (const FormulaFormatError& error) {
        err << error.what() << "\n";
        return 1;
    }
}

}  // namespace Korvane::Stats
