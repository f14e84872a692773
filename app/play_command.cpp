// varkun play: the game in a terminal, the castle stages fought by the hero
// and its guards.
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/commands.h"
#include "arena/arena.h"
#include "platform/engine/log.h"
#include "terminal/play.h"

namespace app {

std::filesystem::path ContentFolder() {
    if (const char* named = std::getenv("VARKUN_CONTENT"); named && *named) return named;
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const std::filesystem::path tree = self.parent_path().parent_path().parent_path().parent_path() / "content";
        if (std::filesystem::is_directory(tree, ec)) return tree;
    }
    return "content";
}

void AddPlayCommand(CLI::App& program) {
    static terminal::PlayOptions options;
    static std::string dataDir;
    CLI::App* play = program.add_subcommand("play", "play the game in this terminal (q or Esc quits)");
    AddDataOption(*play, dataDir);
    play->add_option("--system-language", options.systemLanguage, "the device's language as a locale, e.g. tr_TR");
    play->add_option("--fps", options.fps, "frames a second (default 30)")->check(CLI::Range(1, 240));
    play->callback([] {
        options.dataDir = dataDir;
        options.setUpWorld = [](platform::World& world) {
            const std::filesystem::path content = ContentFolder();
            if (!arena::LoadContent(content)) {
                platform::Log::Error("cannot read the game's content in " + content.string());
                return false;
            }
            arena::Install(world, /*automaticHero=*/false);
            return true;
        };
        exitStatus.status = terminal::PlayMain(options);
    });
}

}  // namespace app
