// The designer's formula check behind `varkun formula`: evaluates a formula
// as Calculate would for a character carrying the given stats (and a target
// carrying the other ones), without a scene.
//
//   varkun formula TEXT [--value V] [--stat NAME=V]... [--attr NAME=V]...
//                  [--other-stat NAME=V]... [--global NAME=V]...
//                  [--table MAXTIER,THRESHOLD] [--seed N]
//
// Prints the result in the invariant number format and returns 0, or prints
// the format error (or what is wrong with the arguments) and returns 1 (2).
// Stats named by either character exist on both (0 where not given).
// Attributes have no bounds here. A --global value that reads as a number is
// a number variable, anything else a text one.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace Korvane::Stats {

struct FormulaToolOptions {
    std::string text;
    float value = 0.0f;                   // this[value]
    std::vector<std::string> stats;       // NAME=V, the character's
    std::vector<std::string> attrs;       // NAME=V, the character's
    std::vector<std::string> otherStats;  // NAME=V, the target's
    std::vector<std::string> globals;     // NAME=V
    std::string table;                    // "MAXTIER,THRESHOLD"; empty: 99,50
    std::optional<int64_t> seed;          // the random clauses' seed
};

int RunFormulaTool(const FormulaToolOptions& options, std::ostream& out, std::ostream& err);

}  // namespace Korvane::Stats
