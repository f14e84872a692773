// Every scene builds in both languages, and the quest and stage scenes carry
// their two ending buttons.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <unistd.h>

#include "cloud/auth_manager.h"
#include "cloud/backend.h"
#include "cloud/db_manager.h"
#include "game/login_manager.h"
#include "platform/engine/application.h"
#include "platform/engine/dispatch.h"
#include "platform/engine/log.h"
#include "platform/framework/variables.h"
#include "scenes/menu_driver.h"
#include "scenes/scenes.h"

namespace {

// Loads named scenes into a fresh world and compares their text dump with expected strings. SetUp
// points the data folder at a temporary directory, installs a cloud backend and places a dormant
// LoginManager in the world; the test sets that manager's language before each load. Shown turns
// the current scene into text, and TearDown takes the shared state apart again, since the data
// folder, the cloud and the manager instance are global to the process.
class SceneWorld : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        folder = std::filesystem::temp_directory_path() / ("varkun-scenes-build-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        platform::DataFolder::SetRoot(folder);
        cloud::Backend backend;
        backend.cheapPasswordHashing = true;
        cloud::Install(backend);
        Singleton<AuthManager>::ResetForTests();
        Singleton<DBManager>::ResetForTests();
        platform::GlobalVariables::Clear();
        world = std::make_unique<platform::World>();
        scenes::RegisterAll(*world);
        // A game manager whose start-up never runs.
        platform::SceneObject& holder = world->CreateObject("LoginManager");
        // The holder is switched off before the component is added; in the other order the manager
        // would join an active object and could start up.
        holder.SetActive(false);
        // Without this the first LoadScene could take the manager away, and the test reads it
        // again before each load.
        world->KeepAcrossLoads(holder);
        LoginManager::instance = &holder.AddComponent<LoginManager>();
    }
    void TearDown() override {
        // The world goes first, while the manager instance and the cloud that its objects may use
        // are still in place.
        world.reset();
        LoginManager::instance.Reset();
        cloud::Uninstall();
        platform::MainThreadQueue::Main().Drain();
        platform::DataFolder::SetRoot({});
        std::filesystem::remove_all(folder);
    }
    std::string Shown() {
        std::ostringstream out;
        scenes::DescribeScene(*world, out);
        return out.str();
    }

    std::filesystem::path folder;
    std::unique_ptr<platform::World> world;
};

TEST_F(SceneWorld, EveryNamedSceneBuildsInBothLanguages) {
    struct Case {
        const char* scene;
        const char* turkish;  // a text the Turkish build shows
        const char* english;
        bool endings;         // carries "debug win" and "debug lose"
    };
    // Both main menus expect one text under either language, because there the scene's name fixes
    // the language; rows such as Lobby follow the manager's setting.
    const Case cases[] = {
        {"Main Menu", "(castles) Kaleler", "(castles) Kaleler", false},
        {"Main Menu EN", "(castles) Castles", "(castles) Castles", false},
        {"Lobby", "(play) Oyna", "(play) Play", false},
        {"G1", "İsyanı bastır!", "Suppress the rebellion!", true},
        {"G2", "120 saniye içinde kurtar!", "Rescue them within 120 seconds!", true},
        {"G3", "Vikingler", "Vikings", true},
        {"G4", "Öldürülen düşman", "Enemies killed", true},
        {"0", "Kapı Nöbetçisi", "Gate Guard", true},
        {"1", "Avlu Nöbetçisi", "Citadel Guard", true},
        {"2", "Sur Nöbetçisi", "Tower Guard", true},
        {"3", "Muhafız", "Knight", true},
        {"4", "Kulacahisar Tekfuru", "Tekfur of Kulacahisar", true},
        // Last: its game manager starts up and replaces the one above.
        {"StartingScene", "Varkun", "Varkun", false},
    };
    for (const Case& c : cases) {
        for (int language : {1, 2}) {
            // Fetched anew each round: StartingScene puts its own manager in place, so a pointer
            // kept from before would be stale in its second round.
            LoginManager* m = LoginManager::instance.Get();
            ASSERT_NE(m, nullptr);
            m->language = language;
            m->vikingind = 1;
            platform::LogCapture log;
            ASSERT_TRUE(world->LoadScene(c.scene)) << c.scene;
            world->StepFrames(2, 1.0 / 64);
            const std::string shown = Shown();
            EXPECT_THAT(shown, ::testing::HasSubstr(language == 1 ? c.turkish : c.english)) << c.scene << "\n" << shown;
            // Compared with the flag in both directions, so a menu that gained an ending button
            // fails just like a stage that lost one.
            EXPECT_EQ(shown.find("(debug win) debug win\n") != std::string::npos, c.endings) << c.scene;
            EXPECT_EQ(shown.find("(debug lose) debug lose\n") != std::string::npos, c.endings) << c.scene;
            for (const platform::LogEntry& e : log.Entries())
                EXPECT_NE(e.level, platform::LogLevel::Error) << c.scene << ": " << e.text;
        }
    }
}

}  // namespace
