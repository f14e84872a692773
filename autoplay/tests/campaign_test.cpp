// The automatic hero's campaign: one castle, seeded, in fresh data folders.
#include <sstream>

#include <gmock/gmock.h>

#include "autoplay/campaign.h"
#include "autoplay/scenario.h"
#include "fixture.h"

namespace {

using ::testing::HasSubstr;

class Campaign : public FreshFolders {
protected:
    autoplay::CampaignResult Play(const std::string& folder, int seed, int stages, std::string& log) {
        autoplay::CampaignOptions o;
        o.game.dataDir = folder;
        o.game.content = Content();
        o.game.seed = seed;
        o.game.cheapPasswordHashing = true;
        o.stages = stages;
        o.lossesInARow = 3;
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

}  // namespace
