/*
 * Reads a formula text without calculating it and collects warnings about what would be dropped,
 * ignored, read as 0 or stop the calculation. CheckFormula removes the spaces, lets Balance look
 * at the brackets of the whole text, then starts Formula, which splits the text at top-level
 * operators. Formula hands a term to itself when it is nested arithmetic and to ClauseTerm when it
 * should be a clause; ClauseTerm and Two send the arguments back to Formula. The splitting and the
 * clause table mirror the rewriting, so a change to the formula language has to be repeated here.
 */
#include "stats/formula_check.h"

#include <array>
#include <cctype>
#include <string_view>

namespace Korvane::Stats {
namespace {

// Decides what ClauseTerm does with the text in the brackets. Name and OtherName are looked up in
// the context, Variable is not, and One is a formula. WholeTwo is a pair of formulas that must not
// be fractions, and None has no argument to check.
enum class Args { None, Name, OtherName, Variable, One, Two, WholeTwo };

struct Clause {
    // Because the bracket is part of the match, "stat[" cannot match "stat:other[x]", so no entry
    // hides a later one.
    std::string_view keyword;  // with its '['
    Args args;
    const char* what;          // for the warnings
};

// In the order the rewriting tries them.
constexpr std::array<Clause, 18> kClauses = {{
    {"this[value]", Args::None, "this[value]"},
    {"stat[", Args::Name, "stat"},
    {"attr[", Args::Name, "attr"},
    {"stat:other[", Args::OtherName, "stat:other"},
    {"attr:other[", Args::OtherName, "attr:other"},
    {"local[", Args::Variable, "local"},
    {"local:other[", Args::Variable, "local:other"},
    {"global[", Args::Variable, "global"},
    {"rand[", Args::WholeTwo, "rand"},
    {"dice[", Args::WholeTwo, "dice"},
    {"chance[", Args::One, "chance"},
    {"min[", Args::WholeTwo, "min"},
    {"max[", Args::WholeTwo, "max"},
    {"round[", Args::One, "round"},
    {"floor[", Args::One, "floor"},
    {"ceil[", Args::One, "ceil"},
    {"table:rise[", Args::One, "table:rise"},
    {"table[", Args::One, "table"},
}};

bool IsOperator(char c) { return c == '+' || c == '-' || c == '*' || c == '/'; }

// Tests characters, not syntax. At least one digit is required, so "()" or "." does not count as
// arithmetic.
bool IsMath(std::string_view s) {
    bool digit = false;
    for (char c : s) {
        // The cast matters: isdigit is undefined for a negative char, which a non-ASCII byte can
        // be.
        if (std::isdigit(static_cast<unsigned char>(c))) digit = true;
        else if (!IsOperator(c) && c != '.' && c != '(' && c != ')') return false;
    }
    return digit;
}

// '-' and '/' belong to names, so "stat[fire-res]" is one name and not a subtraction.
bool IsName(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '/') return false;
    return true;
}

// The index of the bracket closing the one at `open`, or npos.
size_t Closing(std::string_view s, size_t open) {
    int depth = 0;
    for (size_t i = open; i < s.size(); ++i) {
        if (s[i] == '(') ++depth;
        if (s[i] == ')' && --depth == 0) return i;
    }
    return std::string_view::npos;
}

// Removes outer parentheses only while the first one is closed by the very last character: "((3))"
// becomes "3", but "(1)+(2)" stays whole because its first pair closes at index 2.
std::string_view StripPairs(std::string_view s) {
    while (s.size() >= 2 && s.front() == '(' && Closing(s, 0) == s.size() - 1) s = s.substr(1, s.size() - 2);
    return s;
}

struct Term {
    std::string text;
    // The operator that follows the term, 0 for the last one. The operator in front of term i is
    // therefore terms[i - 1].op.
    char op = 0;
    size_t opAt = 0;  // where the operator stands in the text split
    // Set when an operator was found inside brackets of the term, as in "(this[value]+1)".
    bool needsEvaluation = false;
};

// Holds references to the context and to the caller's list, so both must outlive it.
class Checker {
public:
    Checker(const FormulaCheckContext& context, std::vector<std::string>& out) : context(context), out(out) {}

    void Balance(const std::string& text) {
        std::string stack;
        for (char c : text) {
            if (c == '(' || c == '[') stack += c;
            if (c == ')' || c == ']') {
                const char open = c == ')' ? '(' : '[';
                if (stack.empty() || stack.back() != open) {
                    Say("\"" + text + "\" is not well formed: a '" + std::string(1, c) +
                        "' closes nothing; what it belongs to may yield 0");
                    // After the first mismatch the stack no longer tells which bracket belongs to
                    // which, so further findings would be noise.
                    return;
                }
                stack.pop_back();
            }
        }
        if (!stack.empty())
            Say("\"" + text + "\" is not well formed: " + std::to_string(stack.size()) + " bracket" +
                (stack.size() == 1 ? " is" : "s are") + " not closed; what they hold may yield 0");
    }

