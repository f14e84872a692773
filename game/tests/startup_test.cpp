// The start-up flow end to end: a first start makes an account and a record,
// a second start finds the same account.
#include "game_fixture.h"

#include "game/profile/profile_file.h"
#include "platform/engine/files.h"
#include "platform/engine/log.h"
#include "platform/services/account_records.h"
#include "platform/services/file_credential_store.h"

// Starts the game from its starting scene on a temporary folder and follows it to an account, a
// loaded record and a first menu. Several tests start it twice on the same folder, or swap the
// account service, to see what the next start keeps. A service must be swapped after GameRun is
// built and before the scene loads, since loading sets the start-up going. Power reaching 250
// serves as the sign that a new player's record is ready.
TEST_F(GameFixture, FirstStartCreatesOneAccountAndItsRecord) {
    std::string uid;
    {
        // The inner block ends this run before the second one opens the same folder, so the second
        // start can learn the account only from what was stored.
        GameRun run(folder);
        run.world->LoadScene(game::kStartingScene);
        // The manager does not exist until the scene has run, so the pointer is tested before
        // Power is read.
        ASSERT_TRUE(run.FramesUntil([&] { return run.Manager() && run.Manager()->Power == 250; }));
        LoginManager& lm = *run.Manager();
        uid = lm.userId;
        EXPECT_FALSE(uid.empty());
        // rfind from position 0 tests the prefix only; the number after it is drawn at random.
        EXPECT_EQ(lm.username.rfind("Zav", 0), 0u);
        EXPECT_EQ(lm.level, 0);
        EXPECT_EQ(lm.hp, 3);
        EXPECT_EQ(lm.minD, 50);
        EXPECT_EQ(lm.maxD, 100);
        EXPECT_EQ(lm.can, 1000);
        EXPECT_TRUE(lm.yeniOyuncu);
        // English system, no language chosen: the English menu, and the choice is kept.
        run.FramesUntil([&] { return run.world->ActiveSceneName() == game::kMainMenuEN; });
        EXPECT_EQ(run.world->ActiveSceneName(), game::kMainMenuEN);
        EXPECT_EQ(lm.language, 2);
        EXPECT_EQ(platform::GlobalVariables::GetNumber("Language"), 2.0);
        // The profile keeps the account id; the password never reaches it.
        auto saved = profile::ReadProfileFile(profile::FilePath(folder));
        // Stops here if the profile is missing, because the lines below dereference it.
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->userid, uid);
        EXPECT_FALSE(saved->savedPassword);
        EXPECT_EQ(saved->language, 2);
        // Both the 0.5 s check and the gateway's start-up asked for a new user; one account was made.
        AuthManager* auth = AuthManager::Instance();
        ASSERT_TRUE(auth);
        EXPECT_EQ(auth->Service()->CurrentUser()->userId, uid);
    }
    {
        GameRun run(folder);
        run.world->LoadScene(game::kStartingScene);
        ASSERT_TRUE(run.FramesUntil([&] { return run.Manager() && run.Manager()->logSuccess == false &&
                                                 run.Manager()->Power == 250; }));
        // The second start must come back to the first start's account instead of making another.
        EXPECT_EQ(run.Manager()->userId, uid);
        run.FramesUntil([&] { return run.world->ActiveSceneName() == game::kMainMenuEN; });
        EXPECT_EQ(run.world->ActiveSceneName(), game::kMainMenuEN);  // stored language 2
    }
}

TEST_F(GameFixture, OfflineStartShowsTheNoticeAndRetriesByButton) {
    // Reachability and language are set before the scene loads, because the start-up reads them
    // early.
    platform::Application::SetInternetReachability(platform::NetworkReachability::NotReachable);
    platform::Application::SetSystemLanguage(platform::SystemLanguage::Turkish);
    GameRun run(folder);
    run.world->LoadScene(game::kStartingScene);
    // 200 frames are about 3.1 s, past both the 0.5 s check and the 2.5 s scene choice, so
    // anything that wrongly started would have shown by now.
    run.Frames(200);
    // Looked up in the world because the shared instance is not set when the start stops offline.
    LoginManager* lm = run.world->FindObjectOfType<LoginManager>();
    ASSERT_TRUE(lm);
    EXPECT_FALSE(LoginManager::instance);  // nothing else started
    EXPECT_TRUE(lm->offTr->ActiveSelf());
    EXPECT_FALSE(lm->offEN->ActiveSelf());
    EXPECT_EQ(run.loaded, (std::vector<std::string>{game::kStartingScene}));
    lm->Checkinternet();  // still offline: hidden and shown again, no scene loads
    EXPECT_TRUE(lm->offTr->ActiveSelf());
    EXPECT_EQ(run.loaded.size(), 1u);
    // Without a connection no account is made, and no profile file is left behind either.
    EXPECT_FALSE(std::filesystem::exists(profile::FilePath(folder)));
}

