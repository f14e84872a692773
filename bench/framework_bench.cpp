// The arithmetic evaluator against a plain recursive-descent baseline (one
// that copies the text into a std::string and parses with std::stod, as a
// first version naturally would), on the short texts stat formulas produce.
// links: varkun_platform_framework
#include <benchmark/benchmark.h>

#include <cctype>
#include <string>

#include "platform/framework/expression.h"

namespace {

// The baseline: a straightforward recursive-descent evaluator.
class Baseline {
public:
    explicit Baseline(const std::string& t) : text(t) {}
    // Sum stops at the first character it cannot use, so leftover text such as the x in "2 x"
    // makes the whole result 0.
    double Run() {
        double v = Sum();
        return pos == text.size() ? v : 0.0;
    }

private:
    void Skip() {
        while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    }
    double Sum() {
        double v = Product();
        // Skipping spaces before each operator test also consumes trailing ones, which Run's end
        // check relies on. Folding as it goes keeps the operators left-associative: 8-3-2 gives 5,
        // then 3.
        for (Skip(); pos < text.size() && (text[pos] == '+' || text[pos] == '-'); Skip()) {
            const char op = text[pos++];
            const double r = Product();
            v = op == '+' ? v + r : v - r;
        }
        return v;
    }
    // Binds tighter than Sum: in "10+5*(2)" Sum holds 10 while this returns 10, giving 20.
    double Product() {
        double v = Unary();
        for (Skip(); pos < text.size() && (text[pos] == '*' || text[pos] == '/'); Skip()) {
            const char op = text[pos++];
            const double r = Unary();
            v = op == '*' ? v * r : v / r;
        }
        return v;
    }
    // Calls itself after a sign, so signs can stack and may follow an operator: "10*-5" gives -50.
    double Unary() {
        Skip();
        if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
            const bool neg = text[pos++] == '-';
            const double v = Unary();
            return neg ? -v : v;
        }
        if (pos < text.size() && text[pos] == '(') {
            ++pos;
            const double v = Sum();
            Skip();
            // The closing bracket is optional: "(2" evaluates to 2.
            if (pos < text.size() && text[pos] == ')') ++pos;
            return v;
        }
        size_t start = pos;
        while (pos < text.size() && (std::isdigit(static_cast<unsigned char>(text[pos])) || text[pos] == '.')) ++pos;
        const std::string token = text.substr(start, pos - start);
        // With no number here pos stays put and the operand counts as 0, so "2*" gives 0.
        return token.empty() ? 0.0 : std::stod(token);
    }
    std::string text;
    // Shared by all the parse methods and never rewound, so an instance is good for one Run.
    size_t pos = 0;
};

const char* const kTexts[] = {"10+5*(2)", "10*-5", "(2)+(3.5)*(4)", "(12.75)*(1+0.1)-(3)", "((100)/(4))+(-1)"};

void Ours(benchmark::State& state) {
    const char* text = kTexts[state.range(0)];
    for (auto _ : state) benchmark::DoNotOptimize(platform::Expression::Evaluate(text));
    state.SetLabel(text);
}

void RecursiveDescentBaseline(benchmark::State& state) {
    const char* text = kTexts[state.range(0)];
    for (auto _ : state) {
        // Built inside the loop because each Run needs a fresh position; the string copying is
        // therefore timed too.
        Baseline parser{std::string(text)};
        benchmark::DoNotOptimize(parser.Run());
    }
    state.SetLabel(text);
}

}  // namespace

// Both ends are inclusive, so 0 to 4 must match the five entries of kTexts.
BENCHMARK(Ours)->DenseRange(0, 4);
BENCHMARK(RecursiveDescentBaseline)->DenseRange(0, 4);
