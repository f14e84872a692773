// The formula language of stats: a short text such as
// "this[value]+stat[strength]*2" turned into a number when it is needed.
//
// Evaluation rewrites the text: it is split into terms at top-level
// operators, every clause (a keyword with bracketed arguments) is replaced by
// the text of its value, plain arithmetic terms are wrapped in parentheses,
// and the arithmetic evaluator of the framework computes the result. Clause
// arguments are formulas themselves. Nothing is parsed ahead or cached.
//
// Clauses, tried in this order (case-sensitive, anchored at the term start;
// characters after the last reachable ']' are ignored):
//   this[value]  stat[n]  attr[n]  stat:other[n]  attr:other[n]  local[n]
//   local:other[n]  global[n]  rand[a,b]  dice[n,s]  chance[p]  min[a,b]
//   max[a,b]  round[x]  floor[x]  ceil[x]  table:rise[x]  table[x]
// A term that no clause recognises is dropped together with its operator.
//
// Two implementations give the same results: the fast one used by default,
// and the direct one with standard regular expressions that the fast one is
// checked against (formula_reference.cpp). Main thread only: the rewriting
// step counter is shared by the whole process and restarts with every
// calculation, nested ones included.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Korvane::Stats {

class Stats;
struct CompiledFormula;

// A triangular tier progression: tier t begins at floor(threshold * t(t-1)/2).
struct Table {
    float maxTier = 99.0f;
    float threshold = 50.0f;

    float Tier(float progress) const { return Tier(progress, maxTier, threshold); }
    // min(floor((sqrt(8 * progress / threshold + 1) + 1) * 0.5), maxTier)
    static float Tier(float progress, float maxTier, float threshold);
    // The progress at which `tier` begins.
    static float Progress(float tier, float threshold);
    // Fraction of the way from the current tier to the next; 0 at the top tier.
    float PercentNextTier(float progress) const;
};

// Raised out of Calculate when a clause that takes whole numbers (rand, dice,
// min, max) gets an argument that is not one. The one error that the stats
// module throws.
class FormulaFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The context every clause handler sees during one calculation.
struct FormulaData {
    float baseValue = 0.0f;   // this[value]
    Table table;              // table[...] and table:rise[...]
    Stats* origin = nullptr;  // stat[...], attr[...], local[...]
    Stats* target = nullptr;  // the :other clauses
};

class Formula {
public:
    std::string formula = "this[value]";
    Table table;

    // The value for base value `value`; origin and target may be null (their
    // clauses then read 0). Throws FormulaFormatError (see above).
    float Calculate(float value, Stats* origin = nullptr, Stats* target = nullptr) const;
    // The arithmetic text the formula is rewritten to (what Calculate
    // evaluates); empty for an empty formula. Same draws and errors as Calculate.
    std::string Rewrite(float value, Stats* origin = nullptr, Stats* target = nullptr) const;

    static constexpr int MAX_ITERATIONS = 500;
    // Rewriting steps taken in the current calculation (process-wide).
    static inline int NUM_ITERATIONS = 0;

    // Which implementation Calculate and Rewrite use, process-wide. The
    // reference exists to check the fast one; tests and benchmarks switch.
    enum class Implementation { Fast = 0, Reference = 1 };
    static void SetImplementation(Implementation implementation);
    static Implementation GetImplementation();

    float CalculateFast(float value, Stats* origin, Stats* target) const;
    float CalculateReference(float value, Stats* origin, Stats* target) const;
    std::string RewriteFast(float value, Stats* origin, Stats* target) const;
    std::string RewriteReference(float value, Stats* origin, Stats* target) const;

private:
    // The fast path's plan of the text (what depends on the text alone),
    // made on first use and again whenever the text has changed.
    mutable std::shared_ptr<const CompiledFormula> compiled;
};

// An authored formula. `name` is the asset's name, shown by the debug action.
struct FormulaAsset {
    std::string name;
    Formula formula;
};

// Numbers as clause results are written: point as decimal separator, no
// grouping, leading minus, never an exponent; the shortest text that reads
// back as the same float. Non-finite values are written as 0.
void AppendInvariant(std::string& out, float value);
void AppendInvariant(std::string& out, int value);
// For showing a result to a person: like AppendInvariant, except that
// non-finite values read "Infinity", "-Infinity" or "NaN".
std::string FormatInvariant(float value);

}  // namespace Korvane::Stats