TEST_F(GameFixture, FirstSceneChoice) {
    struct Case {
        int stored;
        platform::SystemLanguage system;
        const char* scene;  // nullptr: the language chooser
    };
    // A stored language wins over the system's, as the first two rows show with opposite pairs.
    // With 0 stored, the system language decides, and German leads to the chooser.
    const Case cases[] = {
        {2, platform::SystemLanguage::Turkish, game::kMainMenuEN},
        {1, platform::SystemLanguage::English, game::kMainMenu},
        {0, platform::SystemLanguage::Turkish, game::kMainMenu},
        {0, platform::SystemLanguage::German, nullptr},
    };
    for (const Case& c : cases) {
        // Each row begins as a first start; otherwise the profile saved by the row before would
        // supply its language.
        std::filesystem::remove_all(folder);
        platform::Application::SetSystemLanguage(c.system);
        GameRun run(folder);
        run.world->LoadScene(game::kStartingScene);
        run.Frames(1);
        ASSERT_TRUE(run.Manager());
        // Set after one frame, when the manager exists, and well before the choice at 2.5 s. Any
        // later and the row's value would be ignored.
        run.Manager()->language = c.stored;
        // With the first frame this makes 171 frames, about 2.67 s.
        run.Frames(170);  // past 2.5 s
        if (c.scene) {
            EXPECT_EQ(run.world->ActiveSceneName(), c.scene) << c.stored;
        } else {
            EXPECT_TRUE(run.Manager()->languagePanel->ActiveSelf());
            EXPECT_EQ(run.world->ActiveSceneName(), game::kStartingScene);
            run.Manager()->SelectLanguage(7);  // anything but 1 is English
            run.Frames(1);
            EXPECT_EQ(run.world->ActiveSceneName(), game::kMainMenuEN);
            // The 7 passed to SelectLanguage is not kept as given: the profile stores 2, the value
            // for English.
            EXPECT_EQ(profile::ReadProfileFile(profile::FilePath(folder))->language, 2);
        }
    }
}

TEST(FirstPlayer, NamesFollowTheDrawnNumbers) {
    EXPECT_EQ(game::FirstDisplayName(7), "Zav7");
    // The two numbers are simply joined, 7 and 42 giving 742, so different pairs can give the same
    // name.
    EXPECT_EQ(game::FirstLoginName(7, 42), "Zav742");
    const std::string a = game::GeneratePassword(), b = game::GeneratePassword();
    EXPECT_EQ(a.size(), 20u);
    EXPECT_NE(a, b);
    // isalnum is undefined for negative values, which a plain char may hold, hence the cast.
    for (char c : a) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)));
}

namespace {

// Counts account creations on the way to the real service.
class CountingAuth final : public platform::AuthService {
public:
    explicit CountingAuth(std::shared_ptr<platform::AuthService> inner) : inner(std::move(inner)) {}
    std::atomic<int> creations{0};
    void CreateAccount(std::string e, std::string p, platform::AuthCallback d) override {
        // Counts the attempt before the real service answers, so a creation that fails or is still
        // under way counts too.
        ++creations;
        inner->CreateAccount(std::move(e), std::move(p), std::move(d));
    }
    void SignIn(std::string e, std::string p, platform::AuthCallback d) override { inner->SignIn(std::move(e), std::move(p), std::move(d)); }
    void Reauthenticate(std::string e, std::string p, platform::AuthCallback d) override {
        inner->Reauthenticate(std::move(e), std::move(p), std::move(d));
    }
    void ChangeEmail(std::string e, platform::AuthCallback d) override { inner->ChangeEmail(std::move(e), std::move(d)); }
    void ChangePassword(std::string p, platform::AuthCallback d) override { inner->ChangePassword(std::move(p), std::move(d)); }
    void DeleteAccount(platform::AuthCallback d) override { inner->DeleteAccount(std::move(d)); }
    void SignOut() override { inner->SignOut(); }
    std::optional<platform::AuthUser> CurrentUser() const override { return inner->CurrentUser(); }
    // The handler is registered with the inner service and the handle is the inner's own, so
    // removal has to go to that same object.
    platform::EventHandle AddStateChanged(platform::AuthStateHandler h) override { return inner->AddStateChanged(std::move(h)); }
    void RemoveStateChanged(platform::EventHandle h) override { inner->RemoveStateChanged(h); }

private:
    // Keeps the real service alive after the shared slot has been pointed at this wrapper.
    std::shared_ptr<platform::AuthService> inner;
};

}  // namespace

