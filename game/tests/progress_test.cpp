// The main menu's entry step, the castle quest's bonuses, the advert reward
// and the game's actions.
#include "game_fixture.h"

#include "game/actions.h"
#include "game/main_menu.h"
#include "platform/framework/action_list.h"
#include "platform/framework/content.h"
#include "platform/framework/registry.h"
#include "platform/services/embedded_ad_service.h"

namespace {

class Menu : public Booted {
protected:
    // A main menu with its five panels; returns which panel the entry showed.
    std::string Enter() {
        platform::World& w = *run->world;
        platform::SceneObject& menu = w.CreateObject("menu");
        const char* names[] = {"update", "offline", "hosg", "hosg2", "puanla"};
        // Same order as the names, so an index stands for both the panel and its name.
        std::vector<platform::SceneObject*> panels;
        for (const char* n : names) {
            panels.push_back(&w.CreateObject(n, &menu));
            // Hidden first, so a panel found active later was shown by the handler.
            panels.back()->SetActive(false);
        }
        auto& handler = menu.AddComponent<VariableHandler>();
        handler.updatePanel = panels[0];
        handler.offlinePanel = panels[1];
        handler.hosgPanel = panels[2];
        handler.hosgPanel2 = panels[3];
        handler.puanlaPanel = panels[4];
        // The same version as the store announces, so the entry has no reason to ask for an
        // update.
        handler.version = db()->currentVersion.value_or("");
        run->Frames(70);  // past 1 s
        std::string shown;
        // Starts at 1 to leave the update panel out. Names are joined, so two panels shown at once
        // would give a text such as "hosghosg2" and fail the comparison.
        for (size_t i = 1; i < panels.size(); ++i)
            if (panels[i]->ActiveSelf()) shown += names[i];
        // The next entry then begins with a new handler; what carries over is held by the
        // managers.
        w.Destroy(menu);
        return shown;
    }
};

}  // namespace

// The fifth entry is counted after the two welcomes: entries 3 to 6 show nothing and the seventh
// shows the prompt.
TEST_F(Menu, EntriesShowWelcomesThenTheRatingPromptOnTheFifth) {
    std::vector<std::string> shown;
    for (int i = 0; i < 7; ++i) shown.push_back(Enter());
    EXPECT_EQ(shown, (std::vector<std::string>{"hosg", "hosg2", "", "", "", "", "puanla"}));
    EXPECT_EQ(Manager().rateDate, db()->todaysDate);
    EXPECT_EQ(Manager().hp, 5);
    EXPECT_EQ(platform::GlobalVariables::GetNumber("HealPot"), 5.0);
    // Same day again: no counting. After rating: never again.
    Manager().rateDate = std::nullopt;
    // With the date cleared this entry counts although the day is the same, and the 1 shows that
    // the count had started over.
    Enter();
    EXPECT_EQ(Manager().rateSayac, 1);
    // A handler without scene object or panels will do, because the effect looked at is in the
    // login manager.
    VariableHandler().ClickRate();
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Enter(), "");
    EXPECT_EQ(Manager().rateSayac, 1000);
}

TEST_F(Menu, OfflineEntryStopsAfterTheVariables) {
    // Switched off only now, since the boot needs the network. The fixture's teardown switches it
    // on again.
    platform::Application::SetInternetReachability(platform::NetworkReachability::NotReachable);
    EXPECT_EQ(Enter(), "offline");
    EXPECT_TRUE(Manager().yeniOyuncu);  // the welcome waits for the next online entry
}

TEST_F(Booted, SupportBonusesLastOneQuest) {
    LoginManager& lm = Manager();
    lm.can = 1000;
    // Set once, before the loop. The second quest finds the bonuses gone only because the first
    // one used them up.
    lm.destekC = lm.destekG = lm.destekH = true;
    for (int quest = 0; quest < 2; ++quest) {
        platform::SceneObject& scene = run->world->CreateObject("quest");
        platform::SceneObject& trig = run->world->CreateObject("trig1", &scene);
        trig.SetActive(false);
        scene.AddComponent<CheckT>().trig1 = &trig;
        run->Frames(1);
        EXPECT_TRUE(trig.ActiveSelf());
        // The first quest doubles Can from 1000 to 2000, sets Critx to 2 and halves CDind to 0.5.
        // The second is back at 1000, 1 and 1.
        const double can = quest == 0 ? 2000 : 1000, critx = quest == 0 ? 2 : 1, cd = quest == 0 ? 0.5 : 1;
        EXPECT_EQ(platform::GlobalVariables::GetNumber("Can"), can);
        EXPECT_EQ(platform::GlobalVariables::GetNumber("Critx"), critx);
        EXPECT_EQ(platform::GlobalVariables::GetNumber("CDind"), cd);
        run->world->Destroy(scene);
    }
}

