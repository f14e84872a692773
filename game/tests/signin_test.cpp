// The rename and log-in forms: validation, timing and outcomes.
#include "game_fixture.h"

#include <future>

#include "cloud/account_change.h"
#include "cloud/signin_manager.h"
#include "cloud/store.h"
#include "game/profile/profile_file.h"
#include "platform/engine/files.h"
#include "platform/services/account_records.h"
#include "platform/services/embedded_auth_service.h"

namespace {

// Builds a profile screen by hand around a SigninManager and drives its rename and log-in forms in
// game time. A test fills the input fields, presses the form's method, runs frames past the delay,
// then compares the message, the icons, the manager, the auth manager and the tree. Some tests
// open a second auth service on the same store file to act as another device. Outcomes arrive only
// as frames run, so each check depends on the wait before it.
class Signin : public Booted {
protected:
    void SetUp() override {
        Booted::SetUp();
        // A fatal failure inside the base SetUp only returns from that function, so without this
        // check the lines below could use a run that was never made.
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
        // The text is a child of the hidden panel, yet its string can be read whether or not the
        // panel is showing.
        sm->uyariText = &w.CreateObject("uyariText", panel).AddComponent<platform::Text>();
        for (int i = 0; i < 3; ++i) sm->uyariGOs[static_cast<size_t>(i)] = hidden(("icon" + std::to_string(i)).c_str());
        sm->done = hidden("done");
        sm->back2 = hidden("back2");
        sm->fail = hidden("fail");
        sm->back = hidden("back");
        // The fields are wired before this first frame, so the component never runs a frame with
        // them unset.
        run->Frames(1);
    }
    std::string Text() { return sm->uyariText->text; }
    // Seconds of game time in frames of 1/64 s.
    void Seconds(double s) { run->Frames(static_cast<int>(s * 64)); }
    // Points into the world that run holds, so it must not be used once a test has replaced run.
    SigninManager* sm = nullptr;
};

}  // namespace

TEST_F(Signin, RenameSucceedsAboutEightSecondsAfterThePress) {
    sm->u1->SetText("Ayşe.K");
    sm->ChangeName();
    EXPECT_EQ(Text(), "Changing username...");
    // Seconds cuts to whole frames: 7.9 s gives 505 and the next 0.2 s gives 12. The sum of 517
    // passes the 512 frames that make 8 s, while 505 does not.
    Seconds(7.9);
    EXPECT_EQ(Text(), "Changing username...");
    Seconds(0.2);
    EXPECT_EQ(Text(), "Name changed successfully!");
    EXPECT_TRUE(sm->done->ActiveSelf());
    EXPECT_TRUE(sm->uyariGOs[1]->ActiveSelf());
    EXPECT_EQ(Manager().username, "Ayşe.K");
    // The login name is a changed form of the display name: lower case, with the dot turned into
    // "x.x". The display name itself is kept as typed.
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
    // Code 1 is success and belongs to the last row only, so the rows before it all run against
    // the account's first name. "§§" is refused like an empty name on the log-in form but accepted
    // by the rename form.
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
        // Set again for every row, so the offline row does not affect the ones after it.
        platform::Application::SetInternetReachability(c.online ? platform::NetworkReachability::ReachableViaLocalAreaNetwork
                                                                : platform::NetworkReachability::NotReachable);
        const bool rename = std::string(c.form) == "rename";
        // Compares pointers, not text. It works because the rows store the kCurrent pointer
        // itself, and the real name is known only at run time.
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
        // Long enough for the slowest row, the rename that succeeds after about 8 s, as well as
        // for the refusals.
        Seconds(8.1);
        // A refused or invalid log-in keeps the current account's credentials.
        EXPECT_EQ(AuthManager::Instance()->passwordIP, passwordBefore) << name;
        EXPECT_EQ(AuthManager::Instance()->userNameIP, Manager().username) << name;
        EXPECT_EQ(Text(), SigninManager::MessageText(c.code, 2)) << c.form << " " << c.name;
        // The fail object shows for codes from 2 up and stays hidden for the successful rename.
        EXPECT_EQ(sm->fail->ActiveSelf(), c.code >= 2) << c.name;
        sm->UyariKapa();
        // The result objects are hidden by hand after the panel closes; otherwise a fail object
        // left from one row could satisfy or spoil the check in the next.
        for (auto* o : {sm->done.Get(), sm->back2.Get(), sm->fail.Get(), sm->back.Get()}) o->SetActive(false);
    }
}

