// The arithmetic evaluator on a table of texts: precedence, signs, spacing,
// texts without an expression and malformed ones.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/framework/expression.h"

using namespace platform;

// The texts are chosen so that a wrong rule changes the result. 8/4/2 is (8/4)/2 = 1, while
// grouping from the right would give 4; 10-4-3 is 3, not 9; and 2+3*4-6/2 is 2+12-3 = 11.
TEST(Expression, EvaluatesTheFormulaArithmetic) {
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"10*-5", -50},        {"2*3+4", 10},          {"(1+2)*3", 9},        {"10+5*(2)", 20},
        {"2+3*4-6/2", 11},     {"8/4/2", 1},           {"10-4-3", 3},         {"-(2+3)", -5},
        {"+7", 7},             {"3--2", 5},            {"1.5*2", 3},          {".5+0.25", 0.75},
        {"( 1 + 2 ) * 3 ", 9}, {"((((4))))", 4},       {"-10/-2", 5},         {"0-5*-1", 5},
        {"1E-05*100000", 1},   {"2.5e2", 250},         {"123456789012", 123456789012.0},
    };
    for (const auto& c : cases) {
        auto v = Expression::TryEvaluate(c.text);
        // An assertion instead of an expectation, since the value is dereferenced next.
        ASSERT_TRUE(v.has_value()) << c.text;
        EXPECT_DOUBLE_EQ(*v, c.value) << c.text;
        EXPECT_DOUBLE_EQ(Expression::Evaluate(c.text), c.value) << c.text;
    }
}

TEST(Expression, TextWithoutAnExpressionIsZero) {
    for (const char* text : {"", " ", "\t\n"}) {
        // Blank text is a success with value 0, not a refusal. An empty optional never equals 0.0,
        // so this comparison also proves that a value came back.
        EXPECT_EQ(Expression::TryEvaluate(text), 0.0) << '"' << text << '"';
        EXPECT_EQ(Expression::Evaluate(text), 0.0);
    }
}

TEST(Expression, MalformedTextYieldsNothingAndEvaluatesToZero) {
    // Several are near misses of valid texts: "3--2" works but "3+-" lacks its operand, "2(3)" is
    // not taken as a product, and a comma is no decimal point.
    for (const char* text : {"()", "2+", "*3", "(1+2", "1+2)", "2 3", "2(3)", "abc", "1..2", "1,5", "3+-", "1e",
                             "stat[a]", "--", "5/", "1 + x"}) {
        EXPECT_FALSE(Expression::TryEvaluate(text).has_value()) << text;
        // Evaluate gives 0 both for malformed text and for a true zero; a caller that must tell
        // them apart needs TryEvaluate.
        EXPECT_EQ(Expression::Evaluate(text), 0.0) << text;
    }
    // Deep nesting is refused instead of exhausting the stack.
    std::string deep(100000, '(');
    EXPECT_FALSE(Expression::TryEvaluate(deep + "1").has_value());
    std::string nested = std::string(150, '(') + "1" + std::string(150, ')');
    // Ordinary nesting has to keep working under the depth guard, and 150 balanced levels are
    // within it.
    EXPECT_EQ(Expression::TryEvaluate(nested), 1.0);
}

TEST(Expression, DivisionAndNonFiniteTextsFollowIeee) {
    // Division by zero is not malformed: it yields infinity, and 0/0 yields NaN, so callers can
    // receive non-finite results.
    EXPECT_TRUE(std::isinf(Expression::Evaluate("1/0")));
    EXPECT_TRUE(std::isnan(Expression::Evaluate("0/0")));
    EXPECT_TRUE(std::isinf(Expression::Evaluate("Infinity*2")));
    EXPECT_LT(Expression::Evaluate("-Infinity"), 0.0);
    EXPECT_TRUE(std::isnan(Expression::Evaluate("NaN+1")));
    // 1e400 lies beyond the largest double, about 1.8e308, and becomes infinity; 1e-400 below is
    // too small and becomes 0. Neither is refused.
    EXPECT_TRUE(std::isinf(Expression::Evaluate("1e400")));
    EXPECT_EQ(Expression::Evaluate("1e-400"), 0.0);
}

