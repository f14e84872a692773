// varkun scenario FILE: a tester's scenario of timed inputs and expected
// events, run headless; exit 0 when every expectation was met, 1 when one
// failed, 2 when the file is not a scenario.
#include <iostream>

#include "app/commands.h"
#include "arena/arena.h"
#include "autoplay/scenario.h"

namespace app {

void AddScenarioCommand(CLI::App& program) {
    static autoplay::ScenarioOptions options;
    static std::string file;
    CLI::App* command = program.add_subcommand(
        "scenario", "run a scenario file of timed inputs and expected events (exit 0 met, 1 failed, 2 bad file)");
    command->add_option("FILE", file, "the scenario (JSON)")->required();
    AddDataOption(*command, options.dataDir);
    command->callback([] {
        if (CloudServer()) {
            // The run steps game time as fast as it can and waits only for the embedded store's answers.
            std::cerr << "varkun: scenario runs on the embedded store only; leave out --cloud\n";
            exitStatus.status = 2;
            return;
        }
        options.content = arena::DefaultContentFolder();
        exitStatus.status = autoplay::ScenarioMain(file, options, std::cout);
    });
}

}  // namespace app
