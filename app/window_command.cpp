// varkun window: the game in a window, played or run from a scenario with
// screenshots. Present only when the window was built.
#include <iostream>
#include <optional>

#include "app/commands.h"

#ifdef VARKUN_WINDOW
#include "arena/arena.h"
#include "autoplay/scenario.h"
#include "cloud/backend.h"
#include "window/window.h"
#endif

namespace app {

// Works in two steps after parsing: the first callback settles the data folder, the second checks
// the remaining options and opens the window. Built without VARKUN_WINDOW, it adds no command, so
// "window" is an unknown one.
void AddWindowCommand(CLI::App& program) {
#ifdef VARKUN_WINDOW
    static window::WindowOptions options;
    static std::vector<std::string> shots;
    static std::string size;
    // Empty unless a scenario runs without --data. Being static, the folder object outlives the
    // callback that fills it and lasts until the program ends.
    static std::optional<autoplay::TemporaryFolder> fresh;
    CLI::App* command = program.add_subcommand("window", "play the game in a window (Esc quits)");
    SetExitCodes(*command, {{0, "the window was closed, or every expectation of --scenario was met"},
                            {1, "no display, an expectation of --scenario failed, or a shot was not taken"},
                            {2, "a usage error, or a bad scenario file"}});
    AddDataOption(*command, options.dataDir);
    command->add_option("--system-language", options.systemLanguage, "the device's language as a locale, e.g. tr_TR");
    command->add_option("--size", size, "the window's size in pixels, WxH (default 1280x720)");
    command->add_flag("--fullscreen", options.fullscreen, "fill the screen");
    command->add_option("--fps", options.fps, "frames a second while playing (default 60)")->check(CLI::Range(1, 240));
    command->add_option("--scenario", options.scenario, "run a scenario file as varkun scenario does, drawn in the window");
    command->add_option("--shot", shots, "SECONDS:FILE.png: write the frame drawn at that game time (with --scenario)");
    command->add_flag("--hidden", options.hidden, "keep the window off the desktop (drawn all the same)");
    // As varkun scenario: a scenario without --data runs in a fresh folder, chosen before --cloud connects.
    command->parse_complete_callback([] {
        // Playing without a scenario, or naming a folder with --data, leaves the data folder
        // choice alone.
        if (options.scenario.empty() || !options.dataDir.empty()) return;
        fresh.emplace();
        if (fresh->path.empty()) return;
        options.dataDir = fresh->path.string();
        UseDataFolder(options.dataDir);
    });
    command->callback([] {
        if (!size.empty()) {
            int w = 0, h = 0;
            char x = 0, rest = 0;
            // Exactly three fields must match: "1280x720" gives 3, "1280x" gives 2, and
            // "1280x720p" gives 4 because rest catches the extra character. The separator is read
            // as any character, so it is checked apart.
            if (std::sscanf(size.c_str(), "%d%c%d%c", &w, &x, &h, &rest) != 3 || (x != 'x' && x != 'X')) {
                std::cerr << "varkun: --size is WIDTHxHEIGHT, e.g. 1280x720, not \"" << size << "\"\n";
                exitStatus.status = 2;
                return;
            }
            options.width = w;
            options.height = h;
        }
        // Shots are parsed before the window opens, so one malformed text ends the command with 2
        // and nothing is drawn.
        for (const std::string& text : shots) {
            window::Shot shot;
            std::string error;
            if (!window::ParseShot(text, shot, error)) {
                std::cerr << "varkun: --shot: " << error << "\n";
                exitStatus.status = 2;
                return;
            }
            options.shots.push_back(shot);
        }
        // Shots are timed by the scenario's game time, so they are refused without one. This test
        // follows the loop, so a malformed shot is reported first.
        if (!options.shots.empty() && options.scenario.empty()) {
            std::cerr << "varkun: --shot needs --scenario (while playing, F12 saves a screenshot)\n";
            exitStatus.status = 2;
            return;
        }
        // Stored here and called later with the world to fill. The hero is not automatic, so its
        // brain stays disabled and the player controls it.
        options.setUpWorld = [](platform::World& world) { return arena::SetUpFights(world, /*automaticHero=*/false); };
        // Copied only now, because the earlier callback may have replaced an empty dataDir with
        // the fresh folder.
        options.scenarioOptions.dataDir = options.dataDir;
        options.scenarioOptions.content = arena::DefaultContentFolder();
        // Database and sign-in are taken from the same server together. Without a server both keep
        // their defaults.
        if (const cloud::Backend* server = CloudServer()) {
            options.scenarioOptions.database = server->database;
            options.scenarioOptions.auth = server->auth;
        }
        // Reached only when the checks above have passed, as each failing one returns early with
        // its own status.
        exitStatus.status = window::WindowMain(options);
    });
#else
    (void)program;
#endif
}

}  // namespace app
