// Failed sign-ins are limited at the server, and a client's session outlives
// the program: kept in a file, resumed by the next run, replaced by the
// password sign-in when the server no longer accepts it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>
#include <thread>

#include "platform/engine/files.h"
#include "platform/engine/log.h"
#include "platform/services/remote_services.h"
#include "services_test_support.h"
#include "test_server.h"

namespace server {
namespace {

using nlohmann::json;
using platform::MainThreadQueue;
using platform::testing::TempDir;

constexpr int64_t kMinute = 60 * 1000;

using testing::Await;

TEST(SignInLimiter, CountsPerPairAndPeerWithinTheWindow) {
    SignInLimiter limiter;  // 5 per account and address, 20 per address, 100 per account, 15 minutes
    const int64_t t0 = 1000 * kMinute;
    // Four failures, then a success: the pair's count starts again.
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(limiter.Failed("ali", "10.0.0.1", t0 + i));
    limiter.Succeeded("ali", "10.0.0.1");
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(limiter.Failed("ali", "10.0.0.1", t0 + 10 + i));
    EXPECT_EQ(limiter.Check("ali", "10.0.0.1", t0 + 20), "");
    // Failures older than the window no longer count.
    EXPECT_FALSE(limiter.Failed("ali", "10.0.0.1", t0 + 16 * kMinute));
    // Five within the window: that pair cools down for 15 minutes; the owner elsewhere does not.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(limiter.Failed("ali", "10.0.0.1", t0 + 16 * kMinute + i));
    EXPECT_TRUE(limiter.Failed("ali", "10.0.0.1", t0 + 16 * kMinute + 5));
    const int64_t blocked = t0 + 16 * kMinute + 5;
    EXPECT_EQ(limiter.Check("ali", "10.0.0.1", blocked), "Too many failed sign-in attempts: try again in 15 minutes.");
    EXPECT_EQ(limiter.Check("ali", "10.0.0.1", blocked + 14 * kMinute + 1), "Too many failed sign-in attempts: try again in 1 minute.");
    EXPECT_EQ(limiter.Check("ali", "10.0.0.1", blocked + 15 * kMinute), "");
    EXPECT_EQ(limiter.Check("ali", "192.168.1.7", blocked), "");
    EXPECT_EQ(limiter.Check("veli", "10.0.0.1", blocked), "");

    // Twenty failures from one address over many accounts: that address cools down, others do not.
    for (int i = 0; i < 19; ++i) EXPECT_FALSE(limiter.Failed("guess" + std::to_string(i), "10.9.9.9", t0 + i));
    EXPECT_TRUE(limiter.Failed("guess19", "10.9.9.9", t0 + 19));
    EXPECT_NE(limiter.Check("veli", "10.9.9.9", t0 + 20), "");
    EXPECT_EQ(limiter.Check("veli", "10.0.0.1", t0 + 20), "");
}

TEST(SignInLimiter, ManyAddressesCoolTheAccountBrieflyButNotItsSignedInOwner) {
    SignInLimiter limiter;
    const int64_t t0 = 1000 * kMinute;
    // 100 failures for one account from 25 addresses (4 each: no pair or address limit reached).
    bool started = false;
    for (int i = 0; i < 100; ++i) started = limiter.Failed("ali", "10.1.0." + std::to_string(i / 4), t0 + i);
    EXPECT_TRUE(started);
    EXPECT_EQ(limiter.Check("ali", "172.16.0.1", t0 + 100), "Too many failed sign-in attempts: try again in 1 minute.");
    EXPECT_EQ(limiter.Check("ali", "172.16.0.1", t0 + 100 + kMinute), "");
    // The owner, signed in already, re-authenticates through it; its own failures still count.
    EXPECT_EQ(limiter.Check("ali", "172.16.0.1", t0 + 101, "session-1"), "");
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(limiter.Failed("ali", "172.16.0.1", t0 + 200 + i, "session-1"));
    EXPECT_TRUE(limiter.Failed("ali", "172.16.0.1", t0 + 205, "session-1"));
    EXPECT_NE(limiter.Check("ali", "172.16.0.1", t0 + 206, "session-1"), "");
    EXPECT_EQ(limiter.Check("ali", "172.16.0.1", t0 + 206, "session-2"), "");
}

TEST(SignInLimiter, SignUpsPerAddressWithinTheWindow) {
    SignInLimits limits;
    limits.signUpsPerPeer = 3;
    limits.signUpWindowMs = 60 * kMinute;
    SignInLimiter limiter(limits);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(limiter.CheckSignUp("10.0.0.1", i * kMinute), "");
        limiter.SignedUp("10.0.0.1", i * kMinute);
    }
    EXPECT_EQ(limiter.CheckSignUp("10.0.0.1", 10 * kMinute), "Too many new accounts from this address: try again in 50 minutes.");
    EXPECT_EQ(limiter.CheckSignUp("10.0.0.2", 10 * kMinute), "");
    EXPECT_EQ(limiter.CheckSignUp("10.0.0.1", 60 * kMinute + 1), "");  // the first has left the window
}

TEST(SignInLimiter, RemembersAtMostTheBound) {
    SignInLimits limits;
    limits.maxTracked = 100;
    SignInLimiter limiter(limits);
    for (int i = 0; i < 1000; ++i) limiter.Failed("a" + std::to_string(i), "p" + std::to_string(i), i);
    EXPECT_EQ(limiter.TrackedAccounts(), 100u);
    EXPECT_EQ(limiter.TrackedPeers(), 100u);
    // The newest stay: the last pair is one failure closer to its limit.
    for (int i = 0; i < 3; ++i) limiter.Failed("a999", "p999", 2000 + i);
    EXPECT_TRUE(limiter.Failed("a999", "p999", 2004));
}

// Through the server: five wrong passwords, then even the right one is
// refused unchecked; an account that does not exist reads the same.
TEST(ServerSignIn, FailuresCoolDownWithoutRevealingAccounts) {
    TempDir dir;
    auto s = testing::TestServer::Start(dir / "s.db", std::make_shared<AccessRules>(AccessRules::GameDefaults()));
    MainThreadQueue q;
    auto c = platform::ConnectRemote(s->Options(q));
    ASSERT_TRUE(Await([&](auto cb) { c.auth->CreateAccount("ali@varkun.example", "secret1abcdef", cb); }).Succeeded());
    c.auth->SignOut();

    platform::LogCapture log;
    for (const std::string email : {"ali@varkun.example", "nobody@varkun.example"}) {
        SCOPED_TRACE(email);
        std::vector<std::string> answers;
        for (int i = 0; i < 5; ++i)
            answers.push_back(Await([&](auto cb) { c.auth->SignIn(email, "wrong-password-" + std::to_string(i), cb); }).error);
        answers.push_back(Await([&](auto cb) { c.auth->SignIn(email, "secret1abcdef", cb); }).error);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(answers[i], platform::accounts::kWrongCredentials);
        EXPECT_EQ(answers[5], "Too many failed sign-in attempts: try again in 15 minutes.");
        EXPECT_FALSE(c.auth->CurrentUser());
    }
    EXPECT_TRUE(log.ContainsSubstring("failed sign-in for ali@varkun.example from 127.0.0.1"));
    EXPECT_TRUE(log.ContainsSubstring("refused a sign-in for nobody@varkun.example from 127.0.0.1"));
    for (const auto& e : log.Entries()) EXPECT_EQ(e.text.find("wrong-password"), std::string::npos) << e.text;
}

TEST(ServerSignIn, SuccessClearsTheAccountsCount) {
    TempDir dir;
    auto s = testing::TestServer::Start(dir / "s.db", std::make_shared<AccessRules>(AccessRules::GameDefaults()));
    MainThreadQueue q;
    auto c = platform::ConnectRemote(s->Options(q));
    ASSERT_TRUE(Await([&](auto cb) { c.auth->CreateAccount("ali@varkun.example", "secret1abcdef", cb); }).Succeeded());
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 4; ++i) EXPECT_TRUE(Await([&](auto cb) { c.auth->SignIn("ali@varkun.example", "nope-nope", cb); }).Faulted());
        EXPECT_TRUE(Await([&](auto cb) { c.auth->SignIn("ali@varkun.example", "secret1abcdef", cb); }).Succeeded());
    }
}

