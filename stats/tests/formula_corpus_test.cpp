// The fast rewriting against the reference on a generated corpus: nested
// clauses, variables, random clauses under a fixed seed, malformed terms and
// formulas long enough to pass the step cap. Both must agree on the value
// (or the format error), the rewritten text, the steps taken and the number
// of random draws.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fixture.h"
#include "platform/engine/log.h"
#include "platform/engine/random.h"
#include "platform/framework/variables.h"
#include "stats/formula.h"

using namespace StatsTest;

namespace {

class Generator {
public:
    explicit Generator(uint64_t seed) : rng(seed) {}

    std::string Formula() {
        std::string text = Pick(12) == 0 ? Long() : Expression(0);
        if (Pick(4) == 0) text = Spaced(text);
        return text;
    }

private:
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
    template <size_t N>
    const char* From(const char* const (&items)[N]) { return items[Pick(static_cast<int>(N))]; }

    std::string Number() {
        static const char* const numbers[] = {"0", "1", "2", "3", "10", "2.5", "0.1", "-3", "7", "150", "1e3", ".5", "4."};
        return From(numbers);
    }
    std::string Whole(int depth) {
        static const char* const wholes[] = {"0", "1", "2", "3", "6", "-2", "10", "stat[strength]", "global[Can]",
                                             "round[2.5]", "floor[stat[agility]]", "1+2", "local[power]"};
        if (Pick(6) == 0) return Expression(depth + 1);  // often not whole: the format error
        return From(wholes);
    }
    std::string Name(int depth) {
        static const char* const names[] = {"strength", "agility", "crit", "armor", "health", "mana", "missing",
                                            "weapon",   "MinD",    "Can",  "flag",  "power",  "mode",  "a-b/c",
                                            "under_score", "expr", "sci", "neg", "where", "nothing"};
        switch (Pick(8)) {
            case 0: return "global[" + std::string(From(names)) + "]";
            case 1: return "local[mode]";
            case 2: return Expression(depth + 1);
            default: return From(names);
        }
    }
    std::string Clause(int depth) {
        const int d = depth + 1;
        switch (Pick(19)) {
            case 0: return "this[value]";
            case 1: return "stat[" + Name(d) + "]";
            case 2: return "attr[" + Name(d) + "]";
            case 3: return "stat:other[" + Name(d) + "]";
            case 4: return "attr:other[" + Name(d) + "]";
            case 5: return "local[" + Name(d) + "]";
            case 6: return "local:other[" + Name(d) + "]";
            case 7: return "global[" + Name(d) + "]";
            case 8: return "rand[" + Whole(d) + "," + Whole(d) + "]";
            case 9: return "dice[" + Whole(d) + "," + Whole(d) + "]";
            case 10: return "chance[" + Expression(d) + "]";
            case 11: return "min[" + Whole(d) + "," + Whole(d) + "]";
            case 12: return "max[" + Whole(d) + "," + Whole(d) + "]";
            case 13: return "round[" + Expression(d) + "]";
            case 14: return "floor[" + Expression(d) + "]";
            case 15: return "ceil[" + Expression(d) + "]";
            case 16: return "table:rise[" + Expression(d) + "]";
            case 17: return "table[" + Expression(d) + "]";
            default: return Malformed(d);
        }
    }
    std::string Malformed(int depth) {
        static const char* const bad[] = {"foo[3]",   "Stat[a]",   "stat[a",     "rand[1]",  "min[1,2,3]", ",",
                                          "x",        "stat[\ta]", "()",         "[]",       "stat[]",     "]",
                                          "(",        "stat[a]]",  "max[(1,2),3]", "dice[,]", "this[value]x",
                                          "1..2",     "--",        "stat[a]\n+1", "table:rise[]", "chance[[1]]",
                                          "min[,5]",  "rand[1,]",  "max[1,2]]x]", "dice[1,\t2]", "round[(]",
                                          "global[weapon]]"};
        if (Pick(3) == 0) return Clause(depth) + From(bad);
        return From(bad);
    }
    std::string Term(int depth) {
        if (depth > 3) return Pick(2) ? Number() : "this[value]";
        switch (Pick(7)) {
            case 0: return Number();
            case 1: return "(" + Expression(depth + 1) + ")";
            case 2: return "-" + Term(depth + 1);
            default: return Clause(depth);
        }
    }
    std::string Expression(int depth) {
        static const char* const ops[] = {"+", "-", "*", "/", "*-", "+-", "/-", "--"};
        std::string text = Term(depth);
        const int more = depth > 2 ? Pick(2) : Pick(4);
        for (int i = 0; i < more; ++i) text += std::string(From(ops)) + Term(depth + 1);
        return text;
    }
    // Enough steps to pass the cap, with clauses past it.
    std::string Long() {
        std::string text = Expression(2);
        const int count = 240 + Pick(60);
        for (int i = 0; i < count; ++i) text += Pick(3) ? "+floor[1+1]" : "-round[stat[strength]*2]";
        return text + "+" + Expression(2);
    }
    std::string Spaced(const std::string& text) {
        std::string out;
        for (char c : text) {
            out += c;
            if (Pick(5) == 0) out += ' ';
        }
        return out;
    }

