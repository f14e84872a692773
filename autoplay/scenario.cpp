/*
 * Reads a scenario from JSON and plays it as a session of the game. Reader checks the whole
 * document and turns it into steps before anything runs, so the code that runs them relies on
 * valid names and ranges. RunScenario then starts two sessions on one data folder: PreparePlayer
 * signs the player in and writes the record, and the second session plays the steps. In that
 * session Runner is asked for each next command; it begins a step, lets game time pass, and on a
 * later call ends the step or fails. Expectations are matched against the events the Game records
 * or the text of the current screen.
 */
#include "autoplay/scenario.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>

#include "autoplay/game.h"
#include "cloud/record.h"
#include "cloud/backend.h"
#include "game/login_manager.h"
#include "platform/character/character.h"
#include "platform/engine/input.h"
#include "platform/services/tree_database.h"
#include "scenes/menu_driver.h"
#include "terminal/controls.h"

namespace autoplay {
namespace {

using json = nlohmann::json;
using Kind = ScenarioStep::Kind;

// Checked against the file's size before anything is read.
constexpr size_t kLongestFile = 1 << 20;  // bytes
// The message in Reader::Seconds spells this limit out as 3600, so the two must change together.
constexpr double kLongestTime = 3600.0;   // s any one wait, hold or time-out may take
constexpr double kFrame = 1.0 / 64;
constexpr double kDefaultWithin = 10.0;
// Four frames of 1/64 s. An expectation can thus be noticed up to 0.0625 s after it came true.
constexpr const char* kLook = "wait 0.0625";  // the frames between two looks for an expected event

// ---------------------------------------------------------------- reading

struct RecordKey {
    // Where a key of the player's record is stored and what it holds. `text` chooses between the
    // string check and the whole-number check in Player.
    const char* key;
    const char* section;  // "Scores" or "Stats"
    bool text;
};
// The keys a scenario may set. PreparePlayer uses `section` to sort them into two separate writes,
// so a new key needs the section the game reads it from.
constexpr RecordKey kRecordKeys[] = {
    {"Name", "Scores", true},     {"Level", "Scores", false},    {"HealPot", "Scores", false},
    {"ZerkPot", "Scores", false}, {"SteadyPot", "Scores", false}, {"Premium", "Scores", false},
    {"minD", "Stats", false},     {"maxD", "Stats", false},      {"Can", "Stats", false},
    {"isyanDate", "Stats", true}, {"esirDate", "Stats", true},   {"vikingDate", "Stats", true},
};

const RecordKey* FindRecordKey(const std::string& key) {
    for (const RecordKey& k : kRecordKeys)
        if (key == k.key) return &k;
    return nullptr;
}

const char* const kControls[] = {"attack", "block", "evade", "draw", "drop", "lock", "next", "previous"};
// The order matters: Steer takes the index as the movement letter, treats the first two as the
// vertical axis, and takes the first and last as positive.
const char* const kDirections[] = {"forward", "back", "left", "right"};  // as terminal's up, down, left, right

template <size_t N>
bool OneOf(const std::string& s, const char* const (&list)[N]) {
    for (const char* item : list)
        if (s == item) return true;
    return false;
}

template <size_t N>
std::string Listed(const char* const (&list)[N]) {
    std::string out;
    for (size_t i = 0; i < N; ++i) out += (i ? ", " : "") + std::string(list[i]);
    return out;
}

// Reads one scenario, remembering the first fault with its place.
class Reader {
public:
    std::string error;