// Others failing with a player's name cool the account down for the others,
// never for the player already signed in; new accounts are counted per address.
TEST(ServerSignIn, TheSignedInOwnerIsNotLockedOutAndSignUpsAreLimited) {
    TempDir dir;
    auto s = testing::TestServer::Start(dir / "s.db", std::make_shared<AccessRules>(AccessRules::GameDefaults()), 0,
                                        [](ServerOptions& o) {
                                            o.signInLimits.perAccount = 3;
                                            o.signInLimits.signUpsPerPeer = 2;
                                        });
    MainThreadQueue q1, q2;
    auto owner = platform::ConnectRemote(s->Options(q1));
    auto other = platform::ConnectRemote(s->Options(q2));
    ASSERT_TRUE(Await([&](auto cb) { owner.auth->CreateAccount("ali@varkun.example", "secret1abcdef", cb); }).Succeeded());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Await([&](auto cb) { other.auth->SignIn("ali@varkun.example", "guess-" + std::to_string(i), cb); }).error,
                  platform::accounts::kWrongCredentials);
    EXPECT_EQ(Await([&](auto cb) { other.auth->SignIn("ali@varkun.example", "secret1abcdef", cb); }).error,
              "Too many failed sign-in attempts: try again in 1 minute.");
    EXPECT_TRUE(Await([&](auto cb) { owner.auth->Reauthenticate("ali@varkun.example", "secret1abcdef", cb); }).Succeeded());

    // One more account from this address, then none; a refusal before hashing does not count.
    EXPECT_EQ(Await([&](auto cb) { other.auth->CreateAccount("bad", "secret1abcdef", cb); }).error,
              platform::accounts::kBadEmail);
    EXPECT_TRUE(Await([&](auto cb) { other.auth->CreateAccount("veli@varkun.example", "secret1abcdef", cb); }).Succeeded());
    EXPECT_EQ(Await([&](auto cb) { other.auth->CreateAccount("ayse@varkun.example", "secret1abcdef", cb); }).error,
              "Too many new accounts from this address: try again in 60 minutes.");
}

