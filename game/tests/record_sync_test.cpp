// The player record in the tree: reads, single-value writes, power, daily
// records, the raid record, maintenance and the name check.
#include "game_fixture.h"

#include "cloud/record.h"
#include "platform/services/embedded_tree_database.h"


// Sets fields on the running game's manager, calls one operation on it or on db(), then reads the
// tree under Varkun back to see which keys changed. Most tests depend on the Booted fixture for a
// running game with a signed-in player. Operations that answer later need frames to run before the
// read, while the others are read straight after the call. The last test uses no game at all and
// checks only how a server time becomes a local date.
TEST_F(Booted, PowerDecidesTheLeaderboardEntry) {
    struct Case {
        int level, record, minD, maxD, can;
        bool listed;
    };
    // The rows differ only in can, 1400 against 1500, so that step alone decides whether an entry
    // appears. The unlisted row goes first, while this test has not yet stored an entry under
    // Bests.
    const Case cases[] = {{24, 13, 90, 160, 1400, false}, {24, 13, 90, 160, 1500, true}};
    for (const Case& c : cases) {
        LoginManager& lm = Manager();
        lm.level = c.level;
        lm.sQuestRec = c.record;
        lm.minD = c.minD;
        lm.maxD = c.maxD;
        lm.can = c.can;
        db()->SetPower();
        const nlohmann::json best = Read("Varkun/Bests/" + Uid());
        EXPECT_EQ(!best.is_null(), c.listed) << c.can;
        if (c.listed) {
            EXPECT_EQ(best["Power"], 970);
        }
    }
}

TEST_F(Booted, DailyRecordsWriteOnlyTheirKeys) {
    const std::string today = *db()->todaysDate;
    // The stored numbers are all 1 and differ from the manager's 60, 110 and 1100, so a key that
    // was written without need shows up in the whole-object comparison.
    Write("Varkun/Stats/" + Uid(), {{"maxD", 1}, {"minD", 1}, {"Can", 1}, {"esirDate", "0"}, {"vikingDate", "0"}, {"isyanDate", "0"}});
    Manager().minD = 60;
    Manager().maxD = 110;
    Manager().can = 1100;
    // Kind 2 stores minD and esirDate. maxD stays 1 although the manager already holds 110.
    db()->SetDaily(2);
    EXPECT_EQ(Read("Varkun/Stats/" + Uid()),
              (nlohmann::json{{"maxD", 1}, {"minD", 60}, {"Can", 1}, {"esirDate", today}, {"vikingDate", "0"}, {"isyanDate", "0"}}));
    // Kind 5 stores maxD and vikingDate and leaves the earlier result in place. Can is still 1
    // after both calls, so neither of them writes it.
    db()->SetDaily(5);
    EXPECT_EQ(Read("Varkun/Stats/" + Uid()),
              (nlohmann::json{{"maxD", 110}, {"minD", 60}, {"Can", 1}, {"esirDate", today}, {"vikingDate", today}, {"isyanDate", "0"}}));
    EXPECT_EQ(Manager().vikingDate2, today);
    db()->QuestFailed(1);
    EXPECT_EQ(Read("Varkun/Stats/" + Uid() + "/isyanDate"), "Done");
    // A failed quest leaves the word "Done" where a date normally stands, and the date check must
    // not take it for today.
    EXPECT_FALSE(db()->IsToday("Done"));
}

TEST_F(Booted, RaidRecordKeepsTheBest) {
    LoginManager& lm = Manager();
    // The better raid comes first: the 15 kills of the second must not replace the stored 20.
    for (int kills : {20, 15}) {
        // Each raid counts from zero. Left at its old value, the counter could carry the first
        // raid's kills into the second.
        lm.sQuestSayac = 0;
        for (int i = 0; i < kills; ++i) lm.SQuestSay(false);
        lm.SQuestSay(true);
    }
    EXPECT_EQ(lm.sQuestRec, 20);
    EXPECT_EQ(Read("Varkun/Scores/" + Uid() + "/Premium"), 20);
}

TEST_F(Booted, RewardsLevelsAndPotionsReachStateVariablesAndCloud) {
    LoginManager& lm = Manager();
    lm.minD = 50;
    lm.maxD = 100;
    std::vector<std::string> order;
    const platform::EventHandle watch =
        platform::GlobalVariables::Changed().Add([&](const std::string& name) { order.push_back(name); });
    lm.QuestCompleted(5);
    // The handler holds a reference to the local order vector, so it goes before that vector does,
    // and before later calls can add more names.
    platform::GlobalVariables::Changed().Remove(watch);
    EXPECT_EQ(lm.minD, 70);
    EXPECT_EQ(lm.maxD, 120);
    EXPECT_EQ(order, (std::vector<std::string>{"MaxD", "MinD"}));
    EXPECT_EQ(Read("Varkun/Notice"), (nlohmann::json{{"Name", lm.username}, {"Type", 24}}));
    lm.level = 4;
    lm.SendUserLevel();
    EXPECT_EQ(Read("Varkun/Notice/Type"), 1);
    EXPECT_EQ(Read("Varkun/Scores/" + Uid() + "/Level"), 5);
    // The newest notice type sits at index 0: the level notice 1 has pushed the quest's 24 to
    // index 1.
    EXPECT_EQ(Read("Varkun/News/index"), (nlohmann::json{{"0", 1}, {"1", 24}, {"2", 0}, {"3", 0}, {"4", 0}}));
    lm.zp = 5;
    lm.UsePot(2);
    EXPECT_EQ(lm.zp, 4);
    EXPECT_EQ(Read("Varkun/Scores/" + Uid() + "/ZerkPot"), 4);
    lm.GivePots(true);
    EXPECT_EQ(Read("Varkun/Scores/" + Uid() + "/ZerkPot"), 3);  // the cloud refill stores three
    EXPECT_EQ(lm.zp, 5);
}

