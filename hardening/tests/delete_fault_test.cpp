// Delete Account against services that refuse, stay silent or fail a write:
// only a deletion the account service confirmed removes anything; a refused
// one leaves the player signed in to the whole account and says so; a record
// removal the crash or the store lost is finished by the next start-up.
#include <gtest/gtest.h>

#include "cloud/account_change.h"
#include "cloud/record.h"
#include "fault_run.h"
#include "game/profile/profile_file.h"
#include "platform/engine/log.h"

using hardening::Fault;
using hardening::FaultFixture;
using hardening::HardenedRun;

TEST_F(FaultFixture, ARefusedOrSilentDeletionRemovesNothing) {
    for (Fault fault : {Fault::Fail, Fault::TimeOut}) {
        SCOPED_TRACE(fault == Fault::Fail ? "refused" : "silent");
        std::filesystem::remove_all(folder);
        const std::string uid = hardening::ReturningPlayer(folder);
        HardenedRun run(folder);
        ASSERT_TRUE(run.StartToMenu());
        LoginManager& lm = *run.Manager();
        const nlohmann::json record = run.Read("Varkun/" + cloud::ScoresPath(uid));
        const auto profileBefore = profile::ReadProfileFile(profile::FilePath(folder));
        run.auth->FaultCalls(fault);
        lm.DeleteAccount();
        run.Frames(3 * 64);
        run.auth->Release();  // a silent service times out now
        run.Frames(5 * 64);
        EXPECT_EQ(lm.deletion, LoginManager::Deletion::Refused);
        EXPECT_TRUE(run.InMainMenu());  // the game did not start over
        EXPECT_EQ(lm.userId, uid);
        ASSERT_TRUE(run.auth->CurrentUser());
        EXPECT_EQ(run.auth->CurrentUser()->userId, uid);
        EXPECT_EQ(run.Read("Varkun/" + cloud::ScoresPath(uid)), record);
        EXPECT_EQ(profile::ReadProfileFile(profile::FilePath(folder))->userid, profileBefore->userid);
        EXPECT_FALSE(std::filesystem::exists(cloud::AccountChangeFile()));
        // With the service healthy again the deletion goes through.
        run.auth->FaultCalls(Fault::None);
        lm.DeleteAccount();
        ASSERT_TRUE(run.FramesUntil([&] { return run.Manager() && !run.Manager()->userId.empty() && run.Manager()->userId != uid; }, 3000));
        EXPECT_TRUE(run.Read("Varkun/" + cloud::ScoresPath(uid)).is_null());
    }
}

TEST_F(FaultFixture, ARecordRemovalThatFailsIsFinishedByTheNextStart) {
    const std::string uid = hardening::ReturningPlayer(folder);
    {
        HardenedRun run(folder);
        ASSERT_TRUE(run.StartToMenu());
        run.tree->FaultWrites(Fault::Fail, "Varkun/Scores");
        run.Manager()->DeleteAccount();
        ASSERT_TRUE(run.FramesUntil([&] { return run.Manager() && run.Manager()->userId != uid; }, 3000));
        run.Frames(64);
        EXPECT_FALSE(run.Read("Varkun/" + cloud::ScoresPath(uid)).is_null());  // the store refused its removal
        EXPECT_TRUE(std::filesystem::exists(cloud::AccountChangeFile()));      // so the change stays open
    }
    HardenedRun run(folder);
    ASSERT_TRUE(run.StartToMenu());
    run.Frames(64);
    EXPECT_TRUE(run.Read("Varkun/" + cloud::ScoresPath(uid)).is_null());
    EXPECT_FALSE(std::filesystem::exists(cloud::AccountChangeFile()));
    EXPECT_NE(run.Manager()->userId, uid);
    EXPECT_FALSE(run.Manager()->userId.empty());
}
