// varkun start: the start-up flow, headless, against the embedded cloud.
#include <chrono>
#include <iostream>
#include <thread>

#include "app/commands.h"
#include "cloud/backend.h"
#include "cloud/db_manager.h"
#include "cloud/store.h"
#include "game/login_manager.h"
#include "game/profile/profile_file.h"
#include "game/scenes.h"
#include "platform/engine/application.h"
#include "platform/engine/world.h"

namespace app {
namespace {

// Runs the game's start-up without a display and reports the player's state. The start subcommand
// fills one StartOptions, and its callback passes it to Run, which applies the data folder,
// network and language settings before it creates the world. Run then steps the world frame by
// frame, answering the language chooser if it appears, until the player record is read and a main
// menu is active, or time runs out. Print writes the state reached, and Run's return value becomes
// the exit status.
struct StartOptions {
    std::string dataDir;
    std::string lang = "en";     // "tr" or "en": what the player picks when the game shows the language chooser
    bool offline = false;
    std::string systemLanguage;  // a locale such as tr_TR or en_US
    double timeout = 30.0;       // s of game time
};

platform::SystemLanguage Parse(const std::string& locale) { return platform::Application::LanguageFromLocale(locale); }

// db may be null, in which case the date and version lines are left out; a value not yet read
// prints as \"(not read)\".
void Print(const LoginManager& lm, const DBManager* db, const std::string& scene) {
    std::cout << "scene: " << scene << "\n"
              << "userId: " << lm.userId << "\n"
              << "username: " << lm.username << "\n"
              << "language: " << lm.language << "\n"
              << "level: " << lm.level << "\n"
              << "potions (heal, berserk, steady): " << lm.hp << ", " << lm.zp << ", " << lm.sp << "\n"
              << "damage: " << lm.minD << ".." << lm.maxD << "\n"
              << "health: " << lm.can << "\n"
              << "power: " << lm.Power << "\n"
              << "raid record: " << lm.sQuestRec << "\n"
              << "new player: " << (lm.yeniOyuncu ? "yes" : "no") << "\n";
    if (db) std::cout << "today: " << db->todaysDate.value_or("(not read)") << "\n"
                      << "expected version: " << db->currentVersion.value_or("(not read)") << "\n";
}

// Returns 0 when the record and the menu were both reached, 1 when they were not, 2 for a bad
// language and 3 when no login manager exists after the loop.
int Run(const StartOptions& o) {
    // An empty dataDir leaves the current data folder as it is.
    UseDataFolder(o.dataDir);
    // Network and language are set before the starting scene loads, so its first frame already
    // sees them.
    if (o.offline) platform::Application::SetInternetReachability(platform::NetworkReachability::NotReachable);
    if (!o.systemLanguage.empty()) platform::Application::SetSystemLanguage(Parse(o.systemLanguage));
    if (o.lang != "tr" && o.lang != "en") {
        std::cerr << "varkun: --lang takes tr or en\n";
        return 2;
    }

    platform::World world;
    game::RegisterScenes(world);
    world.LoadScene(game::kStartingScene);

    // A frame of 1/64 s is exact in binary, so elapsed adds up without rounding: the default 30 s
    // is 1920 steps.
    const double frame = 1.0 / 64;
    bool recordRead = false;
    bool menu = false;
    double elapsed = 0;
    while (elapsed < o.timeout && !(recordRead && menu)) {
        world.Step(frame);
        elapsed += frame;
        // Looked up again after every step, since the manager may not exist yet in the early
        // frames.
        LoginManager* lm = LoginManager::instance.Get();
        if (lm && lm->languagePanel && lm->languagePanel->ActiveSelf()) {
            // The system language is neither Turkish nor English: the player picks one.
            std::cout << "language chooser: answered " << o.lang << "\n";
            // Hidden before answering, so the next frame does not find the same panel open and
            // answer twice.
            lm->languagePanel->SetActive(false);
            lm->SelectLanguage(o.lang == "tr" ? 1 : 2);
        }
        // Once seen, the record counts as read for good, while menu below is worked out afresh
        // each frame from the active scene. A user id alone is not enough; Power must be above 0
        // as well.
        recordRead = recordRead || (lm && !lm->userId.empty() && lm->Power > 0);
        const std::string& scene = world.ActiveSceneName();
        menu = scene == game::kMainMenu || scene == game::kMainMenuEN;
        // An offline run does not wait for the whole timeout: it stops at the first frame past 3
        // s, step 193 at 3.015625 s.
        if (o.offline && elapsed > 3.0) break;
        // The account service answers from its own thread: give it a moment between frames.
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }

    LoginManager* lm = LoginManager::instance.Get();
    // Print needs a login manager, so its absence is dealt with first. The notice's language
    // follows the system language: Turkish, or English for any other.
    if (!lm) {
        const bool turkish = platform::Application::GetSystemLanguage() == platform::SystemLanguage::Turkish;
        std::cout << "offline: the " << (turkish ? "Turkish" : "English")
                  << " offline notice is shown; nothing else starts\n";
        return 3;
    }
    // Printed before the outcome is judged, so a run that timed out still shows how far it got.
    Print(*lm, DBManager::Instance(), world.ActiveSceneName());
    std::cout << "data folder: " << platform::DataFolder::Path().string() << "\n"
              << "profile: " << profile::FilePath(platform::DataFolder::Path()).string() << "\n"
              << "cloud store: " << cloud::StoreFile().string() << "\n";
    // The message names the first thing lacking: the record if it was never read, otherwise the
    // main menu.
    if (!(recordRead && menu)) {
        std::cerr << "varkun: timed out after " << o.timeout << " s before "
                  << (recordRead ? "the main menu loaded" : "the player record was read") << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

void AddStartCommand(CLI::App& program) {
    static StartOptions options;
    CLI::App* start = program.add_subcommand("start", "run the start-up flow headless and print the player state");
    AddDataOption(*start, options.dataDir);
    start->add_option("--lang", options.lang, "the answer to the language chooser, tr or en (default en); asked only when no language is stored and the system's is neither")
        ->check(CLI::IsMember({"tr", "en"}));
    start->add_flag("--offline", options.offline, "start with no network");
    start->add_option("--system-language", options.systemLanguage, "the device's language as a locale, e.g. tr_TR");
    start->add_option("--timeout", options.timeout, "give up after this many seconds of game time (default 30)")
        ->check(PositiveSeconds());
    SetExitCodes(*start, {{0, "the record was read and the main menu loaded"},
                          {1, "timed out, or the data folder or store could not be used"},
                          {3, "offline: the offline notice is shown"}});
    start->callback([] { exitStatus.status = Run(options); });
}

}  // namespace app
