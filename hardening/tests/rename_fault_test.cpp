// The rename against services that fail, time out or answer late at each of
// its steps: the name check's read, the record's name write, the name-index
// write, the profile save (on a full disk) and the account service. Whatever
// happens, the game runs on, the session, the profile file, the cloud record,
// the name index and the account service's e-mail agree on one name (the
// index never claims a name the record lacks), the level is untouched, and a
// healthy rename afterwards works.
#include <gtest/gtest.h>

#include "cloud/account_change.h"
#include "cloud/backend.h"
#include "cloud/names.h"
#include "cloud/record.h"
#include "cloud/signin_manager.h"
#include "fault_run.h"
#include "game/profile/profile_file.h"
#include "platform/engine/files.h"
#include "platform/engine/log.h"
#include "platform/presentation/ui.h"

using hardening::Fault;
using hardening::FaultFixture;
using hardening::HardenedRun;

namespace {

constexpr const char* kRenamed = "Kara.Ayı";
constexpr const char* kTaken = "Alınmış";
constexpr const char* kAfterwards = "Sonraki";
constexpr const char* kRenamedText = "Name changed successfully!";
constexpr const char* kTakenText = "This name has been taken already,\ntry with another name...";
constexpr const char* kRefusedText = "The name could not be changed,\nplease try again later...";

// The profile screen's rename form, in the running main menu.
class RenameForm {
public:
    explicit RenameForm(HardenedRun& run) : run(run) {
        platform::World& w = *run.world;
        platform::SceneObject& screen = w.CreateObject("profile screen");
        auto hidden = [&](const std::string& name) {
            platform::SceneObject& o = w.CreateObject(name, &screen);
            o.SetActive(false);
            return &o;
        };
        sm = &screen.AddComponent<SigninManager>();
        sm->u1 = &w.CreateObject("u1", &screen).AddComponent<platform::InputField>();
        sm->uyariPanel = hidden("uyariPanel");
        sm->uyariText = &w.CreateObject("uyariText", sm->uyariPanel.Get()).AddComponent<platform::Text>();
        for (size_t i = 0; i < 3; ++i) sm->uyariGOs[i] = hidden("icon" + std::to_string(i));
        sm->done = hidden("done");
        sm->back2 = hidden("back2");
        sm->fail = hidden("fail");
        sm->back = hidden("back");
        run.Frames(1);
    }
    void Press(const std::string& name) {
        sm->u1->SetText(name);
        sm->ChangeName();
    }
    // Game seconds in frames of 1/64 s.
    void Seconds(double s) { run.Frames(static_cast<int>(s * 64)); }
    std::string Message() const { return sm->uyariText->text; }

    HardenedRun& run;
    SigninManager* sm = nullptr;
};

// Where the player's name stands after a rename.
struct NameState {
    std::string memory, profile, record, indexed;  // indexed: the index entry's name for this player, or ""
    std::string login, email;                      // the profile's login name, the account service's e-mail
};

NameState Observe(HardenedRun& run, const std::filesystem::path& folder, const std::string& uid,
                  const std::vector<std::string>& names) {
    NameState s;
    s.memory = run.Manager()->username;
    if (const auto saved = profile::ReadProfileFile(profile::FilePath(folder))) {
        s.profile = saved->savedUsername.value_or("");
        s.login = saved->savedEmail.value_or("");
    }
    if (const auto user = run.auth->CurrentUser()) s.email = user->email;
    s.record = run.Read("Varkun/" + cloud::ScoresPath(uid) + "/Name").get<std::string>();
    for (const std::string& name : names) {
        const nlohmann::json entry = run.Read("Varkun/" + cloud::UserCheckPath(name, uid));
        if (!entry.is_null()) {
            EXPECT_TRUE(s.indexed.empty()) << "two index entries for one player: " << s.indexed << ", " << name;
            s.indexed = entry.get<std::string>();
        }
    }
    return s;
}

bool RefuseWrites(const char* step, const std::filesystem::path&) { return std::string_view(step) != "write"; }

enum class Step { NameCheck, RecordWrite, IndexWrite, ProfileSave, Accounts };

struct Case {
    const char* name;
    Step step;
    Fault fault;
    double releaseAt;  // seconds after the press at which held answers come (the decision is at 2 s)
    bool adopted;      // the session takes the new name (message 1)
    bool refused;      // not adopted because the account service or the disk refused (our message, not "taken")
    bool recorded;     // the cloud record holds it
    bool indexed;      // the name index files it
    size_t faulted;    // "faulted" lines in the log
};

void Inject(HardenedRun& run, Step step, Fault fault) {
    switch (step) {
        case Step::NameCheck: return run.tree->FaultReads(fault, "Varkun/UserCheck");
        case Step::RecordWrite: return run.tree->FaultWrites(fault, "Varkun/Scores");
        case Step::IndexWrite: return run.tree->FaultWrites(fault, "Varkun/UserCheck");
        case Step::ProfileSave: return platform::SetFileFaultHook(RefuseWrites);
        case Step::Accounts: return run.auth->FaultCalls(fault);
    }
}

}  // namespace