TEST_F(GameFixture, BothNewUserCallsOfOneStartUpMakeOneAccount) {
    GameRun run(folder);
    auto counting = std::make_shared<CountingAuth>(cloud::Services().auth);
    // Replaced before the scene loads, so no creation can pass uncounted.
    cloud::Services().auth = counting;
    run.world->LoadScene(game::kStartingScene);
    // The 0.5 s check and the gateway's start-up both reach NewUser; calls meanwhile too.
    ASSERT_TRUE(run.FramesUntil([&] { return counting->creations > 0; }));
    // The first creation has begun and its record is not loaded yet, so these calls land in the
    // middle of the start-up, where a second account could be made.
    run.Manager()->NewUser();
    run.Manager()->NewUser();
    ASSERT_TRUE(run.FramesUntil([&] { return run.Manager()->Power == 250; }));
    // About 3 s more, so a delayed second creation would reach the counter before it is checked.
    run.Frames(200);
    EXPECT_EQ(counting->creations, 1);
}

namespace {

// An account service that no longer knows the kept account and cannot make a
// new one (a server that lost its accounts and whose store is full, say).
class RefusingAuth final : public platform::AuthService {
public:
    std::atomic<int> creations{0};
    void CreateAccount(std::string, std::string, platform::AuthCallback d) override {
        ++creations;
        // Answers inside the call itself, so the caller's callback runs before CreateAccount
        // returns and needs no further frames.
        d(Refusal("The account store is full."));
    }
    void SignIn(std::string, std::string, platform::AuthCallback d) override {
        // The same error text the embedded service gives for a wrong name or password, so the game
        // handles it as a real refusal.
        d(Refusal(platform::accounts::kWrongCredentials));
    }
    void Reauthenticate(std::string, std::string, platform::AuthCallback d) override { d(Refusal("No account is signed in.")); }
    void ChangeEmail(std::string, platform::AuthCallback d) override { d(Refusal("No account is signed in.")); }
    void ChangePassword(std::string, platform::AuthCallback d) override { d(Refusal("No account is signed in.")); }
    void DeleteAccount(platform::AuthCallback d) override { d(Refusal("No account is signed in.")); }
    void SignOut() override {}
    // Nobody is ever signed in here, so the start cannot simply carry on with a kept session.
    std::optional<platform::AuthUser> CurrentUser() const override { return std::nullopt; }
    // The handler is dropped and never called. The handle only has to be a value the caller can
    // hand back.
    platform::EventHandle AddStateChanged(platform::AuthStateHandler) override { return 1; }
    void RemoveStateChanged(platform::EventHandle) override {}

private:
    // Builds a failed answer: Faulted status and a reason, with the user left at its default.
    static platform::AuthResult Refusal(const std::string& why) {
        platform::AuthResult r;
        r.status = platform::TaskStatus::Faulted;
        r.error = why;
        return r;
    }
};

}  // namespace

// A start-up whose sign-up fails keeps the previous login name and password,
// in memory, in the profile file and in protected storage, through later saves.
TEST_F(GameFixture, AFailedSignUpKeepsTheKeptLoginAndPassword) {
    std::string login, password;
    {
        GameRun run(folder);
        run.world->LoadScene(game::kStartingScene);
        ASSERT_TRUE(run.FramesUntil([&] { return run.Manager() && run.Manager()->Power == 250; }));
        run.Frames(200);
        login = AuthManager::Instance()->regUserName;
        password = AuthManager::Instance()->passwordIP;
    }
    const std::filesystem::path credentialFile = folder / platform::kCredentialFileName;
    // Read between the two runs, so it holds what the first game left on disk and nothing from the
    // second.
    const std::optional<std::string> credentialBefore = platform::ReadFile(credentialFile);
    // Must exist: if the file were missing both times, the final comparison would match two empty
    // results and prove nothing.
    ASSERT_TRUE(credentialBefore);
    GameRun run(folder);
    auto refusing = std::make_shared<RefusingAuth>();
    cloud::Services().auth = refusing;
    run.world->LoadScene(game::kStartingScene);
    ASSERT_TRUE(run.FramesUntil([&] { return refusing->creations > 0; }));
    // The refusal has been given by now; these frames leave time for whatever the game does after
    // it, such as a delayed save.
    run.Frames(200);
    run.Manager()->SaveLogin();  // as any later save (a language switch, a duel) would
    EXPECT_EQ(AuthManager::Instance()->regUserName, login);
    EXPECT_EQ(AuthManager::Instance()->passwordIP, password);
    EXPECT_EQ(profile::ReadProfileFile(profile::FilePath(folder))->savedEmail, login);
    // Compares the file's whole content, so even a rewrite with other bytes counts as a change.
    EXPECT_EQ(platform::ReadFile(credentialFile), credentialBefore);
}
