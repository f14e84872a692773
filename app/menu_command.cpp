// varkun menu: the menus, headless. Runs the start-up flow against the
// embedded cloud, then reads commands on standard input (press, type, wait,
// show, buttons, state, network, help, quit) and prints the answers.
#include <iostream>

#include "app/commands.h"
#include "cloud/backend.h"
#include "scenes/menu_driver.h"

namespace app {

void AddMenuCommand(CLI::App& program) {
    static scenes::MenuOptions options;
    static std::string dataDir;
    CLI::App* menu = program.add_subcommand(
        "menu", "walk the game's menus headless: commands on standard input, answers on standard output");
    AddDataOption(*menu, dataDir);
    menu->add_flag("--offline", options.offline, "start with no network");
    menu->add_option("--system-language", options.systemLanguage, "the device's language as a locale, e.g. tr_TR");
    menu->add_option("--ads", options.ads, "rewarded adverts: ready (default), never or fail")
        ->check(CLI::IsMember({"ready", "never", "fail"}));
    menu->add_option("--seed", options.seed, "seed of the random numbers (new players' names, captive positions)");
    menu->add_option("--timeout", options.startTimeout, "s of game time the start-up may take (default 30)");
    menu->add_flag("--echo", options.echo, "print each command before its answer");
    menu->callback([] {
        options.dataDir = dataDir;
        if (UsingCloudServer()) {
            options.database = cloud::Services().database;
            options.auth = cloud::Services().auth;
        }
        exitStatus.status = scenes::MenuMain(std::cin, std::cout, options);
    });
}

}  // namespace app
