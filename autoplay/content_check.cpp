/*
 * Reads a content folder and gathers what is wrong with it as one list of findings, without
 * stopping at the first. CheckContent takes the stats database, the melee file, the fighters and
 * the scenarios in turn, each adding to the same vector. Faults met while reading become errors,
 * while doubts about formula texts become warnings. StatsFile also sets the content folder and a
 * provided database in DatabaseLoader, and both stay set after it returns.
 */
#include "autoplay/content_check.h"

#include <set>

#include "arena/arena.h"
#include "autoplay/game.h"
#include "autoplay/scenario.h"
#include "melee/melee_content.h"
#include "platform/framework/content.h"
#include "platform/framework/database.h"
#include "stats/formula_check.h"
#include "stats/records.h"

namespace autoplay {
namespace {

// A key as a JSON pointer writes it.
std::string Escaped(const std::string& key) {
    // Each character is replaced once, so the two escapes cannot disturb each other: "a/b~c"
    // becomes "a~1b~0c".
    std::string out;
    for (char c : key) out += c == '~' ? std::string("~0") : c == '/' ? std::string("~1") : std::string(1, c);
    return out;
}

// Everything a reader reports counts as an error; an empty path, the whole document, is shown as
// "/".
void Take(const platform::ContentErrors& errors, std::vector<ContentFinding>& out) {
    for (const platform::ContentError& e : errors.All()) out.push_back({true, e.file, e.path.empty() ? "/" : e.path, e.message});
}

// Collects the uniqueName inside each entry's inner object, as in {"stat": {"uniqueName": "x"}}.
// Entries of another shape are passed over without a finding.
std::set<std::string> Names(const nlohmann::json& list, const char* inner) {
    std::set<std::string> names;
    if (!list.is_array()) return names;
    for (const nlohmann::json& entry : list)
        if (entry.is_object() && entry.contains(inner) && entry[inner].is_object()) {
            const nlohmann::json& name = entry[inner].value("uniqueName", nlohmann::json());
            if (name.is_string()) names.insert(name.get<std::string>());
        }
    return names;
}

// Every formula text of the stats database, and every reference to a formula by name.
void Formulas(const nlohmann::json& value, const std::string& file, const std::string& path,
              const std::set<std::string>& formulaNames, const Korvane::Stats::FormulaCheckContext& known,
              bool inFormulaList, std::vector<ContentFinding>& out) {
    // Walks the whole tree, carrying the JSON pointer along so that a finding names its exact
    // place.
    if (value.is_object()) {
        for (const auto& [key, child] : value.items()) {
            const std::string here = path + "/" + Escaped(key);
            if (key == "formula" && child.is_string()) {
                const std::string text = child.get<std::string>();
                // Outside the formula list a text equal to a formula's name is a reference and
                // needs no check. Inside the list the same text is the formula itself, so it is
                // always checked.
                if (!inFormulaList && formulaNames.count(text)) continue;  // a formula named
                for (const std::string& w : Korvane::Stats::CheckFormula(text, known)) out.push_back({false, file, here, w});
            } else {
                // A "formula" that is not a string also comes here, so texts nested in it are
                // still found.
                Formulas(child, file, here, formulaNames, known, inFormulaList, out);
            }
        }
    } else if (value.is_array()) {
        for (size_t i = 0; i < value.size(); ++i)
            Formulas(value[i], file, path + "/" + std::to_string(i), formulaNames, known, inFormulaList, out);
    }
}

void StatsFile(const std::filesystem::path& file, std::vector<ContentFinding>& out) {
    platform::ContentErrors errors;
    std::optional<nlohmann::json> value = platform::Content::ParseFile(file, errors);
    if (value) {
        // The potions' actions name attributes and stats of this very
        // database: it is read once without them (its faults counted once),
        // so that they can be found, then in full.
        nlohmann::json bare = *value;
        // Works on a copy; the full value is still needed for the second reading and the formula
        // walk.
        if (bare.contains("statusEffects") && bare["statusEffects"].is_array())
            for (auto& effect : bare["statusEffects"])
                if (effect.contains("statusEffect") && effect["statusEffect"].is_object())
                    for (const char* key : {"actionsOnStart", "actionsWhileActive", "actionsOnEnd"})
                        effect["statusEffect"].erase(key);
        // Set before either reading, as it is shared state and not an argument of Read.
        platform::DatabaseLoader::SetContentFolder(file.parent_path());
        Korvane::Stats::DatabaseStats first, full;
        platform::ContentErrors ignored;
        {
            platform::ContentReader reader(bare, file.string(), ignored);
            first.Read(reader);
        }
        // Has to stand between the two readings: the second looks names up in what is provided
        // here. first is moved from and must not be used afterwards.
        platform::DatabaseLoader::Provide(std::move(first));
        {
            platform::ContentReader reader(*value, file.string(), errors);
            full.Read(reader);
        }
    }
    // Taken before the early return, so that a file that does not parse still gives its errors.
    Take(errors, out);
    if (!value || !value->is_object()) return;
    std::set<std::string> formulaNames;
    if (value->contains("formulas") && (*value)["formulas"].is_array())
        for (const nlohmann::json& f : (*value)["formulas"])
            if (f.is_object() && f.value("name", nlohmann::json()).is_string()) formulaNames.insert(f["name"].get<std::string>());
    Korvane::Stats::FormulaCheckContext known;
    known.stats = Names(value->value("stats", nlohmann::json()), "stat");
    known.attributes = Names(value->value("attributes", nlohmann::json()), "attribute");
    // The other side's names come from the same lists, as there is only this one database to know
    // them from.
    known.otherStats = known.stats;
    known.otherAttributes = known.attributes;
    // The top-level key decides the flag for the whole subtree, so only what lies under "formulas"
    // is treated as the formula list.
    for (const auto& [key, child] : value->items())
        Formulas(child, file.string(), "/" + key, formulaNames, known, key == "formulas", out);
}

}  // namespace

std::string ContentFinding::Text() const {
    return std::string(error ? "error: " : "warning: ") + file + ": " + path + ": " + message;
}

std::vector<ContentFinding> CheckContent(const std::filesystem::path& folder) {
    RegisterScriptTypes();
    std::vector<ContentFinding> out;
    // With an error code a missing or unreadable path makes is_directory false instead of
    // throwing, and it becomes a finding.
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        out.push_back({true, folder.string(), "/", "not a folder"});
        return out;
    }
    StatsFile(folder / "database_stats.json", out);
    {
        // Each file gets its own error list, so its findings are added once and in the order of
        // reading.
        platform::ContentErrors errors;
        Korvane::Melee::MeleeAssets assets;
        assets.LoadFile(folder / "melee.json", errors);
        Take(errors, out);
    }
    {
        platform::ContentErrors errors;
        arena::Roster roster;
        arena::ReadFighters(folder / "fighters.json", roster, errors);
        Take(errors, out);
    }
    const std::filesystem::path scenarios = folder / "scenarios";
    // The scenarios folder is optional: without it nothing is reported.
    if (std::filesystem::is_directory(scenarios, ec)) {
        // The order of a directory listing is unspecified; the set sorts the paths so that the
        // findings come out in the same order each time.
        std::set<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(scenarios, ec))
            if (entry.path().extension() == ".json") files.insert(entry.path());
        for (const std::filesystem::path& file : files) {
            std::string error;
            if (!LoadScenario(file, error)) out.push_back({true, file.string(), "", error});
        }
    }
    return out;
}

}  // namespace autoplay
