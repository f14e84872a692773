// The automatic hero's campaign: one castle, seeded, in fresh data folders.
#include <optional>
#include <sstream>

#include <gmock/gmock.h>

#include "autoplay/campaign.h"
#include "autoplay/scenario.h"
#include "fixture.h"

namespace {

using ::testing::HasSubstr;

class Campaign : public FreshFolders {
protected:
    // A first run makes the player (one stage won), then the record is set to `player`.
    std::string Prepared(const std::string& name, const nlohmann::json& player, int seed = 3) {
        std::string log;
        const std::string folder = Folder(name);
        EXPECT_EQ(Play(folder, seed, 1, log).status, 0) << log;
        autoplay::GameOptions o;
        o.dataDir = folder;
        o.content = Content();
        o.seed = seed;
        o.cheapPasswordHashing = true;
        EXPECT_EQ(autoplay::PreparePlayer(player, o), "");
        return folder;
    }

    autoplay::CampaignResult Play(const std::string& folder, std::optional<int> seed, int stages, std::string& log,
                                  int lossesInARow = 3) {
        autoplay::CampaignOptions o;
        o.game.dataDir = folder;
        o.game.content = Content();
        o.game.seed = seed;
        o.game.cheapPasswordHashing = true;
        o.stages = stages;
        o.lossesInARow = lossesInARow;
        std::ostringstream out;
        autoplay::CampaignResult r = autoplay::PlayCampaign(o, out);
        log = out.str();
        return r;
    }
};

TEST_F(Campaign, OneCastleSeededTwiceInFreshFoldersEndsAlike) {
    std::string first, second, other;
    const autoplay::CampaignResult a = Play(Folder("a"), 7, 5, first);
    const autoplay::CampaignResult b = Play(Folder("b"), 7, 5, second);
    ASSERT_EQ(a.status, 0) << a.error << "\n" << first;
    EXPECT_EQ(a.won, 5);
    EXPECT_EQ(a.level, 5);
    EXPECT_EQ(a.stateHash, b.stateHash);
    EXPECT_EQ(a.eventHash, b.eventHash);
    EXPECT_EQ(first, second);
    EXPECT_GT(a.gameSeconds, 60.0);  // five loading screens of 12 s alone

    // The castle's road: bonuses before the fifth stage only, its conquest broadcast.
    const size_t fourth = first.find("stage won: Kulacahisar Castle, stage 4 of 5");
    const size_t bonus = first.find("support bonus taken: double critical");
    const size_t fifth = first.find("stage won: Kulacahisar Castle, stage 5 of 5");
    ASSERT_NE(bonus, std::string::npos) << first;
    EXPECT_LT(fourth, bonus);
    EXPECT_LT(bonus, fifth);
    EXPECT_THAT(first, HasSubstr("support bonus taken: double health"));
    EXPECT_THAT(first, HasSubstr("support bonus taken: half cooldown"));
    EXPECT_THAT(first, HasSubstr("notice sent: Zav7544 has just conquered the Kulacahisar Castle!"));
    EXPECT_THAT(first, HasSubstr("record written: Scores/Level = 5"));
    EXPECT_THAT(first, HasSubstr("level: 5\n"));

    // Another seed fights other fights: the hash is of the run, not a constant.
    const autoplay::CampaignResult c = Play(Folder("c"), 8, 5, other);
    EXPECT_EQ(c.status, 0) << c.error;
    EXPECT_NE(a.eventHash, c.eventHash);
}

TEST_F(Campaign, ALostStageIsFoughtAgainUntilTheRunGivesUp) {
    std::string log;
    const std::string folder = Folder("weak");
    ASSERT_EQ(Play(folder, 3, 1, log).status, 0) << log;
    // A hero of 10 health points cannot win the second stage.
    autoplay::GameOptions weak;
    weak.dataDir = folder;
    weak.content = Content();
    weak.seed = 3;
    weak.cheapPasswordHashing = true;
    ASSERT_EQ(autoplay::PreparePlayer({{"Can", 10}}, weak), "");
    const autoplay::CampaignResult r = Play(folder, 3, 1, log);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.lost, 3);
    EXPECT_EQ(r.won, 0);
    EXPECT_EQ(r.level, 1);
    EXPECT_THAT(r.error, HasSubstr("lost stage 2 3 times in a row"));
    EXPECT_THAT(log, HasSubstr("stage lost: Kulacahisar Castle, stage 2 of 5"));
    std::ostringstream summary;
    autoplay::PrintSummary(r, summary);
    EXPECT_THAT(summary.str(), HasSubstr("summary: 0 stages won, 3 lost, level 1;"));
    EXPECT_THAT(summary.str(), HasSubstr("stopped: the hero lost stage 2"));
}

