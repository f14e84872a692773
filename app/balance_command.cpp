// varkun balance: one castle stage, side quest or duel fought many times by
// the automatic hero for a given player state, or (--campaign) the whole
// campaign's figures castle by castle; as text, as data (--json) or as a chart.
#include <iostream>
#include <sstream>

#include "app/commands.h"
#include "arena/arena.h"
#include "platform/engine/log.h"
#include "autoplay/balance.h"
#include "autoplay/scenario.h"
#include "quests/castles.h"

namespace app {

// Registers the balance subcommand, whose options are parsed into function statics because the
// callback reads them after this function has returned. The callback takes one of two paths. With
// --campaign it plays a whole campaign in a temporary folder and reports on it. Otherwise it turns
// the parsed words and numbers into BalanceOptions and runs the repeated fights. Both paths print
// text or JSON first, then draw the chart if one was asked for, and leave their outcome in
// exitStatus.
void AddBalanceCommand(CLI::App& program) {
    static autoplay::BalanceOptions options;
    static std::string quest = "stage", chart;
    static bool campaign = false, json = false;
    // The starting values of stage and castle lie outside the ranges their options accept, so 0
    // and -1 mean that the option was not given.
    static int stage = 0, castle = -1, seed = 1;
    static std::vector<std::string> bonuses;
    CLI::App* command = program.add_subcommand(
        "balance", "fight one castle stage, side quest or duel many times and print how hard it is");
    SetExitCodes(*command, {{0, "the figures were printed"},
                            {1, "the fights could not be run, the campaign gave up, or the chart was not written"},
                            {2, "a usage error (a bad option or value, --max-damage below --min-damage)"}});
    command->add_option("--fight", quest, "stage (default), rebellion, rescue or duel")
        ->check(CLI::IsMember({"stage", "rebellion", "rescue", "duel"}));
    command->add_option("--castle", castle, "castle 1..16 of the stage (default: the one the level is at)")
        ->check(CLI::Range(1, quests::kCastleCount));
    command->add_option("--stage", stage, "stage 1..5 of the castle (default 1)")->check(CLI::Range(1, 5));
    command->add_option("--opponent", options.opponent, "the duel's opponent 1..4 (default 1)")->check(CLI::Range(1, 4));
    command->add_option("--level", options.player.level, "the player's level 0..79 (default 0)")->check(CLI::Range(0, 79));
    command->add_option("--min-damage", options.player.minD, "the hero's minimum damage (default 50)")->check(CLI::Range(0, 1000000));
    command->add_option("--max-damage", options.player.maxD, "the hero's maximum damage (default 100)")->check(CLI::Range(0, 1000000));
    command->add_option("--health", options.player.health, "the hero's health (default 1000)")->check(CLI::Range(1, 10000000));
    command->add_option("--potions", options.player.potions, "potions of each kind (default 5)")->check(CLI::Range(0, 99));
    // The comma delimiter makes \"critical,health\" two entries, the same as giving the option
    // twice.
    command->add_option("--bonus", bonuses, "support bonuses taken: critical, health, cooldown (castle stages)")
        ->check(CLI::IsMember({"critical", "health", "cooldown"}))
        ->delimiter(',');
    command->add_option("--runs", options.runs, "fights (default 100)")->check(CLI::Range(1, 1000000));
    command->add_option("--seed", seed, "run k fights with seed SEED + k (default 1); --campaign: the campaign's seed");
    command->add_option("--jobs", options.jobs, "worker processes (default: one a core)")->check(CLI::Range(1, 1024));
    command->add_flag("--campaign", campaign, "the automatic hero's campaign from a new player to the last castle, castle by castle");
    command->add_flag("--json", json, "the figures as JSON");
    command->add_option("--chart", chart, "draw the figures into FILE.svg or FILE.png");
    command->callback([] {
        options.content = arena::DefaultContentFolder();
        options.seed = seed;
        // The fights' own start-up lines say nothing about the figures.
        platform::Log::SetMinimumLevel(platform::LogLevel::Warning);
        // This branch returns before the fight settings are worked out, so --fight, --castle,
        // --stage, --bonus and the player's figures have no effect on a campaign.
        if (campaign) {
            autoplay::CampaignOptions o;
            o.game.content = options.content;
            o.game.seed = seed;
            o.game.cheapPasswordHashing = true;
            o.stages = quests::kFinalLevel;
            // A new player in a folder of its own, gone afterwards.
            autoplay::TemporaryFolder folder;
            // An empty path is how a failed folder creation shows. Stop here, or the campaign
            // would get an empty dataDir instead of a folder of its own.
            if (folder.path.empty()) {
                std::cerr << "error: cannot make a temporary folder for the campaign's player\n";
                exitStatus.status = 1;
                return;
            }
            o.game.dataDir = folder.path.string();
            // The campaign's event lines go into this buffer and are dropped, which keeps standard
            // output to the figures or the JSON alone.
            std::ostringstream events;
            const autoplay::CampaignResult r = autoplay::PlayCampaign(o, events);
            if (json)
                std::cout << autoplay::CampaignJson(r) << "\n";
            else
                autoplay::PrintCampaignFigures(r, std::cout);
            exitStatus.status = r.status;
            // The figures are already printed by now. A chart that fails adds its reason on
            // standard error and turns even a successful status into 1.
            if (!chart.empty())
                if (std::string why = autoplay::ChartCampaign(r, chart); !why.empty()) {
                    std::cerr << "error: " << why << "\n";
                    exitStatus.status = 1;
                }
            return;
        }
        // The option's check lets through just four words, so the last case is \"stage\".
        options.kind = quest == "rebellion" ? autoplay::FightKind::Rebellion
                       : quest == "rescue"  ? autoplay::FightKind::Rescue
                       : quest == "duel"    ? autoplay::FightKind::Duel
                                            : autoplay::FightKind::Stage;
        // Stages count from 1 on the command line and from 0 here; leaving --stage out gives the
        // first stage, the same as 1.
        options.stage = stage > 0 ? stage - 1 : 0;
        // --castle replaces whatever --level gave. With five stages to a castle, castle 3 and
        // stage 2 give 2 * 5 + 1 = level 11, and castle 16 and stage 5 give 79, the top of
        // --level's range.
        if (castle > 0) options.player.level = (castle - 1) * quests::kStagesPerCastle + options.stage;
        // Bonuses are only switched on here, so naming one twice changes nothing.
        for (const std::string& b : bonuses) {
            if (b == "critical") options.player.critical = true;
            if (b == "health") options.player.doubleHealth = true;
            if (b == "cooldown") options.player.halfCooldown = true;
        }
        // Each option's range check sees one value alone, so the pair is compared here. Equal
        // values pass; --min-damage 150 with the default maximum of 100 ends with status 2 before
        // any fight.
        if (options.player.maxD < options.player.minD) {
            std::cerr << "error: --max-damage " << options.player.maxD << " is below --min-damage " << options.player.minD << "\n";
            exitStatus.status = 2;
            return;
        }
        const autoplay::BalanceResult r = autoplay::RunBalance(options);
        if (json)
            std::cout << autoplay::BalanceJson(r) << "\n";
        else
            autoplay::PrintBalance(r, std::cout);
        exitStatus.status = r.status;
        if (!chart.empty())
            if (std::string why = autoplay::ChartBalance(r, chart); !why.empty()) {
                std::cerr << "error: " << why << "\n";
                exitStatus.status = 1;
            }
    });
}

}  // namespace app