TEST_F(FaultFixture, RenameWithEachStepFaulted) {
    const Case cases[] = {
        // The check's read: failed or silent counts as taken; a late answer decides only before 2 s.
        {"check fails", Step::NameCheck, Fault::Fail, 0, false, false, false, false, 1},
        {"check times out", Step::NameCheck, Fault::TimeOut, 3, false, false, false, false, 1},
        {"check late, before the decision", Step::NameCheck, Fault::Late, 1, true, false, true, true, 0},
        {"check late, after the decision", Step::NameCheck, Fault::Late, 3, false, false, false, false, 0},
        // The record's name write: the session has the name at once; the index waits for the record.
        {"record write fails", Step::RecordWrite, Fault::Fail, 0, true, false, false, false, 1},
        {"record write times out", Step::RecordWrite, Fault::TimeOut, 6, true, false, false, false, 1},
        {"record write late, before the index's turn", Step::RecordWrite, Fault::Late, 3, true, false, true, true, 0},
        {"record write late, after the index's turn", Step::RecordWrite, Fault::Late, 6, true, false, true, true, 0},
        // The index write: lost silently, as every unawaited write; late lands when it comes.
        {"index write fails", Step::IndexWrite, Fault::Fail, 0, true, false, true, false, 0},
        {"index write times out", Step::IndexWrite, Fault::TimeOut, 6, true, false, true, false, 0},
        {"index write late", Step::IndexWrite, Fault::Late, 6, true, false, true, true, 0},
        // A full disk: the change is not started, so the service keeps the login name the profile has.
        {"profile save on a full disk", Step::ProfileSave, Fault::Fail, 0, false, true, false, false, 0},
        // The account service must move the e-mail first; refused or silent, nothing changes.
        {"account service fails", Step::Accounts, Fault::Fail, 0, false, true, false, false, 0},
        {"account service times out", Step::Accounts, Fault::TimeOut, 3, false, true, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder);
        const std::string uid = hardening::ReturningPlayer(folder);
        ASSERT_FALSE(uid.empty());
        HardenedRun run(folder);
        run.Write("Varkun/" + cloud::UserCheckPath(kTaken), kTaken);
        ASSERT_TRUE(run.StartToMenu());
        LoginManager& lm = *run.Manager();
        const std::string before = lm.username;
        const std::string loginBefore = AuthManager::Instance()->regUserName;
        ASSERT_EQ(lm.level, 12);
        const std::optional<std::string> profileBefore = platform::ReadFile(profile::FilePath(folder));
        RenameForm form(run);

        platform::LogCapture log;
        Inject(run, c.step, c.fault);
        form.Press(kRenamed);
        if (c.releaseAt > 0) {
            form.Seconds(c.releaseAt);
            if (c.step == Step::Accounts) {
                EXPECT_EQ(run.auth->Held(), 1u);  // the re-authentication, held
            }
            run.tree->Release();
            run.auth->Release();
            form.Seconds(9 - c.releaseAt);
        } else {
            form.Seconds(9);
        }
        EXPECT_EQ(form.Message(), c.adopted ? kRenamedText : c.refused ? kRefusedText : kTakenText);
        EXPECT_TRUE(run.InMainMenu());
        EXPECT_EQ(log.Count("faulted"), c.faulted);
        run.tree->Heal();
        run.auth->FaultCalls(Fault::None);
        platform::SetFileFaultHook(nullptr);
        run.tree->Release();
        run.auth->Release();
        form.Seconds(3);

        const std::vector<std::string> names = {before, kRenamed, kAfterwards};
        NameState s = Observe(run, folder, uid, names);
        const std::string expected = c.adopted ? kRenamed : before;
        EXPECT_EQ(s.memory, expected);
        EXPECT_EQ(s.profile, expected);
        if (!c.adopted) {
            EXPECT_EQ(platform::ReadFile(profile::FilePath(folder)), profileBefore);  // the old file, whole
        }
        if (c.step == Step::ProfileSave) {
            EXPECT_TRUE(log.ContainsSubstring("The account change was not started"));
        }
        // The login name and the service's e-mail follow the adopted name.
        const std::string login = c.adopted ? cloud::NormaliseLoginName(kRenamed, lm.language) : loginBefore;
        EXPECT_EQ(s.login, login);
        EXPECT_EQ(s.email, login + cloud::AccountDomainSuffix());
        EXPECT_EQ(s.record, c.recorded ? kRenamed : before);
        EXPECT_EQ(s.indexed, c.indexed ? kRenamed : "");
        EXPECT_EQ(run.Read("Varkun/" + cloud::ScoresPath(uid) + "/Level"), 12);
        EXPECT_EQ(lm.level, 12);

        // With the services healthy again the next rename goes through everywhere.
        form.Press(kAfterwards);
        form.Seconds(11);
        EXPECT_EQ(form.Message(), kRenamedText);
        s = Observe(run, folder, uid, {kAfterwards});
        EXPECT_EQ(s.memory, kAfterwards);
        EXPECT_EQ(s.profile, kAfterwards);
        EXPECT_EQ(s.record, kAfterwards);
        EXPECT_EQ(s.indexed, kAfterwards);
        EXPECT_EQ(s.email, cloud::NormaliseLoginName(kAfterwards, lm.language) + cloud::AccountDomainSuffix());
        EXPECT_FALSE(std::filesystem::exists(cloud::AccountChangeFile()));  // complete everywhere
        EXPECT_EQ(lm.level, 12);
    }
}

