// varkun window's frame with 20 fighters at 1280 x 720: the automatic hero
// and 19 armed guards from the authored content fighting in one world, drawn
// in a window through Mesa's OpenGL. own_cpu_ms is our own part of a frame
// (the scene walk, the draw list and the panels; the GL driver's drawing
// left out); frames_per_s is the whole frame (world step, drawing, swap).
// Needs an X display (xvfb-run -a) and the content (run from the source tree
// or set VARKUN_CONTENT).
// links: varkun_autoplay varkun_window
#include <benchmark/benchmark.h>

#include <string>

#include "autoplay/game.h"
#include "frontend/brawl.h"
#include "window/window.h"

namespace {

using frontend::Brawl;
constexpr double kFrame = Brawl::kFrame;

void Frame(benchmark::State& state, bool step) {
    autoplay::RegisterScriptTypes();
    Brawl brawl;
    if (!brawl.loaded) {
        state.SkipWithError("the content was not found (run from the source tree or set VARKUN_CONTENT)");
        return;
    }
    window::WindowOptions options;
    options.width = 1280;
    options.height = 720;
    window::Session session(options);
    std::string error;
    if (!session.Open(error)) {
        state.SkipWithError(("no window: " + error + " (run under xvfb-run -a)").c_str());
        return;
    }
    session.Attach(brawl.world);
    for (int i = 0; i < 64; ++i) {  // weapons drawn, the first blows under way
        brawl.world.Step(kFrame);
        session.Events();
        session.Frame();
    }
    if (!session.Facts().fight) {
        state.SkipWithError("the window does not show a fight");
        return;
    }
    double own = 0;
    for (auto _ : state) {
        if (step) brawl.world.Step(kFrame);
        session.Events();
        session.Frame();
        own += session.Facts().ownSeconds;
    }
    state.counters["own_cpu_ms"] = 1000.0 * own / static_cast<double>(std::max<int64_t>(1, state.iterations()));
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK_CAPTURE(Frame, draw_only, false)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK_CAPTURE(Frame, whole_frame, true)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
