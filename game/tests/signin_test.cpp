// The rename and log-in forms: validation, timing and outcomes.
#include "game_fixture.h"

#include "cloud/signin_manager.h"
#include "cloud/store.h"
#include "platform/services/embedded_auth_service.h"

namespace {

class Signin : public Booted {
protected:
    void SetUp() override {
        Booted::SetUp();
        if (HasFatalFailure()) return;
        platform::World& w = *run->world;
        platform::SceneObject& screen = w.CreateObject("profile screen");
        auto field = [&](const char* name) { return &w.CreateObject(name, &screen).AddComponent<platform::InputField>(); };
        auto hidden = [&](const char* name) {
            platform::SceneObject& o = w.CreateObject(name, &screen);
            o.SetActive(false);
            return &o;
        };
        sm = &screen.AddComponent<SigninManager>();
        sm->u1 = field("u1");
        sm->u2 = field("u2");
        sm->p2 = field("p2");
        platform::SceneObject* panel = hidden("uyariPanel");
        sm->uyariPanel = panel;
        sm->uyariText = &w.CreateObject("uyariText", panel).AddComponent<platform::Text>();
        for (int i = 0; i < 3; ++i) sm->uyariGOs[static_cast<size_t>(i)] = hidden(("icon" + std::to_string(i)).c_str());
        sm->done = hidden("done");
        sm->back2 = hidden("back2");
        sm->fail = hidden("fail");
        sm->back = hidden("back");
        run->Frames(1);
    }
    std::string Text() { return sm->uyariText->text; }
    // Seconds of game time in frames of 1/64 s.
    void Seconds(double s) { run->Frames(static_cast<int>(s * 64)); }
    SigninManager* sm = nullptr;
};

}  // namespace

TEST_F(Signin, RenameSucceedsAboutEightSecondsAfterThePress) {
    sm->u1->SetText("Ayşe.K");
    sm->ChangeName();
    EXPECT_EQ(Text(), "Changing username...");
    Seconds(7.9);
    EXPECT_EQ(Text(), "Changing username...");
    Seconds(0.2);
    EXPECT_EQ(Text(), "Name changed successfully!");
    EXPECT_TRUE(sm->done->ActiveSelf());
    EXPECT_TRUE(sm->uyariGOs[1]->ActiveSelf());
    EXPECT_EQ(Manager().username, "Ayşe.K");
    EXPECT_EQ(AuthManager::Instance()->regUserName, "ayşex.xk");
    EXPECT_EQ(Read("Varkun/Scores/" + Uid() + "/Name"), "Ayşe.K");
    Seconds(2.1);  // the name index follows 2 s after the decision
    EXPECT_EQ(Read("Varkun/UserCheck/Ayşe.K/" + Uid()), "Ayşe.K");
}

TEST_F(Signin, FormRefusalsShowTheirMessageAfterFourSeconds) {
    Write("Varkun/UserCheck/Taken", "Taken");
    struct Case {
        const char* form;  // "rename" or "login"
        const char* name;
        const char* password;
        bool online;
        int code;
    };
    const char* kCurrent = "(the current name)";
    const Case cases[] = {
        {"rename", "", "", true, 3},
        {"rename", kCurrent, "", true, 5},
        {"rename", "Taken", "", true, 2},
        {"rename", "Free", "", false, 6},
        {"login", "§§", "pw", true, 3},
        {"login", "someone", "", true, 4},
        {"login", kCurrent, "pw", true, 5},
        {"login", "nobody", "secret1", true, SigninManager::LOGIN_REFUSED},
        {"rename", "§§", "", true, 1},  // only a truly empty name is refused on this form
    };
    for (const Case& c : cases) {
        platform::Application::SetInternetReachability(c.online ? platform::NetworkReachability::ReachableViaLocalAreaNetwork
                                                                : platform::NetworkReachability::NotReachable);
        const bool rename = std::string(c.form) == "rename";
        const std::string name = c.name == kCurrent ? Manager().username : c.name;
        const std::string passwordBefore = AuthManager::Instance()->passwordIP;
        if (rename) {
            sm->u1->SetText(name);
            sm->ChangeName();
        } else {
            sm->u2->SetText(name);
            sm->p2->SetText(c.password);
            sm->Login();
        }
        Seconds(8.1);
        // A refused or invalid log-in keeps the current account's credentials.
        EXPECT_EQ(AuthManager::Instance()->passwordIP, passwordBefore) << name;
        EXPECT_EQ(AuthManager::Instance()->userNameIP, Manager().username) << name;
        EXPECT_EQ(Text(), SigninManager::MessageText(c.code, 2)) << c.form << " " << c.name;
        EXPECT_EQ(sm->fail->ActiveSelf(), c.code >= 2) << c.name;
        sm->UyariKapa();
        for (auto* o : {sm->done.Get(), sm->back2.Get(), sm->fail.Get(), sm->back.Get()}) o->SetActive(false);
    }
}

TEST_F(Signin, LogInSwitchesToAnotherAccount) {
    // Another player's account, made on another device (its own session on the same store).
    platform::EmbeddedAuthOptions options;
    options.file = cloud::StoreFile();
    options.session = "another device";
    options.MinimumCost();
    platform::EmbeddedAuthService device(options);
    bool made = false;
    std::string other;
    device.CreateAccount("ali" + cloud::AccountDomainSuffix(), "secret1" + cloud::PasswordSuffix(),
                                   [&](const platform::AuthResult& r) {
                                       other = r.user ? r.user->userId : "";
                                       made = true;
                                   });
    ASSERT_TRUE(run->FramesUntil([&] { return made; }));
    Write("Varkun/Scores/" + other, {{"Name", "Ali"}, {"Level", 12}});
    Write("Varkun/Stats/" + other, {{"maxD", 200}, {"minD", 90}, {"Can", 1500}});
    sm->u2->SetText("Ali");
    sm->p2->SetText("secret1");
    sm->Login();
    EXPECT_EQ(sm->u2->Text(), "");  // both inputs emptied
    Seconds(8.1);
    EXPECT_EQ(Text(), "Name changed successfully!");
    EXPECT_EQ(Manager().userId, other);
    EXPECT_EQ(Manager().level, 12);
    EXPECT_EQ(platform::GlobalVariables::GetNumber("MaxD"), 200.0);
}

TEST(SigninTexts, TurkishAndEnglish) {
    EXPECT_EQ(SigninManager::MessageText(2, 1), "Bu kullanıcı adı alınmış,\nfarklı bir adla tekrar deneyin...");
    EXPECT_EQ(SigninManager::MessageText(6, 2), "No internet connection,\nopen your connection and\nve try again....");
    EXPECT_EQ(SigninManager::MessageText(99, 2), "");
}
