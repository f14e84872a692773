// `varkun formula`: the designer's check of a stat formula (stats/formula_tool.h).
#include <CLI/CLI.hpp>

#include <iostream>

#include "app/commands.h"
#include "stats/formula_tool.h"

namespace app {

// Registers the formula subcommand, which gathers a formula and the named values it may read, then
// hands them to RunFormulaTool, whose result becomes the exit status. The formula can arrive as
// the positional text or as a leftover argument, and the callback settles which before the tool
// runs.
void AddFormulaCommand(CLI::App& app) {
    static Korvane::Stats::FormulaToolOptions options;
    static int64_t seed = 0;
    CLI::App* command = app.add_subcommand("formula", "evaluate a stat formula as a character would");
    CLI::Option* text = command->add_option("text", options.text, "the formula, e.g. \"this[value]+stat[strength]*2\"; "
                                                                "one beginning with a minus after --");
    SetExitCodes(*command, {{0, "the value was printed"}, {1, "the formula is faulty"},
                            {2, "a bad NAME=V or --table (or another usage error)"}});
    command->add_option("--value", options.value, "the base value read by this[value] (default 0)");
    command->add_option("--stat", options.stats, "NAME=V: a stat of the character")->take_all();
    command->add_option("--attr", options.attrs, "NAME=V: an attribute of the character")->take_all();
    command->add_option("--other-stat", options.otherStats, "NAME=V: a stat of the target")->take_all();
    command->add_option("--global", options.globals, "NAME=V: a global variable (a number or a text)")->take_all();
    command->add_option("--table", options.table, "MAXTIER,THRESHOLD of the tier table (default 99,50)");
    auto* seedOption = command->add_option("--seed", seed, "seed of the random clauses");
    // After "--" a list option (--stat ...) ends and the rest is the text, whatever it begins with.
    command->allow_extras();
    command->callback([seedOption, text, command] {
        // The separator itself may be among the leftovers and is dropped. For \"-- -5+2\", a lone
        // leftover \"-5+2\" then becomes the formula if the positional took nothing.
        std::vector<std::string> rest = command->remaining();
        if (!rest.empty() && rest.front() == "--") rest.erase(rest.begin());
        if (text->count() == 0 && rest.size() == 1) {
            options.text = rest.front();
        } else if (text->count() == 0 || !rest.empty()) {
            // Since extras are allowed, the parser no longer rejects them, so the callback must.
            // No text at all is a missing argument; several leftovers, or one beside a text
            // already taken, are unexpected ones.
            if (text->count() == 0 && rest.empty()) throw CLI::RequiredError("text");
            throw CLI::ExtrasError(rest);
        }
        // Without --seed the tool's own default stays in place, not this variable's 0.
        if (seedOption->count() > 0) options.seed = seed;
        exitStatus.status = Korvane::Stats::RunFormulaTool(options, std::cout, std::cerr);
    });
}

}  // namespace app
