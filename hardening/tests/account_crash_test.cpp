// A rename and a Delete Account killed at each of their file-changing calls
// (the embedded store's writes and syncs, the change note's, the profile's and
// the credential file's), then started again: the profile, the cloud record,
// the name index and the account service end on the old state or the new
// one, never a mix.
#include <gtest/gtest.h>

#include <cstdio>
#include <future>

#include "cloud/account_change.h"
#include "cloud/names.h"
#include "cloud/record.h"
#include "crash_points.h"
#include "fault_run.h"
#include "game/profile/profile_file.h"
#include "platform/engine/log.h"
#include "platform/services/account_records.h"
#include "writers.h"

using hardening::FaultFixture;
using hardening::HardenedRun;

namespace {

constexpr const char* kNewName = "Kara Ayı";
int killAt = 0;  // set before each fork: the child's kill point (0: count only)

// The places a flow changes, each "old" (false) or "new" (true); the child's
// exit status is 10 + the bits of the places that say "new", 64 when the
// restart itself failed.
enum Place { ProfileName = 1, ProfileLogin = 2, Service = 4, Record = 8, Index = 16 };

struct Before {
    std::string uid, name, login, password;
};

Before Prepare(const std::filesystem::path& folder) {
    Before b;
    b.uid = hardening::ReturningPlayer(folder);
    HardenedRun run(folder);
    EXPECT_TRUE(run.StartToMenu());
    b.name = run.Manager()->username;
    b.login = AuthManager::Instance()->regUserName;
    b.password = AuthManager::Instance()->passwordIP;
    return b;
}

// The child's part: the player in the menu, then the flow with the kill armed.
bool RunFlow(const std::filesystem::path& folder, const std::function<void(HardenedRun&)>& flow) {
    crash::Disarm();
    platform::Log::SetMinimumLevel(platform::LogLevel::Error);
    HardenedRun run(folder);
    if (!run.StartToMenu()) return false;
    run.Frames(16);
    crash::Arm(killAt);
    flow(run);
    run.Frames(6 * 64);
    crash::Disarm();
    return true;
}

bool SignsIn(const std::string& login, const std::string& password) {
    platform::EmbeddedAuthOptions o;
    o.file = cloud::StoreFile();
    o.session = "probe";
    o.MinimumCost();
    platform::EmbeddedAuthService probe(o);
    std::promise<bool> answer;
    probe.SignIn(login + cloud::AccountDomainSuffix(), password + cloud::PasswordSuffix(),
                 [&](const platform::AuthResult& r) { answer.set_value(r.Succeeded()); });
    return answer.get_future().get();
}

// In a child: the next start-up, then where each place stands.
int RenameSettled(const std::filesystem::path& folder, const Before& b, const std::string& newLogin) {
    return crash::RunInChild([&] {
        platform::Log::SetMinimumLevel(platform::LogLevel::Error);
        HardenedRun run(folder);
        if (!run.StartToMenu()) return 64;
        run.FramesUntil([&] { return !std::filesystem::exists(cloud::AccountChangeFile()); }, 10 * 64);
        run.Frames(3 * 64);
        int bits = 0;
        const auto saved = profile::ReadProfileFile(profile::FilePath(folder));
        if (!saved) return 64;
        if (saved->savedUsername == kNewName) bits |= ProfileName;
        if (saved->savedEmail == newLogin) bits |= ProfileLogin;
        const auto user = run.auth->CurrentUser();
        if (!user || user->userId != b.uid) return 64;
        if (user->email == newLogin + cloud::AccountDomainSuffix()) bits |= Service;
        if (run.Read("Varkun/" + cloud::ScoresPath(b.uid) + "/Name") == kNewName) bits |= Record;
        if (!run.Read("Varkun/" + cloud::UserCheckPath(kNewName, b.uid)).is_null()) bits |= Index;
        if (std::filesystem::exists(cloud::AccountChangeFile())) return 65;
        return 10 + bits;
    });
}

int DeletionSettled(const std::filesystem::path& folder, const Before& b) {
    return crash::RunInChild([&] {
        platform::Log::SetMinimumLevel(platform::LogLevel::Error);
        int bits = 0;
        {
            HardenedRun run(folder);
            if (!run.StartToMenu()) return 64;
            run.FramesUntil([&] { return !std::filesystem::exists(cloud::AccountChangeFile()); }, 10 * 64);
            run.Frames(64);
            const auto saved = profile::ReadProfileFile(profile::FilePath(folder));
            if (!saved) return 64;
            if (saved->userid != b.uid) bits |= ProfileName | ProfileLogin;
            if (run.Read("Varkun/" + cloud::ScoresPath(b.uid)).is_null()) bits |= Record;
            if (std::filesystem::exists(cloud::AccountChangeFile())) return 65;
        }
        if (!SignsIn(b.login, b.password)) bits |= Service;
        return 10 + bits;
    });
}

struct Tally {
    int points = 0, old = 0, fresh = 0;
};

// Kills the flow at every counted call and checks the restart each time.
// `places`: the bits of the places the flow changes.
Tally KillEverywhere(const std::filesystem::path& folder, const std::function<void(HardenedRun&)>& flow,
                     const std::function<int(const Before&)>& settled, int places) {
    const int all = 10 + places;
    Tally t;
    std::filesystem::remove_all(folder);
    Before b = Prepare(folder);
    const std::filesystem::path saved = folder.string() + "-saved";
    std::filesystem::remove_all(saved);
    std::filesystem::copy(folder, saved, std::filesystem::copy_options::recursive);
    killAt = 0;
    t.points = crash::CountPoints([&] { return RunFlow(folder, flow); });
    EXPECT_GT(t.points, 0);
    EXPECT_EQ(settled(b), all);  // the whole flow: new
    for (int point = 1; point <= t.points; ++point) {
        SCOPED_TRACE("killed at call " + std::to_string(point) + " of " + std::to_string(t.points));
        std::filesystem::remove_all(folder);
        std::filesystem::copy(saved, folder, std::filesystem::copy_options::recursive);
        killAt = point;
        std::string why;
        if (!crash::RunKilledAt(point, [&] { return RunFlow(folder, flow); }, why)) {
            ADD_FAILURE() << why;
            continue;
        }
        for (const auto& file : hardening::Litter(folder)) std::filesystem::remove(file);
        const int state = settled(b);
        EXPECT_TRUE(state == 10 || state == all) << "mixed: status " << state;
        t.old += state == 10;
        t.fresh += state == all;
    }
    std::filesystem::remove_all(saved);
    return t;
}

void RenameForm(HardenedRun& run) {
    // The rename form's steps without its panel: the name check, then the gateway's decision.
    LoginManager& lm = *run.Manager();
    lm.degisname = kNewName;
    lm.yeniisim = cloud::NormaliseLoginName(kNewName, lm.language);
    run.Gateway()->UserCheck(kNewName);
}

}  // namespace

TEST_F(FaultFixture, RenameKilledAtEachCallEndsOldOrNew) {
    const std::string newLogin = cloud::NormaliseLoginName(kNewName, 2);  // the English player's login form
    const Tally t = KillEverywhere(folder, RenameForm,
                                   [&](const Before& before) { return RenameSettled(folder, before, newLogin); },
                                   ProfileName | ProfileLogin | Service | Record | Index);
    EXPECT_GT(t.old, 0);
    EXPECT_GT(t.fresh, 0);
    std::printf("[ crash    ] rename: %d kill points, %d ended old, %d new\n", t.points, t.old, t.fresh);
}

TEST_F(FaultFixture, DeletionKilledAtEachCallEndsOldOrNew) {
    const Tally t = KillEverywhere(folder, [](HardenedRun& run) { run.Manager()->DeleteAccount(); },
                                   [&](const Before& b) { return DeletionSettled(folder, b); },
                                   ProfileName | ProfileLogin | Service | Record);  // a deletion has no index step
    EXPECT_GT(t.old, 0);
    EXPECT_GT(t.fresh, 0);
    std::printf("[ crash    ] deletion: %d kill points, %d ended old, %d new\n", t.points, t.old, t.fresh);
}