TEST(HashSlots, NoMoreHashesAtOnceThanSlots) {
    HashSlots slots(2);
    std::atomic<int> active{0}, most{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < 8; ++i)
        callers.emplace_back([&] {
            slots.Run([&] {
                const int now = ++active;
                for (int m = most; now > m && !most.compare_exchange_weak(m, now);) {}
                std::this_thread::sleep_for(std::chrono::milliseconds(5));  // overlap, if the slots allowed it
                --active;
                return true;
            });
        });
    for (auto& t : callers) t.join();
    EXPECT_EQ(most.load(), 2);
}

// --- the session kept across runs -------------------------------------------------

// An account store whose sessions cannot be checked while `down` is set.
class FlakyAccounts final : public Accounts {
public:
    explicit FlakyAccounts(std::shared_ptr<Accounts> inner) : inner(std::move(inner)) {}
    AccountAnswer Create(const std::string& e, std::string& p) override { return inner->Create(e, p); }
    AccountAnswer Verify(const std::string& e, std::string& p) override { return inner->Verify(e, p); }
    AccountAnswer Find(const std::string& id) override { return inner->Find(id); }
    AccountAnswer ChangeEmail(const std::string& id, const std::string& e) override { return inner->ChangeEmail(id, e); }
    std::string ChangePassword(const std::string& id, std::string& p) override { return inner->ChangePassword(id, p); }
    std::string Delete(const std::string& id) override { return inner->Delete(id); }
    SessionAnswer IssueSession(const Account& a) override { return inner->IssueSession(a); }
    SessionAnswer ResumeSession(const std::string& token) override {
        if (down) return {"account store: database unavailable", {}, {}, 0};
        return inner->ResumeSession(token);
    }
    void EndSession(const std::string& token) override { inner->EndSession(token); }
    std::atomic<bool> down{false};

private:
    std::shared_ptr<Accounts> inner;
};

class KeptSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        s = testing::TestServer::Start(dir / "s.db", std::make_shared<AccessRules>(AccessRules::GameDefaults()), 0,
                                       [&](ServerOptions& o) {
                                           flaky = std::make_shared<FlakyAccounts>(o.accounts);
                                           o.accounts = flaky;
                                       });
    }

    // One run of the program: its own connection, the session file of the data folder.
    platform::RemoteServices Run(bool withPassword = true) {
        platform::RemoteOptions o = s->Options(queue);
        o.sessionFile = file;
        if (withPassword)
            o.passwordSignIn = [] { return std::optional(std::make_pair(std::string("ali@varkun.example"), std::string("secret1abcdef"))); };
        return platform::ConnectRemote(o);
    }

    std::optional<json> Kept() const {
        auto text = platform::ReadFile(file);
        if (!text) return std::nullopt;
        return json::parse(*text, nullptr, false);
    }

    // A first run that makes the account; its id.
    std::string FirstRun() {
        auto first = Run();
        auto created = Await([&](auto cb) { first.auth->CreateAccount("ali@varkun.example", "secret1abcdef", cb); });
        EXPECT_TRUE(created.Succeeded()) << created.error;
        return created.user ? created.user->userId : std::string();
    }

    bool WritesOwnRecord(platform::RemoteServices& c, const std::string& id) {
        return platform::testing::Write(queue, [&](auto cb) {
                   c.tree->GetReference("Varkun/Scores/" + id + "/Level").SetValue(2, cb);
               }).Succeeded();
    }

    TempDir dir;
    std::filesystem::path file = dir / "cloud-session.key";
    std::shared_ptr<FlakyAccounts> flaky;
    std::unique_ptr<testing::TestServer> s;
    MainThreadQueue queue;
};

