// varkun profile show FILE: prints a profile file's fourteen members.
#include <iostream>

#include "app/commands.h"
#include "game/profile/profile_file.h"
#include "platform/engine/log.h"

namespace app {

void AddProfileCommands(CLI::App& program) {
    static std::string file;
    CLI::App* profile = program.add_subcommand("profile", "inspect a local profile file");
    profile->require_subcommand(1);
    CLI::App* show = profile->add_subcommand("show", "print the members of FILE (the password only as present/absent)");
    show->add_option("file", file, "a profile file, e.g. <data folder>/tarvenholt1.gd")->required();
    SetExitCodes(*show, {{0, "the members were printed"}, {1, "the file is damaged, foreign or unreadable"}});
    show->callback([] {
        platform::LogCapture log;  // the reason goes to standard error below, not as a log line
        std::optional<SaveKull> record = profile::ReadProfileFile(file);
        if (!record) {
            std::cerr << "varkun: " << file << " is not a readable profile file";
            for (const auto& entry : log.Entries()) std::cerr << ": " << entry.text;
            std::cerr << "\n";
            exitStatus.status = 1;
            return;
        }
        std::cout << profile::Render(*record);
    });
}

}  // namespace app
