// Subcommands of the varkun program; each file adds its own.
#pragma once

#include <CLI/CLI.hpp>

#include "app/usage.h"

namespace cloud {
struct Backend;
}

namespace app {

// Every subcommand sets its own callback; the callback's return is the exit status.
struct Exit {
    int status = 0;
};
extern Exit exitStatus;

// Where the data lives: --data DIR, else the default data folder.
void AddDataOption(CLI::App& command, std::string& dataDir);
void UseDataFolder(const std::string& dataDir);

void AddCloudCommands(CLI::App& app);
void AddTreeCommands(CLI::App& app);
void AddProfileCommands(CLI::App& app);
void AddStartCommand(CLI::App& app);
void AddFormulaCommand(CLI::App& app);
void AddMenuCommand(CLI::App& app);
void AddPlayCommand(CLI::App& app);
// The cloud server's services when --cloud was given, else null.
const cloud::Backend* CloudServer();
// Owns the run's services: its end stops them (the connection, the embedded
// store's and account service's workers) before main returns, never in static
// destruction.
struct RunServices {
    RunServices() = default;
    RunServices(const RunServices&) = delete;
    RunServices& operator=(const RunServices&) = delete;
    ~RunServices();
};

void AddAutoplayCommand(CLI::App& app);
void AddScenarioCommand(CLI::App& app);
void AddContentCommand(CLI::App& app);
void AddBalanceCommand(CLI::App& app);
// varkun window (when the window was built).
void AddWindowCommand(CLI::App& app);

// Every module's actions, conditions and triggers, registered by name.
void RegisterScriptTypes();

}  // namespace app
