// The direct implementation of the rewriting: standard regular expressions
// tried in order on every term, growable texts, one expression record per
// term. It is the yardstick for the fast implementation in formula.cpp.
#include <cmath>
#include <functional>
#include <memory_resource>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "stats/formula.h"
#include "stats/formula_clauses.h"

namespace Korvane::Stats {
namespace {

// A plain name has only letters, digits, '-' and '/'. ReadName takes such an argument literally,
// so "max-hp" is one name and not two terms with a minus between them.
const std::regex RX_IS_VAR_CHECK(R"(^[a-zA-Z0-9-\/]+$)");
const std::string ALLOWED_MATH_SYMBOLS = "0123456789+-/*.()";
// The greedy group runs from the first '[' to the ']' that ends the text, so nested brackets stay
// whole: "stat[local[key]]" gives "local[key]".
const std::regex RX_EXTRACT_NAME(R"(\b[^\[\]]+\[(.*)\]$)");

// The plain-name check and every clause pattern begin with '^', which holds
// at the first position only: their searches try that position alone.
constexpr auto FROM_THE_START = std::regex_constants::match_continuous;

// Match results live in a buffer on the stack rather than on the heap.
class Match {
public:
    // Members are built in declaration order: the arena needs the buffer and the results need the
    // arena, so the order of the fields below matters.
    Match() : arena(buffer, sizeof buffer), results(&arena) {}
    Match(const Match&) = delete;
    Match& operator=(const Match&) = delete;
    using Results = std::match_results<std::string::const_iterator,
                                       std::pmr::polymorphic_allocator<std::sub_match<std::string::const_iterator>>>;
    Results& operator*() { return results; }
    Results* operator->() { return &results; }

private:
    alignas(std::max_align_t) std::byte buffer[512];
    std::pmr::monotonic_buffer_resource arena;
    Results results;
};

char OpeningOf(char closing) { return closing == ')' ? '(' : '['; }  // DELIMITERS

struct Expression {
    std::string term;
    char16_t operation = 0;
    // Set when an operator stands inside the term's brackets. That may be arithmetic, as in
    // "(a+b)", or just the hyphen of a name, as in "stat[max-hp]".
    bool needsEvaluation = false;

