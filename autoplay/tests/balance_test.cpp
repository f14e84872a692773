// The designer's tools: a fight measured over many runs, the content check.
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>

#include "autoplay/balance.h"
#include "autoplay/content_check.h"
#include "fixture.h"

namespace {

using ::testing::HasSubstr;

// A quartile sits at rank (n - 1) * p of the sorted values and is interpolated between its two
// neighbours. For 1, 2, 3, 4 the first quartile is at rank 0.75, so 1 + 0.75 * (2 - 1) = 1.75.
// With five values the ranks 1, 2 and 3 are whole, so the outlier 100 moves nothing. No values
// give zeros.
TEST(Quartiles, LieBetweenTheClosestRanks) {
    struct Case {
        std::vector<double> values;
        double q1, median, q3;
    };
    const Case cases[] = {
        {{}, 0, 0, 0},
        {{7}, 7, 7, 7},
        {{4, 1, 3, 2}, 1.75, 2.5, 3.25},  // unsorted input
        {{1, 2, 3, 4, 100}, 2, 3, 4},
    };
    for (const Case& c : cases) {
        const autoplay::Quartiles q = autoplay::QuartilesOf(c.values);
        EXPECT_DOUBLE_EQ(q.q1, c.q1);
        EXPECT_DOUBLE_EQ(q.median, c.median);
        EXPECT_DOUBLE_EQ(q.q3, c.q3);
    }
}

class Balance : public FreshFolders {
protected:
    // The fixed seed makes a test's fights repeatable. The kind of fight and the hero stay at
    // their defaults until a test changes them.
    autoplay::BalanceOptions Options(int runs, int jobs) {
        autoplay::BalanceOptions o;
        o.content = Content();
        o.runs = runs;
        o.jobs = jobs;
        o.seed = 5;
        return o;
    }
};

TEST_F(Balance, TheFiguresAreTheSameHoweverManyWorkersFightThem) {
    autoplay::BalanceOptions o = Options(4, 1);
    o.player.minD = 90;
    o.player.maxD = 140;
    const autoplay::BalanceResult one = RunBalance(o);
    o.jobs = 2;
    const autoplay::BalanceResult two = RunBalance(o);
    ASSERT_EQ(one.status, 0) << one.error;
    ASSERT_EQ(two.status, 0) << two.error;
    EXPECT_EQ(two.jobs, 2);
    EXPECT_EQ(one.fight, "Kulacahisar Castle, stage 1 of 5");
    // An ASSERT, because the loop and the comparison of the first two runs index this vector.
    ASSERT_EQ(one.each.size(), 4u);
    for (size_t k = 0; k < one.each.size(); ++k) {
        EXPECT_EQ(one.each[k].won, two.each[k].won) << k;
        // Compared exactly, not within a tolerance: a run's fight must not depend on which worker
        // plays it or in what order.
        EXPECT_EQ(one.each[k].seconds, two.each[k].seconds) << k;
        EXPECT_EQ(one.each[k].healthLeft, two.each[k].healthLeft) << k;
        // Keeps the comparison from passing on two equally empty results.
        EXPECT_GT(one.each[k].seconds, 1.0);
    }
    EXPECT_EQ(one.wins, two.wins);
    EXPECT_GT(one.wins, 0);  // the first castle's first stage is a fresh hero's to win
    // Two seeds fight two fights.
    EXPECT_NE(one.each[0].seconds, one.each[1].seconds);

    std::ostringstream text;
    PrintBalance(one, text);
    EXPECT_THAT(text.str(), HasSubstr("runs: 4 ("));
    EXPECT_THAT(text.str(), HasSubstr("fight time (s):  quartile 1 "));
    // The parse throws on malformed JSON, which also fails the test.
    const nlohmann::json j = nlohmann::json::parse(BalanceJson(one));
    EXPECT_EQ(j["runs"], 4);
    EXPECT_EQ(j["wins"], one.wins);
    EXPECT_DOUBLE_EQ(j["fightSeconds"]["median"].get<double>(), one.seconds.median);
}

TEST_F(Balance, AFrailHeroLosesEveryRunAndTheSideQuestsAreFoughtToo) {
    autoplay::BalanceOptions o = Options(2, 1);
    o.player.health = 10;
    o.player.potions = 0;
    const autoplay::BalanceResult stage = RunBalance(o);
    EXPECT_EQ(stage.wins, 0);
    // With two runs the third quartile lies at rank 0.75 between them, so health left in just one
    // run would already lift it above 0.
    EXPECT_EQ(stage.healthLeft.q3, 0.0);

    struct Case {
        autoplay::FightKind kind;
        const char* name;
    };
    for (const Case& c : {Case{autoplay::FightKind::Rebellion, "rebellion"}, Case{autoplay::FightKind::Rescue, "captive rescue"},
                          Case{autoplay::FightKind::Duel, "duel against Ulf"}}) {
        // With a single run, one win means that the fight was won, and the median is that run's
        // own health.
        autoplay::BalanceOptions q = Options(1, 1);
        q.kind = c.kind;
        q.player.level = 5;
        const autoplay::BalanceResult r = RunBalance(q);
        EXPECT_EQ(r.fight, c.name);
        EXPECT_EQ(r.wins, 1) << c.name;  // a fresh hero wins these, as its first day shows
        EXPECT_GT(r.healthLeft.median, 0.0) << c.name;
    }
}

TEST_F(Balance, ChartsAreDrawnIntoSvgOrPngFilesOnly) {
    // Filled in by hand, so the drawing is tested without fighting.
    autoplay::BalanceResult r;
    r.fight = "Kulacahisar Castle, stage 1 of 5";
    r.runs = 2;
    r.wins = 1;
    r.each = {{true, 30.0, 0.5}, {false, 40.0, 0.0}};
    const std::filesystem::path folder = Folder("chart");
    EXPECT_EQ(ChartBalance(r, folder / "fight.svg"), "");
    std::ifstream svg(folder / "fight.svg");
    std::stringstream drawn;
    drawn << svg.rdbuf();
    EXPECT_THAT(drawn.str(), HasSubstr("<svg"));
    // The file's extension picks the format. The returned text is the reason for a failure and is
    // empty on success.
    EXPECT_THAT(ChartBalance(r, folder / "fight.txt"), HasSubstr("an .svg or a .png file"));
    EXPECT_THAT(ChartBalance(r, folder / "no" / "such" / "fight.png"), HasSubstr("cannot write the chart"));
    // The name and folder are valid here, so the empty result alone causes the refusal.
    autoplay::CampaignResult none;
    EXPECT_THAT(ChartCampaign(none, folder / "campaign.png"), HasSubstr("nothing to draw"));
}

class ContentCheck : public FreshFolders {
protected:
    // A copy of the content with `file` replaced by `text`.
    std::filesystem::path CopyWith(const std::string& file, const std::string& text) {
        const std::filesystem::path copy = Folder("content");
        std::filesystem::copy(Content(), copy, std::filesystem::copy_options::recursive);
        // Replaces the copied file's contents. The temporary stream closes at the end of the
        // statement, so the text is on disk before the checker reads it.
        std::ofstream(copy / file) << text;
        return copy;
    }
    static std::string All(const std::vector<autoplay::ContentFinding>& findings) {
        std::string all;
        for (const auto& f : findings) all += f.Text() + "\n";
        return all;
    }
};

TEST_F(ContentCheck, TheGamesOwnContentIsClean) {
    // Comparing the joined text instead of a count makes a failure print the findings themselves.
    EXPECT_EQ(All(autoplay::CheckContent(Content())), "");
}

TEST_F(ContentCheck, ErrorsAndWarningsNameTheFileAndTheJsonPath) {
    std::ifstream in(Content() / "database_stats.json");
    std::stringstream original;
    original << in.rdbuf();
    std::string text = original.str();
    const std::string damage = "\"rand[stat:other[MinD],stat:other[MaxD]]*stat:other[Critx]\"";
    // If the formula in the content changes, the test stops here; otherwise replace would throw on
    // a position of npos.
    ASSERT_NE(text.find(damage), std::string::npos);
    // One edit plants two mistakes, a minus after '*' and an unknown stat, in the first match,
    // hence /formulas/0 below. The file stays valid JSON, so the formula itself gets checked.
    text.replace(text.find(damage), damage.size(), "\"rand[stat:other[MinD],stat:other[MaxD]]*-stat:other[Critz]\"");
    const std::filesystem::path copy = CopyWith("database_stats.json", text);
    // Valid JSON with a number under "rebels", so the finding must come from checking the value,
    // not from parsing.
    std::ofstream(copy / "fighters.json") << "{\"rebels\": 3}";
    std::ofstream(copy / "scenarios" / "broken.json") << "{\"name\": \"x\", \"steps\": [{\"press\": 4}]}";
    const std::vector<autoplay::ContentFinding> findings = autoplay::CheckContent(copy);
    const std::string all = All(findings);
    const std::string stats = (copy / "database_stats.json").string();
    EXPECT_THAT(all, HasSubstr("warning: " + stats + ": /formulas/0/formula: the minus after '*' is dropped"));
    EXPECT_THAT(all, HasSubstr("warning: " + stats + ": /formulas/0/formula: the target has no stat \"Critz\""));
    EXPECT_THAT(all, HasSubstr("error: " + (copy / "fighters.json").string() + ": "));
    EXPECT_THAT(all, HasSubstr("/rebels"));
    EXPECT_THAT(all, HasSubstr("error: " + (copy / "scenarios" / "broken.json").string()));
    EXPECT_THAT(all, ::testing::Not(HasSubstr("castle_stage_won.json")));  // the sound ones pass
    EXPECT_THAT(All(autoplay::CheckContent(copy / "missing")), HasSubstr("not a folder"));
}

}  // namespace