TEST_F(Booted, RewardAfterAdvert) {
    struct Case {
        platform::AdBehaviour ads;
        bool online;
        std::vector<const char*> outcomes;  // per request: "granted", "noad", "offline", "nothing"
    };
    const Case cases[] = {
        {platform::AdBehaviour::AlwaysReady, true, {"granted", "granted"}},
        {platform::AdBehaviour::Fails, true, {"nothing"}},
        {platform::AdBehaviour::NeverReady, true, {"noad", "granted", "noad"}},
        {platform::AdBehaviour::NeverReady, false, {"offline"}},
    };
    for (const Case& c : cases) {
        auto ads = std::make_shared<platform::EmbeddedAdService>(c.ads);
        ads->Initialize();
        run->Frames(1);
        cloud::Services().ads = ads;
        // Cleared for each case, so that the one before has no influence.
        Manager().rekOff = false;
        platform::Application::SetInternetReachability(c.online ? platform::NetworkReachability::ReachableViaLocalAreaNetwork
                                                                : platform::NetworkReachability::NotReachable);
        // The requests of one case share the service and the manager, so their order counts: with
        // no advert ever ready the answers are "noad", "granted", "noad".
        for (const char* expected : c.outcomes) {
            platform::SceneObject& offline = run->world->CreateObject("offline");
            platform::SceneObject& noad = run->world->CreateObject("noad");
            offline.SetActive(false);
            noad.SetActive(false);
            bool granted = false;
            game::RewardAfterAdvert(&offline, &noad, [&] { granted = true; });
            // The callback writes to a local variable and the panels are destroyed below, so the
            // outcome is awaited within this pass.
            run->Frames(2);
            // A grant is looked at first and would hide a panel shown along with it.
            const std::string outcome = granted ? "granted" : noad.ActiveSelf() ? "noad" : offline.ActiveSelf() ? "offline" : "nothing";
            EXPECT_EQ(outcome, expected) << static_cast<int>(c.ads) << c.online;
            run->world->Destroy(offline);
            run->world->Destroy(noad);
        }
    }
}

TEST_F(Booted, GameActionsFromContent) {
    Korvane::Core::RegisterGameActions();
    Korvane::Core::RegisterGameActions();  // twice is harmless
    platform::ContentErrors errors;
    auto json = platform::Content::ParseText(
        R"([{"type": "SendLevel"}, {"type": "UsePot", "ind": 1}, {"type": "ShowintAd", "ind": 30},
            {"type": "SQuestSayac", "end": false}, {"type": "SavePlayerStats", "example": 7}])",
        "actions.json", errors);
    ASSERT_TRUE(json);
    std::vector<std::unique_ptr<platform::Action>> actions;
    {
        platform::ContentReader reader(*json, "actions.json", errors);
        ASSERT_TRUE(reader.Read(actions));
    }
    ASSERT_TRUE(errors.Empty());
    platform::SceneObject& holder = run->world->CreateObject("script");
    auto& list = holder.AddComponent<platform::ActionList>();
    // Moved, because the list takes over ownership of the actions.
    list.actions = std::move(actions);
    LoginManager& lm = Manager();
    // Starting values chosen so that each action leaves a trace: SendLevel raises 4 to 5, a level
    // that sends a notice, and UsePot takes hp from 5 to 4.
    lm.level = 4;
    lm.hp = 5;
    // Has to exist before the list runs, as the 7 from SavePlayerStats is seen only in the log.
    platform::LogCapture log;
    list.Execute(&holder);
    run->Frames(2);
    EXPECT_EQ(lm.level, 5);
    EXPECT_EQ(lm.hp, 4);
    // The "ind" value of ShowintAd in the content above.
    EXPECT_EQ(lm.rekind, 30);
    EXPECT_EQ(lm.sQuestSayac, 1);
    EXPECT_TRUE(log.Contains(platform::LogLevel::Info, "7"));
    EXPECT_EQ(Read("Varkun/Notice/Type"), 1);  // level 5: the first castle
}

TEST_F(Booted, LevelUpNotices) {
    struct Case {
        int from;
        int notice;  // 0: none sent
    };
    // Both notices equal the new level divided by 5: 4 goes to 5 and gives 1, 79 goes to 80 and
    // gives 16. Going from 5 to 6 sends none.
    const Case cases[] = {{4, 1}, {5, 0}, {79, 16}};
    for (const Case& c : cases) {
        // Puts Type back to 0 each time. Otherwise the case without a notice would read the 1 of
        // the case before.
        Write("Varkun/Notice", {{"Name", "Zav"}, {"Type", 0}});
        Manager().level = c.from;
        Manager().SendUserLevel();
        EXPECT_EQ(Read("Varkun/Notice/Type"), c.notice) << c.from;
        EXPECT_EQ(platform::GlobalVariables::GetNumber("Level"), c.from + 1.0);
    }
}
