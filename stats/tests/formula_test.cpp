// The formula language: the edge cases of every clause kind, the rewriting
// rules, and the iteration cap.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "fixture.h"
#include "platform/engine/log.h"
#include "platform/engine/random.h"
#include "stats/formula.h"

using namespace StatsTest;

namespace {

// Two characters are built from the same definitions: hero is the side whose formulas run, foe is
// what the ":other" clauses read. Formulas see 10 as this[value] unless a test passes another
// value.
class FormulaCases : public StatsTest::World {
protected:
    void SetUp() override {
        World::SetUp();
        data.AddStat("strength", 5);
        data.AddStat("a", 2);
        data.AddStat("b", 3);
        data.AddStat("twelve", 12);
        // huge and tiny must survive being written into the formula text and read back: huge/huge
        // has to give 1, and tiny*1 has to give 1e-30 rather than 0.
        data.AddStat("huge", 1e30f);
        data.AddStat("tiny", 1e-30f);
        // Calculated directly, 1/0 gives infinity, but read through a stat clause it enters the
        // outer text as 0, so stat[infinite]+1 is 1.
        data.AddStat("infinite", 0, "1/0");
        // Adds nothing to a sum but has a formula, so reading it starts a nested calculation; the
        // step cap test relies on that.
        data.AddStat("zero", 0, "this[value]");
        data.AddAttr("health", "twelve", 0);
        data.Install();
        platform::GlobalVariables::Set("weapon", "strength");
        // Not a whole number on purpose: it multiplies normally (7.5*2 is 15) but makes dice raise
        // the format error.
        platform::GlobalVariables::Set("MinD", 7.5);
        // The text is pasted in without brackets, so global[expr]*2 becomes 2+3*2 and gives 8, not
        // 10.
        platform::GlobalVariables::Set("expr", "2+3");
        platform::GlobalVariables::Set("sci", "1e5");
        hero = &Character("hero");
        foe = &Character("foe");
    }
    float Calc(const std::string& text, float value = 10.0f) {
        Formula f;
        f.formula = text;
        return f.Calculate(value, hero, foe);
    }
    // This is a second evaluation, separate from Calc, so random clauses draw again. Texts checked
    // through both need clauses with a single possible result.
    std::string Rewrite(const std::string& text, float value = 10.0f) {
        Formula f;
        f.formula = text;
        return f.Rewrite(value, hero, foe);
    }
    Stats* hero = nullptr;
    Stats* foe = nullptr;
};

// The expected value is compared exactly, not within a tolerance, so a new row needs a result that
// float arithmetic reproduces to the last bit.
struct Case {
    const char* formula;
    float expected;
    const char* rewritten;  // null: not checked
};

// Both implementations must give these; the fast one is checked against the
// reference at large in formula_corpus_test.cpp.
class Implementations : public ::testing::WithParamInterface<Formula::Implementation>, public FormulaCases {
protected:
    void SetUp() override {
        FormulaCases::SetUp();
        Formula::SetImplementation(GetParam());
    }
    // The implementation is a static setting that outlives the fixture. Without putting Fast back,
    // later tests that don't choose one would run on whichever came last.
    void TearDown() override {
        Formula::SetImplementation(Formula::Implementation::Fast);
        FormulaCases::TearDown();
    }
};

INSTANTIATE_TEST_SUITE_P(Formula, Implementations,
                         ::testing::Values(Formula::Implementation::Fast, Formula::Implementation::Reference));

TEST_P(Implementations, ClausesAndRewritingRules) {
    // The random clauses here have one outcome only: rand[1,2] excludes its upper bound, dice[0,6]
    // rolls no dice, and chance is given 0 or more than 1. Halves round to the even neighbour, so
    // 2.5 gives 2 and 3.5 gives 4. A minus straight after an operator is dropped, so 2*-3 is 6.
    const Case cases[] = {
        {"this[value]", 10, "10"},
        {"this[value]+stat[strength]*2", 20, "10+5*(2)"},
        {"this[value] + stat[strength] * 2", 20, "10+5*(2)"},
        {"(stat[a]+1)*(stat[b]+1)", 12, "(2+(1))*(3+(1))"},
        {"-stat[a]", -2, "(0)-2"},
        {"2*-3", 6, "(2)*(3)"},
        {"foo[3]+2", 2, "(2)"},
        {"Stat[a]", 0, ""},
        {"Stat[a]+1", 1, "(1)"},
        {"min[stat[twelve],10]", 10, "10"},
        {"max[1+2,4-3]", 3, "3"},
        {"round[2.5]", 2, "2"},
        {"round[3.5]", 4, "4"},
        {"round[-2.5]", -2, "-2"},
        {"floor[-1.5]", -2, "-2"},
        {"ceil[-1.5]", -1, "-1"},
        {"table[149]", 2, "2"},
        {"table[150]", 3, "3"},
        {"table[10000000]", 99, "99"},
        {"table:rise[10000000]", 0, "0"},
        {"dice[0,6]", 0, "0"},
        {"rand[1,2]", 1, "1"},
        {"chance[0]", 1, "1"},
        {"chance[1.5]", 0, "0"},
        {"stat[global[weapon]]", 5, "5"},
        {"global[MinD]*2", 15, "7.5*(2)"},
        {"global[missing]+1", 1, "0+(1)"},
        {"global[expr]*2", 8, "2+3*(2)"},  // a text is written as it is
        {"2*global[sci]", 200000, "(2)*1e5"},
        {"attr[health]+attr:other[health]", 24, "12+12"},
        {"stat:other[strength]", 5, "5"},
        {"stat[a]]", 0, "0"},  // the name is "a]", rewritten to nothing
        {"", 0, ""},
        {"   ", 0, ""},
        {"stat[infinite]+1", 1, "0+(1)"},
        {"stat[huge]/stat[huge]", 1, nullptr},
        {"stat[tiny]*1", 1e-30f, nullptr},
        {"1/0", INFINITY, "(1)/(0)"},
    };
    platform::LogCapture log;  // "stat[a]]" names a stat "" and is logged
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula);
        EXPECT_EQ(Calc(c.formula), c.expected);
        if (c.rewritten) {
            EXPECT_EQ(Rewrite(c.formula), c.rewritten);
        }
    }
    // 200 lies between tier 3, reached at 150, and tier 4, reached at 300, so the rise is
    // (200-150)/(300-150), or one third.
    EXPECT_FLOAT_EQ(Calc("table:rise[200]"), 1.0f / 3.0f);
}

