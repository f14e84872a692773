// The designer's warnings about formula texts: each case names the warning it
// must give (a part of its text), or none.
#include <gmock/gmock.h>

#include "stats/formula_check.h"

namespace {

using Korvane::Stats::CheckFormula;
using Korvane::Stats::FormulaCheckContext;

std::string Joined(const std::vector<std::string>& warnings) {
    std::string all;
    for (const std::string& w : warnings) all += w + "\n";
    return all;
}

TEST(FormulaCheck, WarnsOfWhatTheRewritingDoesUnasked) {
    struct Case {
        const char* text;
        const char* warning;  // empty: no warning at all
    };
    const Case cases[] = {
        {"this[value]+stat[strength]*2", ""},
        {"(stat[a]+1)*(stat[b]+1)", ""},
        {"-stat[a]", ""},               // a leading minus is read as 0-
        {"(2*-3)+1", ""},               // a plain arithmetic term keeps its sign
        {"max[1+2,4-3]", ""},
        {"stat[global[weapon]]", ""},
        {"10*-5", "the minus after '*' is dropped: \"10*-5\" reads as \"10*5\""},
        {"stat[strength]*-1", "reads as \"stat[strength]*1\""},
        {"round[2*-3]", "reads as \"2*3\""},  // inside a clause's argument too
        {"1+", "\"1+\" is not well formed: it ends with '+'"},
        {"((((1", "4 brackets are not closed"},
        {"stat[a]]", "a ']' closes nothing"},
        {"max[1,2,3]", "max[1,2,3] has 3 arguments where it takes two"},
        {"foo[3]+2", "\"foo[3]\" is not a clause"},
        {"Stat[a]", "\"Stat[a]\" is not a clause"},
        {"rand[5]", "rand takes two arguments"},
        {"abc+1", "\"abc\" is neither a number nor a clause"},
        {"min[7.5,10]", "min takes whole numbers: \"7.5\""},
        {"dice[stat[a]/2,6]", ""},  // not a plain number: what it gives is not known here
        {"rand[1,10/4]", "rand takes whole numbers: \"10/4\""},
        {"round[2]x", "\"x\" after \"round[2]\" is ignored"},
        {"10/stat[armour]", "a division by stat[armour], which can be 0"},
        {"10/global[count]+1", "a division by global[count]"},
        {"1/0", "a division by 0 (\"/0\")"},
        {"stat[a]/0", "a division by 0 (\"/0\")"},
        {"stat[a]/2", ""},
    };
    for (const Case& c : cases) {
        const std::string warnings = Joined(CheckFormula(c.text));
        if (*c.warning == 0)
            EXPECT_EQ(warnings, "") << c.text;
        else
            EXPECT_THAT(warnings, ::testing::HasSubstr(c.warning)) << c.text;
    }
}

TEST(FormulaCheck, NamesAreCheckedOnlyAgainstTheKnownOnes) {
    FormulaCheckContext known;
    known.stats = {{"strength"}};
    known.attributes = {{"Health"}};
    known.otherStats = {{"MinD"}};
    EXPECT_EQ(Joined(CheckFormula("stat[strength]+attr[Health]+stat:other[MinD]", known)), "");
    const std::string warnings = Joined(CheckFormula("stat[strenght]+attr[Mana]+stat:other[MaxD]+attr:other[x]", known));
    EXPECT_THAT(warnings, ::testing::HasSubstr("the character has no stat \"strenght\""));
    EXPECT_THAT(warnings, ::testing::HasSubstr("the character has no attribute \"Mana\""));
    EXPECT_THAT(warnings, ::testing::HasSubstr("the target has no stat \"MaxD\""));
    // The target's attributes were not given: not checked.
    EXPECT_THAT(warnings, ::testing::Not(::testing::HasSubstr("\"x\"")));
    // A warning is given once however often its cause occurs.
    EXPECT_EQ(CheckFormula("1*-2+3*-2").size(), 2u);
    EXPECT_EQ(CheckFormula("stat[q]+stat[q]", known).size(), 1u);
}

}  // namespace
