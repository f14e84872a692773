// varkun content check [DIR]: every content file read as the game reads it,
// every error and warning with its file and JSON path; exit 1 on errors.
#include <iostream>

#include "app/commands.h"
#include "arena/arena.h"
#include "autoplay/content_check.h"

namespace app {

// Registers the content check subcommand, which runs the content checker over one folder and
// prints what it finds. Findings are counted as they are printed, and the error count alone
// decides the exit status.
void AddContentCommand(CLI::App& program) {
    static std::string folder;
    CLI::App* content = program.add_subcommand("content", "the game's content files");
    content->require_subcommand(1);
    CLI::App* check = content->add_subcommand(
        "check", "read every content file (stats and their formulas, fighters, melee assets, scenarios) and report "
                 "every error and warning; exit 1 on errors");
    SetExitCodes(*check, {{0, "no errors (warnings may have been printed)"}, {1, "a content file has an error"},
                          {2, "a usage error"}});
    check->add_option("DIR", folder, "the content folder (default: the game's own)");
    check->callback([] {
        // Without DIR the folder is looked up when the command runs, not while the options are
        // registered.
        const std::filesystem::path dir = folder.empty() ? arena::DefaultContentFolder() : std::filesystem::path(folder);
        int errors = 0, warnings = 0;
        // Errors go to standard error and warnings to standard output, so the two can be
        // redirected apart.
        for (const autoplay::ContentFinding& f : autoplay::CheckContent(dir)) {
            (f.error ? std::cerr : std::cout) << f.Text() << "\n";
            ++(f.error ? errors : warnings);
        }
        std::cout << dir.string() << ": " << errors << " error" << (errors == 1 ? "" : "s") << ", " << warnings
                  << " warning" << (warnings == 1 ? "" : "s") << "\n";
        // Warnings alone still give status 0.
        exitStatus.status = errors > 0 ? 1 : 0;
    });
}

}  // namespace app