    std::mt19937_64 rng;
};

struct Outcome {
    bool threw = false;
    std::string error;
    float value = 0.0f;
    std::string rewritten;
    int steps = 0;
    float nextDraw = 0.0f;  // the generator's next value: equal draws consumed

    bool SameValue(const Outcome& o) const {
        if (std::isnan(value) && std::isnan(o.value)) return true;
        return std::memcmp(&value, &o.value, sizeof value) == 0;
    }
};

class Corpus : public StatsTest::World {
protected:
    void SetUp() override {
        World::SetUp();
        data.AddStat("strength", 5);
        data.AddStat("agility", 3, "stat[strength]*2+rand[1,4]");
        data.AddStat("crit", 0.25f, "chance[this[value]]*100+stat:other[strength]");
        data.AddStat("armor", 2, "this[value]+attr[health]/10");
        data.AddStat("maxhp", 100);
        data.AddStat("loop", 1, "stat[loop2]+1");
        data.AddStat("loop2", 1, "stat[loop]*2");
        data.AddAttr("health", "maxhp", 0, 0.75f);
        data.AddAttr("mana", "agility", 0);
        data.Install();
        platform::GlobalVariables::Set("weapon", "strength");
        platform::GlobalVariables::Set("MinD", 7.5);
        platform::GlobalVariables::Set("Can", 120);
        platform::GlobalVariables::Set("flag", true);
        platform::GlobalVariables::Set("big", 1e20);
        // Texts that the evaluator reads as arithmetic once written into the formula.
        platform::GlobalVariables::Set("expr", "2+3");
        platform::GlobalVariables::Set("sci", "1e5");
        platform::GlobalVariables::Set("neg", "-4");
        platform::GlobalVariables::Set("where", glm::vec3(1, 2, 3));
        platform::GlobalVariables::Set("nothing", platform::VariableValue());
        hero = &Character("hero");
        foe = &Character("foe");
        auto& locals = hero->Owner().AddComponent<platform::LocalVariables>();
        locals.SetOwn("power", 3);
        locals.SetOwn("mode", "agility");
        foe->Owner().AddComponent<platform::LocalVariables>().SetOwn("power", 1.5);
    }
    void TearDown() override {
        Formula::SetImplementation(Formula::Implementation::Fast);
        World::TearDown();
    }

    Outcome Run(const std::string& text, Formula::Implementation implementation, uint64_t seed) {
        Formula::SetImplementation(implementation);
        Formula formula;
        formula.formula = text;
        Outcome outcome;
        platform::Random::InitState(static_cast<int>(seed));
        try {
            outcome.value = formula.Calculate(4.0f, hero, foe);
        } catch (const FormulaFormatError& error) {
            outcome.threw = true;
            outcome.error = error.what();
        }
        outcome.steps = Formula::NUM_ITERATIONS;
        outcome.nextDraw = platform::Random::Value();
        platform::Random::InitState(static_cast<int>(seed));
        try {
            outcome.rewritten = formula.Rewrite(4.0f, hero, foe);
        } catch (const FormulaFormatError&) {
            outcome.rewritten = "<format error>";
        }
        return outcome;
    }

    // The fast path's outcome of a text is the reference's in every respect:
    // the error, the value, the rewritten text, the steps and the next draw.
    static void ExpectSameOutcome(const Outcome& fast, const Outcome& reference) {
        ASSERT_EQ(fast.threw, reference.threw) << reference.error << fast.error;
        EXPECT_EQ(fast.error, reference.error);
        if (!reference.threw) {
            EXPECT_TRUE(fast.SameValue(reference)) << fast.value << " vs " << reference.value;
        }
        ASSERT_EQ(fast.rewritten, reference.rewritten);
        EXPECT_EQ(fast.steps, reference.steps);
        EXPECT_EQ(fast.nextDraw, reference.nextDraw);
    }

