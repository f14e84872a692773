// varkun menu: the menus, headless. Runs the start-up flow against the
// embedded cloud, then reads commands on standard input (press, type, wait,
// show, buttons, state, network, help, quit) and prints the answers.
#include <iostream>

#include "app/commands.h"
#include "arena/arena.h"
#include "cloud/backend.h"
#include "scenes/menu_driver.h"

namespace app {

void AddMenuCommand(CLI::App& program) {
    static scenes::MenuOptions options;
    static std::string dataDir;
    static std::string fights = "auto";
    CLI::App* menu = program.add_subcommand(
        "menu", "walk the game's menus headless: commands on standard input, answers on standard output");
    AddDataOption(*menu, dataDir);
    menu->add_flag("--offline", options.offline, "start with no network");
    menu->add_option("--system-language", options.systemLanguage, "the device's language as a locale, e.g. tr_TR");
    menu->add_option("--ads", options.ads, "rewarded adverts: ready (default), never or fail")
        ->check(CLI::IsMember({"ready", "never", "fail"}));
    menu->add_option("--seed", options.seed, "seed of the random numbers (new players' names, captive positions)");
    menu->add_option("--timeout", options.startTimeout, "s of game time the start-up may take (default 30)")
        ->check(PositiveSeconds());
    SetExitCodes(*menu, {{0, "standard input ended or quit was given"}, {1, "the start-up or the cloud store failed"}});
    menu->add_flag("--echo", options.echo, "print each command before its answer");
    menu->add_flag("--markup", options.markup, "show the texts' inline markup (<color=..>, <b>) instead of removing it");
    menu->add_option("--fights", fights,
                     "the stages and side quests: auto (default, the hero fights itself), manual (it stands still) "
                     "or none (only their debug buttons end them)")
        ->check(CLI::IsMember({"auto", "manual", "none"}));
    menu->callback([] {
        // The run's own copy holds the services: the options outlive main.
        scenes::MenuOptions run = options;
        run.dataDir = dataDir;
        if (const cloud::Backend* server = CloudServer()) {
            run.database = server->database;
            run.auth = server->auth;
        }
        if (fights != "none")
            run.setUpWorld = [](platform::World& world) { return arena::SetUpFights(world, fights == "auto"); };
        exitStatus.status = scenes::MenuMain(std::cin, std::cout, run);
    });
}

}  // namespace app
