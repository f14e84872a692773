// A tester's scenario: a JSON file of timed inputs (menu buttons, typing,
// fight keys, waits) and expected events, each with a time-out.
//
//   {
//     "name": "A castle stage won",             optional
//     "seed": 7,                                optional: a deterministic run
//     "language": "en",                         "en" (default) or "tr": the device's language
//     "ads": "ready",                           "ready" (default), "never" or "fail"
//     "hero": "manual",                         "manual" (default: the fight keys drive it) or "auto"
//     "player": {"Level": 3, "Can": 1500},      values of the player's record, before the game starts
//     "steps": [ ... ]
//   }
//
// The player is a prepared record: a first start of the game makes (or finds)
// the account, the "player" values are written into its record, and a second
// start reads them and runs the steps. Record keys: "Name", "Level" (0..80),
// "HealPot", "ZerkPot", "SteadyPot", "Premium" (the raid record), "minD",
// "maxD", "Can" (whole numbers 0 and up), "isyanDate", "esirDate",
// "vikingDate" (texts: "dd-MM-yyyy", "0" or "Done").
//
// Steps, in order; any step may carry "at": S (not before S s of game time
// after the steps began):
//   {"press": "castles"}                      a button, by name or path (as varkun menu's press)
//   {"type": "newName", "text": "Ayşe"}       typing into an input field
//   {"wait": 12}                              let 12 s of game time pass
//   {"key": "attack"}                         a fight control tapped: attack, evade, draw, drop, lock, next, previous
//   {"key": "block", "for": 1.5}              a control held for 1.5 s (any control; block is the usual one)
//   {"move": "forward", "for": 2}             forward, back, left or right, held
//   {"fight": "auto"}                         the hero fights by itself from now on ("manual": the keys again)
//   {"expect": "stage won", "within": 120}    an event whose line contains the text, no earlier than
//                                             the last event an expectation met (events of one frame in
//                                             any order), and no later than 120 s (default 10) after
//                                             the step began
//   {"shows": "Stage won!", "within": 5}      the screen shows the text within 5 s (as varkun menu's show)
// The events are those of autoplay/game.h.
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "autoplay/game.h"

namespace autoplay {

struct ScenarioStep {
    enum class Kind { Press, Type, Wait, Key, Move, Fight, Expect, Shows };
    Kind kind = Kind::Wait;
    std::string what;         // the button, field, control, direction, "auto"/"manual", or the text expected
    std::string text;         // Type: the text typed
    double seconds = 0;       // Wait: how long; Key/Move: held for (0: a tap); Expect/Shows: within
    std::optional<double> at; // not before this many s after the steps began
};

struct Scenario {
    std::string name;
    std::optional<int> seed;
    std::string language = "en";
    std::string ads = "ready";
    bool automaticHero = false;
    nlohmann::json player = nlohmann::json::object();  // record key -> value
    std::vector<ScenarioStep> steps;
};

// Reads a scenario; nullopt with `error` naming the field (a JSON path such
// as "steps/3/within") and what was wrong.
std::optional<Scenario> ParseScenario(const std::string& text, std::string& error);
std::optional<Scenario> LoadScenario(const std::filesystem::path& file, std::string& error);

struct ScenarioOptions {
    std::string dataDir;               // empty: a fresh temporary folder, removed afterwards
    std::filesystem::path content;     // the game's content folder
    bool cheapPasswordHashing = false; // the lowest password-hash cost (tests)
    // A cloud server's services in place of the embedded store; both or neither (see GameOptions).
    std::shared_ptr<platform::TreeDatabase> database;
    std::shared_ptr<platform::AuthService> auth;
    // Sees the world of the run the steps play in (not the first start that
    // prepares the player), once its scenes are set up: a front end shows it.
    std::function<void(platform::World&)> watchWorld;
    // Asked before each command of the steps; true ends the run there as
    // failed (a front end showing it was closed). May be empty.
    std::function<bool()> stopped;
};

// A new empty folder of its own (empty path when none could be made), removed with everything in it at the end.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    std::filesystem::path path;
};

// The first start of a game with `options`: the account is made (or found)
// and `player`'s values (record keys as above; others are passed over) are
// written into its record. Empty, or why it could not be done.
std::string PreparePlayer(const nlohmann::json& player, const GameOptions& options);

// Runs a scenario, printing its steps and events; 0 when every expectation
// was met, 1 when one failed or a step could not be done (saying which and
// what happened instead).
int RunScenario(const Scenario& scenario, const ScenarioOptions& options, std::ostream& out);
// Reads and runs `file`; 2 (with the error) when the file is not a scenario.
int ScenarioMain(const std::filesystem::path& file, const ScenarioOptions& options, std::ostream& out);

}  // namespace autoplay
