// varkun scenario FILE: a tester's scenario of timed inputs and expected
// events, run headless; exit 0 when every expectation was met, 1 when one
// failed, 2 when the file is not a scenario.
#include <iostream>
#include <optional>

#include "app/commands.h"
#include "arena/arena.h"
#include "autoplay/scenario.h"
#include "cloud/backend.h"

namespace app {

void AddScenarioCommand(CLI::App& program) {
    static autoplay::ScenarioOptions options;
    static std::string file;
    static std::optional<autoplay::TemporaryFolder> fresh;
    CLI::App* command = program.add_subcommand(
        "scenario", "run a scenario file of timed inputs and expected events (exit 0 met, 1 failed, 2 bad file)");
    command->add_option("FILE", file, "the scenario (JSON)")->required();
    SetExitCodes(*command, {{0, "every expectation was met"}, {1, "an expectation failed"},
                            {2, "the file is not a scenario (or a usage error)"}});
    AddDataOption(*command, options.dataDir);
    // Without --data the run gets a fresh folder, chosen here, before --cloud
    // connects: the connection keeps its session in the data folder, and the
    // player's own folder must lend the scenario neither its session nor its account.
    command->parse_complete_callback([] {
        if (!options.dataDir.empty()) return;
        fresh.emplace();
        if (fresh->path.empty()) return;  // the run says so: it cannot make one either
        options.dataDir = fresh->path.string();
        UseDataFolder(options.dataDir);
    });
    command->callback([] {
        // The run's own copy holds the services: the options outlive main.
        autoplay::ScenarioOptions run = options;
        if (const cloud::Backend* server = CloudServer()) {
            run.database = server->database;
            run.auth = server->auth;
        }
        run.content = arena::DefaultContentFolder();
        exitStatus.status = autoplay::ScenarioMain(file, run, std::cout);
    });
}

}  // namespace app