// Tokens read ahead, and programs made from them, agree with the text: the
// same value (bit for bit) or the same refusal.
TEST(Expression, TokensAndProgramsAgreeWithTheText) {
    // The brackets balance, so depth is the one thing that could get this text refused. Text,
    // tokens and program must come to the same decision about it.
    const std::string deep = std::string(201, '(') + "1" + std::string(201, ')');
    // Passing deep.c_str() keeps the list to one element type, const char*, which the loop
    // variable then turns into strings.
    for (const std::string text :
         {"10*-5", "2+3*4-6/2", "8/4/2", "-(2+3)", "3--2", "-10/-2", "1E-05*100000", "0.1+0.2", "1/3*3", "1/0",
          "0/0", "-Infinity", "NaN+1", "1e400", "4.", "()", "2+", "(1+2", "1+2)", "2 3", "1..2", "1 + x", "1e",
          "--", deep.c_str()}) {
        std::vector<Expression::Token> tokens;
        const bool read = Expression::Lex(text, tokens);
        const std::optional<double> expected = Expression::TryEvaluate(text);
        // The tokens are passed on even when Lex reported failure, so whatever it left behind must
        // be refused too if the text is.
        const std::optional<double> fromTokens = Expression::TryEvaluate(tokens.data(), tokens.size());
        ASSERT_EQ(fromTokens.has_value(), expected.has_value()) << text;
        Expression::Program program;
        EXPECT_EQ(program.Compile(tokens.data(), tokens.size()), expected.has_value()) << text;
        if (!expected) {
            // A program whose Compile failed still runs and gives 0, just as Evaluate does for the
            // text. Null slots are fine here because none of these texts has a slot operand.
            EXPECT_EQ(program.Run(nullptr), 0.0) << text;
            continue;
        }
        EXPECT_TRUE(read) << text;
        const double run = program.Run(nullptr);
        // Comparing bytes lets the NaN from 0/0 match itself, which == would deny, and tells -0.0
        // from 0.0.
        EXPECT_EQ(std::memcmp(&*fromTokens, &*expected, sizeof(double)), 0) << text;
        EXPECT_EQ(std::memcmp(&run, &*expected, sizeof(double)), 0) << text;
    }
}

// Operands filled in when the program runs: the signs and precedence around
// them, as if their digits stood in the text.
TEST(Expression, ProgramSlotsTakeTheirValuesWhenRun) {
    using T = Expression::Token;
    T a{'v'}, b{'v'};
    // The slot is an index into the array given at run time. The other token keeps its default,
    // and the expected values show that it reads index 0.
    b.slot = 1;
    const std::vector<T> tokens = {a, {'+'}, {'-'}, b, {'*'}, {'n', 2.0}};  // a + -b * 2
    Expression::Program program;
    ASSERT_TRUE(program.Compile(tokens.data(), tokens.size()));
    // Compiled once and run with three sets of values, so a run must leave nothing behind for the
    // next. With 1 and 3 the result is 1 + -3*2 = -5.
    for (const auto& [x, y] : std::vector<std::pair<double, double>>{{1, 3}, {-2.5, -4}, {0.1, 0.2}}) {
        const double slots[] = {x, y};
        EXPECT_EQ(program.Run(slots), x + -y * 2) << x << ", " << y;
        // The token evaluator takes the same slot array without compiling and must agree with the
        // program.
        EXPECT_EQ(*Expression::TryEvaluate(tokens.data(), tokens.size(), slots), x + -y * 2);
    }
}

// A lone number or slot on the right of an operator is taken in place; the
// operands keep their sides and the operations their order.
TEST(Expression, ProgramsKeepTheOperandsOfEachOperator) {
    using T = Expression::Token;
    T a{'v'}, b{'v'};
    b.slot = 1;
    const T n{'n', 3.0};
    struct Case {
        std::vector<T> tokens;
        // A plain function pointer is enough because the lambdas below capture nothing.
        double (*expected)(double, double);
    };
    // Swapped sides or lost brackets change the outcome: with 7 and 2, a-(b-n) is 7-(2-3) = 8,
    // whereas a-b-n would be 2.
    const std::vector<Case> cases = {
        {{a, {'-'}, b}, [](double x, double y) { return x - y; }},
        {{a, {'/'}, b}, [](double x, double y) { return x / y; }},
        {{n, {'/'}, a}, [](double x, double) { return 3.0 / x; }},
        {{a, {'/'}, n}, [](double x, double) { return x / 3.0; }},
        {{a, {'-'}, n, {'-'}, b}, [](double x, double y) { return x - 3.0 - y; }},
        {{a, {'-'}, {'('}, b, {'-'}, n, {')'}}, [](double x, double y) { return x - (y - 3.0); }},
        {{n, {'*'}, {'-'}, a, {'/'}, b}, [](double x, double y) { return 3.0 * -x / y; }},
        {{a, {'+'}, b, {'*'}, b, {'-'}, n, {'/'}, a}, [](double x, double y) { return x + y * y - 3.0 / x; }},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        Expression::Program program;
        ASSERT_TRUE(program.Compile(cases[i].tokens.data(), cases[i].tokens.size())) << i;
        // The second pair exposes changes in rounding. The third reaches the limits: 1e300/1e-300
        // overflows to infinity, so a changed order of operations can show up as a different
        // result.
        for (const auto& [x, y] : std::vector<std::pair<double, double>>{{7, 2}, {-0.1, 0.3}, {1e300, 1e-300}}) {
            const double slots[] = {x, y};
            const double run = program.Run(slots), expected = cases[i].expected(x, y);
            EXPECT_EQ(std::memcmp(&run, &expected, sizeof(double)), 0) << i << ": " << x << ", " << y;
        }
    }
}
