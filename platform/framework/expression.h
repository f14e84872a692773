// The arithmetic evaluator: turns text such as "10+5*(2)" or "10*-5" into a
// number. It is the last step of every stat formula, so it neither allocates
// nor logs.
//
// Grammar (spaces, tabs and line breaks between tokens are ignored):
//   sum     := product (('+' | '-') product)*        left to right
//   product := unary (('*' | '/') unary)*            left to right
//   unary   := ('+' | '-')* operand                   a sign on an operand
//   operand := number | '(' sum ')'
//   number  := digits ['.' digits] | '.' digits, with an optional exponent
//              (e or E, optional sign, digits), or Infinity / NaN, as the
//              invariant number format writes values too large for plain digits
// * and / bind tighter than + and -. Division follows IEEE arithmetic
// (x/0 is an infinity, 0/0 is NaN). Nesting deeper than 200 parentheses is
// malformed.
//
// The same grammar runs over text and over tokens that were read ahead, and
// it can turn tokens into a small program whose operands are filled in when
// it runs: callers that build expressions from parts (stat formulas) then
// evaluate them without writing and reading back text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace platform::Expression {

struct Token {
    // 'n' a number, '+', '-', '*', '/', '(', ')', 'v' an operand filled in
    // when a program runs (`slot` says which), 'x' text that is no token.
    char kind = 'x';
    double value = 0.0;
    uint32_t slot = 0;
};

// Appends the tokens of `text` (blanks skipped). On text that is no token
// (a stray character, a broken number) it appends one 'x' token instead and
// returns false.
bool Lex(std::string_view text, std::vector<Token>& out);

// The value of a token sequence; nothing when it is malformed. 'v' tokens read
// `slots` (none may appear without them).
std::optional<double> TryEvaluate(const Token* tokens, size_t count, const double* slots = nullptr);

// A token sequence made into steps once: running it gives what TryEvaluate
// gives for the same tokens and slot values, without parsing again.
class Program {
public:
    // False when the tokens are malformed whatever the slots hold.
    bool Compile(const Token* tokens, size_t count);
    bool Valid() const { return valid; }
    // The value for the given slot values; 0 for a malformed program.
    double Run(const double* slots) const;

private:
    // A binary step whose right operand is a lone number or slot takes it
    // in place (AddNumber: top + value), so it is neither pushed nor popped.
    struct Step {
        enum class Op : uint8_t {
            Number, Slot, Negate, Add, Subtract, Multiply, Divide,
            AddNumber, SubtractNumber, MultiplyNumber, DivideNumber,
            AddSlot, SubtractSlot, MultiplySlot, DivideSlot
        };
        Op op;
        uint32_t slot = 0;
        double value = 0.0;
    };
    friend struct ProgramAlgebra;
    std::vector<Step> steps;
    size_t stackSize = 0;
    mutable std::vector<double> stack;  // sized once; a run calls nothing that runs it again
    bool valid = false;
};

// The value, or nothing when the text is not a well-formed expression. Text
// holding no expression at all (empty or only spaces) evaluates to 0.
std::optional<double> TryEvaluate(std::string_view text);

// The value; 0 for text holding no expression and for malformed text
// (unbalanced parentheses, a missing operand, stray characters, ...).
double Evaluate(std::string_view text);

}  // namespace platform::Expression
