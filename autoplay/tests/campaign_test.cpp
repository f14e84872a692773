// The automatic hero's campaign: one castle, seeded, in fresh data folders.
#include <sstream>

#include <gmock/gmock.h>

#include "autoplay/campaign.h"
#include "cloud/store.h"
#include "fixture.h"
#include "platform/engine/dispatch.h"
#include "platform/services/embedded_tree_database.h"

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

    // Writes `value` at Varkun/<section>/<the one player>/<key> of the folder's store.
    void SetOwn(const std::string& folder, const std::string& section, const std::string& key, int value) {
        platform::DataFolder::SetRoot(folder);
        platform::MainThreadQueue queue;
        platform::EmbeddedTreeOptions o;
        o.file = cloud::StoreFile();
        o.queue = &queue;
        auto db = platform::EmbeddedTreeDatabase::Open(o);
        ASSERT_TRUE(db->IsOpen()) << db->OpenError();
        std::string player;
        db->GetReference("Varkun/" + section).GetValue([&](const platform::ReadResult& r) {
            for (const platform::DataSnapshot& child : r.snapshot.Children()) player = child.Key();
        });
        for (int i = 0; i < 100 && player.empty(); ++i) queue.Drain();
        ASSERT_FALSE(player.empty());
        bool done = false;
        db->GetReference("Varkun/" + section + "/" + player + "/" + key).SetValue(value, [&](const platform::TaskResult&) {
            done = true;
        });
        for (int i = 0; i < 100 && !done; ++i) queue.Drain();
        ASSERT_TRUE(done);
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
    SetOwn(folder, "Stats", "Can", 10);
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
