// The arithmetic evaluator on a table of texts: precedence, signs, spacing,
// texts without an expression and malformed ones.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/framework/expression.h"

using namespace platform;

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
        ASSERT_TRUE(v.has_value()) << c.text;
        EXPECT_DOUBLE_EQ(*v, c.value) << c.text;
        EXPECT_DOUBLE_EQ(Expression::Evaluate(c.text), c.value) << c.text;
    }
}

TEST(Expression, TextWithoutAnExpressionIsZero) {
    for (const char* text : {"", " ", "\t\n"}) {
        EXPECT_EQ(Expression::TryEvaluate(text), 0.0) << '"' << text << '"';
        EXPECT_EQ(Expression::Evaluate(text), 0.0);
    }
}

TEST(Expression, MalformedTextYieldsNothingAndEvaluatesToZero) {
    for (const char* text : {"()", "2+", "*3", "(1+2", "1+2)", "2 3", "2(3)", "abc", "1..2", "1,5", "3+-", "1e",
                             "stat[a]", "--", "5/", "1 + x"}) {
        EXPECT_FALSE(Expression::TryEvaluate(text).has_value()) << text;
        EXPECT_EQ(Expression::Evaluate(text), 0.0) << text;
    }
    // Deep nesting is refused instead of exhausting the stack.
    std::string deep(100000, '(');
    EXPECT_FALSE(Expression::TryEvaluate(deep + "1").has_value());
    std::string nested = std::string(150, '(') + "1" + std::string(150, ')');
    EXPECT_EQ(Expression::TryEvaluate(nested), 1.0);
}

TEST(Expression, DivisionAndNonFiniteTextsFollowIeee) {
    EXPECT_TRUE(std::isinf(Expression::Evaluate("1/0")));
    EXPECT_TRUE(std::isnan(Expression::Evaluate("0/0")));
    EXPECT_TRUE(std::isinf(Expression::Evaluate("Infinity*2")));
    EXPECT_LT(Expression::Evaluate("-Infinity"), 0.0);
    EXPECT_TRUE(std::isnan(Expression::Evaluate("NaN+1")));
    EXPECT_TRUE(std::isinf(Expression::Evaluate("1e400")));
    EXPECT_EQ(Expression::Evaluate("1e-400"), 0.0);
}
