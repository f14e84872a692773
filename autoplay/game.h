// The game run headless by a program rather than by a person: the menu
// driver's session (start-up, scenes, the embedded cloud store or a cloud
// server's services), the fights of the castle stages filled in by the arena,
// and a record of every event that matters, stamped with the game time it
// happened at:
//
//   scene: NAME                           a scene loaded
//   stage won: CASTLE, stage N of 5 (S s) the stage's referee ended the fight after S s
//   stage lost: CASTLE, stage N of 5 (S s)
//   quest won: QUEST (S s, N down)        a side quest's referee ended it: rebellion, captive rescue,
//   quest lost: QUEST (S s, N down)       duel or raid, after S s with N of the hero's foes down
//   quest timed out: QUEST (S s, N down)
//   level: N                              the player's level changed
//   power: N                              the player's power changed
//   support bonus taken: WHICH            double critical, double health or half cooldown
//   record written: KEY = VALUE           the game wrote a value of the player's record (as sent, before
//                                         the store answered; KEY is the section and key, e.g.
//                                         Scores/Level, Stats/Can)
//   notice sent: WHAT by NAME             a deed written into the broadcast slot
//   day: N (DATE)                         the server clock moved on to the next day's morning
//
// Each frame is 1/64 s of game time and waits for the services' answers, so a
// seeded run (which also fixes the server clock and the time zone) repeats.
// Against a cloud server the seed takes effect from the first main menu on:
// a first-time player's name is drawn from a fresh state (the seed's name may
// belong to an earlier run on that server), and the server keeps its own
// clock, so the fights repeat but the dates do not.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/world.h"
#include "platform/services/auth_service.h"
#include "platform/services/tree_database.h"

namespace autoplay {

// The server clock of a seeded run: 1 June 2026 09:00 UTC, plus game time.
inline constexpr int64_t kSeededClockStartMs = 1780304400000LL;

struct Event {
    double time = 0;   // s of game time since the run began
    std::string text;  // as listed above
};

struct GameOptions {
    std::string dataDir;                     // empty: the default data folder
    std::filesystem::path content;           // the game's content folder (fighters, clips, stats)
    std::optional<int> seed;                 // fixes the random numbers, the server clock and the time zone
                                             // (against a server: from the main menu on, and not its clock)
    std::string systemLanguage = "en_US";    // the device's language as a locale
    std::string ads = "ready";               // rewarded adverts: ready, never or fail
    bool automaticHero = true;               // the hero of a stage fights by itself
    bool cheapPasswordHashing = false;       // the lowest password-hash cost (tests, benchmarks)
    // A cloud server's services (varkun --cloud) in place of the embedded store; both or neither.
    std::shared_ptr<platform::TreeDatabase> database;
    std::shared_ptr<platform::AuthService> auth;
    // Called with the world once its scenes are set up (a front end shows it); may be empty.
    std::function<void(platform::World&)> watchWorld;
};

class Game {
public:
    // Chooses the next command of the menu driver (press, type, wait, ...; see
    // scenes/menu_driver.h) by what the game shows; false ends the session.
    using Decide = std::function<bool(Game& game, std::string& command)>;

    explicit Game(GameOptions options);

    // Runs one session to its end: the start-up, then the commands `decide`
    // gives. The exit status of the menu driver (0 when it ran; 1 when the
    // content or the store could not be read, with the reason in Error()).
    int Run(const Decide& decide);

    platform::World& World() { return *world; }
    // What the driver answered to the last command (errors start "error:").
    std::string TakeAnswer();
    const std::vector<Event>& Events() const { return events; }
    // Called with each event as it is recorded.
    std::function<void(const Event&)> onEvent;

    // The player as the game manager holds it, and every value of the
    // player's record and the shared nodes the run wrote, one a line, with the
    // account id left out: what two runs of one seed must end with alike.
    std::string StateText() const;
    uint64_t StateHash() const;
    uint64_t EventHash() const;  // of the event lines with their times
    double GameSeconds() const { return gameSeconds; }
    const std::string& Error() const { return error; }
    const std::string& PlayerId() const { return playerId; }

    // A seeded run on the embedded store: moves the server clock on to 09:00
    // UTC of the next day and has the game read the server time again, as it
    // does when it starts, so that the next day's quests open. False (nothing
    // changes) without a seed or against a cloud server, whose clock is its own.
    bool NextDay();
    int Day() const { return day; }  // the game day the run is in: 1 on the first

    // The hero of the current fight (a castle stage or a side quest), or null.
    platform::SceneObject* Hero();
    // Makes the hero of the current fight (and of every later one) fight by
    // itself, or leaves it to the controls.
    void SetAutomaticHero(bool automatic);

    // Internal: what the run's observers report.
    void Record(std::string text);
    void Written(const std::string& path, const std::string& value);
    void Watch();

private:
    void OnSceneLoaded(const std::string& name);
    void Snapshot();  // the game manager's player state, kept for after the session

    GameOptions options;
    platform::World* world = nullptr;
    std::vector<Event> events;
    std::vector<std::pair<std::string, std::string>> written;  // path (account id left out), value; sorted
    std::string answer;
    std::string error;
    std::string playerId;
    std::string player;
    std::string noticeName;  // the last name written into the broadcast slot
    int level = -1, power = -1;
    bool bonuses[3] = {false, false, false};  // critical, health, cooldown
    bool seedAtMenu = false;  // a seeded run on a server: the seed is still to be applied
    double gameSeconds = 0;
    int64_t clockShiftMs = 0;  // added to the seeded server clock by the days passed
    int day = 1;
    std::shared_ptr<Game*> running;  // this game while Run() runs; the database's answers reach it through this
};

// Every module's actions, conditions and triggers, registered by name with the
// framework (once a process; later calls do nothing). Before any content is read.
void RegisterScriptTypes();

// An event as a line, its time first: "[   12.344] stage won: ...".
std::string Line(const Event& event);

}  // namespace autoplay