TEST_F(Booted, MaintenanceCopiesPowerxAndRebuildsTheNameIndex) {
    // Record a has a Powerx to move and record b has none. Afterwards a's Powerx key is gone, its
    // Name is kept and b is unchanged.
    Write("Varkun/Power", {{"a", {{"Powerx", 1200}, {"Name", "A"}}}, {"b", {{"Power", 5}}}});
    db()->Powerx();
    run->Frames(3);
    EXPECT_EQ(Read("Varkun/Power"), (nlohmann::json{{"a", {{"Power", 1200}, {"Name", "A"}}}, {"b", {{"Power", 5}}}}));
    Write("Varkun/Scores/x1", {{"Name", "Ali Veli!"}});
    db()->test();
    run->Frames(3);
    EXPECT_EQ(Read("Varkun/UserCheck/aliveli"), "Ali Veli!");
}

TEST_F(Booted, NameCheckComparesTheTypedNameWithEscapedKeys) {
    Write("Varkun/UserCheck", {{"aliveli", "Ali Veli!"}, {"Ali Veli", {{"u", "Ali Veli"}}}});
    struct Case {
        const char* name;
        bool free;
    };
    // "AliVeli" is free because the match is exact: it equals neither "aliveli" nor "Ali Veli".
    const Case cases[] = {{"Ali Veli", false}, {"aliveli", false}, {"AliVeli", true}, {"a/b", true}};
    for (const Case& c : cases) {
        db()->UserCheck(c.name);
        run->Frames(140);  // past the 2 s decision
        EXPECT_EQ(db()->isRegistirationOK, c.free) << c.name;
    }
    // The free hostile name was filed under its escaped key, not as a path.
    Manager().degisname = "a/b";
    // Together with the loop's last wait this makes 280 frames, about 4.4 s, enough for the index
    // entry that follows 2 s after the decision.
    run->Frames(140);
    EXPECT_TRUE(Read("Varkun/UserCheck/a").is_null());
    EXPECT_FALSE(Read("Varkun/UserCheck/" + platform::EscapeKey("a/b")).is_null());
}

TEST_F(Booted, DeletingTheAccountRemovesOnlyTheScoreRecord) {
    const std::string uid = Uid();
    // Strong values, so that SetPower stores a Bests entry and the check that it survives the
    // deletion has something to find.
    Manager().level = 30;
    Manager().can = 3000;
    db()->SetPower();
    Manager().DeleteAccount();
    run->Frames(1);
    // Nothing goes before the account service has deleted the account.
    EXPECT_FALSE(Read("Varkun/Scores/" + uid).is_null());
    // An empty id also ends this wait, so the later wait asks for an id that is both new and not
    // empty.
    run->FramesUntil([&] { return Manager().userId != uid; }, 3000);
    EXPECT_TRUE(Read("Varkun/Scores/" + uid).is_null());
    EXPECT_FALSE(Read("Varkun/Stats/" + uid).is_null());
    EXPECT_FALSE(Read("Varkun/Bests/" + uid).is_null());
    run->FramesUntil([&] { return !Manager().userId.empty() && Manager().userId != uid; }, 3000);
    EXPECT_NE(Manager().userId, uid);  // the start scene ran again and made a new account
}

TEST(LocalDate, ServerTimeInTheDevicesZone) {
    // 22:13 UTC on 14 November 2023, and midnight UTC of that day.
    const int64_t evening = 1700000000000LL - 1700000000000LL % 86400000LL + (22 * 60 + 13) * 60000LL;
    const int64_t midnight = evening - (22 * 60 + 13) * 60000LL;
    struct Case {
        int64_t ms;
        int offsetMinutes;
        const char* date;
    };
    // At +180 minutes 22:13 becomes 01:13 on the 15th; at -480 midnight becomes 16:00 on the 13th.
    // The pairs cross the day boundary in both directions.
    const Case cases[] = {{evening, 0, "14-11-2023"}, {evening, -480, "14-11-2023"}, {evening, 180, "15-11-2023"},
                          {midnight, -480, "13-11-2023"}, {midnight, 0, "14-11-2023"}};
    for (const Case& c : cases) {
        cloud::SetLocalOffsetMinutes(c.offsetMinutes);
        EXPECT_EQ(cloud::FormatLocalDate(c.ms), c.date) << c.offsetMinutes;
    }
    // The forced offset outlives the loop, so it is cleared here before another test formats a
    // date.
    cloud::SetLocalOffsetMinutes(std::nullopt);
}
