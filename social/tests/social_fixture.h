// Game clients against one embedded cloud store, for the social screens.
//
// Each client is a world of its own with a game manager (on an inactive
// holder: its start-up never runs), a started gateway and its own database
// connection, whose answers go to the client's own queue and are drained in
// the client's frame. The game manager is reached through one process-wide
// reference, so a client makes its manager the live one whenever it runs.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "cloud/auth_manager.h"
#include "cloud/backend.h"
#include "cloud/db_manager.h"
#include "cloud/store.h"
#include "game/login_manager.h"
#include "platform/engine/application.h"
#include "platform/engine/dispatch.h"
#include "platform/engine/world.h"
#include "platform/framework/variables.h"
#include "platform/presentation/ui.h"
#include "platform/services/embedded_ad_service.h"
#include "platform/services/embedded_tree_database.h"

// Drains a client's own answer queue in its frame's update phase.
class QueuePump : public platform::Component {
public:
    platform::MainThreadQueue* queue = nullptr;

protected:
    void Update() override {
        if (queue) queue->Drain();
    }
};


class Client {
public:
    static constexpr double kFrame = 1.0 / 64;

    Client(const std::string& name, std::shared_ptr<platform::AdService> ads = nullptr) {
        platform::EmbeddedTreeOptions options;
        options.file = cloud::StoreFile();
        options.queue = &queue;
        // 22:13 UTC on 14 November 2023.
        // 22:13 UTC on 14 November 2023: "today" is 14-11-2023.
        options.clock = [] { return int64_t{1700000000000LL - 1700000000000LL % 86400000LL + (22 * 60 + 13) * 60000LL}; };
        database = platform::EmbeddedTreeDatabase::Open(options);
        cloud::Backend backend;
        backend.cheapPasswordHashing = true;
        backend.database = database;
        backend.ads = ads ? ads : std::make_shared<platform::EmbeddedAdService>(platform::AdBehaviour::NeverReady);
        cloud::Install(backend);  // the gateway takes its services when it starts
        world = std::make_unique<platform::World>();
        for (const char* scene : {"Main Menu", "Main Menu EN", "StartingScene"})
            world->RegisterScene(scene, [](platform::World&) {});
        Kept("pump").AddComponent<QueuePump>().queue = &queue;
        platform::SceneObject& holder = Kept("LoginManager");
        holder.SetActive(false);
        lm = &holder.AddComponent<LoginManager>();
        lm->username = name;
        lm->language = 2;
        platform::SceneObject& auth = Kept("AuthManager");
        auth.SetActive(false);
        auth.AddComponent<AuthManager>();
        db = &Kept("DBManager").AddComponent<DBManager>();
        Use();
    }
    ~Client() {
        world.reset();
        if (LoginManager::instance.Get() == lm) LoginManager::instance.Reset();
    }

    // Makes this client's game manager the live one.
    void Use() { LoginManager::instance = lm; }
    void Step() {
        Use();
        world->Step(kFrame);
    }
    bool StepUntil(const std::function<bool()>& done, int maxFrames = 600) {
        for (int i = 0; i < maxFrames && !done(); ++i) Step();
        return done();
    }

    platform::SceneObject& Kept(const std::string& name) {
        platform::SceneObject& o = world->CreateObject(name);
        world->KeepAcrossLoads(o);
        return o;
    }
    platform::SceneObject& Panel(const std::string& name, bool shown = false) {
        platform::SceneObject& o = Kept(name);
        o.SetActive(shown);
        return o;
    }
    platform::Text& Label(const std::string& name) { return Kept(name).AddComponent<platform::Text>(); }
    template <class T>
    T& Screen(const std::string& name) {
        return Panel(name).AddComponent<T>();
    }

    // Writes through this client's connection and waits for it to be applied.
    void Write(const std::string& path, const nlohmann::json& value) {
        bool done = false;
        database->GetReference(path).SetValue(value, [&](const platform::TaskResult&) { done = true; });
        StepUntil([&] { return done; });
    }
    nlohmann::json Read(const std::string& path) {
        nlohmann::json value;
        bool done = false;
        database->GetReference(path).GetValue([&](const platform::ReadResult& r) {
            value = r.snapshot.Value();
            done = true;
        });
        StepUntil([&] { return done; });
        return value;
    }

    platform::MainThreadQueue queue;
    std::shared_ptr<platform::EmbeddedTreeDatabase> database;
    std::unique_ptr<platform::World> world;
    LoginManager* lm = nullptr;
    DBManager* db = nullptr;
};

class SocialTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("varkun-social-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        platform::DataFolder::SetRoot(folder);
        platform::Application::SetInternetReachability(platform::NetworkReachability::ReachableViaLocalAreaNetwork);
        cloud::SetLocalOffsetMinutes(0);
        Singleton<AuthManager>::ResetForTests();
        Singleton<DBManager>::ResetForTests();
        platform::GlobalVariables::Clear();
    }
    void TearDown() override {
        clients.clear();
        cloud::Uninstall();
        platform::MainThreadQueue::Main().Drain();
        cloud::SetLocalOffsetMinutes(std::nullopt);
        platform::DataFolder::SetRoot({});
        std::filesystem::remove_all(folder);
    }
    // A client whose gateway has started and read the server time.
    Client& Start(const std::string& name, std::shared_ptr<platform::AdService> ads = nullptr) {
        clients.push_back(std::make_unique<Client>(name, std::move(ads)));
        Client& c = *clients.back();
        EXPECT_TRUE(c.StepUntil([&] { return c.db->DBready; }));
        for (int i = 0; i < 8; ++i) c.Step();  // the start-up news read (two reads in a row) has answered
        return c;
    }

    std::filesystem::path folder;
    std::vector<std::unique_ptr<Client>> clients;
};