TEST_F(KeptSessionTest, NextRunResumesAsTheSameAccount) {
    std::string id, token;
    {
        auto first = Run();  // no account yet: the password sign-in fails, nobody is signed in
        EXPECT_FALSE(first.auth->CurrentUser());
        auto created = Await([&](auto cb) { first.auth->CreateAccount("ali@varkun.example", "secret1abcdef", cb); });
        ASSERT_TRUE(created.Succeeded()) << created.error;
        id = created.user->userId;
    }
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_TRUE(Kept());
    token = (*Kept())["token"];
    EXPECT_EQ(token.size(), 64u);
    EXPECT_EQ((*Kept())["userId"], id);

    platform::LogCapture log;
    auto second = Run(false);  // signed in before the program asks, without the password
    ASSERT_TRUE(second.auth->CurrentUser());
    EXPECT_EQ(second.auth->CurrentUser()->userId, id);
    EXPECT_TRUE(WritesOwnRecord(second, id));
    EXPECT_EQ((*Kept())["token"], token);
    EXPECT_FALSE(log.ContainsSubstring("was not accepted"));

    // Signing out forgets the kept session; the next run signs in with the password.
    second.auth->SignOut();
    EXPECT_FALSE(Kept());
    auto third = Run();
    ASSERT_TRUE(third.auth->CurrentUser());
    EXPECT_EQ(third.auth->CurrentUser()->userId, id);
    ASSERT_TRUE(Kept());
    EXPECT_NE((*Kept())["token"], token);

    // Deleting the account forgets it too.
    ASSERT_TRUE(Await([&](auto cb) { third.auth->Reauthenticate("ali@varkun.example", "secret1abcdef", cb); }).Succeeded());
    ASSERT_TRUE(Await([&](auto cb) { third.auth->DeleteAccount(cb); }).Succeeded());
    EXPECT_FALSE(Kept());
}

TEST_F(KeptSessionTest, RefusedOrDamagedSessionFallsBackToThePassword) {
    const std::string id = FirstRun();
    ASSERT_FALSE(id.empty());
    const json madeUp = {{"token", std::string(64, 'a')}, {"userId", id}, {"email", "ali@varkun.example"}};
    for (const std::string& contents : {madeUp.dump(), std::string("{\"token\": 12"), std::string()}) {
        SCOPED_TRACE(contents);
        ASSERT_TRUE(platform::WriteFileAtomic(file, contents, 0600));
        platform::LogCapture log;
        auto run = Run();
        ASSERT_TRUE(run.auth->CurrentUser());
        EXPECT_EQ(run.auth->CurrentUser()->userId, id);
        EXPECT_TRUE(WritesOwnRecord(run, id));
        ASSERT_TRUE(Kept());
        EXPECT_NE((*Kept())["token"], madeUp["token"]);
    }
    // Without a password to fall back on, a refused session leaves nobody signed in, and no file.
    ASSERT_TRUE(platform::WriteFileAtomic(file, madeUp.dump(), 0600));
    platform::LogCapture log;
    auto run = Run(false);
    EXPECT_FALSE(run.auth->CurrentUser());
    EXPECT_FALSE(Kept());
    EXPECT_TRUE(log.ContainsSubstring("the kept session was not accepted: " + std::string(kSessionEnded)));
}

TEST_F(KeptSessionTest, KeptWhileTheAccountStoreIsUnreachable) {
    const std::string id = FirstRun();
    ASSERT_FALSE(id.empty());
    const json before = *Kept();
    flaky->down = true;
    platform::LogCapture log;
    auto run = Run();
    // Still the kept account, the file untouched, and no password sign-in replaced it.
    ASSERT_TRUE(run.auth->CurrentUser());
    EXPECT_EQ(run.auth->CurrentUser()->userId, id);
    EXPECT_EQ(*Kept(), before);
    EXPECT_TRUE(log.ContainsSubstring("could not check the kept session"));
    // Once the store answers again, the session is resumed on the next attempt.
    flaky->down = false;
    bool resumed = false;
    for (int i = 0; i < 1000 && !resumed; ++i) {
        resumed = platform::testing::Read(queue, run.tree->GetReference("Varkun/Scores/" + id)).Succeeded();
        if (!resumed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(resumed);
    EXPECT_TRUE(WritesOwnRecord(run, id));
    EXPECT_EQ(*Kept(), before);
}

}  // namespace
}  // namespace server
