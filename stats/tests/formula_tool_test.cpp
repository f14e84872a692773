// The designer's formula check: output, exit status and argument errors.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/framework/database.h"
#include "platform/framework/variables.h"
#include "stats/formula_tool.h"

using namespace Korvane::Stats;

namespace {

// out must match the whole output, while err needs only to occur somewhere in the error text.
struct Case {
    FormulaToolOptions options;
    int status;
    const char* out;
    const char* err;  // a part of the error output
};

TEST(FormulaTool, EvaluatesAsACharacterWould) {
    // Starts from default options and lets the callback change just what a row needs.
    auto with = [](const char* text, auto&& set) {
        FormulaToolOptions o;
        o.text = text;
        set(o);
        return o;
    };
    auto plain = [](FormulaToolOptions&) {};
    // Status 0 means a value was printed, 1 that the evaluation failed and 2 that an option could
    // not be read. A text variable that is not arithmetic spoils the whole sum: 120+sword prints
    // 0, not 120.
    const Case cases[] = {
        {with("this[value]+stat[strength]*2", [](auto& o) { o.value = 10, o.stats = {"strength=5"}; }), 0, "20\n", ""},
        {with("stat[a]-stat:other[a]", [](auto& o) { o.stats = {"a=1.5"}, o.otherStats = {"a=4"}; }), 0, "-2.5\n", ""},
        {with("attr[health]/2", [](auto& o) { o.attrs = {"health=300"}; }), 0, "150\n", ""},
        {with("global[Can]+global[weapon]", [](auto& o) { o.globals = {"Can=120", "weapon=sword"}; }), 0, "0\n", ""},
        {with("global[Can]*2", [](auto& o) { o.globals = {"Can=120"}; }), 0, "240\n", ""},
        {with("table[200]", [](auto& o) { o.table = "3,10"; }), 0, "3\n", ""},
        {with("rand[1,2]", [](auto& o) { o.seed = 42; }), 0, "1\n", ""},
        {with("1/0", plain), 0, "Infinity\n", ""},
        {with("min[7.5,10]", plain), 1, "", "needs whole numbers"},
        {with("stat[a]", [](auto& o) { o.stats = {"a"}; }), 2, "", "--stat expects NAME=VALUE"},
        {with("stat[a]", [](auto& o) { o.stats = {"a=x"}; }), 2, "", "is not a number"},
        {with("1", [](auto& o) { o.table = "99"; }), 2, "", "--table expects"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.text);
        std::ostringstream out, err;
        EXPECT_EQ(RunFormulaTool(c.options, out, err), c.status);
        EXPECT_EQ(out.str(), c.out);
        // An empty err is found at position 0 of any text, so those rows leave the error output
        // unchecked.
        EXPECT_NE(err.str().find(c.err), std::string::npos) << err.str();
        // Global variables outlive a run; without clearing them, Can from one row would still be
        // set in the next.
        platform::GlobalVariables::Clear();
    }
    // Drops the loaded database once all rows have run, so that it does not carry over into other
    // tests.
    platform::DatabaseLoader::ForgetAll();
}

}  // namespace
