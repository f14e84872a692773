// What each clause of the formula language yields once its arguments are
// read. Shared by both implementations of the rewriting (formula.cpp and
// formula_reference.cpp), which differ only in how they split and recognise.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/framework/variables.h"

#include "stats/formula.h"

namespace Korvane::Stats::Clauses {

// The framework's evaluator, as a float; 0 for text holding no expression.
float Evaluate(std::string_view text);
// A clause argument read as a whole number; throws FormulaFormatError when it
// has a fractional part, is not finite or lies outside the int range.
int WholeNumber(float value, std::string_view clause);

// stat[...] / stat:other[...]: `who` reads `name` for `other`; 0 without `who`.
float Stat(Stats* who, std::string_view name, Stats* other);
// attr[...] / attr:other[...].
float Attr(Stats* who, std::string_view name);
// local[...] (on `who`'s scene object and below) and global[...]: appends the
// value's text (numbers in the invariant format); 0 when missing.
void AppendLocal(std::string& out, Stats* who, std::string_view name);
void AppendGlobal(std::string& out, std::string_view name);
// The same values before they are written; nothing when missing or without `who`.
std::optional<platform::VariableValue> Local(Stats* who, std::string_view name);
std::optional<platform::VariableValue> Global(std::string_view name);
// Whether a value is written as a number (missing ones as 0), and the number.
bool IsNumeric(const std::optional<platform::VariableValue>& value, float& number);
void AppendVariable(std::string& out, const std::optional<platform::VariableValue>& value);

int Rand(int from, int toExclusive);  // from when the range is empty
inline constexpr int MAX_DICE = 10000;
float Dice(int count, int sides);     // 0 for a count of 0 or less; more than MAX_DICE dice: the format error
int Chance(float p);                  // 1 when p <= a draw in [0, 1]
float Round(float x);                 // halves to even

}  // namespace Korvane::Stats::Clauses
