// The varkun program: runs the game headless, in a terminal, and the tools
// around it. Each subcommand lives in its own file and registers here.
#include <CLI/CLI.hpp>

#include <iostream>

#include "app/commands.h"
#include "platform/engine/application.h"

namespace app {

Exit exitStatus;

void AddDataOption(CLI::App& command, std::string& dataDir) {
    command.add_option("--data", dataDir, "data folder (default: the user's data directory, or VARKUN_DATA_DIR)");
}

void UseDataFolder(const std::string& dataDir) {
    if (!dataDir.empty()) platform::DataFolder::SetRoot(dataDir);
}

}  // namespace app

int main(int argc, char** argv) {
    const app::RunServices services;  // outlives every command, ends before static destruction
    CLI::App program{"Varkun: the castle-conquest action RPG, headless"};
    program.set_version_flag("--version", std::string("varkun ") + VARKUN_VERSION);
    program.require_subcommand(0, 1);
    app::RegisterScriptTypes();
    app::AddCloudCommands(program);
    app::AddStartCommand(program);
    app::AddFormulaCommand(program);
    app::AddMenuCommand(program);
    app::AddPlayCommand(program);
    app::AddAutoplayCommand(program);
    app::AddScenarioCommand(program);
    app::AddTreeCommands(program);
    app::AddProfileCommands(program);
    CLI11_PARSE(program, argc, argv);
    if (program.get_subcommands().empty()) {
        std::cout << program.help();
        return 0;
    }
    return app::exitStatus.status;
}
