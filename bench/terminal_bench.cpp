// varkun play's frame with 20 fighters: the automatic hero and 19 armed
// guards from the authored content fighting in one world, drawn as the fight
// view of a 160 x 50 terminal. Each part of a frame is measured on its own
// (the world step, the screen model, the ncurses copy into /dev/null) and
// then a whole frame; frames_per_s is what a terminal would get (30 needs
// 33 ms a frame).
// links: varkun_autoplay varkun_terminal
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <curses.h>
#include <memory>
#include <string>

#include "arena/arena.h"
#include "autoplay/game.h"
#include "platform/engine/random.h"
#include "platform/framework/time_layers.h"
#include "platform/framework/variables.h"
#include "terminal/curses_render.h"
#include "terminal/frontend.h"
#include "terminal/screen.h"

namespace {

constexpr double kFrame = 1.0 / 64;

// Twenty fighters in one world; the guards stand in a widening spiral round
// the hero, so some fight at once and the rest close in.
struct Brawl {
    Brawl() {
        autoplay::RegisterScriptTypes();
        loaded = arena::LoadContent(arena::DefaultContentFolder());
        platform::TimeLayers::Reset();
        platform::Random::InitState(7);
        platform::GlobalVariables::Clear();
        platform::GlobalVariables::Set("Can", 1.0e6);  // the hero outlasts any run of the benchmark
        platform::GlobalVariables::Set("MinD", 1.0);
        platform::GlobalVariables::Set("MaxD", 2.0);
        platform::GlobalVariables::Set("Critx", 1.0);
        world.SetFixedDeltaTime(kFrame);
        arena::FighterPlan heroPlan;
        heroPlan.name = "Hero";
        platform::SceneObject& hero = arena::BuildHero(world, heroPlan, true);
        std::vector<platform::Ref<platform::SceneObject>> guards;
        for (int i = 0; i < 19; ++i) {
            arena::FighterPlan plan;
            plan.name = "Guard" + std::to_string(i);
            const float a = static_cast<float>(i) * 0.33f;
            plan.position = {std::cos(a) * (3.0f + i * 0.5f), 0.0f, std::sin(a) * (3.0f + i * 0.5f)};
            plan.maxHealth = 1.0e6f;
            guards.emplace_back(&arena::BuildGuard(world, plan, hero));
        }
        hero.GetComponent<arena::FighterBrain>()->foes = guards;
        front = std::make_unique<terminal::Frontend>(world);
        for (int i = 0; i < 64; ++i) Step();  // weapons drawn, the first blows under way
    }
    void Step() {
        now += kFrame;
        front->BeforeStep(now);
        world.Step(kFrame);
    }
    platform::World world;
    std::unique_ptr<terminal::Frontend> front;
    terminal::Screen screen{160, 50};
    double now = 0;
    bool loaded = false;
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
    Brawl brawl;
    if (!brawl.loaded) {
        state.SkipWithError("the content was not found (set VARKUN_CONTENT to its folder)");
        return;
    }
    NullTerminal terminal;
    if (!terminal.term) {
        state.SkipWithError("no terminal description");
        return;
    }
    brawl.front->Draw(brawl.screen);
    if (!brawl.screen.Contains("@")) {
        state.SkipWithError("the fight view does not show the hero");
        return;
    }
    for (auto _ : state) {
        if (part == Part::WorldStep || part == Part::WholeFrame) brawl.Step();
        if (part == Part::ScreenModel || part == Part::WholeFrame) brawl.front->Draw(brawl.screen);
        if (part == Part::Curses || part == Part::WholeFrame) terminal::RenderScreen(brawl.screen);
    }
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(Frame, world_step, Part::WorldStep)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(Frame, screen_model, Part::ScreenModel)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(Frame, curses_copy, Part::Curses)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(Frame, whole_frame, Part::WholeFrame)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
