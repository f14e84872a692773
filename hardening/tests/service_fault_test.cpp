// The game's start-up and record read against services that fail, time out
// or answer late: a failed read logs "faulted" and leaves the values the game
// had, the game goes on to its menu, and nothing the player owns is lost,
// neither in the cloud record nor in the profile file.
#include <gtest/gtest.h>

#include "cloud/record.h"
#include "fault_run.h"
#include "game/profile/profile_file.h"
#include "platform/engine/files.h"
#include "platform/engine/log.h"

using hardening::Fault;
using hardening::FaultFixture;
using hardening::HardenedRun;

using hardening::ReturningPlayer;

TEST_F(FaultFixture, StartUpWithTheTimeAndSettingsReadsFaulted) {
    for (Fault fault : {Fault::Fail, Fault::TimeOut}) {
        SCOPED_TRACE(fault == Fault::Fail ? "failed" : "timed out");
        std::filesystem::remove_all(folder);
        platform::LogCapture log;
        HardenedRun run(folder);
        run.tree->FaultReads(fault, "TimeSetter");
        run.tree->FaultReads(fault, "Varkun/Settings");
        run.Start();
        ASSERT_TRUE(run.FramesUntil([&] { return run.Manager() && run.Manager()->Power == 250 && run.InMainMenu(); }));
        run.tree->Release();  // time-outs answer now
        run.Frames(2);
        EXPECT_EQ(log.Count("faulted"), 2u);
        DBManager* db = run.Gateway();
        ASSERT_TRUE(db);
        EXPECT_FALSE(db->todaysDate);
        EXPECT_FALSE(db->DBready);
        EXPECT_FALSE(db->currentVersion);
        // Nothing else was held up: the account, its record and the profile are there.
        EXPECT_FALSE(run.Manager()->userId.empty());
        EXPECT_EQ(run.Read("Varkun/" + cloud::ScoresPath(run.Manager()->userId) + "/HealPot"), 3);
        const auto saved = profile::ReadProfileFile(profile::FilePath(folder));
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->userid, run.Manager()->userId);
    }
}

TEST_F(FaultFixture, GatewayUnavailableOrSilentStillReachesTheMenu) {
    for (Fault fault : {Fault::Fail, Fault::TimeOut}) {
        std::filesystem::remove_all(folder);
        HardenedRun run(folder);
        run.tree->FaultReadiness(fault);
        run.Start();
        ASSERT_TRUE(run.FramesUntil([&] { return run.InMainMenu(); }));
        DBManager* db = run.Gateway();
        ASSERT_TRUE(db);
        EXPECT_EQ(db->dependencyStatus, fault == Fault::Fail ? 1 : -1);
        EXPECT_FALSE(db->appDatabase.Valid());
        run.Frames(64);  // the waiting start-up routine does no harm meanwhile
        EXPECT_TRUE(run.InMainMenu());
    }
}

TEST_F(FaultFixture, RecordReadOfAReturningPlayer) {
    struct Case {
        const char* name;
        Fault fault;
        bool filled;  // the record reaches the player state once answered
    };
    const Case cases[] = {{"failed", Fault::Fail, false}, {"timed out", Fault::TimeOut, false}, {"late", Fault::Late, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder);
        const std::string uid = ReturningPlayer(folder);
        ASSERT_FALSE(uid.empty());

        platform::LogCapture log;
        HardenedRun run(folder);
        run.tree->FaultReads(c.fault, "Varkun/Scores");
        run.tree->FaultReads(c.fault, "Varkun/Stats");
        run.Start();
        ASSERT_TRUE(run.FramesUntil([&] { return run.Manager() && run.InMainMenu(); }));
        run.Frames(128);
        LoginManager& lm = *run.Manager();
        DBManager& db = *run.Gateway();
        EXPECT_EQ(lm.userId, uid);  // the account came from the profile and the service
        EXPECT_EQ(db.recordReads, 0);
        EXPECT_EQ(lm.level, 0);

        run.tree->Release();
        run.Frames(4);
        EXPECT_EQ(log.Count("faulted"), c.filled ? 0u : 2u);
        EXPECT_EQ(db.recordReads, c.filled ? 1 : 0);
        EXPECT_EQ(lm.level, c.filled ? 12 : 0);
        EXPECT_EQ(lm.hp, c.filled ? 7 : 0);

        // Whatever the game did meanwhile, the record in the cloud is the player's.
        EXPECT_EQ(run.Read("Varkun/" + cloud::ScoresPath(uid) + "/Level"), 12);
        EXPECT_EQ(run.Read("Varkun/" + cloud::ScoresPath(uid) + "/HealPot"), 7);
        EXPECT_EQ(run.Read("Varkun/" + cloud::StatsPath(uid) + "/Can"), 1000);
        // The next read, with the store healthy again, brings it in.
        run.tree->Heal();
        const int reads = db.recordReads;
        db.GetUserInformation();
        ASSERT_TRUE(run.FramesUntil([&] { return db.recordReads == reads + 1; }));
        EXPECT_EQ(lm.level, 12);
        EXPECT_EQ(lm.hp, 7);
        const auto saved = profile::ReadProfileFile(profile::FilePath(folder));
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->userid, uid);
    }
}