    // Stops at the first fault, leaving its place and reason in `error`. An unknown field is a
    // fault, so a misspelt one is reported instead of being silently left at its default.
    std::optional<Scenario> Read(const json& doc) {
        if (!doc.is_object()) return Fault("", "a scenario is a JSON object with \"steps\"");
        Scenario s;
        static const char* const topKeys[] = {"name", "seed", "language", "ads", "hero", "player", "steps"};
        for (const auto& [key, value] : doc.items())
            if (!OneOf(key, topKeys)) return Fault(key, "unknown field (the fields are " + Listed(topKeys) + ")");
        if (doc.contains("name") && !Text(doc["name"], "name", s.name)) return std::nullopt;
        if (doc.contains("seed")) {
            // Looking up a missing key in a const JSON object is not allowed, hence the contains()
            // test before each lookup.
            const json& seed = doc["seed"];
            if (!seed.is_number_integer() || seed.get<int64_t>() < 0 || seed.get<int64_t>() > 2147483647)
                return Fault("seed", "must be a whole number from 0 to 2147483647");
            s.seed = seed.get<int>();
        }
        if (doc.contains("language") && !Choice(doc["language"], "language", {"en", "tr"}, s.language)) return std::nullopt;
        if (doc.contains("ads") && !Choice(doc["ads"], "ads", {"ready", "never", "fail"}, s.ads)) return std::nullopt;
        if (doc.contains("hero")) {
            std::string hero;
            if (!Choice(doc["hero"], "hero", {"manual", "auto"}, hero)) return std::nullopt;
            s.automaticHero = hero == "auto";
        }
        if (doc.contains("player") && !Player(doc["player"], s.player)) return std::nullopt;
        if (!doc.contains("steps")) return Fault("steps", "missing: the list of inputs and expectations");
        const json& steps = doc["steps"];
        if (!steps.is_array() || steps.empty()) return Fault("steps", "must be a list of at least one step");
        for (size_t i = 0; i < steps.size(); ++i) {
            // Steps are counted from 0 in these places, as in a JSON path, while Runner's messages
            // count from 1.
            std::optional<ScenarioStep> step = Step(steps[i], "steps/" + std::to_string(i));
            if (!step) return std::nullopt;
            s.steps.push_back(*step);
        }
        return s;
    }

private:
    // Returns nullopt so that a caller returning any optional can report and leave in one
    // statement; Bad does the same for the callers that return bool.
    std::nullopt_t Fault(const std::string& where, const std::string& what) {
        error = (where.empty() ? std::string("the file") : "\"" + where + "\"") + ": " + what;
        return std::nullopt;
    }
    bool Bad(const std::string& where, const std::string& what) {
        Fault(where, what);
        return false;
    }
    bool Text(const json& v, const std::string& where, std::string& out) {
        if (!v.is_string()) return Bad(where, "must be a text");
        out = v.get<std::string>();
        return true;
    }
    // Builds the list of choices while it searches, so it is complete once no choice has matched.
    // A value that is not a string matches none and gets the same message.
    bool Choice(const json& v, const std::string& where, std::initializer_list<const char*> choices, std::string& out) {
        std::string listed;
        for (const char* c : choices) {
            listed += (listed.empty() ? "" : ", ") + std::string("\"") + c + "\"";
            if (v.is_string() && v.get<std::string>() == c) {
                out = c;
                return true;
            }
        }
        return Bad(where, "must be one of " + listed);
    }
    // `out` is written on success alone, so a default set beforehand survives a fault.
    bool Seconds(const json& v, const std::string& where, bool zeroAllowed, double& out) {
        if (!v.is_number() || !std::isfinite(v.get<double>()) || v.get<double>() < 0 ||
            (!zeroAllowed && v.get<double>() <= 0) || v.get<double>() > kLongestTime) {
            Fault(where, std::string("must be a number of seconds ") + (zeroAllowed ? "from 0" : "above 0") + " to 3600");
            return false;
        }
        out = v.get<double>();
        return true;
    }
    bool Player(const json& v, json& out) {
        if (!v.is_object()) return Bad("player", "must be an object of record keys and values");
        for (const auto& [key, value] : v.items()) {
            const std::string where = "player/" + key;
            const RecordKey* k = FindRecordKey(key);
            if (!k) {
                std::string keys;
                for (const RecordKey& r : kRecordKeys) keys += (keys.empty() ? "" : ", ") + std::string(r.key);
                return Bad(where, "not a key of the player's record (" + keys + ")");
            }
            if (k->text) {
                // size() counts bytes, so a letter outside ASCII takes more than one of the 64.
                if (!value.is_string() || value.get<std::string>().empty() || value.get<std::string>().size() > 64)
                    return Bad(where, "must be a text of 1 to 64 bytes");
            } else {
                // Level has its own upper limit; the other numbers may go up to the largest 32-bit
                // int.
                const int64_t most = key == std::string("Level") ? 80 : 2147483647;
                if (!value.is_number_integer() || value.get<int64_t>() < 0 || value.get<int64_t>() > most)
                    return Bad(where, "must be a whole number from 0 to " + std::to_string(most));
            }
            out[key] = value;
        }
        return true;
    }
    // Finds the one action, then refuses fields that do not belong to it, then checks the values.
    // {"press": "a", "wait": 1} fails with both names, and {"press": "a", "for": 2} fails at
    // "for", since a press takes no extra field.
    std::optional<ScenarioStep> Step(const json& v, const std::string& where) {
        if (!v.is_object()) return Fault(where, "a step is an object such as {\"press\": \"castles\"}");
        static const char* const actions[] = {"press", "type", "wait", "key", "move", "fight", "expect", "shows"};
        // Runs parallel to `actions`: the same index must mean the same action in both, and the
        // loop below counts their 8 entries.
        static const Kind kinds[] = {Kind::Press, Kind::Type, Kind::Wait, Kind::Key,
                                     Kind::Move,  Kind::Fight, Kind::Expect, Kind::Shows};
        ScenarioStep step;
        int found = -1;
        for (int i = 0; i < 8; ++i) {
            if (!v.contains(actions[i])) continue;
            if (found >= 0)
                return Fault(where, std::string("has both \"") + actions[found] + "\" and \"" + actions[i] + "\"; one action a step");
            found = i;
        }
        if (found < 0) return Fault(where, "has no action (" + Listed(actions) + ")");
        step.kind = kinds[found];
        const std::string action = actions[found];
        // The fields each action takes besides itself and "at".
        const char* extra = step.kind == Kind::Type                              ? "text"
                            : step.kind == Kind::Key || step.kind == Kind::Move  ? "for"
                            : step.kind == Kind::Expect || step.kind == Kind::Shows ? "within"
                                                                                 : nullptr;
        for (const auto& [key, value] : v.items())
            if (key != action && key != "at" && !(extra && key == extra))
                return Fault(where + "/" + key, "unknown field for a \"" + action + "\" step");
        if (v.contains("at")) {
            double at = 0;
            if (!Seconds(v["at"], where + "/at", true, at)) return std::nullopt;
            step.at = at;
        }
        const json& value = v[action];
        const std::string here = where + "/" + action;
        switch (step.kind) {
            case Kind::Wait:
                if (!Seconds(value, here, false, step.seconds)) return std::nullopt;
                break;
            case Kind::Fight:
                if (!Choice(value, here, {"auto", "manual"}, step.what)) return std::nullopt;
                break;
            case Kind::Key:
                if (!Text(value, here, step.what)) return std::nullopt;
                if (!OneOf(step.what, kControls)) return Fault(here, "not a fight control (" + Listed(kControls) + ")");
                break;
            case Kind::Move:
                if (!Text(value, here, step.what)) return std::nullopt;
                if (!OneOf(step.what, kDirections)) return Fault(here, "not a direction (" + Listed(kDirections) + ")");
                if (!v.contains("for")) return Fault(where + "/for", "missing: how long the movement is held");
                break;
            default:
                if (!Text(value, here, step.what)) return std::nullopt;
                // The text of a press or type step goes into a one-line driver command, so a line
                // break inside it would split the command.
                if (step.what.empty() || step.what.find('\n') != std::string::npos)
                    return Fault(here, "must be a text of one line, not empty");
        }
        if (step.kind == Kind::Type) {
            if (!v.contains("text")) return Fault(where + "/text", "missing: the text typed");
            if (!Text(v["text"], where + "/text", step.text)) return std::nullopt;
            if (step.text.find('\n') != std::string::npos) return Fault(where + "/text", "must be one line");
        }
        // A key may be given 0 seconds, which Begin turns into a tap. A movement must be held for
        // some time, so 0 is refused there.
        if ((step.kind == Kind::Key || step.kind == Kind::Move) && v.contains("for") &&
            !Seconds(v["for"], where + "/for", step.kind == Kind::Key, step.seconds))
            return std::nullopt;
        if (step.kind == Kind::Expect || step.kind == Kind::Shows) {
            // Set first, so that "within" replaces the default when it is given.
            step.seconds = kDefaultWithin;
            if (v.contains("within") && !Seconds(v["within"], where + "/within", false, step.seconds)) return std::nullopt;
        }
        return step;
    }
};

// ---------------------------------------------------------------- running

std::string Seconds(double s) {
    char text[32];
    // %g keeps six significant digits: 0.015625 stays whole, while 1234.567 becomes 1234.57.
    std::snprintf(text, sizeof text, "%g", s);
    return text;
}

std::string Describe(const ScenarioStep& s) {
    switch (s.kind) {
        case Kind::Press: return "press " + s.what;
        case Kind::Type: return "type " + s.what + " \"" + s.text + "\"";
        case Kind::Wait: return "wait " + Seconds(s.seconds);
        case Kind::Key: return "key " + s.what + (s.seconds > 0 ? " for " + Seconds(s.seconds) + " s" : "");
        case Kind::Move: return "move " + s.what + " for " + Seconds(s.seconds) + " s";
        case Kind::Fight: return "fight " + s.what;
        case Kind::Expect: return "expect \"" + s.what + "\" within " + Seconds(s.seconds) + " s";
        case Kind::Shows: return "shows \"" + s.what + "\" within " + Seconds(s.seconds) + " s";
    }
    return {};
}

platform::KeyCode Control(const std::string& name) {
    // A default-made set of keys, so scenarios press the terminal's default keys. A name that
    // matches none falls through to `previous`; Reader has already refused names outside
    // kControls.
    const terminal::FightKeys keys;
    if (name == "attack") return keys.attack;
    if (name == "block") return keys.block;
    if (name == "evade") return keys.evade;
    if (name == "draw") return keys.draw;
    if (name == "drop") return keys.drop;
    if (name == "lock") return keys.lock;
    if (name == "next") return keys.next;
    return keys.previous;
}

// Holds or lets go of a direction: its key and its axis, and the hero's
// locomotion, as the terminal's controls steer it (up the screen is +z).
void Steer(Game& game, const std::string& direction, bool held) {
    // The search has no end test, so `direction` must be one of kDirections, which Reader makes
    // sure of.
    int which = 0;
    while (direction != kDirections[which]) ++which;
    platform::Input::SetKey(terminal::MovementLetter(which), held);
    // Forward and right give +1, back and left -1, and letting go gives 0, which also stops the
    // hero through the direction vector below.
    const float amount = held ? (which == 0 || which == 3 ? 1.0f : -1.0f) : 0.0f;
    platform::Input::SetAxis(which < 2 ? "Vertical" : "Horizontal", amount);
    platform::SceneObject* hero = game.Hero();
    auto* character = hero ? hero->GetComponent<platform::Character>() : nullptr;
    // The key and axis are set even when there is no fight; only the hero's own steering needs a
    // character.
    if (!character) return;
    const glm::vec3 way = which < 2 ? glm::vec3(0.0f, 0.0f, amount) : glm::vec3(amount, 0.0f, 0.0f);
    character->characterLocomotion.SetDirectionalDirection(way);
}

// The commands of the session that runs the steps.
class Runner {
public:
    Runner(const Scenario& scenario, std::ostream& out) : scenario(scenario), out(out) {}
    bool failed = false;
    int met = 0;
    std::function<bool()> stopped;