    // A formula (the whole text or a clause's argument) as the rewriting reads it.
    void Formula(std::string_view whole, int depth = 0) {
        // The depth limit bounds the recursion; anything nested deeper is left unchecked.
        if (whole.empty() || depth > 32) return;
        std::string text(StripPairs(whole));
        // Gives a leading minus a left operand: "-5" becomes "0-5" and splits into "0" and "5".
        // Later warnings and opAt refer to this changed text.
        if (text.size() > 1 && text[0] == '-') text = "0" + text;
        std::vector<Term> terms(1);
        std::string stack;
        for (size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (IsOperator(c)) {
                if (!stack.empty()) {
                    terms.back().text += c;
                    terms.back().needsEvaluation = true;
                } else {
                    terms.back().op = c;
                    terms.back().opAt = i;
                    terms.emplace_back();
                }
                continue;
            }
            if (c == '(' || c == '[') stack += c;
            // A closing bracket that does not match stays in the text but pops nothing. In "(1]+2"
            // the '(' remains open, so the '+' counts as nested and does not split.
            if ((c == ')' || c == ']') && !stack.empty() && stack.back() == (c == ')' ? '(' : '[')) stack.pop_back();
            terms.back().text += c;
        }
        for (size_t i = 0; i < terms.size(); ++i) {
            const Term& t = terms[i];
            const std::string_view term = StripPairs(t.text);
            if (term.empty()) {
                Empty(text, terms, i);
                continue;
            }
            // Has to come before the arithmetic test below, which would skip a literal divisor
            // such as the 0 in "5/0".
            if (i > 0 && terms[i - 1].op == '/') Divisor(term);
            if (IsMath(term)) continue;
            // Recursing only when the text was really split guarantees a shorter text each time. A
            // lone "min[1+2,3]" also has a nested operator, but would come back unchanged, so it
            // goes on to ClauseTerm.
            if (t.needsEvaluation && terms.size() > 1) {
                Formula(term, depth + 1);
                continue;
            }
            ClauseTerm(term, depth);
        }
    }

private:
    void Say(std::string warning) {
        // The same clause may occur several times, as in "stat[x]+stat[x]"; it is reported once,
        // at its first place.
        for (const std::string& w : out)
            if (w == warning) return;
        out.push_back(std::move(warning));
    }

    // An empty term: dropped with its operator.
    void Empty(const std::string& text, const std::vector<Term>& terms, size_t i) {
        const Term& t = terms[i];
        if (i + 1 == terms.size()) {
            if (i > 0)
                Say("\"" + text + "\" is not well formed: it ends with '" + std::string(1, terms[i - 1].op) +
                    "' and nothing after it; it yields 0");
            return;
        }
        if (i == 0) {
            Say("\"" + text + "\" begins with '" + std::string(1, t.op) + "', which is dropped: it reads as \"" +
                text.substr(t.opAt + 1) + "\"");
            return;
        }
        const char before = terms[i - 1].op;
        // Cuts out just the dropped operator. In "2*-3" the empty term sits between '*' and '-',
        // opAt is 2, and the result is "2*3".
        const std::string reads = text.substr(0, t.opAt) + text.substr(t.opAt + 1);
        const std::string sign = t.op == '-' ? "minus" : std::string("'") + t.op + "'";
        Say("the " + sign + " after '" + std::string(1, before) + "' is dropped: \"" + text + "\" reads as \"" + reads +
            "\"");
    }

    // A division by a value read from a character or a variable: 0 there (or a name that is
    // missing, which reads 0) makes the result infinite or not a number.
    void Divisor(std::string_view term) {
        if (IsMath(term)) {
            bool zero = true;
            // IsMath has already found a digit, so a term of only these characters is a zero such
            // as "0.0".
            for (char c : term) zero = zero && (c == '0' || c == '.' || c == '(' || c == ')');
            if (zero) Say("a division by 0 (\"/" + std::string(term) + "\") gives no finite result");
            return;
        }
        for (const Clause& c : kClauses) {
            if (c.args != Args::Name && c.args != Args::OtherName && c.args != Args::Variable) continue;
            if (term.substr(0, c.keyword.size()) != c.keyword) continue;
            Say("a division by " + std::string(term) +
                ", which can be 0 (and reads 0 when it is missing): the result is then infinite or not a number");
            return;
        }
    }

