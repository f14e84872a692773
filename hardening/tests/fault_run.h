// A headless run of the game whose cloud services are the embedded ones
// behind fault-injecting decorators (faulty_services.h).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "cloud/auth_manager.h"
#include "cloud/backend.h"
#include "cloud/db_manager.h"
#include "cloud/store.h"
#include "faulty_services.h"
#include "game/login_manager.h"
#include "game/scenes.h"
#include "game/session_start.h"
#include "platform/engine/application.h"
#include "platform/engine/dispatch.h"
#include "platform/engine/files.h"
#include "platform/engine/random.h"
#include "platform/engine/settings.h"
#include "platform/engine/world.h"
#include "platform/framework/variables.h"
#include "platform/services/embedded_auth_service.h"
#include "platform/services/embedded_tree_database.h"

namespace hardening {

class HardenedRun {
public:
    explicit HardenedRun(const std::filesystem::path& folder) {
        platform::DataFolder::SetRoot(folder);
        platform::Settings::Reload();
        platform::EmbeddedTreeOptions treeOptions;
        treeOptions.file = cloud::StoreFile();
        tree = std::make_shared<FaultyTreeDatabase>(platform::EmbeddedTreeDatabase::Open(treeOptions));
        platform::EmbeddedAuthOptions authOptions;
        authOptions.file = cloud::StoreFile();
        authOptions.MinimumCost();
        auth = std::make_shared<FaultyAuthService>(std::make_shared<platform::EmbeddedAuthService>(authOptions));
        cloud::Backend backend;
        backend.database = tree;
        backend.auth = auth;
        game::StartTestSession(backend);
        world = std::make_unique<platform::World>();
        game::RegisterScenes(*world);
    }
    ~HardenedRun() {
        world.reset();
        tree.reset();
        auth.reset();
        cloud::Uninstall();
        platform::MainThreadQueue::Main().Drain();
    }
    void Start() { world->LoadScene(game::kStartingScene); }

    // Frames of 1/64 s; between frames the account service's worker gets a moment.
    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            world->Step(1.0 / 64);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    }
    bool FramesUntil(const std::function<bool()>& done, int maxFrames = 2000) {
        for (int i = 0; i < maxFrames && !done(); ++i) Frames(1);
        return done();
    }
    // Starts the game and plays on until the main menu shows with the player's record read.
    bool StartToMenu() {
        Start();
        return FramesUntil([&] { return Manager() && InMainMenu() && Gateway()->recordReads > 0; });
    }
    bool InMainMenu() const { return world->ActiveSceneName() == game::kMainMenuEN || world->ActiveSceneName() == game::kMainMenu; }

    LoginManager* Manager() const { return LoginManager::instance.Get(); }
    DBManager* Gateway() const { return DBManager::Instance(); }

    // Reads or writes the store directly, past the faults.
    nlohmann::json Read(const std::string& path);
    void Write(const std::string& path, const nlohmann::json& value);

    std::shared_ptr<FaultyTreeDatabase> tree;
    std::shared_ptr<FaultyAuthService> auth;
    std::unique_ptr<platform::World> world;
};

// Plays a first start to the menu; returns the new account's id, with its
// record then raised to level 12 and 7 healing potions in the store.
std::string ReturningPlayer(const std::filesystem::path& folder);

class FaultFixture : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("varkun-faults-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        platform::Application::SetSystemLanguage(platform::SystemLanguage::English);
        platform::Application::SetInternetReachability(platform::NetworkReachability::ReachableViaLocalAreaNetwork);
        platform::Random::InitState(7);
    }
    void TearDown() override {
        platform::SetFileFaultHook(nullptr);
        platform::Application::ResetSystemLanguage();
        platform::DataFolder::SetRoot({});
        platform::Settings::Reload();
        std::filesystem::remove_all(folder);
    }
    std::filesystem::path folder;
};

}  // namespace hardening