TEST_F(FaultFixture, AccountCreationFailedLateOrSilent) {
    for (Fault fault : {Fault::Fail, Fault::TimeOut, Fault::Late}) {
        SCOPED_TRACE(static_cast<int>(fault));
        std::filesystem::remove_all(folder);
        std::string first;
        {
            HardenedRun run(folder);
            run.auth->FaultCalls(fault);
            run.Start();
            ASSERT_TRUE(run.FramesUntil([&] { return run.InMainMenu(); }));
            LoginManager& lm = *run.Manager();
            run.auth->Release();
            run.Frames(64);
            if (fault == Fault::Late) {
                // The late answer still completes the sign-up: account, record, state.
                ASSERT_TRUE(run.FramesUntil([&] { return lm.Power == 250; }));
                EXPECT_FALSE(lm.userId.empty());
                EXPECT_EQ(run.Read("Varkun/" + cloud::ScoresPath(lm.userId) + "/HealPot"), 3);
            } else {
                EXPECT_TRUE(lm.userId.empty());
                EXPECT_EQ(run.Gateway()->recordReads, 0);
                EXPECT_TRUE(run.Read("Varkun/Scores").is_null());
            }
            first = lm.userId;
        }
        // Later starts with the service answering make the one account (or keep the late one).
        std::string second;
        for (int start = 0; start < 2; ++start) {
            HardenedRun run(folder);
            run.Start();
            ASSERT_TRUE(run.FramesUntil([&] { return run.Manager() && run.Manager()->Power == 250 && run.InMainMenu(); }));
            const std::string uid = run.Manager()->userId;
            EXPECT_FALSE(uid.empty());
            if (!first.empty()) {
                EXPECT_EQ(uid, first);
            }
            if (start == 1) {
                EXPECT_EQ(uid, second);
            }
            second = uid;
            EXPECT_EQ(run.Read("Varkun/Scores").size(), 1u);
        }
    }
}

namespace {
bool RefuseWrites(const char* step, const std::filesystem::path&) { return std::string_view(step) != "write"; }
}  // namespace

TEST_F(FaultFixture, FullDiskAfterStartKeepsTheProfileAndThePlayerGoesOn) {
    const std::string uid = ReturningPlayer(folder);
    const std::optional<std::string> before = platform::ReadFile(profile::FilePath(folder));
    ASSERT_TRUE(before);

    platform::LogCapture log;
    platform::SetFileFaultHook(RefuseWrites);
    {
        HardenedRun run(folder);
        run.Start();
        ASSERT_TRUE(run.FramesUntil([&] { return run.Manager() && run.InMainMenu() && run.Gateway()->recordReads > 0; }));
        LoginManager& lm = *run.Manager();
        EXPECT_EQ(lm.userId, uid);
        EXPECT_EQ(lm.level, 12);
        // A profile change while the disk is full: an error, and the file as it was.
        lm.rateSayac = 4;
        lm.SaveLogin();
        run.Frames(8);
        EXPECT_TRUE(run.InMainMenu());
    }
    platform::SetFileFaultHook(nullptr);
    bool reported = false;
    for (const auto& e : log.Entries())
        reported = reported || (e.level == platform::LogLevel::Error && e.text.find("Profile not saved") != std::string::npos);
    EXPECT_TRUE(reported);
    EXPECT_EQ(platform::ReadFile(profile::FilePath(folder)), before);
}