    // Called before each driver command. It may pass through several steps in one call, since a
    // finished step leads straight to the next, and returns true as soon as one of them needs game
    // time. False ends the session, either after the last step or on a failure.
    bool Next(Game& game, std::string& command) {
        if (stopped && stopped()) {
            out << "FAILED: stopped before step " << index + 1 << " of " << scenario.steps.size() << "\n";
            failed = true;
            return false;
        }
        platform::World& world = game.World();
        // Step times count from the first call, when the start-up is over, not from the start of
        // the world.
        if (start < 0) start = world.GameTime();
        // Taken on each call, so that an error left by an earlier command is not blamed on a later
        // step.
        const std::string answer = game.TakeAnswer();
        const double now = world.GameTime() - start;
        while (!failed && index < scenario.steps.size()) {
            const ScenarioStep& step = scenario.steps[index];
            if (!begun) {
                // The small margin keeps rounding in the subtraction from asking for one more tiny
                // wait. If a wait ends early, the step is still not begun and the rest is waited
                // for next time. A time already past starts the step at once.
                if (step.at && now + 1e-9 < *step.at) {
                    command = "wait " + Seconds(*step.at - now);
                    return true;
                }
                out << "> " << Describe(step) << "\n";
                begun = true;
                // Used by expectations as their deadline; the other kinds pass their seconds to a
                // wait command.
                until = now + step.seconds;
                if (Begin(game, step, command)) return true;
                // Reached for a fight step, which is already done, and for an expectation, which
                // has begun and gets its first look in this same call.
                continue;
            }
            if (Going(game, step, now, answer, command)) return true;
        }
        return false;
    }

private:
    // Starts a step; true with the command to run for it.
    bool Begin(Game& game, const ScenarioStep& step, std::string& command) {
        switch (step.kind) {
            case Kind::Press: command = "press " + step.what; return true;
            case Kind::Type: command = "type " + step.what + " " + step.text; return true;
            case Kind::Wait: command = "wait " + Seconds(step.seconds); return true;
            case Kind::Key:
                // A held key stays down through the wait and is let go in Going. A tap needs no
                // release here, just one frame in which the game can see it.
                if (step.seconds > 0)
                    platform::Input::SetKey(Control(step.what), true);
                else
                    platform::Input::Tap(Control(step.what));
                command = "wait " + Seconds(step.seconds > 0 ? step.seconds : kFrame);
                return true;
            case Kind::Move:
                Steer(game, step.what, true);
                command = "wait " + Seconds(step.seconds);
                return true;
            case Kind::Fight:
                // Takes no game time, so the step is finished here and Next moves on within the
                // same call.
                game.SetAutomaticHero(step.what == "auto");
                Done();
                return false;
            case Kind::Expect:
            case Kind::Shows: return false;
        }
        return false;
    }

