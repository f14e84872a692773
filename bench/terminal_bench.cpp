// varkun play's frame with 20 fighters: the automatic hero and 19 armed
// guards from the authored content fighting in one world, drawn as the fight
// view of a 160 x 50 terminal. Each part of a frame is measured on its own
// (the world step, the screen model, the ncurses copy into /dev/null) and
// then a whole frame; frames_per_s is what a terminal would get (30 needs
// 33 ms a frame).
// links: varkun_autoplay varkun_terminal
#include <benchmark/benchmark.h>

#include <cstdio>
#include <curses.h>
#include <memory>

#include "autoplay/game.h"
#include "frontend/brawl.h"
#include "terminal/curses_render.h"
#include "terminal/frontend.h"
#include "terminal/screen.h"

namespace {

using frontend::Brawl;

// The brawl as varkun play steps it: the front end's own step before each
// world step. The script types are registered before one is made.
struct Played {
    Played() {
        if (!brawl.loaded) return;
        front = std::make_unique<terminal::Frontend>(brawl.world);
        for (int i = 0; i < 64; ++i) Step();  // weapons drawn, the first blows under way
    }
    void Step() {
        now += Brawl::kFrame;
        front->BeforeStep(now);
        brawl.world.Step(Brawl::kFrame);
    }
    Brawl brawl;
    std::unique_ptr<terminal::Frontend> front;
    terminal::Screen screen{160, 50};
    double now = 0;
};

// ncurses drawing into /dev/null as a 160 x 50 xterm.
struct NullTerminal {
    NullTerminal() {
        sink = std::fopen("/dev/null", "w");
        if (!sink) return;
        term = newterm("xterm-256color", sink, stdin);
        if (!term) term = newterm("vt100", sink, stdin);
        if (!term) return;
        set_term(term);
        resizeterm(50, 160);
        terminal::SetUpColours();
    }
    ~NullTerminal() {
        if (term) {
            endwin();
            delscreen(term);
        }
        if (sink) std::fclose(sink);
    }
    FILE* sink = nullptr;
    SCREEN* term = nullptr;
};

enum class Part { WorldStep, ScreenModel, Curses, WholeFrame };

void Frame(benchmark::State& state, Part part) {
    autoplay::RegisterScriptTypes();
    Played played;
    if (!played.brawl.loaded) {
        state.SkipWithError("the content was not found (set VARKUN_CONTENT to its folder)");
        return;
    }
    NullTerminal terminal;
    if (!terminal.term) {
        state.SkipWithError("no terminal description");
        return;
    }
    played.front->Draw(played.screen);
    if (!played.screen.Contains("@")) {
        state.SkipWithError("the fight view does not show the hero");
        return;
    }
    for (auto _ : state) {
        if (part == Part::WorldStep || part == Part::WholeFrame) played.Step();
        if (part == Part::ScreenModel || part == Part::WholeFrame) played.front->Draw(played.screen);
        if (part == Part::Curses || part == Part::WholeFrame) terminal::RenderScreen(played.screen);
    }
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(Frame, world_step, Part::WorldStep)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(Frame, screen_model, Part::ScreenModel)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(Frame, curses_copy, Part::Curses)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(Frame, whole_frame, Part::WholeFrame)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
