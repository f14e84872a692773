// The varkun program: runs the game headless, in a terminal, and the tools
// around it. Each subcommand lives in its own file and registers here.
#include <CLI/CLI.hpp>

#include <iostream>

int main(int argc, char** argv) {
    CLI::App app{"Varkun: the castle-conquest action RPG, headless"};
    app.set_version_flag("--version", std::string("varkun ") + VARKUN_VERSION);
    app.require_subcommand(0, 1);
    CLI11_PARSE(app, argc, argv);
    if (app.get_subcommands().empty()) {
        std::cout << app.help();
    }
    return 0;
}
