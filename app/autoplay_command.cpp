// varkun autoplay: the automatic hero plays the campaign headless, as fast as
// the machine allows, one line per event that matters, then a summary.
#include <iostream>

#include "app/commands.h"
#include "arena/arena.h"
#include "autoplay/campaign.h"
#include "cloud/backend.h"

namespace app {

void AddAutoplayCommand(CLI::App& program) {
    static autoplay::CampaignOptions options;
    static std::optional<int> seed;
    CLI::App* command = program.add_subcommand(
        "autoplay", "the automatic hero plays the campaign headless and prints what happens");
    AddDataOption(*command, options.game.dataDir);
    command->add_option("--stages", options.stages, "stages to win (default 5: one castle)")->check(CLI::Range(1, 80));
    command->add_option("--seed", seed,
                        "play deterministically: fixes the random numbers, the server clock (1 June 2026 09:00 UTC "
                        "plus game time) and the time zone (UTC); against a cloud server the random numbers from "
                        "the main menu on and the time zone");
    SetExitCodes(*command, {{0, "the stages were won"}, {1, "the run gave up or failed (the summary says why)"}});
    command->callback([] {
        // The run's own copy holds the services: the options outlive main.
        autoplay::CampaignOptions run = options;
        if (const cloud::Backend* server = CloudServer()) {
            run.game.database = server->database;
            run.game.auth = server->auth;
        }
        run.game.seed = seed;
        run.game.content = arena::DefaultContentFolder();
        const autoplay::CampaignResult result = autoplay::PlayCampaign(run, std::cout);
        autoplay::PrintSummary(result, std::cout);
        exitStatus.status = result.status;
    });
}

}  // namespace app
