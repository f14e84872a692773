// The stats formula language on arbitrary text: both implementations rewrite
// a formula to the same arithmetic and the same value (with the same random
// draws), raise the format error for the same texts, and never crash or
// loop past their step limit.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "platform/engine/log.h"
#include "platform/engine/random.h"
#include "stats/formula.h"
#include "stats/formula_clauses.h"

using Korvane::Stats::Formula;
using Korvane::Stats::FormulaFormatError;

namespace {

struct Outcome {
    bool threw = false;
    std::string text;
    float value = 0;
};

template <class Run>
Outcome Try(Run run) {
    Outcome o;
    try {
        run(o);
    } catch (const FormulaFormatError&) {
        o.threw = true;
    }
    return o;
}

bool Same(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// How often `c` occurs in `text` (found by the C library's search, which the
// coverage pass does not instrument byte by byte).
size_t Occurrences(const std::string& text, char c) {
    size_t count = 0;
    for (size_t at = 0; at < text.size(); ++at, ++count) {
        const void* found = std::memchr(text.data() + at, c, text.size() - at);
        if (!found) break;
        at = static_cast<size_t>(static_cast<const char*>(found) - text.data());
    }
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    platform::Log::SetMinimumLevel(platform::LogLevel::Error);
    platform::Log::SetSink([](const platform::LogEntry&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096) return 0;
    Formula f;
    f.formula.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    const float base = static_cast<float>(data[0]) - 100.0f;
    const int seed = data[0];

    platform::Random::InitState(seed);
    const Outcome fast = Try([&](Outcome& o) { o.text = f.RewriteFast(base, nullptr, nullptr); });
    // Past the cap every further step yields -1 without going into its own
    // groups: what is still counted is at most one step a bracket of the text.
    const auto groups = static_cast<int>(Occurrences(f.formula, '[') + Occurrences(f.formula, '('));
    FUZZ_CHECK(Formula::NUM_ITERATIONS <= Formula::MAX_ITERATIONS + 1 + groups);
    platform::Random::InitState(seed);
    const Outcome fastValue = Try([&](Outcome& o) { o.value = f.CalculateFast(base, nullptr, nullptr); });
    // The reference's standard regular expressions are slow on long text: held against it below 80 bytes.
    if (size > 80) return 0;
    // The reference's value is its rewritten text evaluated (that is all
    // CalculateReference adds), so it runs once.
    platform::Random::InitState(seed);
    const Outcome reference = Try([&](Outcome& o) { o.text = f.RewriteReference(base, nullptr, nullptr); });
    FUZZ_CHECK(fast.threw == reference.threw);
    if (!fast.threw) FUZZ_CHECK(fast.text == reference.text);
    FUZZ_CHECK(fastValue.threw == reference.threw);
    if (!fastValue.threw) FUZZ_CHECK(Same(fastValue.value, Korvane::Stats::Clauses::Evaluate(reference.text)));
    return 0;
}
