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
#pragma once

#include <optional>
#include <string_view>

namespace platform::Expression {

// The value, or nothing when the text is not a well-formed expression. Text
// holding no expression at all (empty or only spaces) evaluates to 0.
std::optional<double> TryEvaluate(std::string_view text);

// The value; 0 for text holding no expression and for malformed text
// (unbalanced parentheses, a missing operand, stray characters, ...).
double Evaluate(std::string_view text);

}  // namespace platform::Expression
