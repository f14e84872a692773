// The designer's warnings about a formula text: what it does that its author
// may not mean. The check reads the text the way the rewriting reads it
// (terms split at top-level operators, clauses by their keyword, arguments
// as formulas of their own) and evaluates nothing, so a formula's result is
// whatever Calculate gives; the warnings only say why.
//
//   a sign dropped after an operator   "10*-5" reads as "10*5"
//   a text that is not well formed     brackets that do not balance, an operator
//                                      with nothing after it: that part yields 0
//   an unknown clause                  a term no clause recognises is dropped
//   a clause with the wrong arguments  max[1,2,3]: both arguments read 0
//   an unknown stat or attribute       when the known names are given
//   a fraction given to a whole-number clause (rand, dice, min, max): a format error
//   characters after a clause's last ']', which are ignored
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Korvane::Stats {

struct FormulaCheckContext {
    // The names the formula may read; unset: not checked.
    std::optional<std::set<std::string>> stats, attributes, otherStats, otherAttributes;
};

// The warnings about `text`, one a line of text, in the order they occur; empty when there is nothing to say.
std::vector<std::string> CheckFormula(const std::string& text, const FormulaCheckContext& context = {});

}  // namespace Korvane::Stats