    Stats* hero = nullptr;
    Stats* foe = nullptr;
};

TEST_F(Corpus, FastRewritingMatchesTheReference) {
    platform::LogCapture quiet;  // unknown names are logged by design
    Generator generator(20261222);
    int threw = 0, capped = 0;
    for (int i = 0; i < 3000; ++i) {
        const std::string text = generator.Formula();
        const Outcome reference = Run(text, Formula::Implementation::Reference, static_cast<uint64_t>(i));
        const Outcome fast = Run(text, Formula::Implementation::Fast, static_cast<uint64_t>(i));
        SCOPED_TRACE("formula #" + std::to_string(i) + ": " + text);
        ExpectSameOutcome(fast, reference);
        if (HasFatalFailure()) return;
        threw += reference.threw ? 1 : 0;
        capped += reference.steps > Formula::MAX_ITERATIONS + 1 ? 1 : 0;
        quiet.Clear();
    }
    // The corpus reaches the rare paths, not only the common ones.
    EXPECT_GT(threw, 30);
    EXPECT_GT(capped, 30);
}

// Long texts are split from one scan of the whole text: arguments that close
// brackets they did not open, closers of the other kind, wrapping parentheses
// and leading minus signs read as they do in a short text, at any depth.
TEST_F(Corpus, LongTextsReadAsTheirPartsDo) {
    platform::LogCapture quiet;
    const std::string padding = [] {
        std::string text;
        while (text.size() < 300) text += "+1";
        return text;
    }();
    using namespace std::string_literals;
    const std::string cores[] = {
        "round[1]+2]",     "round[1)+2]",        "floor[(1+2]*3)]", "ceil[-(1+2)*3]", "((1+2))*-(3)",
        "min[1]+2,3]",     "max[(1,2),3]",       "round[[1+2]]",    "(1+2]+3)",       "table[1+2)+(3]",
        "stat[str]+1]*2",  "round[1+(2]+3)-4]",  "-round[2]",       "chance[1]+(2]",  "rand[1,2]]+3",
        // a whole-number clause cuts its arguments counting any closer, so an
        // argument can begin inside a '(' and close it (here in a term that is dropped)
        "max[(1],x)+4]",   "rand[(1],x)*2+5]",   "max[(2],(y)+3)-1]",
        // whitespace other than spaces (kept) ends a clause's argument; commas
        // and a '\0' inside the text are characters like any other
        "stat[a\tb]+1",    "round[1\n+2]*3",      "rand[1,\r2]+4",    "min[1\v,2]-\f5",  "dice[1,2]\t]",
        "max[1,,2]+1",     "x,y+round[,2]",      "round[1\0+2]"s,   "\0-round[3]"s,  "rand[1,\0]+stat[a\0b]"s,
    };
    for (const std::string& core : cores) {
        for (const std::string& text : {core + padding, "1" + padding + "*" + core, "round[" + core + padding + "]",
                                        "(" + core + padding + ")", "floor[round[" + core + "]" + padding + "]"}) {
            const Outcome reference = Run(text, Formula::Implementation::Reference, 7);
            const Outcome fast = Run(text, Formula::Implementation::Fast, 7);
            SCOPED_TRACE(text);
            ASSERT_EQ(fast.threw, reference.threw) << reference.error << fast.error;
            if (!reference.threw) {
                EXPECT_TRUE(fast.SameValue(reference)) << fast.value << " vs " << reference.value;
            }
            EXPECT_EQ(fast.rewritten, reference.rewritten);
            EXPECT_EQ(fast.steps, reference.steps);
            quiet.Clear();
        }
    }
}


// A text too long for the index to keep its room for the next one, then
// another: both read as they do by the reference's rules.
TEST_F(Corpus, VeryLongTextsReadAsShortOnesDo) {
    for (const int count : {40000, 30000}) {
        std::string text = "round[1]";
        for (int i = 0; i < count; ++i) text += "+1";
        Formula formula;
        formula.formula = text + "-stat[strength]";
        EXPECT_EQ(formula.Calculate(0.0f, hero, foe), static_cast<float>(1 + count - 5));
    }
}

// Long texts with their brackets, operators and commas scrambled, as a
// fuzzer's edits leave them: arguments that run past their own bracket,
// closers of the wrong kind, brackets that never close, at any depth.
TEST_F(Corpus, ScrambledLongTextsMatchTheReference) {
    platform::LogCapture quiet;
    Generator generator(20261226);
    std::mt19937_64 rng(7);
    auto pick = [&](size_t n) { return static_cast<size_t>(std::uniform_int_distribution<size_t>(0, n - 1)(rng)); };
    using namespace std::string_literals;
    const std::string alphabet = "[[(())]]+-*/,,.. \t1a"s + '\0';
    for (int i = 0; i < 150; ++i) {
        std::string text;
        while (text.size() < 300) text += generator.Formula() + (pick(2) ? "+" : "*");
        for (size_t edits = 5 + pick(40); edits > 0; --edits) {
            const size_t at = pick(text.size());
            switch (pick(3)) {
                case 0: text.insert(at, 1, alphabet[pick(alphabet.size())]); break;
                case 1: text.erase(at, 1); break;
                default: text[at] = alphabet[pick(alphabet.size())]; break;
            }
        }
        const Outcome reference = Run(text, Formula::Implementation::Reference, static_cast<uint64_t>(i));
        const Outcome fast = Run(text, Formula::Implementation::Fast, static_cast<uint64_t>(i));
        SCOPED_TRACE("text #" + std::to_string(i) + ": " + text);
        ExpectSameOutcome(fast, reference);
        if (HasFatalFailure()) return;
        quiet.Clear();
    }
}

}  // namespace
