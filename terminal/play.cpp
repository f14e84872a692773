/*
 * Runs the game as a real-time loop on an ncurses screen and turns the way it ended into an exit
 * status. PlayMain prepares the game and the world first, and only then takes over the terminal,
 * so early failures print on an ordinary screen. Each frame then passes typed keys to the front
 * end, steps the world, and draws a Screen model that is copied to the terminal. Signal handlers
 * and the loop share one flag, while a second flag records whether ncurses still has to be shut
 * down. The log sink lives only as long as the loop's block.
 */
#include "terminal/play.h"

#include <curses.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <iostream>
#include <mutex>

#include "frontend/play.h"
#include "game/scenes.h"
#include "platform/engine/application.h"
#include "platform/engine/dispatch.h"
#include "platform/engine/input.h"
#include "platform/engine/log.h"
#include "terminal/curses_render.h"
#include "terminal/frontend.h"

namespace terminal {
namespace {

volatile std::sig_atomic_t stopSignal = 0;
std::atomic<bool> cursesActive{false};

// Only stores the number, since little else is allowed inside a signal handler; the frame loop
// sees it at its next check and leaves in the normal way.
extern "C" void OnStopSignal(int signal) { stopSignal = signal; }

void RestoreTerminal() {
    // The exchange lets just one caller reach endwin(), however many of PlayMain, the destructor
    // and the exit handler call this.
    if (cursesActive.exchange(false)) endwin();
}

// ncurses on, restored however the loop ends.
class CursesSession {
public:
    bool Start() {
        // Must come before initscr(): ncurses takes the character encoding from the locale, and
        // get_wch needs it to decode non-ASCII keys.
        std::setlocale(LC_ALL, "");
        if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
            error = "play needs a terminal (standard input and output are not one)";
            return false;
        }
        ::setenv("ESCDELAY", "25", 0);
        if (!initscr()) {
            error = "cannot start the terminal screen (is TERM set?)";
            return false;
        }
        cursesActive = true;
        // std::exit does not destroy local objects, so the destructor alone would leave the
        // terminal in ncurses mode on that path.
        std::atexit(RestoreTerminal);
        cbreak();
        noecho();
        // Return then arrives as '\r' instead of being translated to '\n'; ReadKeys accepts both.
        nonl();
        // Arrow and paging keys come as single KEY_ codes rather than as escape sequences.
        keypad(stdscr, TRUE);
        // get_wch returns ERR at once when nothing is waiting, which is what ends the loop in
        // ReadKeys and keeps a frame from blocking.
        nodelay(stdscr, TRUE);
        curs_set(0);
        SetUpColours();
        previousInt = std::signal(SIGINT, OnStopSignal);
        previousTerm = std::signal(SIGTERM, OnStopSignal);
        return true;
    }
    ~CursesSession() {
        RestoreTerminal();
        if (previousInt) std::signal(SIGINT, previousInt);
        if (previousTerm) std::signal(SIGTERM, previousTerm);
    }
    std::string error;

private:
    void (*previousInt)(int) = nullptr;
    void (*previousTerm)(int) = nullptr;
};

// The keys typed since the last frame.
std::vector<Key> ReadKeys() {
    std::vector<Key> keys;
    // The cap bounds the work of one frame when input floods in, as with a large paste; what is
    // left stays queued for the next frame.
    for (int i = 0; i < 256; ++i) {
        wint_t ch = 0;
        const int kind = get_wch(&ch);
        if (kind == ERR) break;
        if (kind == KEY_CODE_YES) {
            switch (ch) {
                case KEY_UP: keys.push_back(Key::Of(Key::Kind::Up)); break;
                case KEY_DOWN: keys.push_back(Key::Of(Key::Kind::Down)); break;
                case KEY_LEFT: keys.push_back(Key::Of(Key::Kind::Left)); break;
                case KEY_RIGHT: keys.push_back(Key::Of(Key::Kind::Right)); break;
                case KEY_ENTER: keys.push_back(Key::Of(Key::Kind::Enter)); break;
                case KEY_BACKSPACE: keys.push_back(Key::Of(Key::Kind::Backspace)); break;
                case KEY_PPAGE: keys.push_back(Key::Of(Key::Kind::PageUp)); break;
                case KEY_NPAGE: keys.push_back(Key::Of(Key::Kind::PageDown)); break;
                case KEY_RESIZE: keys.push_back(Key::Of(Key::Kind::Resize)); break;
                default: break;
            }
            // KEY_ codes are numbers above 0x20, so without this a function key would go on to be
            // encoded as typed text.
            continue;
        }
        if (ch == '\r' || ch == '\n') {
            keys.push_back(Key::Of(Key::Kind::Enter));
        } else if (ch == 27) {
            keys.push_back(Key::Of(Key::Kind::Escape));
        } else if (ch == 127 || ch == 8) {
            keys.push_back(Key::Of(Key::Kind::Backspace));
        } else if (ch >= 0x20) {
            // The character as UTF-8.
            std::string s;
            // Encodes by range, six bits to each trailing byte. U+015F is below 0x800, so it gives
            // 0xC0 | 5 = 0xC5 and 0x80 | 0x1F = 0x9F; U+20AC takes the three-byte branch and gives
            // E2 82 AC.
            const uint32_t c = static_cast<uint32_t>(ch);
            if (c < 0x80) {
                s += static_cast<char>(c);
            } else if (c < 0x800) {
                s += static_cast<char>(0xC0 | (c >> 6));
                s += static_cast<char>(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                s += static_cast<char>(0xE0 | (c >> 12));
                s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                s += static_cast<char>(0x80 | (c & 0x3F));
            } else {
                s += static_cast<char>(0xF0 | (c >> 18));
                s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                s += static_cast<char>(0x80 | (c & 0x3F));
            }
            keys.push_back(Key::Char(std::move(s)));
        }
    }
    return keys;
}

// The game's log lines go to varkun.log in the data folder (the previous
// run's kept as varkun.log.1 once it passes 1 MiB), and to standard error
// when that is not the terminal the game is drawn on; never onto the screen.
class LogToFile {
public:
    explicit LogToFile(const std::filesystem::path& folder) : path(folder / "varkun.log") {
        std::error_code ec;
        // On failure, such as no log yet, file_size returns the largest possible value, which
        // passes the size test; the check of ec after it prevents a pointless rename.
        if (std::filesystem::file_size(path, ec) > (1u << 20) && !ec) {
            std::filesystem::path old = path;
            old += ".1";
            std::filesystem::rename(path, old, ec);
        }
        file = std::fopen(path.c_str(), "a");
        alsoStandardError = !::isatty(STDERR_FILENO);
        // The sink captures this, so the object must stay in place while installed. The file and
        // the standard error flag are set beforehand because lines may arrive as soon as the sink
        // is in.
        previous = platform::Log::SetSink([this](const platform::LogEntry& e) {
            static const char* kLevels[] = {"info", "warning", "error"};
            const std::string line = std::string("[") + kLevels[static_cast<int>(e.level)] + "] " + e.text + "\n";
            std::lock_guard<std::mutex> lock(mutex);
            if (file) {
                std::fputs(line.c_str(), file);
                // Flushed line by line so that the log is complete up to the last message even if
                // the process dies.
                std::fflush(file);
            }
            if (alsoStandardError) std::fputs(line.c_str(), stderr);
        });
    }
    ~LogToFile() {
        // The sink is replaced before the file is closed, or a late log line would write to a
        // closed file.
        platform::Log::SetSink(previous);
        if (file) std::fclose(file);
    }
    const std::filesystem::path& Path() const { return path; }
    bool Open() const { return file != nullptr; }

private:
    std::filesystem::path path;
    std::FILE* file = nullptr;
    bool alsoStandardError = false;
    std::mutex mutex;
    platform::Log::Sink previous;
};

}  // namespace

int PlayMain(const PlayOptions& options) {
    if (!frontend::CheckFrameRate(options.fps)) return 2;
    if (!frontend::PrepareGame(options.dataDir, options.systemLanguage)) return 1;
    platform::World world;
    if (!frontend::SetUpWorld(world, options.setUpWorld)) return 1;

    stopSignal = 0;
    CursesSession curses;
    if (!curses.Start()) {
        std::cerr << "varkun: " << curses.error << "\n";
        return 1;
    }
    {
        LogToFile log(platform::DataFolder::Path());
        Frontend front(world);
        Screen screen;
        world.LoadScene(game::kStartingScene);

        frontend::FrameClock clock(options.fps);
        bool running = true;
        long frames = 0;
        while (running && !stopSignal) {
            const double t = clock.Begin();
            // A quitting key does not cut the batch short: the remaining keys are still handled,
            // then the loop ends without another step or draw.
            for (const Key& key : ReadKeys())
                if (!front.HandleKey(key, t)) running = false;
            if (!running) break;
            front.BeforeStep(t);
            world.Step(clock.Step());
            int rows = 24, cols = 80;
            getmaxyx(stdscr, rows, cols);
            if (rows != screen.Height() || cols != screen.Width()) {
                screen.Resize(cols, rows);
                // Makes ncurses repaint everything at the next refresh, as the old contents no
                // longer fit the new size.
                clear();
            }
            front.Draw(screen);
            RenderScreen(screen);
            ++frames;
            clock.Wait();
        }
        platform::Input::Reset();
        // Must precede the messages below, which would otherwise land on the ncurses screen. The
        // session's destructor later finds the flag cleared and does not call endwin() again.
        RestoreTerminal();
        std::fprintf(stderr, "varkun play: %s\n", clock.Summary(frames).c_str());
        if (log.Open()) std::fprintf(stderr, "varkun play: the game's log is in %s\n", log.Path().c_str());
        else std::fprintf(stderr, "varkun play: cannot write the log %s\n", log.Path().c_str());
    }
    // Runs after the block has destroyed the front end and the log sink, but while the world still
    // exists.
    platform::MainThreadQueue::Main().Drain();
    // Ended by a signal: the shell's convention, 128 + its number.
    return stopSignal ? 128 + static_cast<int>(stopSignal) : 0;
}

}  // namespace terminal