    // A step under way after its command ran; true with the next command, false once it is over.
    bool Going(Game& game, const ScenarioStep& step, double now, const std::string& answer, std::string& command) {
        if (step.kind == Kind::Press || step.kind == Kind::Type) {
            // The answer may hold other lines, so just the text from "error:" to the end of its
            // line is reported.
            if (const size_t at = answer.find("error:"); at != std::string::npos)
                return Fail("it could not be done: " + answer.substr(at, answer.find('\n', at) - at));
        }
        if (step.kind == Kind::Key && step.seconds > 0) platform::Input::SetKey(Control(step.what), false);
        if (step.kind == Kind::Move) Steer(game, step.what, false);
        if (step.kind == Kind::Expect || step.kind == Kind::Shows) {
            // Looked at before the deadline is tested, so something that comes true right at the
            // deadline still counts. With "within" 0.1 the looks fall at 0, 0.0625 and 0.125 s,
            // and the step fails at the third.
            if (Met(game, step)) {
                ++met;
                Done();
                return false;
            }
            if (now + 1e-9 >= until) return Fail(Instead(game, step));
            command = kLook;
            return true;
        }
        Done();
        return false;
    }

    // Tests an expectation once, without waiting. An event that happened before the step began can
    // meet it too, as long as it is not used and not older than the last one met.
    bool Met(Game& game, const ScenarioStep& step) {
        if (step.kind == Kind::Shows) {
            std::ostringstream screen;
            scenes::DescribeScene(game.World(), screen);
            if (screen.str().find(step.what) == std::string::npos) return false;
            out << "ok: the screen shows \"" << step.what << "\"\n";
            return true;
        }
        // Events of one frame come in no promised order: those at the time of
        // the last one met stay candidates.
        const std::vector<Event>& events = game.Events();
        // Say A and B happen at 1.0 s and C at 2.0 s. Meeting B leaves the cursor on A, so A can
        // still be met next. Meeting C first clears `used` and then moves the cursor to C, after
        // which A is out of reach.
        for (size_t i = cursor; i < events.size(); ++i) {
            if (events[i].text.find(step.what) == std::string::npos) continue;
            if (std::find(used.begin(), used.end(), i) != used.end()) continue;
            // Must come before the cursor moves, because it compares the new event with the time
            // the cursor stands at. Indices used at an earlier time are no longer needed.
            if (i > 0 && events[i].time != events[cursor].time) used.clear();
            used.push_back(i);
            while (cursor < events.size() && events[cursor].time < events[i].time) ++cursor;
            out << "ok: " << Line(events[i]) << "\n";
            return true;
        }
        return false;
    }