TEST_F(Signin, LogInSwitchesToAnotherAccount) {
    // Another player's account, made on another device (its own session on the same store).
    platform::EmbeddedAuthOptions options;
    // The same store file makes the new account visible to the game's own service, while the
    // separate session keeps the game's player signed in.
    options.file = cloud::StoreFile();
    options.session = "another device";
    options.MinimumCost();
    options.completionQueue = &platform::MainThreadQueue::Main();  // answered on the game's thread, between frames
    platform::EmbeddedAuthService device(options);
    bool made = false;
    std::string other;
    device.CreateAccount("ali" + cloud::AccountDomainSuffix(), "secret1" + cloud::PasswordSuffix(),
                                   [&](const platform::AuthResult& r) {
                                       other = r.user ? r.user->userId : "";
                                       made = true;
                                   });
    // The callback comes through the main thread queue, so frames must run until it arrives.
    // Waiting without frames would never end.
    ASSERT_TRUE(run->FramesUntil([&] { return made; }));
    // The new account has no game data of its own. These values differ from a new player's, so
    // level 12 and MaxD 200 below can only come from this record.
    Write("Varkun/Scores/" + other, {{"Name", "Ali"}, {"Level", 12}});
    Write("Varkun/Stats/" + other, {{"maxD", 200}, {"minD", 90}, {"Can", 1500}});
    // The account was made as "ali" and the form is given "Ali", so the log-in must bring the
    // typed name to its login form.
    sm->u2->SetText("Ali");
    sm->p2->SetText("secret1");
    sm->Login();
    EXPECT_EQ(sm->u2->Text(), "");  // both inputs emptied
    Seconds(8.1);
    // A successful log-in shows the same message as a successful rename.
    EXPECT_EQ(Text(), "Name changed successfully!");
    EXPECT_EQ(Manager().userId, other);
    EXPECT_EQ(Manager().level, 12);
    EXPECT_EQ(platform::GlobalVariables::GetNumber("MaxD"), 200.0);
}

namespace {

platform::AuthResult SignInOn(platform::EmbeddedAuthService& device, const std::string& login, const std::string& password) {
    std::promise<platform::AuthResult> answer;
    device.SignIn(login + cloud::AccountDomainSuffix(), password + cloud::PasswordSuffix(),
                  [&](const platform::AuthResult& r) { answer.set_value(r); });
    // Blocks the calling thread without running frames. This suits services built by Device, which
    // sets no completion queue; a service answering through the game's main queue would hang here.
    return answer.get_future().get();
}

// Every call shares the store file, and the session name tells devices apart. A name not used
// before starts with nobody signed in.
platform::EmbeddedAuthOptions Device(const std::string& session) {
    platform::EmbeddedAuthOptions options;
    options.file = cloud::StoreFile();
    options.session = session;
    options.MinimumCost();
    return options;
}

}  // namespace