    void ClauseTerm(std::string_view term, int depth) {
        const Clause* clause = nullptr;
        // The last ']' ends the clause, so nested clauses stay inside the argument: in
        // "round[stat[a]]" it is the bracket at index 13.
        size_t last = term.rfind(']');
        for (const Clause& c : kClauses) {
            if (term.substr(0, c.keyword.size()) != c.keyword) continue;
            if (c.args == Args::None) {
                clause = &c;
                // This clause ends at its own bracket, wherever later ones stand, so what follows
                // it is reported as ignored.
                last = c.keyword.size() - 1;
                break;
            }
            // An empty argument does not match: in "stat[]" the last bracket is at 5, which is
            // also the keyword's length.
            if (last == std::string_view::npos || last <= c.keyword.size()) continue;
            const std::string_view inner = term.substr(c.keyword.size(), last - c.keyword.size());
            // Any comma will do here, even a nested one; Two does the exact count.
            if ((c.args == Args::Two || c.args == Args::WholeTwo) && inner.find(',') == std::string_view::npos) continue;
            clause = &c;
            break;
        }
        if (!clause) {
            const std::string shown(term);
            if (shown.find('[') != std::string::npos)
                Say("\"" + shown + "\" is not a clause (" + Known(term) + "); it is dropped with its operator");
            else
                Say("\"" + shown + "\" is neither a number nor a clause; it is dropped with its operator");
            return;
        }
        if (last + 1 < term.size())
            Say("\"" + std::string(term.substr(last + 1)) + "\" after \"" + std::string(term.substr(0, last + 1)) +
                "\" is ignored");
        if (clause->args == Args::None) return;
        const std::string_view inner = term.substr(clause->keyword.size(), last - clause->keyword.size());
        switch (clause->args) {
            case Args::Name:
            case Args::OtherName:
                if (IsName(inner))
                    Name(*clause, std::string(inner));
                else
                    Formula(inner, depth + 1);
                break;
            case Args::Variable:
                // A plain variable name is accepted without a lookup; only a computed argument is
                // checked further.
                if (!IsName(inner)) Formula(inner, depth + 1);
                break;
            case Args::One: Formula(inner, depth + 1); break;
            default: Two(*clause, inner, depth); break;
        }
    }

    // Splits at commas outside nested brackets: "min[1,2],3" gives "min[1,2]" and "3". The
    // argument of "min[max[1,2]]" passes the comma test in ClauseTerm but yields a single piece,
    // hence the count check.
    void Two(const Clause& clause, std::string_view inner, int depth) {
        std::vector<std::string_view> pieces;
        int nesting = 0;
        size_t from = 0;
        for (size_t i = 0; i < inner.size(); ++i) {
            const char c = inner[i];
            if (c == '(' || c == '[') ++nesting;
            if ((c == ')' || c == ']') && nesting > 0) --nesting;
            if (c == ',' && nesting == 0) {
                pieces.push_back(inner.substr(from, i - from));
                from = i + 1;
            }
        }
        pieces.push_back(inner.substr(from));
        if (pieces.size() != 2) {
            Say(std::string(clause.what) + "[" + std::string(inner) + "] has " + std::to_string(pieces.size()) +
                " arguments where it takes two: both read 0");
            return;
        }
        for (std::string_view piece : pieces) {
            Formula(piece, depth + 1);
            if (clause.args != Args::WholeTwo) continue;
            const std::string_view plain = StripPairs(piece);
            // Judges literal arithmetic only. "4/2" is reported as well, since the division is not
            // worked out; the value of a clause is not predicted.
            const bool fraction = IsMath(plain) && (plain.find('.') != std::string_view::npos ||
                                                    plain.find('/') != std::string_view::npos);
            if (fraction)
                Say(std::string(clause.what) + " takes whole numbers: \"" + std::string(piece) +
                    "\" may be a fraction, which stops the calculation with a format error");
        }
    }

    void Name(const Clause& clause, const std::string& name) {
        // The first letter is enough, because only the stat and attr clauses reach this method.
        const bool stat = clause.what[0] == 's';
        const bool other = clause.args == Args::OtherName;
        const auto& known = stat ? (other ? context.otherStats : context.stats)
                                 : (other ? context.otherAttributes : context.attributes);
        // Without a set of known names in the context, the name is not checked.
        if (known && !known->count(name))
            Say(std::string(other ? "the target has no " : "the character has no ") + (stat ? "stat" : "attribute") +
                " \"" + name + "\" (" + clause.what + "[" + name + "] reads 0)");
    }

    // Explains a failed match: a keyword from the table gets a hint about its arguments, anything
    // else the full list. "this[x]" gets the list too, since "this[value" without its last
    // character never equals "this".
    static std::string Known(std::string_view term) {
        const std::string keyword(term.substr(0, term.find('[')));
        for (const Clause& c : kClauses)
            if (c.keyword.substr(0, c.keyword.size() - 1) == keyword) {
                if (c.args == Args::Two || c.args == Args::WholeTwo) return std::string(c.what) + " takes two arguments, a,b";
                return std::string(c.what) + " needs an argument";
            }
        std::string list;
        for (const Clause& c : kClauses) {
            if (!list.empty()) list += ", ";
            list += c.what;
        }
        return "the clauses are " + list;
    }

    const FormulaCheckContext& context;
    std::vector<std::string>& out;
};

}  // namespace

std::vector<std::string> CheckFormula(const std::string& text, const FormulaCheckContext& context) {
    std::string plain;
    // Spaces inside names go as well, so a name is looked up without them.
    for (char c : text)
        if (c != ' ') plain += c;
    std::vector<std::string> out;
    Checker checker(context, out);
    checker.Balance(plain);
    checker.Formula(plain);
    return out;
}

}  // namespace Korvane::Stats