    bool HasOperator() const { return operation != 0; }
};

struct Operation {
    std::regex regex;
    // The literal every match begins with: a term that does not begin with
    // it cannot match, and the expression is not run on it.
    std::string opening;
    std::function<std::string(const FormulaData&, const std::string&)> action;
};

std::string ParseFormula(std::string text, const FormulaData& data);

// Index of the ')' that closes the '(' at `open`, or npos.
size_t MatchingParenthesis(const std::string& text, size_t open) {
    int depth = 0;
    for (size_t i = open; i < text.size(); ++i) {
        if (text[i] == '(') ++depth;
        else if (text[i] == ')' && --depth == 0) return i;
    }
    return std::string::npos;
}

// A pair goes only when the last character closes the first '(': "((a+b))" becomes "a+b", while
// "(a)+(b)" closes its first one at index 2 and stays as it is.
void RemoveEnclosingParentheses(std::string& text) {
    while (text.size() > 1 && text[0] == '(' && MatchingParenthesis(text, 0) == text.size() - 1) {
        text = text.substr(1, text.size() - 2);
    }
}

// Yields one term more than there are top-level operators, so two operators in a row leave an
// empty term between them. "10*-5" gives "10" with '*', "" with '-' and "5"; ParseFormula drops
// the empty term together with its '-'.
std::vector<Expression> SplitClauses(std::string text) {
    RemoveEnclosingParentheses(text);
    // A leading minus would leave an empty first term and be dropped with it; the 0 gives it a
    // left operand, so "-5+3" splits into 0, 5 and 3. Parentheses are removed first so that "(-5)"
    // is covered too.
    if (text.size() > 1 && text[0] == '-') text = "0-" + text.substr(1);

    std::vector<Expression> expressions(1);
    std::vector<char> stack;
    for (char c : text) {
        switch (c) {
            case '+':
            case '-':
            case '*':
            case '/':
                if (!stack.empty()) {
                    expressions.back().term += c;
                    expressions.back().needsEvaluation = true;
                } else {
                    expressions.back().operation = static_cast<char16_t>(c);
                    expressions.emplace_back();
                }
                break;
            case '(':
            case '[':
                stack.push_back(c);
                expressions.back().term += c;
                break;
            case ')':
            case ']':
                // A closer of the wrong kind is kept as text but closes nothing: in "(1]+2" the
                // '(' stays open, so the '+' does not split.
                if (!stack.empty() && stack.back() == OpeningOf(c)) stack.pop_back();
                expressions.back().term += c;
                break;
            default:
                expressions.back().term += c;
                break;
        }
    }
    for (Expression& expression : expressions) RemoveEnclosingParentheses(expression.term);
    return expressions;
}

// Judges by characters alone, not by form, and wants at least one digit, so "()" does not pass.
// Such a term is copied unsplit, which keeps an inner sign: "2*(3*-4)" becomes "(2)*(3*-4)".
bool IsMathExpression(const std::string& content) {
    if (content.empty()) return false;
    bool digit = false;
    for (char c : content) {
        if (ALLOWED_MATH_SYMBOLS.find(c) == std::string::npos) return false;
        if (c >= '0' && c <= '9') digit = true;
    }
    return digit;
}

std::string Captured(const std::string& clause) {
    Match match;
    if (std::regex_search(clause, *match, RX_EXTRACT_NAME)) return (*match)[1].str();
    return "";
}

// An argument that is no plain name is rewritten as a formula, and the resulting text, not
// evaluated, is the name: stat[local[key]] reads the stat whose name the variable key holds.
std::string ReadName(const std::string& clause, const FormulaData& data) {
    std::string captured = Captured(clause);
    if (Match match; std::regex_search(captured, *match, RX_IS_VAR_CHECK, FROM_THE_START)) return captured;
    return ParseFormula(captured, data);
}

float ReadNumber(const std::string& clause, const FormulaData& data) {
    return Clauses::Evaluate(ParseFormula(Captured(clause), data));
}

// Only commas outside nested brackets separate arguments: "max[min[1,2],3]" has the pieces
// "min[1,2]" and "3".
std::pair<int, int> ReadWholeNumbers(const std::string& clause, const FormulaData& data) {
    const std::string captured = Captured(clause);
    std::vector<std::string> pieces(1);
    int depth = 0;
    for (char c : captured) {
        if (c == '(' || c == '[') ++depth;
        else if ((c == ')' || c == ']') && depth > 0) --depth;
        if (c == ',' && depth == 0) pieces.emplace_back();
        else pieces.back() += c;
    }
    // Any count other than two empties both pieces, and empty text evaluates to 0, so max[1,2,3]
    // yields 0.
    if (pieces.size() != 2) pieces.assign(2, "");
    const float a = Clauses::Evaluate(ParseFormula(pieces[0], data));
    const float b = Clauses::Evaluate(ParseFormula(pieces[1], data));
    return {Clauses::WholeNumber(a, clause), Clauses::WholeNumber(b, clause)};
}

std::string Float(float value) {
    std::string out;
    AppendInvariant(out, value);
    return out;
}

std::string Whole(int value) {
    std::string out;
    AppendInvariant(out, value);
    return out;
}

// Built on the first call and shared afterwards. Each opening includes its '[', so "stat[" does
// not fit "stat:other[a]" and no term can fit two entries.
const std::vector<Operation>& OPERATIONS() {
    static const std::vector<Operation> operations = [] {
        std::vector<Operation> ops;
        auto add = [&ops](const char* pattern, std::function<std::string(const FormulaData&, const std::string&)> f) {
            // Every pattern is '^', a keyword, an escaped '[' and the rest: the keyword with its '['.
            const std::string_view keyword = std::string_view(pattern).substr(1, std::string_view(pattern).find('\\') - 1);
            ops.push_back({std::regex(pattern), std::string(keyword) + '[', std::move(f)});
        };
        add(R"(^this\[value\])", [](const FormulaData& d, const std::string&) { return Float(d.baseValue); });
        // The greedy \S+ reaches the term's last ']'; what follows is outside the match and
        // disappears. Here `origin` reads the stat and `target` is the other one; stat:other swaps
        // them.
        add(R"(^stat\[\S+\])", [](const FormulaData& d, const std::string& m) {
            return Float(Clauses::Stat(d.origin, ReadName(m, d), d.target));
        });
        add(R"(^attr\[\S+\])",
            [](const FormulaData& d, const std::string& m) { return Float(Clauses::Attr(d.origin, ReadName(m, d))); });
        add(R"(^stat:other\[\S+\])", [](const FormulaData& d, const std::string& m) {
            return Float(Clauses::Stat(d.target, ReadName(m, d), d.origin));
        });
        add(R"(^attr:other\[\S+\])",
            [](const FormulaData& d, const std::string& m) { return Float(Clauses::Attr(d.target, ReadName(m, d))); });
        add(R"(^local\[\S+\])", [](const FormulaData& d, const std::string& m) {
            std::string out;
            Clauses::AppendLocal(out, d.origin, ReadName(m, d));
            return out;
        });
        add(R"(^local:other\[\S+\])", [](const FormulaData& d, const std::string& m) {
            std::string out;
            Clauses::AppendLocal(out, d.target, ReadName(m, d));
            return out;
        });
        add(R"(^global\[\S+\])", [](const FormulaData& d, const std::string& m) {
            std::string out;
            Clauses::AppendGlobal(out, ReadName(m, d));
            return out;
        });
        // The upper bound is excluded: rand[1,4] yields 1, 2 or 3. The draw is made while
        // rewriting, so the evaluator sees a plain number.
        add(R"(^rand\[\S+,\S+\])", [](const FormulaData& d, const std::string& m) {
            auto [a, b] = ReadWholeNumbers(m, d);
            return Whole(Clauses::Rand(a, b));
        });
        add(R"(^dice\[\S+,\S+\])", [](const FormulaData& d, const std::string& m) {
            auto [n, s] = ReadWholeNumbers(m, d);
            return Float(Clauses::Dice(n, s));
        });
        add(R"(^chance\[\S+\])",
            [](const FormulaData& d, const std::string& m) { return Whole(Clauses::Chance(ReadNumber(m, d))); });
        add(R"(^min\[\S+,\S+\])", [](const FormulaData& d, const std::string& m) {
            auto [a, b] = ReadWholeNumbers(m, d);
            return Whole(std::min(a, b));
        });
        add(R"(^max\[\S+,\S+\])", [](const FormulaData& d, const std::string& m) {
            auto [a, b] = ReadWholeNumbers(m, d);
            return Whole(std::max(a, b));
        });
        add(R"(^round\[\S+\])",
            [](const FormulaData& d, const std::string& m) { return Float(Clauses::Round(ReadNumber(m, d))); });
        add(R"(^floor\[\S+\])",
            [](const FormulaData& d, const std::string& m) { return Float(std::floor(ReadNumber(m, d))); });
        add(R"(^ceil\[\S+\])",
            [](const FormulaData& d, const std::string& m) { return Float(std::ceil(ReadNumber(m, d))); });
        // With a threshold of 100 and a maximum tier of 3 or more, progress 200 is in tier 2,
        // which runs from 100 to 300, so table:rise[200] yields 0.5 and table[200] yields 2.
        add(R"(^table:rise\[\S+\])", [](const FormulaData& d, const std::string& m) {
            return Float(d.table.PercentNextTier(ReadNumber(m, d)));
        });
        add(R"(^table\[\S+\])",
            [](const FormulaData& d, const std::string& m) { return Float(d.table.Tier(ReadNumber(m, d))); });
        return ops;
    }();
    return operations;
}

// Rewrites each term to a number or a parenthesised part and puts the operators back between them.
// With stat a at 5, "2*(stat[a]+1)" becomes "(2)*(5+(1))"; the parentheses SplitClauses removed
// must return, or the product would bind before the sum.
std::string ParseFormula(std::string text, const FormulaData& data) {
    // Counts calls, arguments and sibling terms included, rather than depth. Past the limit a call
    // returns the text "-1", which its caller uses like any other result, so runaway recursion
    // ends without an error.
    const int n = Formula::NUM_ITERATIONS;
    Formula::NUM_ITERATIONS = n + 1;
    if (n > Formula::MAX_ITERATIONS) return "-1";
    if (text.empty()) return text;

    const std::vector<Expression> expressions = SplitClauses(text);
    text.clear();
    for (const Expression& expression : expressions) {
        const std::string& content = expression.term;
        if (IsMathExpression(content)) {
            text += '(';
            text += content;
            text += ')';
        } else if (!expression.needsEvaluation || expressions.size() == 1) {
            // The size test above ends the recursion. In "2*stat[max-hp]" the hyphen sends the
            // second term to the last branch; it comes back as the only term, still marked, and
            // has to be matched as a clause now.
            bool recognised = false;
            for (const Operation& operation : OPERATIONS()) {
                if (content.compare(0, operation.opening.size(), operation.opening) != 0) continue;
                Match match;
                if (std::regex_search(content, *match, operation.regex, FROM_THE_START)) {
                    text += operation.action(data, match->str());
                    recognised = true;
                    break;
                }
            }
            // Skips the operator below as well, so an unrecognised term takes the one after it
            // along: "foo+3" becomes "(3)".
            if (!recognised) continue;
        } else {
            text += '(';
            text += ParseFormula(content, data);
            text += ')';
        }
        if (expression.HasOperator()) text += static_cast<char>(expression.operation);
    }
    return text;
}

// The \S+ in the clause patterns matches no space, so "max[1, 2]" is recognised only once its
// space is gone. Other whitespace stays.
std::string Stripped(const std::string& formula) {
    std::string text;
    for (char c : formula)
        if (c != ' ') text += c;
    return text;
}

}  // namespace

// Returns the text the evaluator would get. The counter is shared by all calls of one rewriting,
// so it has to restart here.
std::string Formula::RewriteReference(float value, Stats* origin, Stats* target) const {
    NUM_ITERATIONS = 0;
    const std::string text = Stripped(formula);
    if (text.empty()) return "";
    const FormulaData data{value, table, origin, target};
    return ParseFormula(text, data);
}

// Rewrites anew instead of reusing RewriteReference's text, so random clauses draw again;
// comparing results needs the same random state before each call. A FormulaFormatError passes
// through to the caller.
float Formula::CalculateReference(float value, Stats* origin, Stats* target) const {
    NUM_ITERATIONS = 0;
    const std::string text = Stripped(formula);
    if (text.empty()) return 0.0f;
    const FormulaData data{value, table, origin, target};
    return Clauses::Evaluate(ParseFormula(text, data));
}

}  // namespace Korvane::Stats
