// varkun autoplay: the automatic hero plays the campaign headless, as fast as
// the machine allows, one line per event that matters, then a summary.
#include <iostream>

#include "app/commands.h"
#include "arena/arena.h"
#include "autoplay/campaign.h"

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
                        "plus game time) and the time zone (UTC)");
    command->callback([] {
        if (CloudServer()) {
            // The run steps game time as fast as it can and waits only for the embedded store's answers.
            std::cerr << "varkun: autoplay runs on the embedded store only; leave out --cloud\n";
            exitStatus.status = 2;
            return;
        }
        options.game.seed = seed;
        options.game.content = arena::DefaultContentFolder();
        const autoplay::CampaignResult result = autoplay::PlayCampaign(options, std::cout);
        autoplay::PrintSummary(result, std::cout);
        exitStatus.status = result.status;
    });
}

}  // namespace app