TEST_P(Implementations, WholeNumberClausesRaiseTheFormatError) {
    // The fraction appears as first argument, as second, through a variable, as an infinite
    // quotient and inside a larger sum. In all five the exception must leave Calculate instead of
    // turning into a value.
    for (const char* text : {"min[7.5,10]", "rand[1,2.5]", "dice[global[MinD],6]", "max[1,1/0]", "1+min[7.5,1]"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(Calc(text), FormulaFormatError);
    }
}

TEST_P(Implementations, RandomClausesStayInTheirBounds) {
    platform::Random::InitState(7);
    for (int i = 0; i < 200; ++i) {
        // Three dice of six sides total between 3 and 18.
        const float dice = Calc("dice[3,6]");
        EXPECT_GE(dice, 3);
        EXPECT_LE(dice, 18);
        const float r = Calc("rand[2,5]");
        // The upper bound is exclusive: 5 is not among the accepted results.
        EXPECT_TRUE(r == 2 || r == 3 || r == 4) << r;
        const float chance = Calc("chance[0.5]");
        EXPECT_TRUE(chance == 0 || chance == 1);
    }
}

// Each rewriting step counts; the 502nd and later steps of one calculation
// contribute -1. floor[1] costs one step for its argument.
TEST_P(Implementations, StepsPastTheCapYieldMinusOne) {
    // Joins count clauses worth 1 each, so below the cap the sum equals count and any shortfall
    // shows how many steps were cut.
    auto floors = [](int count) {
        std::string text = "floor[1]";
        for (int i = 1; i < count; ++i) text += "+floor[1]";
        return text;
    };
    EXPECT_EQ(Calc(floors(500)), 500);
    // The formula itself takes one step, so the 501st clause is step 502 and yields -1: 500-1 is
    // 499. With 503 clauses three are past the cap, giving 500-3, or 497.
    EXPECT_EQ(Calc(floors(501)), 499);
    EXPECT_EQ(Calc(floors(503)), 497);
    // A nested calculation (the stat clause) starts the count afresh.
    EXPECT_EQ(Calc(floors(300) + "+stat[zero]+" + floors(300)), 600);
}

TEST_F(FormulaCases, NumbersAreWrittenSoThatTheyReadBack) {
    // Includes the extremes of float: the lowest finite value, the smallest normal one and the
    // smallest subnormal. 16777217 has no exact float and is already rounded before it is written.
    const float values[] = {0.1f, -2.5f, 1e30f, -3.4028235e38f, 1.17549435e-38f, 1.4e-45f, 16777217.0f, 123456.789f};
    for (const float v : values) {
        std::string text;
        AppendInvariant(text, v);
        SCOPED_TRACE(text);
        // Even 1e30 and 1.4e-45 must be spelled out in plain digits, without an exponent.
        EXPECT_EQ(text.find_first_of("eE"), std::string::npos);
        EXPECT_EQ(Calc("this[value]", v), v);
    }
    // A NaN has no spelling in a formula, so it is written as 0. FormatInvariant, by contrast,
    // spells an infinity out as a word.
    std::string nan;
    AppendInvariant(nan, NAN);
    EXPECT_EQ(nan, "0");
    EXPECT_EQ(FormatInvariant(-INFINITY), "-Infinity");
}

TEST(Table, TiersAndProgress) {
    // The gap to the next tier grows by 50 each time: 50, then 100, then 150, which adds up to 50,
    // 150 and 300.
    EXPECT_EQ(Table::Progress(2, 50), 50);
    EXPECT_EQ(Table::Progress(3, 50), 150);
    EXPECT_EQ(Table::Progress(4, 50), 300);
    Table small{3, 50};
    EXPECT_EQ(small.Tier(10000), 3);
    EXPECT_EQ(small.PercentNextTier(10000), 0);  // top tier: nothing to rise toward
    // 100 is halfway between tier 2 at 50 and tier 3 at 150.
    EXPECT_FLOAT_EQ(small.PercentNextTier(100), 0.5f);
}

}  // namespace