// A name check that has not answered counts as taken; when its answer comes
// during the next check, it must not decide that one (it is about another name).
TEST_F(FaultFixture, AnEarlierCheckAnswerDecidesNothingLater) {
    const std::string uid = hardening::ReturningPlayer(folder);
    HardenedRun run(folder);
    run.Write("Varkun/" + cloud::UserCheckPath(kTaken), kTaken);
    ASSERT_TRUE(run.StartToMenu());
    const std::string before = run.Manager()->username;
    RenameForm form(run);

    run.tree->FaultReads(Fault::Late, "Varkun/UserCheck");
    form.Press(kRenamed);  // free, but its answer is held past the decision
    form.Seconds(9);
    EXPECT_EQ(form.Message(), kTakenText);
    run.tree->FaultReads(Fault::TimeOut, "Varkun/UserCheck");
    form.Press(kTaken);  // taken, and this check's own read does not answer
    form.Seconds(1);
    ASSERT_EQ(run.tree->Held(), 2u);
    // The earlier answer ("Kara.Ayı is free") comes now, then the time-out:
    // neither lets "Alınmış" pass.
    run.tree->Release();
    form.Seconds(8);
    EXPECT_EQ(form.Message(), kTakenText);
    EXPECT_EQ(run.Manager()->username, before);
    EXPECT_EQ(run.Read("Varkun/" + cloud::ScoresPath(uid) + "/Name"), before);
    EXPECT_TRUE(run.Read("Varkun/" + cloud::UserCheckPath(kTaken, uid)).is_null());
    EXPECT_TRUE(run.Read("Varkun/" + cloud::UserCheckPath(kRenamed, uid)).is_null());
}
