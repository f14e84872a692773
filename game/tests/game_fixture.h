// A headless run of the game against the embedded cloud in a fresh data folder.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "cloud/auth_manager.h"
#include "cloud/backend.h"
#include "cloud/db_manager.h"
#include "game/login_manager.h"
#include "game/scenes.h"
#include "game/session_start.h"
#include "platform/engine/application.h"
#include "platform/engine/dispatch.h"
#include "platform/engine/random.h"
#include "platform/engine/settings.h"
#include "platform/engine/world.h"
#include "platform/framework/variables.h"
#include "platform/services/tree_path.h"

// One run of the game from constructor to destructor. The folder isn't emptied here, so a second
// run on the same folder starts with what the first one left.
class GameRun {
public:
    explicit GameRun(const std::filesystem::path& folder) {
        // The order matters: settings are reloaded once the root points to this folder, and the
        // old session's managers are forgotten before a new world can create its own.
        platform::DataFolder::SetRoot(folder);
        platform::Settings::Reload();
        game::StartTestSession();
        world = std::make_unique<platform::World>();
        game::RegisterScenes(*world);
        world->SceneLoaded.Add([this](const std::string& name) { loaded.push_back(name); });
    }
    ~GameRun() {
        // The world goes first, while the services its components may use are still installed. The
        // queue is emptied last, after the worker has stopped adding to it.
        world.reset();
        cloud::Uninstall();  // closes the embedded services (waits for their worker)
        platform::MainThreadQueue::Main().Drain();
    }

    // Frames of 1/64 s; between frames the services' worker gets a moment.
    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            world->Step(1.0 / 64);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    }
    // The condition is tested before each frame, so one that already holds costs no time. The
    // default limit is 2000 / 64 = 31.25 s of game time; running out shows as false.
    bool FramesUntil(const std::function<bool()>& done, int maxFrames = 2000) {
        for (int i = 0; i < maxFrames && !done(); ++i) Frames(1);
        return done();
    }

    LoginManager* Manager() const { return LoginManager::instance.Get(); }

    std::unique_ptr<platform::World> world;
    std::vector<std::string> loaded;
};

class GameFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep tests running side by side out of each other's folder.
        folder = std::filesystem::temp_directory_path() /
                 ("varkun-game-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        platform::Application::SetSystemLanguage(platform::SystemLanguage::English);
        platform::Application::SetInternetReachability(platform::NetworkReachability::ReachableViaLocalAreaNetwork);
        platform::Random::InitState(7);
    }
    void TearDown() override {
        platform::Application::ResetSystemLanguage();
        // Tests may switch the network off, and the setting is shared by the whole process.
        platform::Application::SetInternetReachability(platform::NetworkReachability::ReachableViaLocalAreaNetwork);
        platform::DataFolder::SetRoot({});
        platform::Settings::Reload();
        std::filesystem::remove_all(folder);
    }
    std::filesystem::path folder;
};

// Boots the game to a signed-in, read player and gives access to the tree.
class Booted : public GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        run = std::make_unique<GameRun>(folder);
        run->world->LoadScene(game::kStartingScene);
        // The null checks must come first, because Manager() dereferences the pointer.
        ASSERT_TRUE(run->FramesUntil([&] { return run->Manager() && Manager().Power == 250 && db() && db()->DBready; }));
        run->Frames(170);  // the main menu has loaded
    }
    void TearDown() override {
        // Must happen before the base class deletes the folder the run works in.
        run.reset();
        GameFixture::TearDown();
    }
    LoginManager& Manager() { return *run->Manager(); }
    DBManager* db() { return DBManager::Instance(); }
    platform::TreeDatabase& Tree() { return *cloud::Services().database; }

    // Turns the asynchronous read into a plain call by stepping frames until the callback has
    // come. Game time moves on meanwhile, so timers may fire.
    nlohmann::json Read(const std::string& path) {
        nlohmann::json value;
        bool done = false;
        Tree().GetReference(path).GetValue([&](const platform::ReadResult& r) {
            value = r.snapshot.Value();
            done = true;
        });
        run->FramesUntil([&] { return done; });
        return value;
    }
    // Waits in the same way but doesn't look at the result, so a refused write shows only in a
    // later Read.
    void Write(const std::string& path, const nlohmann::json& value) {
        bool done = false;
        Tree().GetReference(path).SetValue(value, [&](const platform::TaskResult&) { done = true; });
        run->FramesUntil([&] { return done; });
    }
    std::string Uid() { return Manager().userId; }

    std::unique_ptr<GameRun> run;
};