// A rename moves the account's e-mail to the new login name: the new name and
// the kept password sign in on another device, the old login name no longer
// does, and a start that lost its session signs in to the same account.
TEST_F(Signin, ARenamedAccountSignsInWithItsNewLoginName) {
    const std::string uid = Uid();
    const std::string oldLogin = AuthManager::Instance()->regUserName;
    const std::string password = AuthManager::Instance()->passwordIP;
    // Marks the record: a new account starts at level 0, so reading 12 after the restart shows
    // that this account was loaded.
    Write("Varkun/Scores/" + uid + "/Level", 12);
    sm->u1->SetText("Ali Veli");
    sm->ChangeName();
    // Covers the decision at about 8 s and the index entry 2 s later, so the whole change has had
    // time to finish.
    Seconds(10.1);
    ASSERT_EQ(Text(), "Name changed successfully!");
    EXPECT_EQ(AuthManager::Instance()->regUserName, "alixveli");
    EXPECT_EQ(AuthManager::Instance()->Service()->CurrentUser()->email, "alixveli" + cloud::AccountDomainSuffix());
    EXPECT_EQ(profile::ReadProfileFile(profile::FilePath(folder))->savedEmail, "alixveli");
    EXPECT_FALSE(std::filesystem::exists(cloud::AccountChangeFile()));  // the change is complete everywhere
    {
        platform::EmbeddedAuthService device(Device("another device"));
        const platform::AuthResult renamed = SignInOn(device, "alixveli", password);
        ASSERT_TRUE(renamed.Succeeded()) << renamed.error;
        EXPECT_EQ(renamed.user->userId, uid);
        // The password is still right here, so the refusal comes from the old login name alone.
        EXPECT_EQ(SignInOn(device, oldLogin, password).error, platform::accounts::kWrongCredentials);
    }

    // The next start on this device without its kept session.
    run.reset();
    // The old run is ended first because both use the same folder. Assigning directly would build
    // the new game while the old one was still alive.
    run = std::make_unique<GameRun>(folder);
    // Put in place before the scene loads, so the start finds no kept session and has to sign in
    // with the saved login name and password.
    cloud::Services().auth = std::make_shared<platform::EmbeddedAuthService>(Device("session lost"));
    run->world->LoadScene(game::kStartingScene);
    ASSERT_TRUE(run->FramesUntil([&] { return run->Manager() && Manager().level == 12; }, 3000));
    EXPECT_EQ(Manager().userId, uid);
    EXPECT_EQ(Manager().username, "Ali Veli");
    // Almost 5 s more, so that a late extra sign-up would still show in the count below.
    run->Frames(300);
    EXPECT_EQ(Read("Varkun/Scores").size(), 1u);  // no second account
}

// The service will not take the new login name (another account has it):
// the rename changes nothing anywhere and says it failed.
TEST_F(Signin, ARenameTheServiceRefusesChangesNothing) {
    {
        // Only the account service knows this name. Nothing is written to the tree's name index,
        // so the name check passes and the refusal comes from the service.
        platform::EmbeddedAuthService device(Device("another device"));
        std::promise<platform::AuthResult> made;
        device.CreateAccount("alixveli" + cloud::AccountDomainSuffix(), "secret1" + cloud::PasswordSuffix(),
                             [&](const platform::AuthResult& r) { made.set_value(r); });
        ASSERT_TRUE(made.get_future().get().Succeeded());
    }
    const std::string uid = Uid();
    const std::string before = Manager().username;
    const std::string oldLogin = AuthManager::Instance()->regUserName;
    // The whole file is kept as text, so a change to any field of the profile is noticed, not just
    // one to the name.
    const std::optional<std::string> profileBefore = platform::ReadFile(profile::FilePath(folder));
    sm->u1->SetText("Ali Veli");  // a free display name whose login form is taken
    sm->ChangeName();
    // Runs past the time at which a successful rename files its index entry, so the missing entry
    // below is a result and not just early.
    Seconds(10.1);
    EXPECT_EQ(Text(), "The name could not be changed,\nplease try again later...");
    EXPECT_TRUE(sm->fail->ActiveSelf());
    EXPECT_EQ(Manager().username, before);
    EXPECT_EQ(AuthManager::Instance()->regUserName, oldLogin);
    EXPECT_EQ(AuthManager::Instance()->Service()->CurrentUser()->email, oldLogin + cloud::AccountDomainSuffix());
    EXPECT_EQ(platform::ReadFile(profile::FilePath(folder)), profileBefore);
    EXPECT_EQ(Read("Varkun/Scores/" + uid + "/Name"), before);
    EXPECT_TRUE(Read("Varkun/UserCheck/" + platform::EscapeKey("Ali Veli")).is_null());
    EXPECT_FALSE(std::filesystem::exists(cloud::AccountChangeFile()));
}

TEST(SigninTexts, TurkishAndEnglish) {
    EXPECT_EQ(SigninManager::MessageText(2, 1), "Bu kullanıcı adı alınmış,\nfarklı bir adla tekrar deneyin...");
    EXPECT_EQ(SigninManager::MessageText(6, 2), "No internet connection,\nopen your connection and\nve try again....");
    EXPECT_EQ(SigninManager::MessageText(SigninManager::RENAME_REFUSED, 1), "İsim değiştirilemedi,\nlütfen daha sonra tekrar deneyin...");
    EXPECT_EQ(LoginManager::DeleteFailedText(1), "Hesap silinemedi,\nhesabın ve ilerlemen yerinde.\nLütfen daha sonra tekrar deneyin...");
    // An unknown code gives an empty text.
    EXPECT_EQ(SigninManager::MessageText(99, 2), "");
}
