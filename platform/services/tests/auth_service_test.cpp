// The authentication service: account life cycle, refusals, what is stored.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <future>
#include <set>
#include <thread>

#include "platform/engine/files.h"
#include "platform/services/embedded_auth_service.h"
#include "platform/services/embedded_tree_database.h"
#include "platform/services/tree_path.h"
#include "services_test_support.h"

namespace platform {
namespace {

using testing::TempDir;

// Runs one call and waits for its completion (which may run on a worker).
template <typename Call>
AuthResult Await(Call&& call) {
    // The promise lives in this frame and the callback holds a reference to it, so the frame must
    // stay until the answer comes; future.get() keeps it here. A service that answers through a
    // queue this thread has to drain would block here for good, so Await is for services without
    // one.
    std::promise<AuthResult> answer;
    auto future = answer.get_future();
    // A promise takes one value: a second answer would make set_value throw.
    call([&answer](const AuthResult& r) { answer.set_value(r); });
    return future.get();
}

AuthResult Create(AuthService& s, const std::string& email, const std::string& pw) {
    return Await([&](AuthCallback cb) { s.CreateAccount(email, pw, cb); });
}
AuthResult SignIn(AuthService& s, const std::string& email, const std::string& pw) {
    return Await([&](AuthCallback cb) { s.SignIn(email, pw, cb); });
}

// Contract tests: a porting team instantiates them with a factory of its own
// service. `session` names one installation: two services with different
// sessions are two devices on the same accounts.
struct AuthFactory {
    const char* name;
    std::function<std::unique_ptr<AuthService>(const std::filesystem::path& folder, const std::string& session)> make;
    bool embeddedTexts;  // refusals carry the embedded service's exact texts
};

// Each test has its own fixture and so its own folder. Services opened within one test share their
// accounts through that folder and differ only in the session name.
class AuthContract : public ::testing::TestWithParam<AuthFactory> {
protected:
    std::unique_ptr<AuthService> Open(const std::string& session = "default") {
        return GetParam().make(dir.path, session);
    }
    // A fixture member outlives the locals of the test body, so the folder is still there while
    // the services close.
    TempDir dir;
};

// Takes one account through creation, sign-out, sign-in, changes, deletion and a second creation.
// The steps build on each other: the id from the first creation is compared after the sign-in and
// again at the end.
TEST_P(AuthContract, AccountLifeCycle) {
    auto auth = Open();
    // Atomic because the callback may run on a worker thread while this thread reads the count.
    std::atomic<int> stateChanges{0};
    auth->AddStateChanged([&] { ++stateChanges; });
    EXPECT_FALSE(auth->CurrentUser());

    AuthResult created = Create(*auth, "ali@varkun.example", "secret1abcdef");
    ASSERT_TRUE(created.Succeeded()) << created.error;
    ASSERT_TRUE(created.user);
    const std::string id = created.user->userId;
    // Only a lower bound, since each service may choose its own length; the embedded one is held
    // to exactly 28 in a test of its own.
    EXPECT_GE(id.size(), 20u);
    EXPECT_EQ(KeyError(id), "") << "account ids are used as tree keys";
    ASSERT_TRUE(auth->CurrentUser());
    EXPECT_EQ(auth->CurrentUser()->userId, id);
    EXPECT_TRUE(auth->CurrentUser()->isValid);
    // Creating an account also signs it in, which is the first state change. Nothing is waited for
    // in between, so it must have been reported by the time the creation is answered.
    EXPECT_EQ(stateChanges, 1);

    auth->SignOut();
    // SignOut() has no callback to wait for: the user must be gone and the change counted when the
    // call returns.
    EXPECT_FALSE(auth->CurrentUser());
    EXPECT_EQ(stateChanges, 2);

    // The address is matched regardless of letter case.
    AuthResult in = SignIn(*auth, "ALI@Varkun.Example", "secret1abcdef");
    ASSERT_TRUE(in.Succeeded()) << in.error;
    EXPECT_EQ(in.user->userId, id);
    EXPECT_EQ(stateChanges, 3);

    ASSERT_TRUE(Await([&](AuthCallback cb) { auth->ChangeEmail("veli@varkun.example", cb); }).Succeeded());
    ASSERT_TRUE(Await([&](AuthCallback cb) { auth->ChangePassword("another9xyzabc", cb); }).Succeeded());
    EXPECT_EQ(auth->CurrentUser()->email, "veli@varkun.example");
    EXPECT_TRUE(SignIn(*auth, "ali@varkun.example", "secret1abcdef").Faulted());
    // New address with the old password. This tests the password change by itself, as the sign-in
    // above would already fail because of its address.
    EXPECT_TRUE(SignIn(*auth, "veli@varkun.example", "secret1abcdef").Faulted());
    // Leaves the account signed in for DeleteAccount, which takes no address and acts on the
    // current user.
    ASSERT_TRUE(SignIn(*auth, "veli@varkun.example", "another9xyzabc").Succeeded());

    AuthResult deleted = Await([&](AuthCallback cb) { auth->DeleteAccount(cb); });
    ASSERT_TRUE(deleted.Succeeded()) << deleted.error;
    EXPECT_FALSE(auth->CurrentUser());
    EXPECT_TRUE(SignIn(*auth, "veli@varkun.example", "another9xyzabc").Faulted());
    // The freed address can be taken again, by a new id.
    AuthResult again = Create(*auth, "veli@varkun.example", "another9xyzabc");
    ASSERT_TRUE(again.Succeeded());
    // The id serves as a tree key, so a reused one would lead the new account to records kept
    // under the old one.
    EXPECT_NE(again.user->userId, id);
}

// Uses two sessions on the same accounts: `auth` is signed in from the start, `other` is not. The
// rows that expect "No account is signed in." hold only while no earlier row signs `other` in, so
// a row that succeeds on `other` must not be put before them.
TEST_P(AuthContract, RefusalsAreFaultedWithClearTexts) {
    auto auth = Open();
    ASSERT_TRUE(Create(*auth, "ali@varkun.example", "secret1abcdef").Succeeded());
    auto other = Open("other");
    struct Case {
        const char* name;
        // Wrapped in a function so that the call runs in the loop, under its SCOPED_TRACE, and not
        // while the table is built.
        std::function<void(AuthCallback)> call;
        const char* text;
    };
    // The malformed addresses come with a password of 10 characters, above the minimum of 6, so
    // the address alone is the cause. The long address has 250 + 10 = 260 characters, and the long
    // password is one byte over the 1024 named in its text. A wrong password and an unknown
    // address expect the same text, so a failed sign-in does not tell which of the two was wrong.
    const std::vector<Case> cases = {
        {"no at-sign", [&](auto cb) { other->CreateAccount("ali.varkun.example", "secret1abc", cb); }, "The e-mail address is malformed."},
        {"two at-signs", [&](auto cb) { other->CreateAccount("a@b@varkun.example", "secret1abc", cb); }, "The e-mail address is malformed."},
        {"empty local part", [&](auto cb) { other->CreateAccount("@varkun.example", "secret1abc", cb); }, "The e-mail address is malformed."},
        {"domain without dot", [&](auto cb) { other->CreateAccount("ali@localhost", "secret1abc", cb); }, "The e-mail address is malformed."},
        {"space", [&](auto cb) { other->CreateAccount("ali veli@varkun.example", "secret1abc", cb); }, "The e-mail address is malformed."},
        {"double dot", [&](auto cb) { other->CreateAccount("ali..veli@varkun.example", "secret1abc", cb); }, "The e-mail address is malformed."},
        {"too long", [&](auto cb) { other->CreateAccount(std::string(250, 'a') + "@x.example", "secret1abc", cb); }, "The e-mail address is malformed."},
        {"taken, other case", [&](auto cb) { other->CreateAccount("ALI@varkun.example", "secret1abc", cb); }, "The e-mail address is already used by another account."},
        {"weak password", [&](auto cb) { other->CreateAccount("new@varkun.example", "12345", cb); }, "The password is too weak: it needs at least 6 characters."},
        {"two Turkish letters are two characters", [&](auto cb) { other->CreateAccount("new@varkun.example", "çç", cb); }, "The password is too weak: it needs at least 6 characters."},
        {"password too long", [&](auto cb) { other->CreateAccount("new@varkun.example", std::string(1025, 'p'), cb); }, "The password is too long: it may have at most 1024 bytes."},
        {"wrong password", [&](auto cb) { other->SignIn("ali@varkun.example", "secret2abcdef", cb); }, "The e-mail address or the password is wrong."},
        {"unknown address", [&](auto cb) { other->SignIn("nobody@varkun.example", "secret1abcdef", cb); }, "The e-mail address or the password is wrong."},
        {"reauthenticate signed out", [&](auto cb) { other->Reauthenticate("ali@varkun.example", "secret1abcdef", cb); }, "No account is signed in."},
        {"delete signed out", [&](auto cb) { other->DeleteAccount(cb); }, "No account is signed in."},
        {"change e-mail signed out", [&](auto cb) { other->ChangeEmail("x@varkun.example", cb); }, "No account is signed in."},
        {"reauthenticate as someone else", [&](auto cb) { auth->Reauthenticate("veli@varkun.example", "secret1abcdef", cb); }, "The credential does not belong to the signed-in account."},
        {"reauthenticate wrong password", [&](auto cb) { auth->Reauthenticate("ali@varkun.example", "nope123456", cb); }, "The e-mail address or the password is wrong."},
        {"change to a malformed e-mail", [&](auto cb) { auth->ChangeEmail("broken", cb); }, "The e-mail address is malformed."},
        {"change to a weak password", [&](auto cb) { auth->ChangePassword("abc", cb); }, "The password is too weak: it needs at least 6 characters."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AuthResult r = Await(c.call);
        EXPECT_TRUE(r.Faulted());
        EXPECT_FALSE(r.error.empty());
        // A port may word its refusals differently, so the exact text is compared only where the
        // factory asks for it; some text is required of each service.
        if (GetParam().embeddedTexts) {
            EXPECT_EQ(r.error, c.text);
        }
    }
    // An address taken by the other account is refused on change as well.
    ASSERT_TRUE(Create(*other, "veli@varkun.example", "secret1abcdef").Succeeded());
    // The capital letter shows that the check for a taken address ignores case on a change too.
    EXPECT_TRUE(Await([&](AuthCallback cb) { auth->ChangeEmail("Veli@varkun.example", cb); }).Faulted());
    // Nothing refused has changed the accounts.
    EXPECT_TRUE(SignIn(*auth, "ali@varkun.example", "secret1abcdef").Succeeded());
}

// Starts 20 creations and destroys the service without waiting for them. The counters are read
// right after the scope ends, so all answers must have been given by the time the destructor
// returns.
TEST_P(AuthContract, ShutdownAnswersEveryCallOnce) {
    // Declared outside the inner scope because callbacks may still count while the service is
    // being destroyed.
    std::atomic<int> succeeded{0}, canceled{0}, other{0};
    {
        auto auth = Open();
        for (int i = 0; i < 20; ++i) {
            auth->CreateAccount("p" + std::to_string(i) + "@varkun.example", "secret1abcdef", [&](const AuthResult& r) {
                (r.Succeeded() ? succeeded : r.Canceled() ? canceled : other)++;
            });
        }
    }
    // How many succeed depends on timing, so only the sum is fixed: a lost answer would make it
    // less than 20, a repeated one more.
    EXPECT_EQ(succeeded + canceled, 20);
    EXPECT_EQ(other, 0);
}

// The last lambda makes the factory's name part of the test name, so a name given there must not
// hold spaces or dashes, which GoogleTest refuses.
INSTANTIATE_TEST_SUITE_P(
    Embedded, AuthContract,
    ::testing::Values(AuthFactory{"Embedded",
                                  [](const std::filesystem::path& folder, const std::string& session) {
                                      EmbeddedAuthOptions o;
                                      o.file = folder / "store.db";
                                      o.session = session;
                                      o.MinimumCost();
                                      return std::unique_ptr<AuthService>(new EmbeddedAuthService(o));
                                  },
                                  true}),
    [](const auto& info) { return std::string(info.param.name); });

// Fixture for what the embedded service promises beyond the contract. It adds a clock the tests
// can move and a way to read the stored hash without asking the service.
class AuthTest : public ::testing::Test {
protected:
    std::unique_ptr<EmbeddedAuthService> Open(const std::string& session = "default") {
        EmbeddedAuthOptions o;
        o.file = dir / "store.db";
        o.session = session;
        // The service asks this lambda for the time, so adding to `now` ages a sign-in at once. It
        // captures `this`, so a service must not outlive the fixture.
        o.clock = [this] { return now.load(); };
        o.MinimumCost();
        auto s = std::make_unique<EmbeddedAuthService>(o);
        // EXPECT and not ASSERT, because ASSERT leaves with a plain return, which a function with
        // a result cannot do.
        EXPECT_TRUE(s->IsOpen()) << s->OpenError();
        return s;
    }

    // Reads the row over a separate connection, so it shows what was committed to the file and not
    // what the service reports. The result is empty when the id has no row.
    std::string StoredHash(const std::string& id) {
        sqlite3* db = nullptr;
        sqlite3_open((dir / "store.db").c_str(), &db);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "SELECT password_hash FROM auth_accounts WHERE id = ?1", -1, &s, nullptr);
        sqlite3_bind_text(s, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        std::string hash;
        // The text belongs to the statement, so it is copied before sqlite3_finalize frees it.
        // Finalizing must in turn come before sqlite3_close, which refuses while a statement is
        // open.
        if (sqlite3_step(s) == SQLITE_ROW) hash = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        sqlite3_finalize(s);
        sqlite3_close(db);
        return hash;
    }

    TempDir dir;
    // In milliseconds; atomic because the service may read it on its worker while a test moves it.
    std::atomic<int64_t> now{1000};
};

TEST_F(AuthTest, SensitiveChangesNeedARecentSignIn) {
    auto auth = Open();
    ASSERT_TRUE(Create(*auth, "ali@varkun.example", "secret1abcdef").Succeeded());
    // 5 * 60 * 1000 + 1 = 300001, so the clock goes from 1000 to 301001 and the sign-in is one
    // millisecond older than five minutes.
    now += 5 * 60 * 1000 + 1;
    const char* stale = "This change needs a recent sign-in: re-authenticate first.";
    EXPECT_EQ(Await([&](AuthCallback cb) { auth->ChangeEmail("veli@varkun.example", cb); }).error, stale);
    EXPECT_EQ(Await([&](AuthCallback cb) { auth->ChangePassword("another9xyz", cb); }).error, stale);
    // The three refused calls must have changed nothing, or the old address and password would not
    // be accepted below.
    EXPECT_EQ(Await([&](AuthCallback cb) { auth->DeleteAccount(cb); }).error, stale);

    // Renews the sign-in at the present clock value, so the deletion refused a moment ago passes
    // without moving the clock.
    ASSERT_TRUE(Await([&](AuthCallback cb) { auth->Reauthenticate("Ali@varkun.example", "secret1abcdef", cb); }).Succeeded());
    EXPECT_TRUE(Await([&](AuthCallback cb) { auth->DeleteAccount(cb); }).Succeeded());
}

TEST_F(AuthTest, StoresOnlyAnArgon2idHash) {
    auto auth = Open();
    AuthResult created = Create(*auth, "ali@varkun.example", "secret1abcdef");
    ASSERT_TRUE(created.Succeeded());
    const std::string& id = created.user->userId;
    EXPECT_EQ(id.size(), 28u);
    EXPECT_EQ(id.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"), std::string::npos);
    const std::string hash = StoredHash(id);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u) << hash;
    EXPECT_EQ(hash.find("secret1abcdef"), std::string::npos);
    // 13 is the length of the password in bytes. The hash string carries its own salt and cost
    // settings, so libsodium needs nothing else to verify it; 0 means a match.
    EXPECT_EQ(crypto_pwhash_str_verify(hash.c_str(), "secret1abcdef", 13), 0);

    // Neither the file nor its journal holds the password in clear.
    auth.reset();
    for (const char* name : {"store.db", "store.db-wal"}) {
        // SQLite normally removes the write-ahead log when the last connection closes, so a file
        // that cannot be read counts as empty here.
        const std::string bytes = ReadFile(dir / name).value_or("");
        EXPECT_EQ(bytes.find("secret1abcdef"), std::string::npos) << name;
    }
}

TEST_F(AuthTest, SignedInAccountIsRestoredPerSession) {
    std::string id;
    {
        // This service is gone at the end of the scope, so the next one can know the account only
        // from the store.
        auto auth = Open("phone");
        AuthResult created = Create(*auth, "ali@varkun.example", "secret1abcdef");
        ASSERT_TRUE(created.Succeeded());
        id = created.user->userId;
    }
    auto again = Open("phone");
    ASSERT_TRUE(again->CurrentUser());
    EXPECT_EQ(again->CurrentUser()->userId, id);
    EXPECT_TRUE(again->CurrentUser()->isValid);
    // A restored session must re-authenticate before deleting.
    EXPECT_TRUE(Await([&](AuthCallback cb) { again->DeleteAccount(cb); }).Faulted());
    // The account exists in the same file, but this session never signed in, so it has no current
    // user.
    EXPECT_FALSE(Open("tablet")->CurrentUser());

    again->SignOut();
    std::promise<void> flushed;  // calls run in order: this one runs after the sign-out's own work
    // The address is unknown, so this call cannot sign anybody in and spoil the check below; its
    // refusal is not looked at.
    again->SignIn("nobody@varkun.example", "x123456", [&](const AuthResult&) { flushed.set_value(); });
    flushed.get_future().get();
    EXPECT_FALSE(Open("phone")->CurrentUser());
}

// Covers both ways of delivering answers: with a completion queue they run on the thread that
// drains it, without one on a thread other than the caller's.
TEST_F(AuthTest, CompletionsRunOnTheWorkerOrTheGivenQueue) {
    MainThreadQueue queue;
    EmbeddedAuthOptions o;
    o.file = dir / "store.db";
    o.completionQueue = &queue;
    o.MinimumCost();
    EmbeddedAuthService auth(o);
    std::promise<std::thread::id> stateThread;
    // Creating the account is the only state change in this test; a second one would make
    // set_value throw.
    auth.AddStateChanged([&] { stateThread.set_value(std::this_thread::get_id()); });
    std::optional<AuthResult> answer;
    auth.CreateAccount("ali@varkun.example", "secret1abcdef", [&](const AuthResult& r) { answer = r; });
    // Completions wait in the queue for the main thread's drain.
    while (!answer) queue.Drain();
    EXPECT_TRUE(answer->Succeeded());
    // The state change may have been queued behind the answer. It needs this drain before the wait
    // on its future, because no other thread drains the queue and the wait would never end.
    queue.Drain();
    EXPECT_EQ(stateThread.get_future().get(), std::this_thread::get_id());

    // The fixture's Open() sets no completion queue, so this thread can simply block on the
    // future.
    auto onWorker = Open();
    std::promise<std::thread::id> worker;
    onWorker->SignIn("ali@varkun.example", "secret1abcdef",
                     [&](const AuthResult&) { worker.set_value(std::this_thread::get_id()); });
    EXPECT_NE(worker.get_future().get(), std::this_thread::get_id());
}

TEST_F(AuthTest, BrokenStoreAnswersFaulted) {
    {
        std::ofstream(dir / "store.db") << std::string(4096, 'z');
    }
    EmbeddedAuthOptions o;
    o.file = dir / "store.db";
    o.MinimumCost();
    // Built directly because the fixture's Open() expects the store to open.
    EmbeddedAuthService auth(o);
    EXPECT_FALSE(auth.IsOpen());
    // A service that failed to open still answers the call and passes on SQLite's reason, so the
    // caller is not left waiting.
    AuthResult r = Await([&](AuthCallback cb) { auth.SignIn("ali@varkun.example", "secret1abcdef", cb); });
    EXPECT_TRUE(r.Faulted());
    EXPECT_NE(r.error.find("file is not a database"), std::string::npos) << r.error;
}

TEST_F(AuthTest, SharesTheStoreFileWithTheTree) {
    MainThreadQueue queue;
    EmbeddedTreeOptions o;
    o.file = dir / "store.db";
    o.queue = &queue;
    // The tree opens the file first, so the account service meets a store already in use and has
    // to fit in beside it.
    auto tree = EmbeddedTreeDatabase::Open(o);
    ASSERT_TRUE(tree->IsOpen()) << tree->OpenError();
    auto auth = Open();
    AuthResult created = Create(*auth, "ali@varkun.example", "secret1abcdef");
    ASSERT_TRUE(created.Succeeded()) << created.error;
    // What the game does on success: write the initial record under the new id.
    auto record = tree->GetReference("Varkun/Scores").Child(created.user->userId);
    record.UpdateChildren({{"Name", "Zav7"}, {"Level", 0}});
    EXPECT_EQ(testing::Read(queue, record.Child("Name")).snapshot.Text(), "Zav7");
    // Signing in after the tree has written shows that the accounts were left intact.
    EXPECT_TRUE(SignIn(*auth, "ali@varkun.example", "secret1abcdef").Succeeded());
}

// EmailError gives an empty text for an address it accepts. The samples are ones a strict check
// could wrongly refuse: a dot in the local part, letters outside ASCII, and the punctuation
// allowed before the at-sign.
TEST(AuthEmail, WellFormedAddressesPass) {
    for (const char* ok : {"ali@varkun.example", "alix.xveli@varkun.example", "çağrı@varkun.example",
                           "a!#$%&'*+-/=?^_`{|}~@x-y.example"}) {
        EXPECT_EQ(EmailError(ok), "") << ok;
    }
}

}  // namespace
}  // namespace platform
