// varkun play: the game in a terminal, the castle stages and side quests
// fought by the hero and its foes.
#include "app/commands.h"
#include "arena/arena.h"
#include "terminal/play.h"

namespace app {

void AddPlayCommand(CLI::App& program) {
    static terminal::PlayOptions options;
    static std::string dataDir;
    CLI::App* play = program.add_subcommand("play", "play the game in this terminal (q or Esc quits)");
    AddDataOption(*play, dataDir);
    play->add_option("--system-language", options.systemLanguage, "the device's language as a locale, e.g. tr_TR");
    play->add_option("--fps", options.fps, "frames a second (default 30)")->check(CLI::Range(1, 240));
    SetExitCodes(*play, {{0, "the player quit"}, {1, "the data folder, the content or the terminal could not be used"}});
    play->callback([] {
        options.dataDir = dataDir;
        options.setUpWorld = [](platform::World& world) { return arena::SetUpFights(world, /*automaticHero=*/false); };
        exitStatus.status = terminal::PlayMain(options);
    });
}

}  // namespace app