    // Lists what could have met the step but did not: the current screen, or the unused events
    // from the cursor on.
    std::string Instead(Game& game, const ScenarioStep& step) {
        std::string why = "not met within " + Seconds(step.seconds) + " s; ";
        if (step.kind == Kind::Shows) {
            std::ostringstream screen;
            scenes::DescribeScene(game.World(), screen);
            return why + "the screen shows instead:\n" + screen.str();
        }
        const std::vector<Event>& events = game.Events();
        std::string seen;
        for (size_t i = cursor; i < events.size(); ++i)
            if (std::find(used.begin(), used.end(), i) == used.end()) seen += "\n  " + Line(events[i]);
        if (seen.empty()) return why + "no event happened since the last one met";
        why += "the events since the last one met:" + seen;
        return why;
    }

    // Leaves `index` on the failed step, which the message needs. The false it returns lets Going
    // report and leave in one statement, and `failed` then ends the loop in Next.
    bool Fail(const std::string& why) {
        out << "FAILED: step " << index + 1 << " (" << Describe(scenario.steps[index]) << "): " << why << "\n";
        failed = true;
        return false;
    }
    // Clearing `begun` is what makes Next wait for the following step's "at" and begin it.
    void Done() {
        ++index;
        begun = false;
    }

    // Held by reference, like the stream: both must outlive the Runner.
    const Scenario& scenario;
    std::ostream& out;
    size_t index = 0;
    bool begun = false;
    double start = -1, until = 0;
    size_t cursor = 0;         // the first event an expectation may still meet
    std::vector<size_t> used;  // events at the cursor's time already met
};

// Leaves watchWorld empty, so the preparing session is not shown; RunScenario adds it for the
// session that plays the steps.
GameOptions OptionsFor(const Scenario& scenario, const ScenarioOptions& options, const std::string& dataDir) {
    GameOptions o;
    o.dataDir = dataDir;
    o.content = options.content;
    o.seed = scenario.seed;
    o.systemLanguage = scenario.language == "tr" ? "tr_TR" : "en_US";
    o.ads = scenario.ads;
    o.automaticHero = scenario.automaticHero;
    o.cheapPasswordHashing = options.cheapPasswordHashing;
    o.database = options.database;
    o.auth = options.auth;
    return o;
}

}  // namespace

TemporaryFolder::TemporaryFolder() {
    std::error_code ec;
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "varkun-scenario-XXXXXX").string();
    // mkdtemp replaces the X's in place with a unique ending and creates the folder. On failure
    // `path` stays empty, which callers test.
    if (!ec && ::mkdtemp(pattern.data())) path = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ec;
    // Errors are dropped, as a destructor has nobody to report them to.
    if (!path.empty()) std::filesystem::remove_all(path, ec);
}