TEST_F(Campaign, EachDayTheDailyQuestsComeFirstAndTheStrongestDuelTheLevelOpens) {
    const std::string folder =
        Prepared("strong", {{"Level", 20}, {"Can", 6000}, {"minD", 400}, {"maxD", 500}});
    std::string log;
    const autoplay::CampaignResult r = Play(folder, 3, 1, log);
    ASSERT_EQ(r.status, 0) << r.error << "\n" << log;
    EXPECT_EQ(r.days, 1);
    // The first run took today's rebellion and rescue: only the duel is left, against Saga, the
    // strongest opponent level 20 opens; its reward comes before the stage.
    EXPECT_EQ(r.questsWon, 1) << log;
    const size_t duel = log.find("has just beaten Saga");
    const size_t stage = log.find("stage won: Köprühisar Castle, stage 1 of 5");
    ASSERT_NE(duel, std::string::npos) << log;
    ASSERT_NE(stage, std::string::npos) << log;
    EXPECT_LT(duel, stage);
    EXPECT_THAT(log, HasSubstr("record written: Stats/maxD = 510"));
    EXPECT_THAT(log, HasSubstr("record written: Stats/minD = 410"));

    // A new player's first day: the rebellion (+10 maximum damage), then the rescue (+10 minimum), then the stage.
    const autoplay::CampaignResult first = Play(Folder("new"), 7, 1, log);
    ASSERT_EQ(first.status, 0) << first.error;
    EXPECT_EQ(first.questsWon, 2);
    const size_t rebellion = log.find("quest won: rebellion");
    const size_t rescue = log.find("quest won: captive rescue");
    const size_t castle = log.find("stage won: Kulacahisar Castle, stage 1 of 5");
    ASSERT_NE(rebellion, std::string::npos) << log;
    ASSERT_NE(rescue, std::string::npos) << log;
    EXPECT_LT(rebellion, rescue);
    EXPECT_LT(rescue, castle);
    EXPECT_THAT(log, HasSubstr("record written: Stats/maxD = 110"));
    EXPECT_THAT(log, HasSubstr("record written: Stats/minD = 60"));
}

TEST_F(Campaign, ADayWithNothingLeftToDoEndsAndTheNextMorningOpensTheQuestsAgain) {
    // 10 health points: every quest and the stage are lost.
    const std::string folder = Prepared("weak", {{"Can", 10}});
    std::string log;
    const autoplay::CampaignResult r = Play(folder, 3, 1, log, 6);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.error, HasSubstr("lost stage 2 6 times in a row"));
    EXPECT_EQ(r.days, 2);
    EXPECT_EQ(r.lost, 6);  // three a day
    // The first run took day 1's rebellion and rescue; day 2 offers them again, three tries each.
    EXPECT_EQ(r.questsLost, 6) << log;
    const size_t morning = log.find("day: 2 (02-06-2026)");
    ASSERT_NE(morning, std::string::npos) << log;
    EXPECT_NE(log.find("quest lost: rebellion", morning), std::string::npos);
    std::ostringstream summary;
    autoplay::PrintSummary(r, summary);
    EXPECT_THAT(summary.str(), HasSubstr("level 1; 2 game days, 0 quests won, 6 lost;"));
}

TEST_F(Campaign, AgainstTheRealClockTheRunStopsForTheDay) {
    const std::string folder = Prepared("unseeded", {{"Can", 10}});
    std::string log;
    const autoplay::CampaignResult r = Play(folder, std::nullopt, 1, log, 30);
    EXPECT_EQ(r.status, 0) << r.error;
    EXPECT_TRUE(r.stoppedForTheDay);
    EXPECT_EQ(r.days, 1);
    EXPECT_EQ(r.lost, 3);
    std::ostringstream summary;
    autoplay::PrintSummary(r, summary);
    EXPECT_THAT(summary.str(), HasSubstr("stopped for the day: the hero lost stage 2 3 times today"));
    EXPECT_THAT(log, ::testing::Not(HasSubstr("day: 2")));
}

TEST_F(Campaign, TheLastCastlesLordRecordsTheConqueror) {
    const std::string folder = Prepared("last", {{"Level", 79}, {"Can", 20000}, {"minD", 2000}, {"maxD", 2500}});
    std::string log;
    const autoplay::CampaignResult r = Play(folder, 3, 80, log);
    ASSERT_EQ(r.status, 0) << r.error << "\n" << log;
    EXPECT_EQ(r.level, 80);
    const size_t lord = log.find("stage won: Bursa Castle, stage 5 of 5");
    ASSERT_NE(lord, std::string::npos) << log;
    // The stage's win script (the level-up, then the conqueror) runs as the referee ends the fight; its records
    // are printed once the store has acknowledged them, after the stage's own line.
    const size_t conqueror = log.find("record written: Fatihler/Name = \"");
    ASSERT_NE(conqueror, std::string::npos) << log;
    EXPECT_GT(conqueror, lord);
    EXPECT_THAT(log, HasSubstr("record written: Fatihler/Tarih = \"01-06-2026\""));
    ASSERT_EQ(r.castles.size(), 1u);
    EXPECT_EQ(r.castles[0].castle, 15);
    EXPECT_EQ(r.castles[0].level, 80);
    EXPECT_EQ(r.castles[0].won, 1);
    // No earlier lord records one.
    const std::string early = Prepared("early", {{"Level", 74}, {"Can", 20000}, {"minD", 2000}, {"maxD", 2500}});
    Play(early, 3, 1, log);
    EXPECT_THAT(log, HasSubstr("stage won: Kite Castle, stage 5 of 5"));
    EXPECT_THAT(log, ::testing::Not(HasSubstr("Fatihler")));
}

}  // namespace
