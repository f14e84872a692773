// The varkun program: runs the game headless, in a terminal, and the tools
// around it. Each subcommand lives in its own file and registers here.
#include <CLI/CLI.hpp>

#include <iostream>

#include "app/commands.h"
#include "app/usage.h"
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
    program.name("varkun");
    program.set_version_flag("--version", std::string("varkun ") + VARKUN_VERSION);
    program.require_subcommand(0, 1);
    app::SetExitCodes(program, {{0, "success"}, {1, "the command failed (its message says why)"}});
    program.footer(program.get_footer() + "A command's own help (varkun help COMMAND) lists its exit statuses.\n");
    app::RegisterScriptTypes();
    app::AddCloudCommands(program);
    app::AddStartCommand(program);
    app::AddFormulaCommand(program);
    app::AddMenuCommand(program);
    app::AddPlayCommand(program);
    app::AddAutoplayCommand(program);
    app::AddScenarioCommand(program);
    app::AddContentCommand(program);
    app::AddBalanceCommand(program);
    app::AddWindowCommand(program);
    app::AddTreeCommands(program);
    app::AddProfileCommands(program);
    app::AddHelpCommand(program);
    return app::Run(program, argc, argv);
}