// Runs a short session of its own: the start-up signs the player in, the first call sends the
// record, and later calls wait for the answers. Returns an empty text on success, otherwise the
// reason. With no keys to write it still runs, so the data folder holds a signed-in player, and
// ends on the first call.
std::string PreparePlayer(const nlohmann::json& player, const GameOptions& options) {
    Game game(options);
    bool written = false, ok = true;
    int pending = 0, looks = 0;
    std::string why;
    const int status = game.Run([&](Game&, std::string& command) {
        if (!written) {
            written = true;
            const LoginManager* lm = LoginManager::instance.Get();
            if (!lm || lm->userId.empty()) {
                why = "the first start signed nobody in";
                return false;
            }
            json scores = json::object(), stats = json::object();
            for (const auto& [key, value] : player.items()) {
                const RecordKey* k = FindRecordKey(key);
                // Reader refuses unknown keys, but a caller may pass JSON that did not come
                // through it.
                if (!k) continue;
                (std::string(k->section) == "Scores" ? scores : stats)[key] = value;
            }
            const auto database = cloud::Services().database;
            for (const auto& [path, values] :
                 {std::pair{cloud::ScoresPath(lm->userId), scores}, std::pair{cloud::StatsPath(lm->userId), stats}}) {
                if (values.empty()) continue;
                // Counts one answer for each section that has values, so at most two are awaited.
                ++pending;
                database->GetReference(std::string(cloud::kRoot) + "/" + path)
                    .UpdateChildren(values, [&](const platform::TaskResult& r) {
                        ok = ok && r.Succeeded();
                        --pending;
                    });
            }
        }
        if (pending == 0 || ++looks > 960) return false;  // answered, or 60 s without an answer
        command = "wait 0.0625";
        return true;
    });
    // The session's own failure is named first, as the other checks mean little if it did not run.
    if (status != 0) return game.Error();
    if (!why.empty()) return why;
    if (pending != 0 || !ok) return "the player's record could not be written";
    return {};
}

