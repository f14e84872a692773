// A world with the game manager and the gateway on inactive holders (their
// start-up never runs, so no cloud is reached), today's date known, the quest
// scenes registered as empty scenes, and small builders for screen parts.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "cloud/auth_manager.h"
#include "cloud/backend.h"
#include "cloud/db_manager.h"
#include "game/login_manager.h"
#include "platform/engine/application.h"
#include "platform/engine/dispatch.h"
#include "platform/engine/world.h"
#include "platform/framework/variables.h"
#include "platform/presentation/ui.h"

class QuestWorld : public ::testing::Test {
protected:
    static constexpr double kFrame = 1.0 / 64;
    static constexpr const char* kToday = "14-11-2023";

    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("varkun-quests-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        platform::DataFolder::SetRoot(folder);
        cloud::Backend backend;
        backend.cheapPasswordHashing = true;
        cloud::Install(backend);
        Singleton<AuthManager>::ResetForTests();
        Singleton<DBManager>::ResetForTests();
        platform::GlobalVariables::Clear();
        world = std::make_unique<platform::World>();
        for (const char* scene : {"G1", "G2", "G3", "G4", "0", "1", "2", "3", "4", "Main Menu", "Main Menu EN"})
            world->RegisterScene(scene, [](platform::World&) {});
        lm = &Holder("LoginManager").AddComponent<LoginManager>();
        LoginManager::instance = lm;
        Holder("AuthManager").AddComponent<AuthManager>();
        db = &Holder("DBManager").AddComponent<DBManager>();
        db->todaysDate = kToday;
        lm->language = 2;
        lm->username = "Ali";
    }
    void TearDown() override {
        world.reset();
        LoginManager::instance.Reset();
        cloud::Uninstall();
        platform::MainThreadQueue::Main().Drain();
        platform::DataFolder::SetRoot({});
        std::filesystem::remove_all(folder);
    }

    // An object kept across scene loads whose components never wake.
    platform::SceneObject& Holder(const std::string& name) {
        platform::SceneObject& o = world->CreateObject(name);
        o.SetActive(false);
        world->KeepAcrossLoads(o);
        return o;
    }
    // Screen parts outlive the scene loads the screens start, so tests can
    // look at them afterwards.
    platform::SceneObject& Panel(const std::string& name, bool shown = false) {
        platform::SceneObject& o = world->CreateObject(name);
        o.SetActive(shown);
        world->KeepAcrossLoads(o);
        return o;
    }
    platform::Text& Label(const std::string& name) { return Panel(name, true).AddComponent<platform::Text>(); }
    // A screen's component on an inactive object: set its fields, then Show().
    template <class T>
    T& Screen(const std::string& name) {
        return Panel(name).AddComponent<T>();
    }
    static void Show(platform::Component& screen) { screen.Owner().SetActive(true); }

    void Frames(int n) { world->StepFrames(n, kFrame); }
    void Seconds(double s) { Frames(static_cast<int>(s * 64 + 0.5)); }
    const std::string& Scene() const { return world->ActiveSceneName(); }

    std::filesystem::path folder;
    std::unique_ptr<platform::World> world;
    LoginManager* lm = nullptr;
    DBManager* db = nullptr;
};