std::optional<Scenario> ParseScenario(const std::string& text, std::string& error) {
    json doc;
    try {
        doc = json::parse(text);
    } catch (const json::exception& e) {  // parse errors, and numbers too large for a double
        // Reader works on a document that has parsed, so it needs no handler of its own: it tests
        // the type of a value before converting it.
        error = std::string("not JSON: ") + e.what();
        return std::nullopt;
    }
    Reader reader;
    std::optional<Scenario> s = reader.Read(doc);
    if (!s) error = reader.error;
    return s;
}

std::optional<Scenario> LoadScenario(const std::filesystem::path& file, std::string& error) {
    std::error_code ec;
    // A folder or a device is refused here, before its size is asked for or it is opened.
    if (!std::filesystem::is_regular_file(file, ec)) {
        error = "cannot read " + file.string() + ": not a file";
        return std::nullopt;
    }
    const auto size = std::filesystem::file_size(file, ec);
    if (ec || size > kLongestFile) {
        error = "cannot read " + file.string() + (ec ? ": " + ec.message() : ": larger than 1 MiB");
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // Reaching the end of the file is the normal outcome, so only a stream that failed without it
    // is an error. An empty file passes on as empty text, which ParseScenario reports as not JSON.
    if (!in && !in.eof()) {
        error = "cannot read " + file.string();
        return std::nullopt;
    }
    std::optional<Scenario> s = ParseScenario(text.str(), error);
    if (!s) error = file.string() + ": " + error;
    return s;
}

// Returns 0 when all steps were met and 1 for a failure of any kind, with the reason written to
// `out`.
int RunScenario(const Scenario& scenario, const ScenarioOptions& options, std::ostream& out) {
    // Declared before the Game, so it is destroyed after it and the folder is removed once the
    // session no longer uses it. It stays empty when the caller names a data folder, which is
    // therefore kept.
    std::optional<TemporaryFolder> fresh;
    std::string dataDir = options.dataDir;
    if (dataDir.empty()) {
        fresh.emplace();
        if (fresh->path.empty()) {
            out << "FAILED: no temporary data folder could be made\n";
            return 1;
        }
        dataDir = fresh->path.string();
    }
    out << "scenario: " << (scenario.name.empty() ? std::string("(unnamed)") : scenario.name) << "\n";
    const GameOptions gameOptions = OptionsFor(scenario, options, dataDir);
    if (std::string why = PreparePlayer(scenario.player, gameOptions); !why.empty()) {
        out << "FAILED: the player could not be prepared: " << why << "\n";
        return 1;
    }
    GameOptions watched = gameOptions;
    watched.watchWorld = options.watchWorld;
    Game game(watched);
    Runner runner(scenario, out);
    runner.stopped = options.stopped;
    // Prints events as they happen, so they appear between the steps and results that Runner
    // writes to the same stream.
    game.onEvent = [&](const Event& e) { out << Line(e) << "\n"; };
    const int status = game.Run([&](Game& g, std::string& command) { return runner.Next(g, command); });
    // Tested before the runner's result: if the session could not start, no step ran and `failed`
    // is still false.
    if (status != 0) {
        out << "FAILED: " << game.Error() << "\n";
        return 1;
    }
    if (runner.failed) return 1;
    char summary[96];
    std::snprintf(summary, sizeof summary, "passed: %d expectation%s met in %.2f s of game time\n", runner.met,
                  runner.met == 1 ? "" : "s", game.GameSeconds());
    out << summary;
    return 0;
}

// Status 2 marks a scenario that could not be read, apart from the 1 of one that ran and failed.
int ScenarioMain(const std::filesystem::path& file, const ScenarioOptions& options, std::ostream& out) {
    std::string error;
    std::optional<Scenario> scenario = LoadScenario(file, error);
    if (!scenario) {
        out << "error: " << error << "\n";
        return 2;
    }
    return RunScenario(*scenario, options, out);
}

}  // namespace autoplay
